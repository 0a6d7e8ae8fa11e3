// The process-wide cache of loaded drive data files, behind the exports of
// hxDataFileReader.
//
// Files live at <program folder>/DataFile/<model>/<model>_<M>_<mm>.inv; the
// key is the file name without ".inv". A file is read once and stays cached
// with the same records until the process ends, so every pointer handed out
// stays valid. Names from outside never steer a path out of the DataFile
// folder: the model must be [A-Za-z0-9_-]+ and the code version
// [A-Za-z0-9.]+, otherwise the key is empty and nothing is found.
//
// Every operation takes the one lock of the cache; the records themselves
// never change after their load and are read without it.
#pragma once

#include "hxdatafile/DataFileInfo.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::datafile {

class CDataFileCache {
public:
    // A cache loading from `programFolder`; an empty folder loads nothing.
    explicit CDataFileCache(std::string programFolder);
    ~CDataFileCache();
    CDataFileCache(const CDataFileCache&) = delete;
    CDataFileCache& operator=(const CDataFileCache&) = delete;

    // The cache of the process, on appdir::programFolder(). Never destroyed:
    // records may be in use by threads still running at exit.
    static CDataFileCache& instance();

    // "<model>_<codeVersion with '.' as '_'>", or empty when either text is
    // empty or not a safe name (null counts as empty).
    static std::string makeKey(const char* model, const char* codeVersion);

    // 0 when the file is cached now or was already; 1 when the key is empty,
    // there is no program folder or the file does not open. Damage notes go
    // to stderr once, at the load.
    int setDataFileVer(const char* model, const char* codeVersion);

    // The largest minor version below the minor of `codeVersion` among the
    // cached files of this model and major version; -1 when there is none.
    int getRecentVersion(const char* model, const char* codeVersion);

    // 0 and the device record copied to out; 1 (out untouched) when the
    // file is not cached or out is null.
    int getDeviceInfo(const char* model, const char* codeVersion, S_DEVICE_INFO* out);

    // The records of a cached file; null when it is not cached.
    S_PARA_SPEC* getParaSpec(const char* model, const char* codeVersion);
    S_MSG_SPEC* getMessageSpec(const char* model, const char* codeVersion);
    S_COMMON_SPEC* getCommonSpec(const char* model, const char* codeVersion);
    S_IO_SPEC* getIOSpec(const char* model, const char* codeVersion);
    S_TRIP_SPEC* getTripSpec(const char* model, const char* codeVersion);
    S_INIT_ORDER* getInitOrder(const char* model, const char* codeVersion);

private:
    struct Entry {
        std::string key;
        std::string model;
        int major = 0;
        int minor = 0;
        std::unique_ptr<CDataFileInfo> info;
    };

    // The cached file of the key, or null; the lock is held.
    CDataFileInfo* findLocked(const std::string& key) const;
    CDataFileInfo* find(const char* model, const char* codeVersion);
    // What the getter Part of the cached file of (model, codeVersion) returns;
    // null when there is no such file.
    template <typename T, T* (CDataFileInfo::*Part)()>
    T* partOf(const char* model, const char* codeVersion);
    // The path of the file of `key`; empty when there is none.
    std::string filePath(const std::string& model, const std::string& key) const;

    const std::string folder_;
    std::mutex mutex_;
    std::vector<Entry> entries_; // only ever appended to
};

} // namespace corvane::datafile
