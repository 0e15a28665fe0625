/*
 * Extracts white point, luminance, gamma, maker's notice and the host's record from a profile's
 * bytes. ParseIccProfile loads the tag table first, then passes the entries in table order to
 * HandleTag, which fills the matching field of one shared result. A tag that is cut short or has
 * an unsupported form is skipped without stopping the others, so its field keeps its earlier
 * state. Where tags repeat, the later usable one overwrites the value.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "orvane/icc/IccFormat.h"

namespace orvane {
namespace {

// The tag count follows the 128-byte ICC header, and the table of 12-byte entries (signature,
// offset, size) follows the count.
constexpr std::uint64_t kTagCountOffset = 128;
constexpr std::uint64_t kTableOffset = 132;
constexpr std::uint64_t kEntrySize = 12;

// Offset and size are the file's own claims, counted from the start of the file; ReadTag checks
// them before use.
struct TagEntry {
    std::array<char, 4> signature;
    std::uint32_t offset;
    std::uint32_t size;
};

std::uint32_t U32BE(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint32_t U32LE(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16) |
           (static_cast<std::uint32_t>(p[1]) << 8) | static_cast<std::uint32_t>(p[0]);
}

// The private record is little-endian, unlike the ICC fields around it, so the low word comes
// first.
double DoubleLE(const unsigned char* p) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(U32LE(p + 4)) << 32) | U32LE(p);
    return std::bit_cast<double>(bits);
}

double S15Fixed16(const unsigned char* p) { return DecodeFixed(U32BE(p), kFixedSigned); }

// Other tools sometimes store signatures byte-reversed; those are accepted too where asked.
bool Matches(const std::array<char, 4>& signature, const char (&name)[5], bool acceptReversed) {
    if (std::memcmp(signature.data(), name, 4) == 0) return true;
    return acceptReversed && signature[0] == name[3] && signature[1] == name[2] && signature[2] == name[1] &&
           signature[3] == name[0];
}

// The first `count` bytes of a tag, only when the whole tag lies inside the file and its declared
// size covers what is read.
bool ReadTag(BoundedReader& reader, const TagEntry& entry, std::size_t count, unsigned char* out) {
    if (entry.size < count || !reader.Contains(entry.offset, entry.size)) return false;
    return reader.Read(entry.offset, out, count);
}

void HandleTag(BoundedReader& reader, const TagEntry& tag, IccProfileValues& values) {
    // Must hold the largest read below: the notice needs 8 + 46 = 54 bytes.
    std::array<unsigned char, 56> data{};
    if (Matches(tag.signature, "wtpt", true)) {
        if (!ReadTag(reader, tag, 20, data.data())) return;
        // Type signature and reserved bytes fill the first 8 bytes, then come X, Y and Z. White
        // 0.9642, 1.0, 0.8249 sums to 2.7891 and gives x = 0.3457, y = 0.3585.
        const double x = S15Fixed16(&data[8]);
        const double y = S15Fixed16(&data[12]);
        const double z = S15Fixed16(&data[16]);
        const double sum = x + y + z;
        // An exact comparison works here, since sums of multiples of 1/65536 in this range carry
        // no rounding error in a double.
        if (sum == 0.0) return;  // no chromaticity to take from it
        values.whiteX = x / sum;
        values.whiteY = y / sum;
    } else if (Matches(tag.signature, "lumi", true)) {
        if (!ReadTag(reader, tag, 20, data.data())) return;
        // Only Y, the middle of the three XYZ numbers, carries the luminance.
        values.luminance = S15Fixed16(&data[12]);
    } else if (Matches(tag.signature, "rTRC", true) || Matches(tag.signature, "gTRC", true) ||
               Matches(tag.signature, "bTRC", true)) {
        // A count of 1 means a single gamma number; sampled curves and the empty identity curve
        // give no gamma.
        if (!ReadTag(reader, tag, 12, data.data()) || U32BE(&data[8]) != 1) return;
        if (!ReadTag(reader, tag, 14, data.data())) return;
        // Bytes 02 33 give 563 / 256 = 2.19921875. The three channels share this field, so the
        // last usable curve in table order decides it.
        values.resultGamma = ((static_cast<unsigned>(data[12]) << 8) | data[13]) / 256.0;
    } else if (Matches(tag.signature, "cprt", true)) {
        constexpr std::size_t kTextStart = 8;
        if (!ReadTag(reader, tag, kTextStart + kNoticeComparedLength, data.data())) return;
        // The comparison stops before the notice's final full stop. A later tag with other text
        // does not clear the flag.
        if (std::memcmp(&data[kTextStart], kMakerNotice.data(), kNoticeComparedLength) == 0) {
            values.hasMakerNotice = true;
        }
    } else if (Matches(tag.signature, "nvlt", false)) {
        // 8 leading bytes plus the 40-byte record; bytes 20 to 23 are its alignment gap and are
        // passed over.
        if (!ReadTag(reader, tag, 48, data.data())) return;
        IcVelmora record;
        record.nValue1 = static_cast<std::int32_t>(U32LE(&data[8]));
        record.nValue2 = static_cast<std::int32_t>(U32LE(&data[12]));
        record.nValue3 = static_cast<std::int32_t>(U32LE(&data[16]));
        record.dValue1 = DoubleLE(&data[24]);
        record.dValue2 = DoubleLE(&data[32]);
        record.dValue3 = DoubleLE(&data[40]);
        values.record = record;
    }
    // Colorants, descriptions and every other tag are not interpreted.
}

}  // namespace

IccProfileValues ParseIccProfile(std::istream& in) {
    IccProfileValues values;
    BoundedReader reader(in);

    std::uint32_t declaredCount = 0;
    // Input shorter than 132 bytes ends here with all fields empty.
    if (!reader.ReadU32BE(kTagCountOffset, declaredCount)) return values;
    // A declared count is believed only as far as the table and the file can hold it.
    const std::uint64_t fitting = reader.Size() >= kTableOffset ? (reader.Size() - kTableOffset) / kEntrySize : 0;
    // Bounds the reserve below: a 1000-byte file holds (1000 - 132) / 12 = 72 entries, however
    // many it declares.
    const std::uint64_t count = std::min<std::uint64_t>({declaredCount, kMaxTags, fitting});

    std::vector<TagEntry> table;
    table.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::array<unsigned char, kEntrySize> raw{};
        // Entries already read are kept and still handled.
        if (!reader.Read(kTableOffset + i * kEntrySize, raw.data(), raw.size())) break;
        TagEntry entry{};
        std::memcpy(entry.signature.data(), raw.data(), 4);
        entry.offset = U32BE(&raw[4]);
        entry.size = U32BE(&raw[8]);
        table.push_back(entry);
    }
    for (const TagEntry& entry : table) HandleTag(reader, entry, values);
    return values;
}

}  // namespace orvane
