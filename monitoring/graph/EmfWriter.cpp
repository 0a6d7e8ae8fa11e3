/*
 * Turns a 32-bit pixel buffer into an enhanced metafile holding one uncompressed 24-bit bitmap,
 * and saves it. Build works out all sizes first, then appends exactly three records: header,
 * bitmap and end. Write calls Build, stores the bytes in a file and removes that file if storing
 * fails. An empty vector from Build means there is no picture, and Write reports it as an error.
 */
#include "corvane/graph/EmfWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::graph {
namespace {

constexpr std::uint32_t kHeader = 1;
constexpr std::uint32_t kStretchDiBits = 81;
constexpr std::uint32_t kEof = 14;
constexpr std::uint32_t kHeaderSize = 88;
constexpr std::uint32_t kStretchFixed = 80;
constexpr std::uint32_t kBitmapInfo = 40;
constexpr std::uint32_t kEofSize = 20;
constexpr std::uint32_t kSignature = 0x464D4520; // " EMF"
constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr int kDeviceWidth = 1920, kDeviceHeight = 1080; // pixels of the reference device
constexpr int kDeviceWidthMm = 508, kDeviceHeightMm = 286;  // the same at 96 dpi

// Appends numbers low byte first whatever the host's byte order, as the format wants. It holds a
// reference, so the vector must outlive it.
struct Out {
    std::vector<std::uint8_t>& b;
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u16(std::uint16_t v)
    {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t bottom)
    {
        i32(l);
        i32(t);
        i32(r);
        i32(bottom);
    }
};

} // namespace

std::vector<std::uint8_t> CEmfWriter::Build(int width, int height, const std::uint32_t* pixels, int stride)
{
    std::vector<std::uint8_t> bytes;
    // The stride counts pixels, not bytes, and may exceed the width when rows have spare pixels at
    // the end.
    if (width <= 0 || height <= 0 || !pixels || stride < width)
        return bytes;
    // Bitmap rows are padded to a multiple of 4 bytes: width 3 needs 9 bytes and takes 12. The
    // sums are 64-bit so that large pictures do not wrap before the check below.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    const std::uint64_t bits = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t stretchSize = kStretchFixed + kBitmapInfo + bits;
    const std::uint64_t total = kHeaderSize + stretchSize + kEofSize;
    // The size fields in the file are 32 bits wide, so a larger picture cannot be described.
    if (total > 0xFFFFFFFFull)
        return bytes;
    bytes.reserve(static_cast<std::size_t>(total));
    Out o{bytes};
    // The frame in 0.01 mm, inclusive, as the picture's size at 96 dpi.
    const std::int32_t frameRight = static_cast<std::int32_t>((static_cast<std::int64_t>(width) * 2540 + 48) / 96) - 1;
    // Adding 48 rounds to the nearest unit, and the 1 comes off because the edge is inclusive:
    // height 96 gives 2540 - 1 = 2539.
    const std::int32_t frameBottom = static_cast<std::int32_t>((static_cast<std::int64_t>(height) * 2540 + 48) / 96) - 1;

    o.u32(kHeader);
    o.u32(kHeaderSize);
    o.rect(0, 0, width - 1, height - 1); // bounds, device units, inclusive
    o.rect(0, 0, frameRight, frameBottom);
    o.u32(kSignature);
    o.u32(0x10000); // version
    // This must equal the bytes appended in the end, so a field added to a record means changing
    // its size constant too.
    o.u32(static_cast<std::uint32_t>(total));
    o.u32(3); // records
    o.u16(1); // handles: the table's reserved entry
    o.u16(0);
    o.u32(0); // description length
    o.u32(0); // description offset
    o.u32(0); // palette entries
    o.i32(kDeviceWidth);
    o.i32(kDeviceHeight);
    o.i32(kDeviceWidthMm);
    o.i32(kDeviceHeightMm);

    o.u32(kStretchDiBits);
    o.u32(static_cast<std::uint32_t>(stretchSize));
    o.rect(0, 0, width - 1, height - 1);
    o.i32(0); // xDest
    o.i32(0); // yDest
    o.i32(0); // xSrc
    o.i32(0); // ySrc
    o.i32(width);
    o.i32(height);
    o.u32(kStretchFixed);                          // offBmiSrc
    o.u32(kBitmapInfo);                            // cbBmiSrc
    // Offsets count from the start of this record: the bitmap header begins at 80 and the pixels
    // at 80 + 40 = 120.
    o.u32(kStretchFixed + kBitmapInfo);            // offBitsSrc
    o.u32(static_cast<std::uint32_t>(bits));       // cbBitsSrc
    o.u32(0);                                      // DIB_RGB_COLORS
    o.u32(kSrcCopy);
    o.i32(width);  // cxDest
    o.i32(height); // cyDest
    // BITMAPINFOHEADER: positive height, so rows go bottom-up.
    o.u32(kBitmapInfo);
    o.i32(width);
    o.i32(height);
    o.u16(1);  // planes
    o.u16(24); // bits per pixel
    o.u32(0);  // BI_RGB
    o.u32(static_cast<std::uint32_t>(bits));
    o.i32(3780); // 96 dpi in pixels per metre
    o.i32(3780);
    o.u32(0);
    o.u32(0);
    // The source has its top row first and the file its bottom row first, so rows are taken from
    // the last to the first.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            bytes.push_back(static_cast<std::uint8_t>(p));       // blue
            bytes.push_back(static_cast<std::uint8_t>(p >> 8));  // green
            bytes.push_back(static_cast<std::uint8_t>(p >> 16)); // red
        }
        // Width 3 gets three zero bytes here, from 9 up to 12; width 4 already fills 12 and gets
        // none.
        for (std::uint64_t pad = static_cast<std::uint64_t>(width) * 3; pad < rowBytes; ++pad)
            bytes.push_back(0);
    }

    o.u32(kEof);
    o.u32(kEofSize);
    o.u32(0);  // palette entries
    o.u32(16); // palette offset
    // The end record repeats its own size as its last field.
    o.u32(kEofSize);
    return bytes;
}

bool CEmfWriter::Write(const std::string& path, int width, int height, const std::uint32_t* pixels, int stride,
                       std::string* error)
{
    // The picture is built before the file is opened, so bad arguments leave an existing file as
    // it was.
    const std::vector<std::uint8_t> bytes = Build(width, height, pixels, stride);
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.empty())
        return fail("no picture to write");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data; the loop goes on from done, and an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is read before close and unlink, which may change errno. A write of 0
            // bytes sets no errno and is reported as a full disk.
            const std::string why = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(path.c_str());
            return fail(why);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so this too counts as failure and
    // removes the file.
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail(why);
    }
    return true;
}

} // namespace corvane::graph
