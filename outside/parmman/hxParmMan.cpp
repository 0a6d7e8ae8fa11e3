// The exports of libhxParmMan.so over the formats of ParmFormats.cpp.
#include "hxParmMan.h"

#include "Convert.h"
#include "ParmFormats.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace corvane::parmman;

namespace {

// A malloc'd copy of `n` elements; never null, also for n = 0, so that an
// empty group still comes back as an array. Null only when memory runs out.
template <class T>
T* mallocCopy(const std::vector<T>& items)
{
    // malloc(0) may return null, which the callers would take for memory running out, so an empty
    // vector asks for one byte instead. That block holds no element and still has to be freed.
    const std::size_t bytes = items.size() * sizeof(T);
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && bytes)
        std::memcpy(p, items.data(), bytes);
    return static_cast<T*>(p);
}

// Reports the reason and hands the code back, so that each refusal in the exports is one return
// statement and writes its line once. A successful call never passes through here.
int fail(const char* path, const Outcome& r)
{
    report(path, r.reason);
    return r.code;
}

const Outcome outOfMemory{HXPM_UNREADABLE, "out of memory"};

} // namespace

extern "C" {

int GetParmFileInfo(const char* path, S_PARM_FILE_INFO* out)
{
    // This check has to come before the record is zeroed, since the assignment below writes
    // through `out`.
    if (!out)
        return fail(path, {HXPM_BAD_ARGUMENT, "no record to fill"});
    *out = S_PARM_FILE_INFO{};
    // The file is read into a local record, so a refusal at any point leaves `out` as zeroed
    // above.
    ParmFile file;
    const Outcome r = readParmFile(path, file);
    if (!r.ok())
        return fail(path, r);
    // The array is copied before the first field of `out` is set; a failed allocation therefore
    // hands out zeros, not a count without an array.
    S_PARM_VALUE* values = mallocCopy(file.values);
    if (!values)
        return fail(path, outOfMemory);
    out->nModelCode = file.modelCode;
    out->nDataFileVer = file.dataFileVersion;
    out->nCodeVer = file.codeVersion;
    out->nParmTotal = file.parameterTotal;
    out->nCount = static_cast<int32_t>(file.values.size());
    out->pValue = values;
    return HXPM_OK;
}

int SetParmFileInfo(const char* path, S_PARM_FILE_INFO info)
{
    // Bounds the range that `assign` reads below, so it must stay ahead of it: a negative count
    // would give a reversed range. Finer rules are left to the write: a count of 130 passes here
    // and is refused by writeParmFile, as it is no multiple of 100.
    if (!info.pValue || info.nCount <= 0 || info.nCount > maxEntries)
        return fail(path, {HXPM_BAD_ARGUMENT, info.pValue ? "count " + std::to_string(info.nCount) +
                                                               " outside 100 to 25600"
                                                         : "no value array"});
    ParmFile file;
    file.modelCode = info.nModelCode;
    file.dataFileVersion = info.nDataFileVer;
    file.codeVersion = info.nCodeVer;
    file.parameterTotal = info.nParmTotal;
    file.values.assign(info.pValue, info.pValue + info.nCount);
    const Outcome r = writeParmFile(path, file);
    return r.ok() ? HXPM_OK : fail(path, r);
}

int GetUserGrpInfo(const char* path, S_USER_GROUP_INFO* out)
{
    if (!out)
        return fail(path, {HXPM_BAD_ARGUMENT, "no record to fill"});
    *out = S_USER_GROUP_INFO{};
    UserGroup group;
    const Outcome r = readUserGroup(path, group);
    if (!r.ok())
        return fail(path, r);
    int32_t* numbers = mallocCopy(group.numbers);
    if (!numbers)
        return fail(path, outOfMemory);
    out->nModelCode = group.modelCode;
    out->nDataFileVer = group.dataFileVersion;
    out->nCodeVer = group.codeVersion;
    out->nCount = static_cast<int32_t>(group.numbers.size());
    out->pNumber = numbers;
    return HXPM_OK;
}

int SetUserGrpInfo(const char* path, S_USER_GROUP_INFO info)
{
    // An empty group needs no array; any other needs one.
    if (info.nCount < 0 || info.nCount > maxEntries || (info.nCount > 0 && !info.pNumber))
        return fail(path, {HXPM_BAD_ARGUMENT, info.nCount > 0 && !info.pNumber
                                                  ? "no number array"
                                                  : "count " + std::to_string(info.nCount) +
                                                        " outside 0 to 25600"});
    UserGroup group;
    group.modelCode = info.nModelCode;
    group.dataFileVersion = info.nDataFileVer;
    group.codeVersion = info.nCodeVer;
    // With a count of 0 the pointer is not looked at and may be null; the group is then written
    // without numbers.
    if (info.nCount > 0)
        group.numbers.assign(info.pNumber, info.pNumber + info.nCount);
    const Outcome r = writeUserGroup(path, group);
    return r.ok() ? HXPM_OK : fail(path, r);
}

int ConvertParmFile(const char* src, const char* dst)
{
    // A refusal is reported under `where`, which starts as the source path, so a damaged input is
    // named by its own path.
    const char* where = src;
    const Outcome r = convert(src, dst, where);
    return r.ok() ? HXPM_OK : fail(where, r);
}

// Must stay the counterpart of the malloc in mallocCopy. Null is accepted and does nothing.
void hx_free_parm(void* p)
{
    std::free(p);
}

} // extern "C"
