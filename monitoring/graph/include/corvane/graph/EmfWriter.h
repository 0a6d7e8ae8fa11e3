#pragma once
// A raster enhanced metafile of one picture: an EMR_HEADER, one
// EMR_STRETCHDIBITS carrying the picture as a bottom-up 24-bit DIB, and
// EMR_EOF. Little-endian, as the format is. The reference device is a
// 96 dpi screen, so the frame is the picture's size at 96 dpi.
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::graph {

class CEmfWriter {
public:
    // The file's bytes for a picture of `width` × `height` pixels, given as
    // rows top-down of 0xAARRGGBB values, `stride` values apart (alpha is
    // ignored). Empty for a size of 0 or one whose file would not fit 32 bits.
    static std::vector<std::uint8_t> Build(int width, int height, const std::uint32_t* pixels,
                                           int stride);
    // Writes Build's bytes to `path`; false (with `error` set) when nothing
    // complete was written.
    static bool Write(const std::string& path, int width, int height, const std::uint32_t* pixels,
                      int stride, std::string* error);
};

} // namespace corvane::graph
