/*
 * Turns the banner image, stored as base64 text in the settings, into a bitmap the window can
 * draw. base64_decode yields the raw file bytes. decode_banner_image hands those bytes to WIC
 * through an in-memory stream, converts the first frame to 32-bit BGR and copies its pixels into a
 * top-down DIB section, returning its size through the out-parameters.
 */
#include "runner/banner.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include "app/common/dib_section.h"
#include "archive/files/win_handle.h"

namespace rezui {

namespace {

// Bounds each side so that 4 * w * h stays within a UINT: 4 * 8192 * 8192 is 268435456 bytes.
constexpr int kMaxBannerSide = 8192;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::vector<uint8_t> base64_decode(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Whitespace and '=' are skipped wherever they stand, so padding is not checked; any other
        // character outside the alphabet makes the whole result empty.
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=') continue;
        const int v = base64_value(c);
        if (v < 0) return {};
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        // Each 8 bits gathered give one byte. For example, in "TQ==" the letters T (19) and Q (16)
        // make the 12 bits 1232; 1232 >> 4 is 77, and the 4 leftover bits are dropped at the end.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    return out;
}

HBITMAP decode_banner_image(const uint8_t* data, uint32_t size, int& width, int& height) {
    if (!data || size == 0) return nullptr;
    rez::com_ptr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.put_void())))
        return nullptr;
    rez::com_ptr<IStream> stream(SHCreateMemStream(data, size));
    if (!stream) return nullptr;
    rez::com_ptr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())))
        return nullptr;
    rez::com_ptr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.put()))) return nullptr;
    rez::com_ptr<IWICFormatConverter> converter;
    // Whatever the source format, the pixels become 4 bytes each, so a row is 4 * w bytes, as the
    // copy below expects.
    if (FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    UINT w = 0, h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w < 1 || h < 1 || w > kMaxBannerSide || h > kMaxBannerSide)
        return nullptr;

    void* bits = nullptr;
    rez::unique_hbitmap bitmap = top_down_dib(static_cast<int>(w), static_cast<int>(h), bits);
    if (!bitmap) return nullptr;
    const UINT stride = 4 * w;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * h, static_cast<BYTE*>(bits)))) return nullptr;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    // The caller owns the returned bitmap; on every earlier return the unique_hbitmap frees it,
    // and width and height are written only on success.
    return bitmap.release();
}

}  // namespace rezui
