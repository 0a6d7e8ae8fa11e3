// Modbus RTU request frames, the CRC-16 of the serial line and the checks of
// a reply to a single-register read (function 03) or write (function 06).
//
// The program numbers holding registers from 1, so the register field of a
// frame carries the address minus 1 (address 0 goes out as 0xFFFF). Every
// request is 8 bytes: slave, function, register field, data word, CRC low
// byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::rtu {

using Frame = std::array<std::uint8_t, 8>;

inline constexpr std::size_t requestLength = 8;
inline constexpr std::size_t readReplyLength = 7;  // slave, 03, count 2, word, CRC
inline constexpr std::size_t writeReplyLength = 8; // the echo of the request

// CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001, no final
// XOR.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// The 16-bit register field that carries program address `address`.
std::uint16_t registerField(int address);

// Function 03, quantity 1. The slave address is taken to its low 8 bits.
Frame readRequest(int slave, int address);
// Function 06. The data word is `value & 0xFFFF`, big-endian, so -1 goes out
// as FF FF and 70000 as 11 70.
Frame writeRequest(int slave, int address, int value);

// Status of a reply of `reply.size()` bytes to the 8-byte `request`: 0 when
// valid, else the status code to report (1 bad reply, 10..15 a listed Modbus
// exception). A valid reply comes from the request's slave with its function
// and a good CRC: a read reply holds a byte count of at least 2 and as many
// data bytes, a write reply echoes the register field and the value. An
// exception reply (the function with 0x80) needs its CRC too. Anything else,
// a reply of another slave or to another function included, is a bad reply.
int checkReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request);

// The register word of a valid read reply: bytes 3 and 4, 0..65535.
int replyValue(std::span<const std::uint8_t> reply);

// The data bytes of a valid read reply: from byte 3, as many as byte 2 says,
// cut to what the reply holds.
std::span<const std::uint8_t> replyData(std::span<const std::uint8_t> reply);

// The status of Modbus exception code `code`.
int exceptionStatus(int code);

} // namespace corvane::rtu
