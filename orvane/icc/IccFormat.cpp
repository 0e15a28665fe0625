/*
 * Converts numbers to and from ICC fixed-point and big-endian forms, turns wide paths into file
 * names, and reads byte ranges from a stream. The encoders clamp while the value is still a
 * double, so input out of range saturates. Fixed-point functions take and give host-order numbers,
 * and byte order is a separate step. BoundedReader measures the stream once, then seeks before
 * each read, so reads may come in any order.
 */
#include "orvane/icc/IccFormat.h"

#include <array>
#include <cmath>
#include <cstring>

namespace orvane {

std::uint32_t EncodeFixed(double value, std::uint32_t typeCode) {
    if (std::isnan(value)) return 0;
    // Clamp before converting: an out-of-range double-to-integer conversion is undefined.
    const double scaled = std::trunc(value * 65536.0);
    // Any code other than kFixedUnsigned is encoded as signed, whereas DecodeFixed answers an
    // unknown code with -1.0.
    if (typeCode == kFixedUnsigned) {
        if (scaled <= 0.0) return 0;
        if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(scaled);
    }
    if (scaled <= -2147483648.0) return 0x80000000u;
    if (scaled >= 2147483647.0) return 0x7FFFFFFFu;
    // Negative values pass through int32_t because converting a negative double straight to
    // unsigned is undefined: -1.5 becomes -98304, stored as 0xFFFE8000.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
}

std::uint16_t EncodeU8Fixed8(double value) {
    if (std::isnan(value)) return 0;
    // Rounds to the nearest 1/256: 2.2 gives 563.7, truncated to 563 (0x0233), which reads back as
    // 2.19921875.
    const double scaled = std::trunc(value * 256.0 + 0.5);
    if (scaled <= 0.0) return 0;
    if (scaled >= 65535.0) return 0xFFFF;
    return static_cast<std::uint16_t>(scaled);
}

// Shifts select bytes by value, so no test of the host's byte order is needed: a little-endian
// host gets 0x04030201 from 0x01020304, a big-endian one the same number back.
std::uint32_t ToBigEndianInMemory(std::uint32_t value) {
    const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(value >> 24),
                                             static_cast<unsigned char>(value >> 16),
                                             static_cast<unsigned char>(value >> 8),
                                             static_cast<unsigned char>(value)};
    std::uint32_t result = 0;
    std::memcpy(&result, bytes.data(), bytes.size());
    return result;
}

std::uint32_t FromBigEndianInMemory(std::uint32_t value) {
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &value, bytes.size());
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

double DecodeFixed(std::uint32_t value, std::uint32_t typeCode) {
    if (typeCode == kFixedSigned) return static_cast<std::int32_t>(value) / 65536.0;
    if (typeCode == kFixedUnsigned) return value / 65536.0;
    return -1.0;
}

std::filesystem::path NativePath(const std::wstring& path) {
    std::string bytes;
    bytes.reserve(path.size());
    for (const wchar_t wide : path) {
        // One wchar_t is taken as one code point, so surrogate halves are not joined and become
        // '?'. U+20AC gives E2 82 AC.
        const auto c = static_cast<std::uint32_t>(wide);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0x10000 && c < 0x110000) {
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back('?');
        }
    }
    return std::filesystem::path(bytes);
}

BoundedReader::BoundedReader(std::istream& in) : m_in(in) {
    m_in.clear();
    m_in.seekg(0, std::ios::end);
    const std::streamoff end = m_in.tellg();
    // A failed tellg returns -1, which gives size 0, so Contains then refuses any read of at least
    // one byte.
    m_size = (m_in && end > 0) ? static_cast<std::uint64_t>(end) : 0;
    m_in.clear();
}

bool BoundedReader::Read(std::uint64_t offset, void* out, std::size_t count) {
    if (!Contains(offset, count)) return false;
    // A short read leaves eofbit and failbit set, and with failbit set the next seek would fail.
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!m_in) return false;
    m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(m_in.gcount()) == count;
}

// On failure `value` keeps what the caller put there.
bool BoundedReader::ReadU32BE(std::uint64_t offset, std::uint32_t& value) {
    std::array<unsigned char, 4> bytes{};
    if (!Read(offset, bytes.data(), bytes.size())) return false;
    value = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
            (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
    return true;
}

}  // namespace orvane
