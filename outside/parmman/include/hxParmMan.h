/* The exports of the parameter-file library (libhxParmMan.so).
 *
 * It reads and writes parameter files (.hxp) and user-group files (.cus),
 * and converts parameter files of the older drive model RK2 (.par) into
 * parameter files of RK4 1.00. docs/parmman-formats.md describes the
 * formats, their limits and the result codes.
 *
 * Paths are zero-terminated UTF-8. Every call returns 0 on success and one
 * of the HXPM_ codes below otherwise; a failed read leaves its out record
 * zero-filled without an array and writes one line
 * "hxParmMan: <path>: <reason>" to stderr. Arrays handed out come from
 * malloc and go back through hx_free_parm.
 */
#ifndef HXPARMMAN_H
#define HXPARMMAN_H

#include "hxdatafile/records.h"

#include <stdint.h>

#define HXPARMMAN_API __attribute__((visibility("default")))

/* Result codes. */
#define HXPM_OK 0
#define HXPM_UNREADABLE 1        /* missing, not a regular file, read error */
#define HXPM_NOT_THIS_FORMAT 2   /* no magic of the format asked for */
#define HXPM_NEWER_FORMAT 3      /* a format major version above 1 */
#define HXPM_DAMAGED 4           /* length, header, bounds or checksum wrong */
#define HXPM_WRITE_FAILED 5      /* the target was not replaced */
#define HXPM_BAD_ARGUMENT 6      /* null path or record, record out of bounds */
#define HXPM_OTHER_MODEL 7       /* a .par file not of RK2 */
#define HXPM_NO_DATA_FILE 8      /* conversion: the RK4 1.00 data file is missing */

#ifdef __cplusplus
extern "C" {
#endif

/* A parameter file: nCount entries indexed group x 100 + code. */
typedef struct S_PARM_FILE_INFO {
    int32_t nModelCode;
    int32_t nDataFileVer;      /* 0xMab */
    int32_t nCodeVer;          /* major x 100 + minor */
    int32_t nParmTotal;        /* parameters the set holds, 0 ... nCount */
    int32_t nCount;            /* groups x 100 */
    S_PARM_VALUE* pValue;      /* nCount entries */
} S_PARM_FILE_INFO;

/* A user group: nCount parameter numbers (group x 100 + code), in the
 * group's order. */
typedef struct S_USER_GROUP_INFO {
    int32_t nModelCode;
    int32_t nDataFileVer;
    int32_t nCodeVer;
    int32_t nCount;
    int32_t* pNumber;          /* nCount numbers; never null after a read */
} S_USER_GROUP_INFO;

#if defined(__x86_64__)
#ifdef __cplusplus
static_assert(sizeof(S_PARM_FILE_INFO) == 32, "S_PARM_FILE_INFO is 32 bytes");
static_assert(sizeof(S_USER_GROUP_INFO) == 24, "S_USER_GROUP_INFO is 24 bytes");
#else
_Static_assert(sizeof(S_PARM_FILE_INFO) == 32, "S_PARM_FILE_INFO is 32 bytes");
_Static_assert(sizeof(S_USER_GROUP_INFO) == 24, "S_USER_GROUP_INFO is 24 bytes");
#endif
#endif

/* Reads a .hxp file into out (its pValue for hx_free_parm). */
HXPARMMAN_API int GetParmFileInfo(const char* path, S_PARM_FILE_INFO* out);
/* Writes a .hxp file from the caller's record; the array stays the caller's. */
HXPARMMAN_API int SetParmFileInfo(const char* path, S_PARM_FILE_INFO info);
/* Reads a .cus file into out (its pNumber for hx_free_parm). */
HXPARMMAN_API int GetUserGrpInfo(const char* path, S_USER_GROUP_INFO* out);
/* Writes a .cus file from the caller's record. */
HXPARMMAN_API int SetUserGrpInfo(const char* path, S_USER_GROUP_INFO info);
/* Converts the RK2 file src (.par) into the RK4 1.00 parameter file dst
 * (.hxp). The RK4 1.00 data file is found through the data-file reader. */
HXPARMMAN_API int ConvertParmFile(const char* src, const char* dst);
/* Frees an array handed out by GetParmFileInfo or GetUserGrpInfo. */
HXPARMMAN_API void hx_free_parm(void* p);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HXPARMMAN_H */
