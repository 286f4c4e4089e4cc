/*
 * Tests the LTC script preview. decode_ltc_preview finds which road turns an entry into text
 * (plain text, the marker XOR, a derived 4-byte key, a table of alternative keys, RezCrypto at a
 * phase, raw LZSS or an LZMA frame) and names it in a label placed above the text. Each input is
 * built from one script, scrambled the way the road it tests undoes. The expected text is the
 * header() lines followed by the script. When nothing fits, a labelled hex dump comes back
 * instead. The lower-level helpers are also tried on single candidates.
 */
#include "decode/ltc.h"

#include <gtest/gtest.h>

#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "game_builders.h"
#include "test_support.h"

using gamefix::Bytes;
using gamefix::LzssWriter;
using namespace rezui;

namespace {

// The plain script that every scrambled case must decode back to.
const std::string kScript =
    "[Script]\nName = \"menu\"\nCommand = ( Show MainMenu )\nCommand = ( Play \"intro_01.wav\" )\n";

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes xor_key(Bytes b, const std::vector<uint8_t>& key) {
    // Repeats the key over the buffer. Since XOR undoes itself, the same call both scrambles and
    // unscrambles. The key needs at least one byte for the modulo.
    for (size_t i = 0; i < b.size(); ++i) b[i] ^= key[i % key.size()];
    return b;
}

// Deterministic noise that no strategy reads as text.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& c : b) {
        // A linear congruential step; the top byte is taken because the low bits of such a
        // generator repeat with short periods.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

// The script as an LZSS stream, the native LTC form that the XOR roads wrap.
Bytes lzss_script() { return LzssWriter().text(kScript).end().bytes(); }

std::string header(const std::string& label, size_t in, size_t out) {
    // The preview's first lines: the source name, then the road label with input and decoded
    // sizes, then a blank line.
    return "; decoded from menu.ltc\n; " + label + ", bytes " + std::to_string(in) + " -> " +
           std::to_string(out) + "\n\n";
}

}  // namespace

TEST(Ltc, PlainTextAndEveryScrambledRoad) {
    Bytes rez = to_bytes(kScript);
    // The phase given here must appear in the label below as phase-17.
    rez::rez_crypto_encode(rez.data(), rez.size(), 17);
    struct Case {
        const char* what;
        Bytes payload;
        std::string label;
        size_t decoded;
    };
    const Case cases[] = {
        {"plain", to_bytes(kScript), "LTC text", kScript.size()},
        {"marker + LZSS", xor_key(lzss_script(), {kLtcTableKey, kLtcTableKey + 16}),
         "Marrowind XOR -> LTC native -> LTA", kScript.size()},
        {"derived key + LZSS", xor_key(lzss_script(), {0x11, 0x22, 0x33, 0x44}),
         "Derived XOR key -> LTC native -> LTA", kScript.size()},
        // The 16-byte key differs from its first four bytes repeated: only the key table finds it.
        {"alternative key 0 + LZSS",
         xor_key(lzss_script(), {0x3F, 0x9A, 0x00, 0xC6, 0xE2, 0x14, 0x7B, 0xD8, 0x5A, 0x6C, 0x1F, 0x91, 0xB3,
                                 0xE8, 0x27, 0x4D}),
         "Alt XOR key-0 -> LTC native -> LTA", kScript.size()},
        {"RezCrypto", rez, "RezCrypto dec phase-17 text", kScript.size()},
        {"raw LZSS", lzss_script(), "Raw LTC -> LTC native -> LTA", kScript.size()},
    };
    // Every road must give UTF-8 text equal to the script, with the header stating the scrambled
    // input size and the script's size.
    for (const Case& c : cases) {
        auto r = decode_ltc_preview(c.payload, "menu.ltc");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->label, c.label) << c.what;
        EXPECT_EQ(r->encoding, "UTF-8") << c.what;
        EXPECT_EQ(r->text, header(c.label, c.payload.size(), c.decoded) + kScript) << c.what;
    }
}

TEST(Ltc, LzmaFramedText) {
    Bytes framed;
    ASSERT_TRUE(rez::read_file(qvltest::fixture(L"ltc_script_lzma.ltc"), framed));
    auto r = decode_ltc_preview(framed, "menu.ltc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "LZMA-compressed LTC");
    EXPECT_EQ(r->text, header("LZMA-compressed LTC", framed.size(), kScript.size()) + kScript);
}

TEST(Ltc, AttemptsOnOneCandidate) {
    // Short text passes the unchanged attempt, which has no length minimum.
    auto r = ltc_buffer_to_text(to_bytes("k=v"), 99, "P");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "P -> LZMA text");
    EXPECT_EQ(r->entry_size, 99u);
    EXPECT_EQ(r->decoded_size, 3u);
    EXPECT_FALSE(ltc_buffer_to_text(noise(64, 5), 64, "P"));
    // Only the first alternative key that zeroes the header is tried.
    auto alt = ltc_xor_alt_keys(xor_key(Bytes(8, 0), {0x8D, 0x2E, 0xF0, 0x63}));
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->second, 2u);
    EXPECT_EQ(alt->first, Bytes(8, 0));
    // The derived-key search refuses eight zero bytes, and the table search refuses an unscrambled
    // LZSS stream.
    EXPECT_FALSE(ltc_xor_derived_key(Bytes(8, 0)));
    EXPECT_FALSE(ltc_xor_alt_keys(lzss_script()));
}

TEST(Ltc, NothingFitsGivesAnExplainedDump) {
    const Bytes junk = noise(600, 1);
    auto r = decode_ltc_preview(junk, "menu.ltc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "ALL DECODE STRATEGIES FAILED - raw 600 bytes");
    EXPECT_EQ(r->encoding, "raw/hex");
    EXPECT_EQ(r->decoded_size, 600u);
    char first[64];
    // The dump lists its first bytes as upper-case hex, each followed by a space, in the form
    // built here.
    rez::format(first, sizeof(first), "%02X %02X %02X %02X ", junk[0], junk[1], junk[2], junk[3]);
    EXPECT_NE(r->text.find("; LTC raw hex dump (600 bytes, showing first 512)\n; First 8 bytes: " +
                           std::string(first)),
              std::string::npos);
    EXPECT_NE(r->text.find("magic (C4 E1 59 7B): no\n; If XOR-encrypted"), std::string::npos);
    EXPECT_NE(r->text.find("; Binary data - 512 bytes total, showing first 512\n"), std::string::npos);
    // With 600 bytes and 512 shown, 88 are left after the dump.
    EXPECT_TRUE(rez::ends_with(r->text, "\n... (88 more bytes)\n"));

    Bytes marked = junk;
    // Putting the four marker bytes at the start changes only the label suffix and the magic line;
    // the rest is still noise.
    std::copy(kLtcMarker, kLtcMarker + 4, marked.begin());
    r = decode_ltc_preview(marked, "menu.ltc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "ALL DECODE STRATEGIES FAILED - raw 600 bytes (Marrowind XOR detected)");
    EXPECT_NE(r->text.find("magic (C4 E1 59 7B): yes\n"), std::string::npos);

    // An empty input and a 3-byte input still get a dump, but neither gets a derived 4-byte key
    // line.
    r = decode_ltc_preview(Bytes{}, "e.ltc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->label, "ALL DECODE STRATEGIES FAILED - raw 0 bytes");
    EXPECT_EQ(r->text.find("derived 4-byte key"), std::string::npos);
    r = decode_ltc_preview(Bytes{0xC4, 0xE1, 0x80}, "e.ltc");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text.find("derived 4-byte key"), std::string::npos);
}

TEST(Ltc, LargeFilesStillReadAsText) {
    // Past 64 KiB the decoder judges the start of each candidate before decoding it whole.
    std::string big;
    while (big.size() < 300000) big += kScript;
    Bytes rez = to_bytes(big);
    rez::rez_crypto_encode(rez.data(), rez.size(), 300);
    Bytes utf16{0xFF, 0xFE};
    // UTF-16LE behind the FF FE byte-order mark: each ASCII character is followed by a zero byte.
    for (char c : big) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
    const std::pair<Bytes, std::string> cases[] = {
        {to_bytes(big), "LTC text"},
        {rez, "RezCrypto dec phase-300 text"},
        {xor_key(LzssWriter().text(big).end().bytes(), {9, 8, 7, 6}), "Derived XOR key -> LTC native -> LTA"},
        {utf16, "LTC text"},
    };
    for (const auto& [payload, label] : cases) {
        auto r = decode_ltc_preview(payload, "big.ltc");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->label, label);
        EXPECT_TRUE(rez::ends_with(r->text, big)) << label;
    }
    // Noise as large as these texts must still end as the failure dump.
    EXPECT_EQ(decode_ltc_preview(noise(200000, 3), "n.ltc")->label,
              "ALL DECODE STRATEGIES FAILED - raw 200000 bytes");
}
