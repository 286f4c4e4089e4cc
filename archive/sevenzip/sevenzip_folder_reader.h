// The files of one 7z folder, read in order for whole-archive extraction. A folder that is a
// single LZMA or LZMA2 coder (Copy steps aside) is decoded through a window (its dictionary
// and 8-64 MiB more), one of the Deflate coder through a window of 32 KiB and a step, so each
// file is written as it is decoded and a large solid folder never lies in memory whole; a stored (Copy only) folder is handed out straight from the archive's
// bytes; any other folder is decoded whole, as a single member read does, and only within
// whole_decode_limit(). A streamed folder may be of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/codecs/deflate.h"
#include "archive/codecs/lzma_window.h"
#include "archive/sevenzip/sevenzip_reader.h"

namespace rez {

// Where a file of a folder lies in the folder's output, and its stored CRC.
struct SevenZipPlace {
    uint64_t start = 0;
    uint64_t size = 0;
    bool crc_defined = false;
    uint32_t crc = 0;
};

// The places of every file of a folder, in folder order (empty for a folder index that the
// header gives no files).
std::vector<SevenZipPlace> sevenzip_folder_places(const SevenZipDatabase& db, uint64_t folder);

class SevenZipFolderReader {
public:
    // The least output decoded between two moves of the window.
    static constexpr size_t kWindowStep = size_t{8} << 20;
    // Up to this, the step grows to the stream's dictionary: a move copies the dictionary, so
    // a step as large as it keeps the copying within the output's own size.
    static constexpr size_t kLargestAutoStep = size_t{64} << 20;

    // Checks the folder's input and prepares its decoding; messages as sevenzip_unpack_folder.
    // step 0 chooses one from the dictionary (kWindowStep up to kLargestAutoStep); any other is
    // used as given.
    bool open(std::span<const uint8_t> file, const SevenZipDatabase& db, uint64_t folder, std::wstring& err,
              size_t step = 0);
    // The folder's output size.
    uint64_t size() const { return size_; }
    // The folder's packed input: what bounds the room worth setting aside for its output.
    size_t packed_size() const { return packed_length_; }
    // The largest piece() that can be asked for.
    size_t piece_limit() const;
    // The output bytes [from, from + size) as one piece, valid until the next call. Asked for in
    // folder order, they cost one decode of the folder; an earlier start decodes it again.
    bool piece(uint64_t from, size_t size, const uint8_t*& data, std::wstring& err);
    // The same bytes, any number of them, handed to sink in order. A sink that answers false
    // stops it: false with err untouched.
    bool pump(uint64_t from, uint64_t size, const std::function<bool(const uint8_t*, size_t)>& sink,
              std::wstring& err);

private:
    bool pump_ahead(uint64_t from, uint64_t size, const std::function<bool(const uint8_t*, size_t)>& sink,
                    std::wstring& err);
    bool start_window(std::wstring& err);
    bool decode_whole(std::wstring& err);
    uint64_t window_earliest() const;

    const SevenZipFolder* folder_ = nullptr;
    const uint8_t* packed_ = nullptr;
    size_t packed_length_ = 0;
    size_t step_ = 0;
    SevenZipChain chain_;
    bool windowed_ = false;
    bool stored_ = false;  // a Copy folder: its output is packed_ itself
    LzmaWindow window_;
    InflateWindow inflate_window_;  // in place of window_ for a Deflate folder
    std::vector<uint8_t> whole_;
    uint64_t size_ = 0;
};

}  // namespace rez
