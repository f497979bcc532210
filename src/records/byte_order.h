// Little-endian loads and stores on byte buffers. Every multi-byte field of both
// users files goes through these.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestovan {

namespace detail {
// Takes bytes from the lowest up and pushes each in from the right: 0x1234 gives 0x34 first, then
// 0x3412.
template <std::unsigned_integral Unsigned>
constexpr Unsigned byte_swapped(Unsigned value) {
    Unsigned swapped = 0;
    for (size_t i = 0; i < sizeof value; ++i) swapped = static_cast<Unsigned>(swapped << 8 | (value >> (8 * i) & 0xFF));
    return swapped;
}

// The same both ways: a host value to its little-endian bytes, or back.
template <std::unsigned_integral Unsigned>
constexpr Unsigned little_endian(Unsigned value) {
    // Decided at compile time, so a little-endian host pays nothing for the call.
    if constexpr (std::endian::native == std::endian::big) return byte_swapped(value);
    return value;
}

// The caller must ensure that offset + sizeof(Unsigned) lies within `bytes`; no error is reported
// otherwise. Copying with memcpy lets a field start at an unaligned offset. The bytes 34 12 load
// as 0x1234.
template <std::unsigned_integral Unsigned>
Unsigned load_le(std::span<const uint8_t> bytes, size_t offset) {
    const std::span<const uint8_t, sizeof(Unsigned)> field = bytes.subspan(offset).first<sizeof(Unsigned)>();
    Unsigned value;
    std::memcpy(&value, field.data(), sizeof value);
    return little_endian(value);
}

// The mirror of load_le, with the same demand on `offset`. The value is put in file order before
// the copy, so 0x1234 is written as 34 12 on either kind of host.
template <std::unsigned_integral Unsigned>
void store_le(std::span<uint8_t> bytes, size_t offset, Unsigned value) {
    const std::span<uint8_t, sizeof(Unsigned)> field = bytes.subspan(offset).first<sizeof(Unsigned)>();
    value = little_endian(value);
    std::memcpy(field.data(), &value, sizeof value);
}
}  // namespace detail

inline uint16_t load_u16le(std::span<const uint8_t> bytes, size_t offset) {
    return detail::load_le<uint16_t>(bytes, offset);
}

// The cast keeps the bit pattern, so FF FF, 65535 unsigned, becomes -1.
inline int16_t load_i16le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int16_t>(load_u16le(bytes, offset));
}

inline uint32_t load_u32le(std::span<const uint8_t> bytes, size_t offset) {
    return detail::load_le<uint32_t>(bytes, offset);
}

inline uint64_t load_u64le(std::span<const uint8_t> bytes, size_t offset) {
    return detail::load_le<uint64_t>(bytes, offset);
}

inline int32_t load_i32le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int32_t>(load_u32le(bytes, offset));
}

// Reinterprets the 64 bits as an IEEE double; a numeric cast would turn the bit pattern into a
// large number instead.
inline double load_f64le(std::span<const uint8_t> bytes, size_t offset) {
    return std::bit_cast<double>(load_u64le(bytes, offset));
}

inline void store_u16le(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    detail::store_le<uint16_t>(bytes, offset, value);
}

inline void store_u32le(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    detail::store_le<uint32_t>(bytes, offset, value);
}

// Negative values go out in two's complement: -2 is stored as FE FF FF FF.
inline void store_i32le(std::span<uint8_t> bytes, size_t offset, int32_t value) {
    store_u32le(bytes, offset, static_cast<uint32_t>(value));
}

inline void store_u64le(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
    detail::store_le<uint64_t>(bytes, offset, value);
}

// Going through the integer store gives doubles the same byte order: 1.0, 0x3FF0000000000000, ends
// in the bytes F0 3F.
inline void store_f64le(std::span<uint8_t> bytes, size_t offset, double value) {
    store_u64le(bytes, offset, std::bit_cast<uint64_t>(value));
}

}  // namespace kestovan
