/* The five fixed-layout records that the field-bus driver libraries exchange
 * with the program and with the outside libraries of the same interface
 * shape. They are a binary interface: every size and offset below is fixed,
 * checked at compile time, and never reordered or padded differently.
 *
 * Integers are little-endian 32-bit. Text fields hold a zero-terminated 8-bit
 * text but may arrive full without a terminator, so they are only ever read
 * with bounded helpers. Fields named reserved or spare are carried, never read
 * or written by the libraries. */
#ifndef CORVANE_DRIVERS_DRIVERRECORDS_H
#define CORVANE_DRIVERS_DRIVERRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define CORVANE_RECORD_ASSERT(cond, text) static_assert(cond, text)
#else
#define CORVANE_RECORD_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Protocol codes of S_CHANNEL.protocol and S_STATION.protocol. */
enum {
    DRIVER_PROTOCOL_MODBUS_TCP = 0,
    DRIVER_PROTOCOL_MODBUS_RTU = 1,
    DRIVER_PROTOCOL_ZP485 = 2
};

/* Data type codes. */
enum {
    DRIVER_TYPE_WORD = 1,      /* one 16-bit holding register, 0 ... 65535 */
    DRIVER_TYPE_BIT = 2,       /* one bit of the register's first data byte */
    DRIVER_TYPE_UNDEFINED = 3  /* polled, no value taken */
};

/* Status codes of every request, monitored value and probe. */
enum {
    DRIVER_STATUS_OK = 0,
    DRIVER_STATUS_BAD_REPLY = 1,
    DRIVER_STATUS_PENDING = 2,
    DRIVER_STATUS_PORT_FAILURE = 3,
    DRIVER_STATUS_SEND_FAILURE = 4,
    DRIVER_STATUS_NOT_FOUND = 5,
    DRIVER_STATUS_NOT_MONITORED = 8,
    DRIVER_STATUS_TIMEOUT = 9,
    DRIVER_STATUS_EXCEPTION_1 = 10,
    DRIVER_STATUS_EXCEPTION_2 = 11,
    DRIVER_STATUS_EXCEPTION_3 = 12,
    DRIVER_STATUS_EXCEPTION_4 = 13,
    DRIVER_STATUS_EXCEPTION_6 = 14,
    DRIVER_STATUS_EXCEPTION_20 = 15,
    DRIVER_STATUS_NOT_ANSWERING = 100
};

/* Channel settings, passed by value. */
typedef struct S_CHANNEL {
    char channelName[128];
    int32_t protocol;
    int32_t pollPeriodMs;
    int32_t responseTimeoutMs;
    int32_t retryCount;
    char description[128];
    char serverAddress[64];
    char comPort[32];
    int32_t baudRate;
    int32_t parity;
    int32_t dataBits;
    int32_t stopBits;
    int32_t rtsControl;
    int32_t rtsDelayBeforeMs;
    int32_t rtsDelayAfterMs;
} S_CHANNEL;

/* One station (drive), passed by value. */
typedef struct S_STATION {
    char channelName[128];
    char stationName[128];
    int32_t protocol;
    char address[64];
    int32_t tcpPort;
    int32_t slaveAddress;
} S_STATION;

/* One monitor point, in counted arrays. */
typedef struct S_POINT {
    char channelName[128];
    char stationName[128];
    int32_t registerAddress;
    int32_t dataType;
    int32_t result;
} S_POINT;

/* One value request or monitored value, in counted arrays. */
typedef struct S_POINT_VAL {
    char channelName[128];
    char stationName[128];
    int32_t registerAddress;
    int32_t dataType;
    int32_t value;
    unsigned char reserved[140];
    int32_t rawError;
    int32_t error;
    int32_t status;
    int32_t spare;
} S_POINT_VAL;

/* One probe of a drive search on a serial channel, in counted arrays. */
typedef struct S_SEARCH {
    char channelName[128];
    int32_t registerAddress;
    int32_t dataType;
    int32_t value;
    unsigned char reserved[140];
    int32_t rawError;
    int32_t error;
    int32_t status;
    int32_t spare;
} S_SEARCH;

CORVANE_RECORD_ASSERT(sizeof(S_CHANNEL) == 396, "S_CHANNEL size");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, channelName) == 0, "S_CHANNEL.channelName");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, protocol) == 128, "S_CHANNEL.protocol");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, pollPeriodMs) == 132, "S_CHANNEL.pollPeriodMs");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, responseTimeoutMs) == 136, "S_CHANNEL.responseTimeoutMs");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, retryCount) == 140, "S_CHANNEL.retryCount");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, description) == 144, "S_CHANNEL.description");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, serverAddress) == 272, "S_CHANNEL.serverAddress");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, comPort) == 336, "S_CHANNEL.comPort");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, baudRate) == 368, "S_CHANNEL.baudRate");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, parity) == 372, "S_CHANNEL.parity");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, dataBits) == 376, "S_CHANNEL.dataBits");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, stopBits) == 380, "S_CHANNEL.stopBits");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, rtsControl) == 384, "S_CHANNEL.rtsControl");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, rtsDelayBeforeMs) == 388, "S_CHANNEL.rtsDelayBeforeMs");
CORVANE_RECORD_ASSERT(offsetof(S_CHANNEL, rtsDelayAfterMs) == 392, "S_CHANNEL.rtsDelayAfterMs");

CORVANE_RECORD_ASSERT(sizeof(S_STATION) == 332, "S_STATION size");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, channelName) == 0, "S_STATION.channelName");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, stationName) == 128, "S_STATION.stationName");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, protocol) == 256, "S_STATION.protocol");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, address) == 260, "S_STATION.address");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, tcpPort) == 324, "S_STATION.tcpPort");
CORVANE_RECORD_ASSERT(offsetof(S_STATION, slaveAddress) == 328, "S_STATION.slaveAddress");

CORVANE_RECORD_ASSERT(sizeof(S_POINT) == 268, "S_POINT size");
CORVANE_RECORD_ASSERT(offsetof(S_POINT, channelName) == 0, "S_POINT.channelName");
CORVANE_RECORD_ASSERT(offsetof(S_POINT, stationName) == 128, "S_POINT.stationName");
CORVANE_RECORD_ASSERT(offsetof(S_POINT, registerAddress) == 256, "S_POINT.registerAddress");
CORVANE_RECORD_ASSERT(offsetof(S_POINT, dataType) == 260, "S_POINT.dataType");
CORVANE_RECORD_ASSERT(offsetof(S_POINT, result) == 264, "S_POINT.result");

CORVANE_RECORD_ASSERT(sizeof(S_POINT_VAL) == 424, "S_POINT_VAL size");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, channelName) == 0, "S_POINT_VAL.channelName");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, stationName) == 128, "S_POINT_VAL.stationName");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, registerAddress) == 256, "S_POINT_VAL.registerAddress");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, dataType) == 260, "S_POINT_VAL.dataType");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, value) == 264, "S_POINT_VAL.value");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, reserved) == 268, "S_POINT_VAL.reserved");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, rawError) == 408, "S_POINT_VAL.rawError");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, error) == 412, "S_POINT_VAL.error");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, status) == 416, "S_POINT_VAL.status");
CORVANE_RECORD_ASSERT(offsetof(S_POINT_VAL, spare) == 420, "S_POINT_VAL.spare");

CORVANE_RECORD_ASSERT(sizeof(S_SEARCH) == 296, "S_SEARCH size");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, channelName) == 0, "S_SEARCH.channelName");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, registerAddress) == 128, "S_SEARCH.registerAddress");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, dataType) == 132, "S_SEARCH.dataType");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, value) == 136, "S_SEARCH.value");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, reserved) == 140, "S_SEARCH.reserved");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, rawError) == 280, "S_SEARCH.rawError");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, error) == 284, "S_SEARCH.error");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, status) == 288, "S_SEARCH.status");
CORVANE_RECORD_ASSERT(offsetof(S_SEARCH, spare) == 292, "S_SEARCH.spare");

#undef CORVANE_RECORD_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_DRIVERS_DRIVERRECORDS_H */
