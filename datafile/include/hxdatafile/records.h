/* The records of a drive data file, as the data-file reader hands them out.
 *
 * The records without pointers mirror the file byte for byte (every integer
 * a 32-bit little-endian value, every text a fixed field that is
 * zero-terminated only when shorter than the field), so their sizes and
 * offsets are fixed and checked below. The records with pointers keep their
 * field order with native pointers.
 *
 * Text fields may be full without a terminator: read them with the bounded
 * helpers of corvane/text.h (field, fieldTrimmed), never with strlen.
 *
 * Every count handed out by the reader equals the length of its array; an
 * array whose count is 0 is a null pointer.
 *
 * Plain C, so that the records can cross into any library unchanged.
 */
#ifndef HXDATAFILE_RECORDS_H
#define HXDATAFILE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records stored in the file ---------------------------------------- */

/* "Device Spec"/"Device Info": the device record. */
typedef struct S_DEVICE_INFO {
    char szDataFileVer[12];   /* +0  data-file version text "M.ab" (hexadecimal digits) */
    int32_t nModelCode;       /* +12 the number the drive reports as its model */
    uint8_t reserved16[52];   /* +16 not read; kept as stored */
    int32_t nAddrBase;        /* +68 parameter address = group * 256 + code + this base */
    int32_t nDiagNum;         /* +72 number of diagnosis numbers ("Diag Number") */
    uint8_t reserved76[8];    /* +76 not read; kept as stored */
    int32_t nPoleWordAddr;    /* +84 address of the motor pole word */
    uint8_t reserved88[8];    /* +88 not read; kept as stored */
    int32_t nEepromAddr;      /* +96 address of the parameter that saves to EEPROM */
} S_DEVICE_INFO;

/* "IO Spec"/"IO Info": the terminal header (the first 32 bytes of S_IO_SPEC). */
typedef struct S_IO_HEADER {
    int32_t nInput;            /* +0  TI, input terminal records */
    int32_t nInputBits;        /* +4  input bits offered as monitor items */
    int32_t nInputTitle;       /* +8  FI, input function titles */
    int32_t nOutput;           /* +12 TO, output terminal records */
    int32_t nOutputBits;       /* +16 output bits offered as monitor items */
    int32_t nOutputTitle;      /* +20 FO, output function titles */
    int32_t nInputStatusAddr;  /* +24 address of the input status word */
    int32_t nOutputStatusAddr; /* +28 address of the output status word */
} S_IO_HEADER;

/* "IO Spec"/"Terminal Info": one terminal. */
typedef struct S_TERMINAL_INFO {
    char szName[30];          /* +0  terminal name */
    uint8_t reserved30[2];    /* +30 not read */
    int32_t nFuncAddr;        /* +32 address of the parameter selecting its function */
} S_TERMINAL_INFO;

/* "Trip Spec"/"Trip Info": the trip header (the first 32 bytes of S_TRIP_SPEC). */
typedef struct S_TRIP_HEADER {
    int32_t nTrip;            /* +0  NT, trip names */
    int32_t nTripCodeAddr;    /* +4  address of the current trip code */
    int32_t nTripAddr;        /* +8  AT, addresses read at a trip */
    int32_t nTripData;        /* +12 DT, trip data records */
    int32_t nWarn;            /* +16 NW, warning names */
    int32_t nWarnCodeAddr;    /* +20 address of the current warning code */
    int32_t nWarnAddr;        /* +24 AW, addresses read at a warning */
    int32_t nWarnData;        /* +28 DW, warning data records */
} S_TRIP_HEADER;

/* "Trip Spec"/"Trip Info Data": a value recorded with each trip or warning. */
typedef struct S_TRIP_DATA {
    int32_t nAddr;            /* +0  address */
    char szName[30];          /* +4  name */
    uint8_t reserved34[2];    /* +34 not read */
    int32_t nDisplay;         /* +36 display type */
    int32_t nDecimal;         /* +40 decimals, binary digits or message index */
    char szUnit[12];          /* +44 unit */
} S_TRIP_DATA;

/* "Common Spec"/"Common Info": a monitor value of the drive. */
typedef struct S_COMMON_INFO {
    int32_t nAddr;            /* +0  address */
    char szName[30];          /* +4  name */
    uint8_t reserved34[2];    /* +34 not read */
    int32_t nDefault;         /* +36 carried unchanged into the gauge monitor items */
    int32_t nGaugeMax;        /* +40 gauge maximum (raw) */
    int32_t nGaugeMin;        /* +44 gauge minimum (raw) */
    int32_t nDisplay;         /* +48 display type */
    int32_t nDecimal;         /* +52 decimals, binary digits or message index */
    char szUnit[10];          /* +56 unit */
    uint8_t reserved66[2];    /* +66 not read */
    int32_t nFlags;           /* +68 0x08: offered as monitor item (address >= 0x300) */
} S_COMMON_INFO;

/* "Parameter Spec"/"Group-<n>"/"Group Info": the group record (the first
 * 24 bytes of S_GROUP_INFO). */
typedef struct S_GROUP_HEADER {
    int32_t nGroupNo;         /* +0  group number */
    char szName[12];          /* +4  group code text */
    int32_t nAttr;            /* +16 attribute bits (0x8000: maker only) */
    int32_t nParam;           /* +20 P, parameter records */
} S_GROUP_HEADER;

/* "Parameter Spec"/"Group-<n>"/"Parameter": one parameter. */
typedef struct S_PARA_INFO {
    int32_t nCode;            /* +0  code, 0-99 within the group */
    char szName[30];          /* +4  first name (speeds in Hz) */
    char szName2[30];         /* +34 second name (speeds in rpm) */
    int32_t nDefault;         /* +64 default (raw) */
    int32_t nMax;             /* +68 maximum (raw) */
    int32_t nMin;             /* +72 minimum (raw) */
    int32_t nDisplay;         /* +76 display type */
    int32_t nDecimal;         /* +80 decimals, binary digits or message index */
    char szUnit[12];          /* +84 unit */
    int32_t nAttr;            /* +96 attribute bits */
} S_PARA_INFO;

/* One entry of a value table (group * 100 + code); address 0: unused. */
typedef struct S_PARM_VALUE {
    int32_t nAddr;            /* +0 address */
    int32_t nValue;           /* +4 value */
} S_PARM_VALUE;

/* ---- Records with pointers into the reader's cache --------------------- */

typedef struct S_IO_SPEC {
    int32_t nInput;            /* the terminal header, as in S_IO_HEADER */
    int32_t nInputBits;        /* clamped to 0 ... nInput */
    int32_t nInputTitle;
    int32_t nOutput;
    int32_t nOutputBits;       /* clamped to 0 ... nOutput */
    int32_t nOutputTitle;
    int32_t nInputStatusAddr;
    int32_t nOutputStatusAddr;
    S_TERMINAL_INFO* pInput;   /* nInput records */
    S_TERMINAL_INFO* pOutput;  /* nOutput records */
    char (*pInputTitle)[30];   /* nInputTitle titles */
    char (*pOutputTitle)[30];  /* nOutputTitle titles */
} S_IO_SPEC;

typedef struct S_TRIP_SPEC {
    int32_t nTrip;             /* the trip header, as in S_TRIP_HEADER */
    int32_t nTripCodeAddr;
    int32_t nTripAddr;
    int32_t nTripData;
    int32_t nWarn;
    int32_t nWarnCodeAddr;
    int32_t nWarnAddr;
    int32_t nWarnData;
    S_TRIP_DATA* pTripData;    /* nTripData records */
    S_TRIP_DATA* pWarnData;    /* nWarnData records */
    char (*pTripName)[30];     /* nTrip names */
    char (*pWarnName)[30];     /* nWarn names */
    int32_t* pTripAddr;        /* nTripAddr addresses */
    int32_t* pWarnAddr;        /* nWarnAddr addresses */
} S_TRIP_SPEC;

typedef struct S_MSG_TITLE {
    int32_t nTitles;           /* number of titles (option values 0 ... nTitles - 1) */
    char (*pTitle)[30];        /* nTitles titles */
} S_MSG_TITLE;

typedef struct S_MSG_SPEC {
    int32_t nMsg;              /* number of messages */
    S_MSG_TITLE* pMsg;         /* nMsg messages */
} S_MSG_SPEC;

typedef struct S_COMMON_SPEC {
    int32_t nCommon;           /* number of common items */
    S_COMMON_INFO* pCommon;    /* nCommon records */
} S_COMMON_SPEC;

typedef struct S_GROUP_INFO {
    int32_t nGroupNo;          /* the group record, as in S_GROUP_HEADER */
    char szName[12];
    int32_t nAttr;
    int32_t nParam;
    S_PARA_INFO* pParam;       /* nParam records */
} S_GROUP_INFO;

typedef struct S_PARA_SPEC {
    int32_t nGroup;            /* number of groups */
    S_GROUP_INFO* pGroup;      /* nGroup groups, in file order */
} S_PARA_SPEC;

typedef struct S_INIT_ORDER {
    int32_t nInit;             /* number of addresses */
    int32_t* pAddr;            /* nInit addresses a download writes first */
} S_INIT_ORDER;

/* ---- Layout checks ------------------------------------------------------ */

#ifdef __cplusplus
#define HX_RECORD_ASSERT(cond) static_assert(cond, #cond)
#else
#define HX_RECORD_ASSERT(cond) _Static_assert(cond, #cond)
#endif

HX_RECORD_ASSERT(sizeof(S_DEVICE_INFO) == 100);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, szDataFileVer) == 0);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, nModelCode) == 12);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, reserved16) == 16);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, nAddrBase) == 68);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, nDiagNum) == 72);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, reserved76) == 76);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, nPoleWordAddr) == 84);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, reserved88) == 88);
HX_RECORD_ASSERT(offsetof(S_DEVICE_INFO, nEepromAddr) == 96);

HX_RECORD_ASSERT(sizeof(S_IO_HEADER) == 32);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nInput) == 0);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nInputBits) == 4);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nInputTitle) == 8);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nOutput) == 12);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nOutputBits) == 16);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nOutputTitle) == 20);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nInputStatusAddr) == 24);
HX_RECORD_ASSERT(offsetof(S_IO_HEADER, nOutputStatusAddr) == 28);

HX_RECORD_ASSERT(sizeof(S_TERMINAL_INFO) == 36);
HX_RECORD_ASSERT(offsetof(S_TERMINAL_INFO, szName) == 0);
HX_RECORD_ASSERT(offsetof(S_TERMINAL_INFO, reserved30) == 30);
HX_RECORD_ASSERT(offsetof(S_TERMINAL_INFO, nFuncAddr) == 32);

HX_RECORD_ASSERT(sizeof(S_TRIP_HEADER) == 32);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nTrip) == 0);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nTripCodeAddr) == 4);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nTripAddr) == 8);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nTripData) == 12);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nWarn) == 16);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nWarnCodeAddr) == 20);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nWarnAddr) == 24);
HX_RECORD_ASSERT(offsetof(S_TRIP_HEADER, nWarnData) == 28);

HX_RECORD_ASSERT(sizeof(S_TRIP_DATA) == 56);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, nAddr) == 0);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, szName) == 4);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, reserved34) == 34);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, nDisplay) == 36);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, nDecimal) == 40);
HX_RECORD_ASSERT(offsetof(S_TRIP_DATA, szUnit) == 44);

HX_RECORD_ASSERT(sizeof(S_COMMON_INFO) == 72);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nAddr) == 0);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, szName) == 4);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, reserved34) == 34);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nDefault) == 36);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nGaugeMax) == 40);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nGaugeMin) == 44);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nDisplay) == 48);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nDecimal) == 52);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, szUnit) == 56);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, reserved66) == 66);
HX_RECORD_ASSERT(offsetof(S_COMMON_INFO, nFlags) == 68);

HX_RECORD_ASSERT(sizeof(S_GROUP_HEADER) == 24);
HX_RECORD_ASSERT(offsetof(S_GROUP_HEADER, nGroupNo) == 0);
HX_RECORD_ASSERT(offsetof(S_GROUP_HEADER, szName) == 4);
HX_RECORD_ASSERT(offsetof(S_GROUP_HEADER, nAttr) == 16);
HX_RECORD_ASSERT(offsetof(S_GROUP_HEADER, nParam) == 20);

HX_RECORD_ASSERT(sizeof(S_PARA_INFO) == 100);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nCode) == 0);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, szName) == 4);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, szName2) == 34);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nDefault) == 64);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nMax) == 68);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nMin) == 72);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nDisplay) == 76);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nDecimal) == 80);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, szUnit) == 84);
HX_RECORD_ASSERT(offsetof(S_PARA_INFO, nAttr) == 96);

HX_RECORD_ASSERT(sizeof(S_PARM_VALUE) == 8);
HX_RECORD_ASSERT(offsetof(S_PARM_VALUE, nAddr) == 0);
HX_RECORD_ASSERT(offsetof(S_PARM_VALUE, nValue) == 4);

/* The headers sit at the start of their pointer-bearing records. */
HX_RECORD_ASSERT(offsetof(S_IO_SPEC, nOutputStatusAddr) ==
                 offsetof(S_IO_HEADER, nOutputStatusAddr));
HX_RECORD_ASSERT(offsetof(S_IO_SPEC, pInput) == sizeof(S_IO_HEADER));
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, nWarnData) == offsetof(S_TRIP_HEADER, nWarnData));
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pTripData) == sizeof(S_TRIP_HEADER));
HX_RECORD_ASSERT(offsetof(S_GROUP_INFO, nParam) == offsetof(S_GROUP_HEADER, nParam));
HX_RECORD_ASSERT(offsetof(S_GROUP_INFO, szName) == offsetof(S_GROUP_HEADER, szName));
HX_RECORD_ASSERT(offsetof(S_GROUP_INFO, pParam) == sizeof(S_GROUP_HEADER));

#if defined(__x86_64__)
HX_RECORD_ASSERT(sizeof(S_IO_SPEC) == 64);
HX_RECORD_ASSERT(offsetof(S_IO_SPEC, pOutput) == 40);
HX_RECORD_ASSERT(offsetof(S_IO_SPEC, pInputTitle) == 48);
HX_RECORD_ASSERT(offsetof(S_IO_SPEC, pOutputTitle) == 56);
HX_RECORD_ASSERT(sizeof(S_TRIP_SPEC) == 80);
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pWarnData) == 40);
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pTripName) == 48);
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pWarnName) == 56);
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pTripAddr) == 64);
HX_RECORD_ASSERT(offsetof(S_TRIP_SPEC, pWarnAddr) == 72);
HX_RECORD_ASSERT(sizeof(S_GROUP_INFO) == 32);
HX_RECORD_ASSERT(sizeof(S_MSG_SPEC) == 16);
HX_RECORD_ASSERT(offsetof(S_MSG_SPEC, pMsg) == 8);
HX_RECORD_ASSERT(sizeof(S_MSG_TITLE) == 16);
HX_RECORD_ASSERT(offsetof(S_MSG_TITLE, pTitle) == 8);
HX_RECORD_ASSERT(sizeof(S_COMMON_SPEC) == 16);
HX_RECORD_ASSERT(offsetof(S_COMMON_SPEC, pCommon) == 8);
HX_RECORD_ASSERT(sizeof(S_PARA_SPEC) == 16);
HX_RECORD_ASSERT(offsetof(S_PARA_SPEC, pGroup) == 8);
HX_RECORD_ASSERT(sizeof(S_INIT_ORDER) == 16);
HX_RECORD_ASSERT(offsetof(S_INIT_ORDER, pAddr) == 8);
#endif

#undef HX_RECORD_ASSERT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HXDATAFILE_RECORDS_H */
