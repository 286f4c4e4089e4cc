// Result of the previews that turn one of the game's data formats into text.
#pragma once

#include <cstdint>
#include <string>

namespace rezui {

// The most a preview decodes of any payload its decoders need whole (pictures, worlds, tables,
// game texts): the largest DTX texture with its header. Every LZMA frame a preview meets, the
// entry's own or one inside it, is decoded no further, whatever size the frame states.
constexpr uint64_t kPreviewWholeBytes = (uint64_t{64} << 20) + (uint64_t{1} << 16);

struct FormatText {
    std::string text;           // the generated preview text
    std::string label;          // kind label shown in the summary line
    uint64_t entry_size = 0;    // byte count of the entry as handed in
    uint64_t decoded_size = 0;  // byte count once any LZMA framing is removed
};

}  // namespace rezui
