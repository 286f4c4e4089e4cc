/*
 * Checks the digest, key-derivation and cipher helpers of the archive crypto code against fixed
 * expected outputs. The tests also feed MD5 its input in uneven pieces and round-trip AES-CBC and
 * ZipCrypto data. They compare the counter-mode keystream with ECB encryption of hand-built
 * counter blocks and check that bad arguments are refused. unhex and hex let expected bytes be
 * written as text, and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/codecs/crypto.h"

namespace {

// Takes two digits at a time, so an odd last digit is dropped: "abc" gives the single byte 0xab.
std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}
// Writes each byte as two lowercase digits, high nibble first: 0x5a becomes "5a".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(CryptoDigest, Md5KnownValuesAcrossBlockBoundaries) {
    struct Case {
        std::string input, digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // 56 bytes: the length no longer fits the first padding block.
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    };
    // Each input is hashed once whole, then again in pieces, and both must give the same digest.
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.input.data());
        rez::Md5 whole;
        whole.update(bytes, c.input.size());
        EXPECT_EQ(whole.hex(), c.digest) << c.input.size();
        // Given in uneven pieces, as a file read a chunk at a time gives it.
        for (size_t piece : {1, 7, 63, 65}) {
            rez::Md5 md5;
            for (size_t at = 0; at < c.input.size(); at += piece)
                md5.update(bytes + at, std::min(piece, c.input.size() - at));
            EXPECT_EQ(md5.hex(), c.digest) << c.input.size() << " in pieces of " << piece;
        }
    }
}

TEST(CryptoDigest, Sha256AndHmacSha1) {
    std::vector<uint8_t> d;
    // d is reused by both calls, so the second comparison needs the HMAC to replace its contents.
    ASSERT_TRUE(rez::sha256(reinterpret_cast<const uint8_t*>("abc"), 3, d));
    EXPECT_EQ(hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string msg = "The quick brown fox jumps over the lazy dog";
    ASSERT_TRUE(rez::hmac_sha1(bytes_of("key"), reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), d));
    EXPECT_EQ(hex(d), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
}

TEST(CryptoCipher, AesKnownVectorsBothModes) {
    std::vector<uint8_t> out;
    auto plain = unhex("00112233445566778899aabbccddeeff");
    // ECB takes an empty IV; the 16-byte input is exactly one block.
    ASSERT_TRUE(rez::aes_crypt(L"ChainingModeECB", unhex("000102030405060708090a0b0c0d0e0f"), {},
                               plain.data(), plain.size(), true, out));
    EXPECT_EQ(hex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");

    auto key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    auto iv = unhex("000102030405060708090a0b0c0d0e0f");
    auto cbc_plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    ASSERT_TRUE(rez::aes_crypt(L"ChainingModeCBC", key, iv, cbc_plain.data(), cbc_plain.size(), true, out));
    EXPECT_EQ(hex(out), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    std::vector<uint8_t> back;
    ASSERT_TRUE(rez::aes_crypt(L"ChainingModeCBC", key, iv, out.data(), out.size(), false, back));
    EXPECT_EQ(back, cbc_plain);
    EXPECT_EQ(hex(iv), "000102030405060708090a0b0c0d0e0f");  // the caller's IV is not advanced
}

// Each call is refused for one reason: 17 bytes is not a whole number of 16-byte blocks, the mode
// name is matched with its case, and a 15-byte key is not an AES key size.
TEST(CryptoCipher, AesRefusesBadArguments) {
    std::vector<uint8_t> key(16, 1), data(17, 0), out;
    EXPECT_FALSE(rez::aes_crypt(L"ChainingModeECB", key, {}, data.data(), 17, true, out));
    EXPECT_FALSE(rez::aes_crypt(L"chainingmodeecb", key, {}, data.data(), 16, true, out));
    EXPECT_FALSE(
        rez::aes_crypt(L"ChainingModeECB", std::vector<uint8_t>(15, 1), {}, data.data(), 16, true, out));
}

TEST(CryptoCipher, WinZipCounterModeUsesLittleEndianCounterFromOne) {
    std::vector<uint8_t> key(32, 0x42);
    std::vector<uint8_t> data(33, 0);
    // The keystream is XORed into data, so zero input comes back as the bare keystream. The 33
    // bytes span three blocks, and only the first byte of the third is used.
    ASSERT_TRUE(rez::aes_ctr_keystream(key, data));
    std::vector<uint8_t> counters(48, 0), stream;
    // Counter blocks 1, 2 and 3 carry the count in their first byte, so the counter is
    // little-endian and starts at one.
    counters[0] = 1;
    counters[16] = 2;
    counters[32] = 3;
    ASSERT_TRUE(rez::aes_crypt(L"ChainingModeECB", key, {}, counters.data(), counters.size(), true, stream));
    stream.resize(33);
    EXPECT_EQ(data, stream);
    // A second call on the output gives zeros back, so each call restarts the counter at one
    // rather than carrying on.
    ASSERT_TRUE(rez::aes_ctr_keystream(key, data));
    EXPECT_EQ(data, std::vector<uint8_t>(33, 0));

    // Carry across bytes: block 256 has counter bytes 00 01.
    std::vector<uint8_t> long_data(256 * 16, 0);
    // 4096 bytes is 256 blocks, so the last one uses counter 256, whose low byte wraps to 00 and
    // carries 01 into byte 1.
    ASSERT_TRUE(rez::aes_ctr_keystream(key, long_data));
    std::vector<uint8_t> c256(16, 0), s256;
    c256[1] = 1;
    ASSERT_TRUE(rez::aes_crypt(L"ChainingModeECB", key, {}, c256.data(), 16, true, s256));
    EXPECT_EQ(std::vector<uint8_t>(long_data.end() - 16, long_data.end()), s256);
}

TEST(CryptoCipher, WinZipKeyDerivation) {
    rez::WinZipAesKeys keys;
    std::vector<uint8_t> salt16;
    for (int i = 0; i < 16; ++i) salt16.push_back(static_cast<uint8_t>(i));
    ASSERT_TRUE(rez::pbkdf2_hmac_sha1("secret", salt16, 3, keys));
    EXPECT_EQ(hex(keys.encryption_key) + hex(keys.mac_key) + hex(keys.verifier),
              "b054b25cf15c5e093100214b7cbd9d49b6e163a979efc91aa818b8a2f664ee1d4315c73829e75ef42f5b8942f6d1d1"
              "dff97dd"
              "fcfa912c2a63a87d24a1948b787a336");
    // An 8-byte salt gives a 16-byte encryption key.
    ASSERT_TRUE(
        rez::pbkdf2_hmac_sha1("pw", std::vector<uint8_t>(salt16.begin(), salt16.begin() + 8), 1, keys));
    EXPECT_EQ(keys.encryption_key.size(), 16u);
    EXPECT_EQ(hex(keys.encryption_key) + hex(keys.mac_key) + hex(keys.verifier),
              "faf17ed12ffb5641e78597cf34117f5f03c2f0c0768ae2f887bb3f26b090210c4b77");
}

TEST(CryptoCipher, SevenZipKeyDerivation) {
    EXPECT_EQ(hex(rez::sevenzip_derive_key(L"ab", {}, 6)),
              "6f23b1851af7ef1863f13c3c6eb75bd2d3fa298460ec8cf221cb9787af2a0532");
    // The setting 7-Zip writes (2^19 rounds), with a salt and non-ASCII text.
    EXPECT_EQ(hex(rez::sevenzip_derive_key(L"\x5BC6\x7801x", {1, 2, 3, 4, 5, 6, 7, 8}, 19)),
              "7a45da80d01c20519b731ad492287ac98203a4c9a115f75d6beb47968faf4442");
    std::vector<uint8_t> salt40(40);
    for (int i = 0; i < 40; ++i) salt40[i] = static_cast<uint8_t>(i + 1);
    // With 63 rounds no hashing is done. The key is the salt followed by the password's UTF-16LE
    // bytes, cut or zero-filled to 32: salt40 keeps its first 32 bytes, and salt {9} with "p"
    // gives 09 70 then zeros.
    EXPECT_EQ(rez::sevenzip_derive_key(L"zz", salt40, 63),
              std::vector<uint8_t>(salt40.begin(), salt40.begin() + 32));
    auto raw = rez::sevenzip_derive_key(L"p", {9}, 63);
    EXPECT_EQ(hex(raw), "0970" + std::string(60, '0'));
    // 25 rounds is refused with an empty key.
    EXPECT_TRUE(rez::sevenzip_derive_key(L"p", {}, 25).empty());
    EXPECT_EQ(rez::to_utf16le_bytes(L"A\x4E2D"), (std::vector<uint8_t>{0x41, 0x00, 0x2D, 0x4E}));
}

TEST(CryptoCipher, ZipCryptoRoundTripAndWrongPassword) {
    std::vector<uint8_t> data = bytes_of("hello, traditional cipher");
    // The sealed data is 12 header bytes longer than the plain data. 0xA5 is the check byte the
    // header carries.
    auto sealed = rez::zipcrypto_encrypt("pw", data, 0xA5);
    ASSERT_EQ(sealed.size(), data.size() + 12);
    std::vector<uint8_t> out;
    ASSERT_TRUE(rez::zipcrypto_decrypt("pw", sealed.data(), sealed.size(), 0xA5, out));
    EXPECT_EQ(out, data);

    // Count wrong passwords that slip past the check byte: about 1 in 256.
    int passed = 0;
    for (int i = 0; i < 512; ++i) {
        std::vector<uint8_t> junk{1, 2, 3};
        // A refused decrypt must leave out as it was, which the {1, 2, 3} sentinel shows. At about
        // 1 in 256, 512 tries should let about two through, well under the bound of 12.
        if (rez::zipcrypto_decrypt("wrong" + std::to_string(i), sealed.data(), sealed.size(), 0xA5, junk))
            ++passed;
        else
            EXPECT_EQ(junk, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_LT(passed, 12);

    auto header_only = rez::zipcrypto_encrypt("pw", {}, 0x11);
    ASSERT_EQ(header_only.size(), 12u);
    EXPECT_TRUE(rez::zipcrypto_decrypt("pw", header_only.data(), 12, 0x11, out));
    EXPECT_TRUE(out.empty());
    // Eleven bytes cannot hold the 12-byte header, so the data is refused.
    EXPECT_FALSE(rez::zipcrypto_decrypt("pw", header_only.data(), 11, 0x11, out));
}

}  // namespace
