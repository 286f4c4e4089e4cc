// The traditional PKWARE ZIP cipher.
#include <windows.h>

#include "archive/codecs/crc32.h"
#include "archive/codecs/crypto.h"

namespace rez {
namespace {

// Key state of the cipher; the constructor runs every password byte through update in order, so
// the keys depend on the whole password.
struct ZipKeys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;

    explicit ZipKeys(const std::string& password) {
        for (char c : password) update(static_cast<uint8_t>(c));
    }
    void update(uint8_t plain) {
        k0 = crc32_step(k0, plain);
        // Unsigned 32-bit arithmetic, so the multiply wraps modulo 2^32.
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc32_step(k2, static_cast<uint8_t>(k1 >> 24));
    }
    uint8_t stream_byte() const {
        // The keystream byte depends only on the low 16 bits of k2.
        uint32_t t = (k2 & 0xFFFF) | 2;
        return static_cast<uint8_t>(((t * (t ^ 1)) >> 8) & 0xFF);
    }
    uint8_t decrypt(uint8_t c) {
        uint8_t p = c ^ stream_byte();
        // Both directions update with the plaintext byte, so decrypt and encrypt keep the same key
        // sequence.
        update(p);
        return p;
    }
    uint8_t encrypt(uint8_t p) {
        uint8_t c = p ^ stream_byte();
        update(p);
        return c;
    }
};

}  // namespace

bool zipcrypto_decrypt(const std::string& password, const uint8_t* data, size_t length, uint8_t check_byte,
                       std::vector<uint8_t>& out) {
    if (!data || length < 12) return false;
    ZipKeys keys(password);
    uint8_t last = 0;
    // All 12 header bytes must be run through to advance the keys, but only the last is checked.
    for (int i = 0; i < 12; ++i) last = keys.decrypt(data[i]);
    // A wrong password returns here, before out is resized.
    if (last != check_byte) return false;
    out.resize(length - 12);
    for (size_t i = 12; i < length; ++i) out[i - 12] = keys.decrypt(data[i]);
    return true;
}

ZipCryptoStream::ZipCryptoStream(const std::string& password) {
    const ZipKeys keys(password);
    k0_ = keys.k0;
    k1_ = keys.k1;
    k2_ = keys.k2;
}

void ZipCryptoStream::header(uint8_t check_byte, uint8_t out[12]) {
    uint8_t plain[12];
    if (!random_bytes(plain, sizeof plain)) {
        // Only when random_bytes fails: a tick-count-seeded generator fills the header instead.
        uint64_t s = GetTickCount64() * 6364136223846793005ull + 1442695040888963407ull;
        for (uint8_t& b : plain) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<uint8_t>(s >> 33);
        }
    }
    plain[11] = check_byte;
    seal(plain, sizeof plain, out);
}

void ZipCryptoStream::seal(const uint8_t* data, size_t length, uint8_t* out) {
    // The empty password only sets the start constants, which are replaced at once by the saved
    // state.
    ZipKeys keys("");
    keys.k0 = k0_;
    keys.k1 = k1_;
    keys.k2 = k2_;
    for (size_t i = 0; i < length; ++i) out[i] = keys.encrypt(data[i]);
    // Saving the keys back lets the next seal call continue the same keystream.
    k0_ = keys.k0;
    k1_ = keys.k1;
    k2_ = keys.k2;
}

std::vector<uint8_t> zipcrypto_encrypt(const std::string& password, const std::vector<uint8_t>& data,
                                       uint8_t check_byte) {
    ZipCryptoStream stream(password);
    std::vector<uint8_t> out(data.size() + 12);
    // The header must be sealed before the data so the keystream order matches what
    // zipcrypto_decrypt expects.
    stream.header(check_byte, out.data());
    stream.seal(data.data(), data.size(), out.data() + 12);
    return out;
}

}  // namespace rez
