/* The exports of the data-file reader library (libhxDataFileReader.so).
 *
 * Files are picked by model name and code version "M.mm" from
 * <program folder>/DataFile/<model>/<model>_<M>_<mm>.inv. The data-file
 * version argument of the queries is accepted and ignored. Text arguments
 * are zero-terminated; a null text counts as empty. A model name that is not
 * [A-Za-z0-9_-]+ or a code version that is not [A-Za-z0-9.]+ finds nothing.
 *
 * The record queries never load: only files that SetDataFile_Ver has cached
 * are found. Returned records belong to the library, stay valid and
 * unchanged until the process ends, and are read-only to callers.
 */
#ifndef HXDATAFILE_HXDATAFILEREADER_H
#define HXDATAFILE_HXDATAFILEREADER_H

#include "hxdatafile/records.h"

#define HXDATAFILE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the file is cached now or already was; 1 when the key is empty,
 * the program folder is unknown or the file does not open. */
HXDATAFILE_API int SetDataFile_Ver(const char* model, const char* dataFileVer,
                                   const char* codeVer);

/* The largest minor version below that of codeVer among the cached files of
 * the model with the same major version; -1 when there is none. */
HXDATAFILE_API int GetRecentDataFile_Ver(const char* model, const char* codeVer);

/* 0 and the 100-byte device record copied to out; 1 (out untouched) when
 * the file is not cached or out is null. */
HXDATAFILE_API int GetDeviceInfo(const char* model, const char* dataFileVer, const char* codeVer,
                                 S_DEVICE_INFO* out);

/* The cached records, or null when the file is not cached. */
HXDATAFILE_API S_PARA_SPEC* GetParaSpec(const char* model, const char* dataFileVer,
                                        const char* codeVer);
HXDATAFILE_API S_MSG_SPEC* GetMessageSpec(const char* model, const char* dataFileVer,
                                          const char* codeVer);
HXDATAFILE_API S_COMMON_SPEC* GetCommonSpec(const char* model, const char* dataFileVer,
                                            const char* codeVer);
HXDATAFILE_API S_IO_SPEC* GetIOSpec(const char* model, const char* dataFileVer,
                                    const char* codeVer);
HXDATAFILE_API S_TRIP_SPEC* GetTripSpec(const char* model, const char* dataFileVer,
                                        const char* codeVer);
HXDATAFILE_API S_INIT_ORDER* GetInitOrder(const char* model, const char* dataFileVer,
                                          const char* codeVer);

/* free(); nothing the library returns is meant for it. */
HXDATAFILE_API void hx_free(void* p);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HXDATAFILE_HXDATAFILEREADER_H */
