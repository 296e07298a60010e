#pragma once
// Record signatures and flags of the ZIP container, shared by the reader and the writer.
#include <cstdint>

namespace tabulon::package::zip {

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t end64Signature = 0x06064b50;
constexpr std::uint32_t end64LocatorSignature = 0x07064b50;
constexpr std::uint16_t zip64ExtraId = 0x0001;
// Ours: where the segments of a part deflated by segmented_deflate lie. An id outside the ranges
// the format's registry assigns; readers skip extra fields they do not know.
constexpr std::uint16_t segmentLayoutExtraId = 0x7374;
constexpr std::uint16_t flagEncrypted = 0x0001;
constexpr std::uint16_t flagDataDescriptor = 0x0008;
constexpr std::uint16_t flagUtf8 = 0x0800;

}  // namespace tabulon::package::zip
