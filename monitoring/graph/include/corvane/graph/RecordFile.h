#pragma once
// The record file: one CSV line of the four channels' value texts per
// record tick, "yyyy.mm.dd hh:mm:ss, v1, v2, v3, v4" with CR LF, no header,
// in <folder>/Snapshot_<yyyymmddhhmmss>.csv. Each line is one write, so
// nothing waits in the process when it ends. Also the snapshot names.
#include "corvane/graph/GraphEngine.h"

#include <ctime>
#include <functional>
#include <string>

namespace corvane::graph {

using WallClock = std::function<std::time_t()>;

// "<folder>/<prefix><stamp><ext>"; a name already taken gets "_1", "_2", …
// before the extension, so files made within one second all stay.
std::string MakeStampedFileName(const std::string& folder, std::time_t when, const std::string& ext);

class CRecordFile final : public IRecordSink {
public:
    // `folder` is asked at every open (the event page may change it).
    explicit CRecordFile(std::function<std::string()> folder, WallClock clock = {});
    ~CRecordFile() override;
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    bool open() override;
    bool writeLine(const std::array<std::string, kChannelCount>& texts) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }

    const std::string& path() const { return path_; }
    // The text of one line for the clock's time and the texts.
    static std::string LineText(std::time_t when, const std::array<std::string, kChannelCount>& texts);

private:
    std::function<std::string()> folder_;
    WallClock clock_;
    int fd_ = -1;
    std::string path_;
};

} // namespace corvane::graph
