#pragma once
// Byte-level building blocks of the ICC profile format shared by the writer, the reader and their tests.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/icc/CICCProfileParser.h"

namespace orvane {

// A four-character code as the big-endian 32-bit number ICC stores ('sf32', 'wtpt', ...).
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kFixedSigned = FourCC("sf32");    // s15Fixed16
inline constexpr std::uint32_t kFixedUnsigned = FourCC("uf32");  // u16Fixed16

// The maker's notice in the 'cprt' tag; readers recognise a profile by its first 46 characters.
inline constexpr std::string_view kMakerNotice = "Copyright Norvale Electronics Ltd, 2010 - 2026.";
inline constexpr std::size_t kNoticeComparedLength = 46;
static_assert(kMakerNotice.size() == 47);

inline constexpr std::string_view kDeviceMaker = "Norvale Electronics Ltd";

// v · 65536 truncated toward zero, clamped into the type's range; NaN gives 0. Host byte order.
std::uint32_t EncodeFixed(double value, std::uint32_t typeCode);
// trunc(v · 256 + 0.5) clamped into 16 bits; NaN gives 0.
std::uint16_t EncodeU8Fixed8(double value);
// The host-order number stored with its bytes in memory in big-endian order, and back.
std::uint32_t ToBigEndianInMemory(std::uint32_t value);
std::uint32_t FromBigEndianInMemory(std::uint32_t value);
// Host-order fixed-point number to double; -1.0 for an unknown type code.
double DecodeFixed(std::uint32_t value, std::uint32_t typeCode);

// A host path as this platform's file name: UTF-8 bytes, with '?' for what is no character.
std::filesystem::path NativePath(const std::wstring& path);

// Reads from a stream whose length is measured once; every read is checked against that length
// and against what the stream really delivered, so nothing is taken on trust from the data.
class BoundedReader {
public:
    explicit BoundedReader(std::istream& in);

    std::uint64_t Size() const { return m_size; }
    bool Contains(std::uint64_t offset, std::uint64_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }
    bool Read(std::uint64_t offset, void* out, std::size_t count);
    bool ReadU32BE(std::uint64_t offset, std::uint32_t& value);

private:
    std::istream& m_in;
    std::uint64_t m_size = 0;
};

// The values one profile gives; an empty field means the profile did not give that value.
struct IccProfileValues {
    std::optional<double> whiteX;
    std::optional<double> whiteY;
    std::optional<double> luminance;
    std::optional<double> resultGamma;
    bool hasMakerNotice = false;
    std::optional<IcVelmora> record;
};

inline constexpr std::size_t kMaxTags = 1000;

// Interprets the few tags the host asks about; any byte sequence is acceptable input.
IccProfileValues ParseIccProfile(std::istream& in);

}  // namespace orvane
