#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/files/win_handle.h"
#include "decode/image_decode.h"

namespace rezui {

namespace {

// Listed here rather than taken from the SDK's libraries, which differ between toolchains.
constexpr CLSID kImagingFactoryClass = {0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};
constexpr IID kImagingFactoryInterface = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
constexpr IID kPixelFormatInfoInterface = {
    0xE8EDA601, 0x3D48, 0x431A, {0xAB, 0x44, 0x69, 0x05, 0x9B, 0xE8, 0x8B, 0xBE}};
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

// A picture larger than is shown is read a strip of rows at a time and each pixel of
// image (sized already) is the mean of the source pixels it covers: neither a full-size copy
// of the converted picture nor a scaler's buffer is held beside the decoder's own.
bool scale_down_in_strips(IWICBitmapSource* source, UINT width, UINT height, DecodedImage& image) {
    // About 1 MiB of rows at a time (one row at least).
    const UINT strip_rows = std::max<UINT>(1, std::min<UINT>(height, (1u << 20) / (width * 4u + 1)));
    const UINT out_width = image.width, out_height = image.height;
    std::vector<uint8_t> strip(static_cast<size_t>(width) * 4 * strip_rows);
    std::vector<UINT> column_of(width);
    std::vector<uint32_t> columns_in(out_width, 0);
    for (UINT x = 0; x < width; ++x) {
        column_of[x] = static_cast<UINT>(static_cast<uint64_t>(x) * out_width / width);
        ++columns_in[column_of[x]];
    }
    std::vector<uint64_t> sums(static_cast<size_t>(out_width) * 4, 0);
    UINT row = 0, rows_in = 0;
    auto flush = [&] {
        uint8_t* out = image.pixels.data() + static_cast<size_t>(row) * out_width * 4;
        for (UINT ox = 0; ox < out_width; ++ox) {
            const uint64_t n = static_cast<uint64_t>(columns_in[ox]) * rows_in;
            for (int c = 0; c < 4; ++c) {
                uint64_t& sum = sums[static_cast<size_t>(ox) * 4 + c];
                out[ox * 4 + c] = static_cast<uint8_t>(n ? (sum + n / 2) / n : 0);
                sum = 0;
            }
        }
        rows_in = 0;
    };
    for (UINT top = 0; top < height; top += strip_rows) {
        const UINT rows = std::min(strip_rows, height - top);
        const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
        if (FAILED(source->CopyPixels(&rect, width * 4, width * 4 * rows, strip.data()))) return false;
        for (UINT r = 0; r < rows; ++r) {
            const UINT target = static_cast<UINT>(static_cast<uint64_t>(top + r) * out_height / height);
            if (target != row) {
                flush();
                row = target;
            }
            const uint8_t* px = strip.data() + static_cast<size_t>(r) * width * 4;
            for (UINT x = 0; x < width; ++x, px += 4) {
                uint64_t* sum = &sums[static_cast<size_t>(column_of[x]) * 4];
                sum[0] += px[0];
                sum[1] += px[1];
                sum[2] += px[2];
                sum[3] += px[3];
            }
            ++rows_in;
        }
    }
    flush();
    return true;
}

// The bits a pixel of the frame takes as decoded; 64 (the widest the component decodes to)
// when the component cannot tell.
uint64_t frame_bits_per_pixel(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    WICPixelFormatGUID format{};
    rez::com_ptr<IWICComponentInfo> info;
    rez::com_ptr<IWICPixelFormatInfo> pixel_info;
    UINT bits = 0;
    if (FAILED(frame->GetPixelFormat(&format)) || FAILED(factory->CreateComponentInfo(format, info.put())) ||
        FAILED(info->QueryInterface(kPixelFormatInfoInterface, pixel_info.put_void())) ||
        FAILED(pixel_info->GetBitsPerPixel(&bits)) || bits == 0)
        return 64;
    return bits;
}

}  // namespace

std::optional<DecodedImage> decode_image_wic(const std::vector<uint8_t>& bytes, uint32_t max_side) {
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return std::nullopt;

    rez::com_ptr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, kImagingFactoryInterface,
                                factory.put_void())))
        return std::nullopt;

    // A picture's decoder holds it whole at its own depth from the moment it is made, and
    // every pixel is converted to 32 bits on its way to the preview: one that states more
    // than the limit, counted so, is not handed over at all.
    uint64_t stated = 0;
    if (stated_picture_bytes("png", bytes.data(), bytes.size(), stated) && stated > kMaxPictureBytes)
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
    if (width < 1 || height < 1 ||
        decoded_picture_bytes(width, height, frame_bits_per_pixel(factory.get(), frame.get())) > kMaxPictureBytes)
        return std::nullopt;

    rez::com_ptr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put()))) return std::nullopt;
    if (FAILED(converter->Initialize(frame.get(), kFormat32bppBgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeMedianCut)))
        return std::nullopt;

    UINT out_width = 0, out_height = 0;
    fit_into(width, height, max_side, out_width, out_height);
    DecodedImage image;
    image.width = out_width;
    image.height = out_height;
    image.pixels.resize(static_cast<size_t>(out_width) * out_height * 4);
    if (out_width == width && out_height == height) {
        // Already blue, green, red, alpha: kept as they come.
        if (FAILED(converter->CopyPixels(nullptr, out_width * 4, static_cast<UINT>(image.pixels.size()),
                                         image.pixels.data())))
            return std::nullopt;
        return image;
    }
    image.source_width = width;
    image.source_height = height;
    if (!scale_down_in_strips(converter.get(), width, height, image)) return std::nullopt;
    return image;
}

}  // namespace rezui
