// The plain exports: each hands its arguments to the process-wide cache.
#include "hxdatafile/hxDataFileReader.h"

#include "hxdatafile/DataFileCache.h"

#include <cstdlib>

using corvane::datafile::CDataFileCache;

extern "C" {

// The unnamed second argument is ignored, here and in the getters below. Returns 0 also when the
// file was cached before.
int SetDataFile_Ver(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().setDataFileVer(model, codeVer);
}

// Considers only files already loaded through SetDataFile_Ver, and returns -1 when none is older
// within the same major version.
int GetRecentDataFile_Ver(const char* model, const char* codeVer)
{
    return CDataFileCache::instance().getRecentVersion(model, codeVer);
}

int GetDeviceInfo(const char* model, const char*, const char* codeVer, S_DEVICE_INFO* out)
{
    return CDataFileCache::instance().getDeviceInfo(model, codeVer, out);
}

// Null until SetDataFile_Ver has succeeded for this pair. The cache keeps ownership of what this
// and the following getters return, so it must not be passed to hx_free.
S_PARA_SPEC* GetParaSpec(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getParaSpec(model, codeVer);
}

S_MSG_SPEC* GetMessageSpec(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getMessageSpec(model, codeVer);
}

S_COMMON_SPEC* GetCommonSpec(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getCommonSpec(model, codeVer);
}

S_IO_SPEC* GetIOSpec(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getIOSpec(model, codeVer);
}

S_TRIP_SPEC* GetTripSpec(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getTripSpec(model, codeVer);
}

S_INIT_ORDER* GetInitOrder(const char* model, const char*, const char* codeVer)
{
    return CDataFileCache::instance().getInitOrder(model, codeVer);
}

// Only for memory from the matching malloc; null is allowed.
void hx_free(void* p)
{
    std::free(p);
}

} // extern "C"
