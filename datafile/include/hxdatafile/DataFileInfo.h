// One loaded drive data file: the records the reader hands out and the
// arrays they point into.
//
// A CDataFileInfo is filled once by the loader (DataFileLoader.h) and never
// changes afterwards, so its records may be read from any thread without a
// lock once it is published. Every count of the records equals the length of
// the array it describes, and an array with count 0 is a null pointer.
#pragma once

#include "hxdatafile/records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane::datafile {

class DataFileReading;

class CDataFileInfo {
public:
    // A record with every count 0 and every array absent.
    explicit CDataFileInfo(std::string path = {});
    ~CDataFileInfo();
    CDataFileInfo(const CDataFileInfo&) = delete;
    CDataFileInfo& operator=(const CDataFileInfo&) = delete;

    // The file it was read from (empty when read from memory).
    const std::string& path() const { return path_; }

    // The device record exactly as stored.
    const S_DEVICE_INFO& deviceInfo() const { return device_; }
    // The diagnosis numbers; no export hands them out.
    std::span<const std::int32_t> diagNumbers() const { return diag_; }

    S_IO_SPEC* ioSpec() { return &io_; }
    const S_IO_SPEC* ioSpec() const { return &io_; }
    S_TRIP_SPEC* tripSpec() { return &trip_; }
    const S_TRIP_SPEC* tripSpec() const { return &trip_; }
    // Titles of the form 0x05 'C' / 0x05 'F' already carry the degree sign.
    S_MSG_SPEC* messageSpec() { return &msg_; }
    const S_MSG_SPEC* messageSpec() const { return &msg_; }
    S_COMMON_SPEC* commonSpec() { return &common_; }
    const S_COMMON_SPEC* commonSpec() const { return &common_; }
    S_PARA_SPEC* paraSpec() { return &para_; }
    const S_PARA_SPEC* paraSpec() const { return &para_; }
    S_INIT_ORDER* initOrder() { return &init_; }
    const S_INIT_ORDER* initOrder() const { return &init_; }

    // Bytes of all arrays this record owns.
    std::size_t allocatedBytes() const { return allocated_; }

private:
    friend class DataFileReading;

    // A zero-filled array of n records owned by this object; null for n 0.
    template <class T>
    T* allocate(std::size_t n)
    {
        if (n == 0)
            return nullptr;
        // Value-initialised bytes: a zero-filled record. The records are
        // plain integers and characters (implicit-lifetime types).
        blocks_.push_back(std::make_unique<std::byte[]>(n * sizeof(T)));
        allocated_ += n * sizeof(T);
        return reinterpret_cast<T*>(blocks_.back().get());
    }
    void clear();

    std::string path_;
    S_DEVICE_INFO device_{};
    std::span<std::int32_t> diag_;
    S_IO_SPEC io_{};
    S_TRIP_SPEC trip_{};
    S_MSG_SPEC msg_{};
    S_COMMON_SPEC common_{};
    S_PARA_SPEC para_{};
    S_INIT_ORDER init_{};

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t allocated_ = 0;
};

} // namespace corvane::datafile
