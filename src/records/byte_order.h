// Little-endian loads and stores on byte buffers. Every multi-byte field of both
// users files goes through these; they compile to single moves on x86 and ARM.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestovan {

inline uint16_t load_u16le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline int16_t load_i16le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int16_t>(load_u16le(bytes, offset));
}

inline uint64_t load_u64le(std::span<const uint8_t> bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

inline void store_u32le(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void store_i32le(std::span<uint8_t> bytes, size_t offset, int32_t value) {
    store_u32le(bytes, offset, static_cast<uint32_t>(value));
}

inline void store_u64le(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void store_f64le(std::span<uint8_t> bytes, size_t offset, double value) {
    store_u64le(bytes, offset, std::bit_cast<uint64_t>(value));
}

}  // namespace kestovan
