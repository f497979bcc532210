// Little-endian loads and stores on byte buffers. Every multi-byte field of both
// users files goes through these.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestovan {

namespace detail {
// On a little-endian machine the bytes are the value already, and a copy is one
// move; elsewhere they are assembled one by one.
template <typename Unsigned>
Unsigned load_le(std::span<const uint8_t> bytes, size_t offset) {
    const std::span<const uint8_t, sizeof(Unsigned)> field = bytes.subspan(offset).first<sizeof(Unsigned)>();
    Unsigned value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, field.data(), sizeof value);
    } else {
        for (size_t i = 0; i < sizeof value; ++i) value = static_cast<Unsigned>(value | Unsigned{field[i]} << (8 * i));
    }
    return value;
}

template <typename Unsigned>
void store_le(std::span<uint8_t> bytes, size_t offset, Unsigned value) {
    const std::span<uint8_t, sizeof(Unsigned)> field = bytes.subspan(offset).first<sizeof(Unsigned)>();
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(field.data(), &value, sizeof value);
    } else {
        for (size_t i = 0; i < sizeof value; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
}  // namespace detail

inline uint16_t load_u16le(std::span<const uint8_t> bytes, size_t offset) {
    return detail::load_le<uint16_t>(bytes, offset);
}

inline int16_t load_i16le(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int16_t>(load_u16le(bytes, offset));
}

inline uint64_t load_u64le(std::span<const uint8_t> bytes, size_t offset) {
    return detail::load_le<uint64_t>(bytes, offset);
}

inline void store_u16le(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    detail::store_le<uint16_t>(bytes, offset, value);
}

inline void store_u32le(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    detail::store_le<uint32_t>(bytes, offset, value);
}

inline void store_i32le(std::span<uint8_t> bytes, size_t offset, int32_t value) {
    store_u32le(bytes, offset, static_cast<uint32_t>(value));
}

inline void store_u64le(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
    detail::store_le<uint64_t>(bytes, offset, value);
}

inline void store_f64le(std::span<uint8_t> bytes, size_t offset, double value) {
    store_u64le(bytes, offset, std::bit_cast<uint64_t>(value));
}

}  // namespace kestovan
