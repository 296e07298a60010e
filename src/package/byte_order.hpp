#pragma once
// Little-endian fields of the binary containers, read from and appended to byte strings.
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon::package {

// The caller has checked that the bytes are there.
inline std::uint64_t loadLe(std::string_view bytes, std::size_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}
inline std::uint16_t le16(std::string_view b, std::size_t at) { return static_cast<std::uint16_t>(loadLe(b, at, 2)); }
inline std::uint32_t le32(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(loadLe(b, at, 4)); }
inline std::uint64_t le64(std::string_view b, std::size_t at) { return loadLe(b, at, 8); }

inline void appendLe(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void put16(std::string& out, std::uint64_t v) { appendLe(out, v, 2); }
inline void put32(std::string& out, std::uint64_t v) { appendLe(out, v, 4); }
inline void put64(std::string& out, std::uint64_t v) { appendLe(out, v, 8); }

}  // namespace tabulon::package
