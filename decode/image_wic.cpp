#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "archive/win_handle.h"
#include "decode/image_decode.h"

namespace rezui {

namespace {

constexpr uint64_t kMaxPixels = 0x4000000;

// Listed here rather than taken from the SDK's libraries, which differ between toolchains.
constexpr CLSID kImagingFactoryClass = {0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};
constexpr IID kImagingFactoryInterface = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
constexpr GUID kFormat32bppBgra = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};

// The size of a width x height picture fitted into max_side (aspect kept, each side at
// least 1 pixel); the picture's own size when it fits.
void fit_into(UINT width, UINT height, uint32_t max_side, UINT& out_width, UINT& out_height) {
    out_width = width;
    out_height = height;
    if (max_side < 1) max_side = 1;
    const UINT longest = width > height ? width : height;
    if (longest <= max_side) return;
    out_width = static_cast<UINT>(std::max<uint64_t>(1, static_cast<uint64_t>(width) * max_side / longest));
    out_height = static_cast<UINT>(std::max<uint64_t>(1, static_cast<uint64_t>(height) * max_side / longest));
}

}  // namespace

std::optional<DecodedImage> decode_image_wic(const std::vector<uint8_t>& bytes, uint32_t max_side) {
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return std::nullopt;

    rez::com_ptr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, kImagingFactoryInterface,
                                factory.put_void())))
        return std::nullopt;

    // The decoder reads the caller's bytes where they are: no second copy of a large picture.
    rez::com_ptr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put()))) return std::nullopt;
    if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
        return std::nullopt;

    rez::com_ptr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())))
        return std::nullopt;
    rez::com_ptr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height))) return std::nullopt;
    if (width < 1 || height < 1 || static_cast<uint64_t>(width) * height > kMaxPixels) return std::nullopt;

    // A picture larger than is shown is scaled while it is decoded: the conversion below and
    // our buffers then see only the scaled rows.
    UINT out_width = 0, out_height = 0;
    fit_into(width, height, max_side, out_width, out_height);
    rez::com_ptr<IWICBitmapScaler> scaler;
    IWICBitmapSource* source = frame.get();
    if (out_width != width || out_height != height) {
        if (FAILED(factory->CreateBitmapScaler(scaler.put()))) return std::nullopt;
        if (FAILED(scaler->Initialize(frame.get(), out_width, out_height, WICBitmapInterpolationModeFant)))
            return std::nullopt;
        source = scaler.get();
    }

    rez::com_ptr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put()))) return std::nullopt;
    if (FAILED(converter->Initialize(source, kFormat32bppBgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeMedianCut)))
        return std::nullopt;

    DecodedImage image;
    image.width = out_width;
    image.height = out_height;
    if (out_width != width || out_height != height) {
        image.source_width = width;
        image.source_height = height;
    }
    image.pixels.resize(static_cast<size_t>(out_width) * out_height * 4);
    // Already blue, green, red, alpha: kept as they come.
    if (FAILED(converter->CopyPixels(nullptr, out_width * 4, static_cast<UINT>(image.pixels.size()),
                                     image.pixels.data())))
        return std::nullopt;
    return image;
}

}  // namespace rezui
