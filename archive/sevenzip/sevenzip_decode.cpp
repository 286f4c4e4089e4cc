// Decoding one 7z folder: the coder chain (Copy, LZMA, LZMA2, Deflate, 7z AES) followed
// through its bind pairs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "archive/codecs/crypto.h"
#include "archive/codecs/deflate.h"
#include "archive/codecs/lzma.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"

namespace rez {
namespace {

const uint8_t kIdCopy[] = {0x00};
const uint8_t kIdLzma2[] = {0x21};
const uint8_t kIdLzma[] = {0x03, 0x01, 0x01};
const uint8_t kIdDeflate[] = {0x04, 0x01, 0x08};
const uint8_t kIdAes[] = {0x06, 0xF1, 0x07, 0x01};

template <size_t N>
bool is_method(const SevenZipCoder& c, const uint8_t (&id)[N]) {
    return c.method_id.size() == N && std::memcmp(c.method_id.data(), id, N) == 0;
}

// The key derivation hashes 2^19 times; whole-archive extraction asks for the same key once
// per folder, so the last derived key is kept.
std::vector<uint8_t> derive_key_cached(const std::wstring& password, const std::vector<uint8_t>& salt, int power) {
    static std::mutex lock;
    static std::wstring last_password;
    static std::vector<uint8_t> last_salt;
    static int last_power = -1;
    static std::vector<uint8_t> last_key;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!last_key.empty() && power == last_power && salt == last_salt && password == last_password)
            return last_key;
    }
    std::vector<uint8_t> key = sevenzip_derive_key(password, salt, power);
    if (key.size() == 32) {
        std::lock_guard<std::mutex> g(lock);
        last_password = password;
        last_salt = salt;
        last_power = power;
        last_key = key;
    }
    return key;
}

// Maps an in-stream or out-stream index of a folder to the coder that owns it.
bool coder_of_stream(const SevenZipFolder& f, uint64_t index, bool in, size_t& coder) {
    uint64_t first = 0;
    for (size_t i = 0; i < f.coders.size(); i++) {
        const uint64_t n = in ? f.coders[i].in_streams : f.coders[i].out_streams;
        if (index < first + n) {
            coder = i;
            return true;
        }
        first += n;
    }
    return false;
}

uint64_t first_out_stream(const SevenZipFolder& f, size_t coder) {
    uint64_t first = 0;
    for (size_t i = 0; i < coder; i++) first += f.coders[i].out_streams;
    return first;
}

bool aes_decrypt_span(const SevenZipCoder& coder, const uint8_t* input, size_t input_length, uint64_t unpack_size,
                      std::vector<uint8_t>& out) {
    out.clear();
    const auto& p = coder.properties;
    if (p.empty()) return false;
    const unsigned b0 = p[0];
    const int power = static_cast<int>(b0 & 0x3F);
    size_t salt_size = 0, iv_size = 0, need = 1;
    if (b0 > 63) {
        if (p.size() < 2) return false;
        const unsigned b1 = p[1];
        salt_size = (b1 >> 4) + (b0 >> 7);
        iv_size = (b1 & 15) + ((b0 >> 6) & 1);
        need = 2 + salt_size + iv_size;
    }
    if (p.size() < need) return false;
    const size_t salt_at = b0 > 63 ? 2 : 1;
    const std::vector<uint8_t> salt(p.begin() + salt_at, p.begin() + salt_at + salt_size);
    std::vector<uint8_t> iv(16, 0);
    for (size_t i = 0; i < iv_size; i++) iv[i] = p[2 + salt_size + i];
    const std::wstring password = get_current_password();
    if (password.empty()) return false;
    const std::vector<uint8_t> key = derive_key_cached(password, salt, power);
    if (key.size() != 32) return false;
    const size_t length = input_length & ~size_t{15};
    if (length == 0) return false;
    if (!aes_crypt(L"ChainingModeCBC", key, iv, input, length, false, out)) return false;
    if (unpack_size != 0 && unpack_size < out.size()) out.resize(static_cast<size_t>(unpack_size));
    return true;
}

// One coder step from a span of input into out; a step may write at most cap bytes (a stated
// size above it fails before any decoding).
bool decode_step(const SevenZipCoder& c, const uint8_t* data, size_t length, uint64_t unpack,
                 std::vector<uint8_t>& out, size_t cap) {
    if (is_method(c, kIdAes)) return aes_decrypt_span(c, data, length, unpack, out);
    if (is_method(c, kIdCopy)) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(unpack, length));
        out.assign(data, data + n);
        return true;
    }
    if (unpack > cap) return false;
    if (is_method(c, kIdLzma2)) {
        // The folder states each coder's output: a stream that runs on past it is not decoded
        // further (up to the general limit) only to be cut afterwards.
        const size_t limit = unpack != 0 ? static_cast<size_t>(unpack) : cap;
        return lzma2_decode(data, length, out, unpack, limit);
    }
    if (is_method(c, kIdLzma)) {
        if (c.properties.empty()) return false;
        return lzma_decode_raw(c.properties.data(), data, length, unpack, out, cap);
    }
    if (is_method(c, kIdDeflate)) return inflate(data, length, out, static_cast<size_t>(unpack));
    return false;
}

// One step of a folder's chain: the coder and the output size the folder states for it.
struct ChainStep {
    size_t coder = 0;
    uint64_t unpack = 0;
};

// The coders from the folder's packed stream to its output, in decoding order, each with one
// in and one out stream; false for a folder whose bind pairs do not make such a chain.
bool chain_of(const SevenZipFolder& folder, std::vector<ChainStep>& steps) {
    steps.clear();
    if (folder.packed_streams.empty()) return false;
    size_t coder = 0;
    if (!coder_of_stream(folder, folder.packed_streams[0], true, coder)) return false;
    for (;;) {
        if (steps.size() + 1 > folder.coders.size() + 4) return false;
        const SevenZipCoder& c = folder.coders[coder];
        if (c.in_streams != 1 || c.out_streams != 1) return false;
        const uint64_t out_index = first_out_stream(folder, coder);
        const uint64_t unpack =
            out_index < folder.unpack_sizes.size() ? folder.unpack_sizes[static_cast<size_t>(out_index)] : 0;
        steps.push_back({coder, unpack});
        const auto next = std::find_if(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                       [out_index](const auto& bp) { return bp.second == out_index; });
        if (next == folder.bind_pairs.end()) return true;
        if (!coder_of_stream(folder, next->first, true, coder)) return false;
    }
}

bool is_supported_coder(const SevenZipCoder& c) {
    return is_method(c, kIdCopy) || is_method(c, kIdLzma) || is_method(c, kIdLzma2) || is_method(c, kIdDeflate) ||
           is_method(c, kIdAes);
}

// Names of the methods other writers use that this reader does not decode, so a refusal can
// say which one it met.
struct KnownMethod {
    std::vector<uint8_t> id;
    const wchar_t* name;
};

const std::vector<KnownMethod>& known_methods() {
    static const std::vector<KnownMethod> methods = {
        {{0x03}, L"Delta"},
        {{0x04}, L"BCJ"},
        {{0x05}, L"PPC"},
        {{0x06}, L"IA64"},
        {{0x07}, L"ARM"},
        {{0x08}, L"ARMT"},
        {{0x09}, L"SPARC"},
        {{0x0A}, L"ARM64"},
        {{0x0B}, L"RISC-V"},
        {{0x03, 0x03, 0x01, 0x03}, L"BCJ"},
        {{0x03, 0x03, 0x01, 0x1B}, L"BCJ2"},
        {{0x03, 0x03, 0x02, 0x05}, L"PPC"},
        {{0x03, 0x03, 0x04, 0x01}, L"IA64"},
        {{0x03, 0x03, 0x05, 0x01}, L"ARM"},
        {{0x03, 0x03, 0x07, 0x01}, L"ARMT"},
        {{0x03, 0x03, 0x08, 0x05}, L"SPARC"},
        {{0x03, 0x04, 0x01}, L"PPMd"},
        {{0x04, 0x01, 0x09}, L"Deflate64"},
        {{0x04, 0x02, 0x02}, L"BZip2"},
        {{0x04, 0xF7, 0x11, 0x01}, L"Zstandard"},
        {{0x04, 0xF7, 0x11, 0x02}, L"Brotli"},
        {{0x04, 0xF7, 0x11, 0x04}, L"LZ4"},
    };
    return methods;
}

std::wstring method_name(const SevenZipCoder& c) {
    for (const KnownMethod& m : known_methods())
        if (c.method_id == m.id) return m.name;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring text = L"ID ";
    for (uint8_t b : c.method_id) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace

std::wstring sevenzip_unsupported_methods(const SevenZipFolder& folder) {
    // Each name once, compared whole: ARM must not be dropped for the ARM64 already named.
    std::vector<std::wstring> seen;
    std::wstring names;
    for (const SevenZipCoder& c : folder.coders) {
        if (is_supported_coder(c)) continue;
        std::wstring name = method_name(c);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        if (!names.empty()) names += L" + ";
        names += name;
        seen.push_back(std::move(name));
    }
    return names;
}

bool sevenzip_folder_is_encrypted(const SevenZipFolder& folder) {
    return std::any_of(folder.coders.begin(), folder.coders.end(),
                       [](const SevenZipCoder& c) { return is_method(c, kIdAes); });
}

bool sevenzip_folder_is_supported(const SevenZipFolder& folder) {
    return std::all_of(folder.coders.begin(), folder.coders.end(), is_supported_coder);
}

bool sevenzip_folder_chain(const SevenZipFolder& folder, SevenZipChain& chain) {
    chain = SevenZipChain{};
    std::vector<ChainStep> steps;
    if (!chain_of(folder, steps)) return false;
    bool coder_seen = false;
    for (const ChainStep& step : steps) {
        const SevenZipCoder& c = folder.coders[step.coder];
        if (is_method(c, kIdCopy)) {
            // A Copy step hands on the first bytes of its input, as many as it states.
            if (coder_seen)
                chain.output_size = std::min(chain.output_size, step.unpack);
            else
                chain.input_size = std::min(chain.input_size, step.unpack);
            continue;
        }
        const bool lzma2 = is_method(c, kIdLzma2);
        const bool deflate = is_method(c, kIdDeflate);
        if (coder_seen || !(lzma2 || deflate || is_method(c, kIdLzma)) || step.unpack == 0) return false;
        coder_seen = true;
        chain.lzma2 = lzma2;
        chain.deflate = deflate;
        chain.coder = step.coder;
        chain.coder_size = step.unpack;
        chain.output_size = step.unpack;
    }
    chain.stored = !coder_seen;
    if (chain.stored) chain.output_size = chain.input_size;
    return true;
}

bool sevenzip_folder_is_one_copy(const SevenZipFolder& folder) {
    SevenZipChain chain;
    return sevenzip_folder_chain(folder, chain) && chain.stored;
}

uint64_t sevenzip_folder_limited_size(const SevenZipFolder& folder) {
    uint64_t largest = 0;
    for (size_t i = 0; i < folder.coders.size(); i++) {
        const SevenZipCoder& c = folder.coders[i];
        if (!is_method(c, kIdLzma) && !is_method(c, kIdLzma2) && !is_method(c, kIdDeflate)) continue;
        const uint64_t out_index = first_out_stream(folder, i);
        if (out_index < folder.unpack_sizes.size())
            largest = std::max(largest, folder.unpack_sizes[static_cast<size_t>(out_index)]);
    }
    return largest;
}

bool sevenzip_decode_folder_span(const SevenZipFolder& folder, const uint8_t* packed, size_t packed_length,
                                 std::vector<uint8_t>& out) {
    return sevenzip_decode_folder_capped(folder, packed, packed_length, out, kMaxDecodedSize);
}

bool sevenzip_decode_folder_capped(const SevenZipFolder& folder, const uint8_t* packed, size_t packed_length,
                                   std::vector<uint8_t>& out, size_t cap) {
    out.clear();
    // A coder we lack fails the chain anyway; finding out before a key derivation or a long
    // decode costs nothing.
    std::vector<ChainStep> steps;
    if (!sevenzip_folder_is_supported(folder) || !chain_of(folder, steps)) return false;
    cap = std::min(cap, kMaxDecodedSize);
    // Each step holds its input and its output and nothing more: a Copy step only cuts the
    // bytes it is handed, and the buffer a step read from is let go before the next one
    // writes. The last step writes straight into out, so a caller that reuses out keeps its
    // memory.
    std::vector<uint8_t> buffers[2];
    std::vector<uint8_t>* holder = nullptr;  // the buffer data lies in; null: the packed bytes
    const uint8_t* data = packed;
    size_t length = packed_length;
    for (size_t i = 0; i < steps.size(); i++) {
        const SevenZipCoder& c = folder.coders[steps[i].coder];
        const bool last = i + 1 == steps.size();
        if (is_method(c, kIdCopy)) {
            length = static_cast<size_t>(std::min<uint64_t>(steps[i].unpack, length));
            if (!last) continue;
            if (holder) {
                out.swap(*holder);
                out.resize(length);
            } else {
                out.assign(data, data + length);
            }
            return true;
        }
        std::vector<uint8_t>& target = last ? out : (holder == &buffers[0] ? buffers[1] : buffers[0]);
        for (std::vector<uint8_t>& b : buffers)
            if (&b != holder) std::vector<uint8_t>().swap(b);
        if (!decode_step(c, data, length, steps[i].unpack, target, cap)) {
            out.clear();
            return false;
        }
        if (holder) std::vector<uint8_t>().swap(*holder);
        if (last) return true;
        holder = &target;
        data = target.data();
        length = target.size();
    }
    return false;
}

}  // namespace rez
