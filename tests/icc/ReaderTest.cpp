// The ICC profile reader: round trips, missing and truncated files, and damaged tags.
#include <cstring>
#include <functional>
#include <sstream>

#include "orvane/icc/IccFormat.h"
#include "tests/icc/IccTestSupport.h"

namespace icctest {
namespace {

// The smallest step of the 16.16 fixed-point numbers that XYZ values are stored in.
constexpr double kFixedStep = 1.0 / 65536.0;

class IccReader : public IccFixture {
protected:
    // Gammas differ per channel so that which curve counted is visible.
    static CalibrationResultData Distinct() {
        CalibrationResultData r = SrgbLike();
        // Stored in steps of 1/256 these become 461, 512 and 614, the numerators that the
        // expectations below use.
        r.redGamma = 1.8, r.greenGamma = 2.0, r.blueGamma = 2.4;
        return r;
    }
    // Goes through a real file so that opening and reading are covered too. The result is that of
    // ReadProfile; what was found in the tags is asked from the parser afterwards.
    bool ReadBytes(CICCProfileParser& parser, const Bytes& bytes, const std::string& name = "input.icc") {
        WriteFile(PathOf(name), bytes);
        return parser.ReadProfile(PathOf(name).wstring());
    }
    // Renames the first matching table entry and leaves its offset, its size and the tag data
    // alone, so the reader meets a sound tag under another name. The new name must have at least
    // four characters, since four are copied.
    static void SetSignature(Bytes& b, const std::string& from, const char* to) {
        for (std::uint32_t i = 0; i < Be32(b, 128); ++i) {
            if (Text(b, 132 + 12 * i, 4) == from) {
                std::memcpy(&b[132 + 12 * i], to, 4);
                return;
            }
        }
        // Throws rather than returning quietly; otherwise a mistyped signature would leave the
        // profile unchanged and the test would check nothing.
        throw std::runtime_error("no tag " + from);
    }
    // Gives the position of the table entry, not of the tag data: the data offset stands at the
    // result + 4 and the declared size at the result + 8.
    static std::size_t EntryOf(const Bytes& b, const std::string& signature) {
        for (std::uint32_t i = 0; i < Be32(b, 128); ++i) {
            if (Text(b, 132 + 12 * i, 4) == signature) return 132 + 12 * i;
        }
        throw std::runtime_error("no tag " + signature);
    }
};

TEST_F(IccReader, RoundTripGivesBackWhatWasWritten) {
    const Bytes file = Write(SrgbLike(), "round.icc");
    CICCProfileParser reader;
    ASSERT_TRUE(reader.ReadProfile(PathOf("round.icc").wstring()));
    // x is computed from X, Y and Z that were each stored in fixed point, so the rounding of all
    // three enters it; four steps, about 6e-5, leave room for that.
    EXPECT_NEAR(reader.GetX(), 0.3127, 4 * kFixedStep);
    EXPECT_NEAR(reader.GetY(), 0.3290, 4 * kFixedStep);
    EXPECT_DOUBLE_EQ(reader.GetLuminance(), 250.0);
    // 2.2 x 256 = 563.2 is stored as 563, so the reader gives 2.19921875 and not 2.2.
    EXPECT_EQ(reader.GetResultGamma(), 563.0 / 256.0);
    EXPECT_TRUE(reader.GetIsCopyright());
    EXPECT_TRUE(reader.IsValidVLProfile());
    const IcVelmora got = reader.GetCustomICCData();
    const IcVelmora want = SampleRecord();
    EXPECT_EQ(got.nValue1, want.nValue1);
    EXPECT_EQ(got.nValue2, want.nValue2);
    EXPECT_EQ(got.nValue3, want.nValue3);
    // Compared without tolerance: the record has to keep its doubles bit for bit, also a value as
    // small as 1.0e-300.
    EXPECT_EQ(got.dValue1, want.dValue1);
    EXPECT_EQ(got.dValue2, want.dValue2);
    EXPECT_EQ(got.dValue3, want.dValue3);
}

TEST_F(IccReader, FreshObjectAndMissingFile) {
    CICCProfileParser reader;
    EXPECT_EQ(reader.GetX(), 0.0);
    EXPECT_EQ(reader.GetY(), 0.0);
    EXPECT_EQ(reader.GetLuminance(), 0.0);
    EXPECT_EQ(reader.GetResultGamma(), 0.0);
    EXPECT_FALSE(reader.GetIsCopyright());
    EXPECT_FALSE(reader.IsValidVLProfile());
    const IcVelmora empty = reader.GetCustomICCData();
    EXPECT_EQ(empty.nValue1, 0);
    EXPECT_EQ(empty.dValue3, 0.0);

    Write(Distinct(), "a.icc");
    ASSERT_TRUE(reader.ReadProfile(PathOf("a.icc").wstring()));
    const double x = reader.GetX();
    // The open fails after a successful read, which shows what the object keeps from the profile
    // before.
    EXPECT_FALSE(reader.ReadProfile(PathOf("none.icc").wstring()));
    // Only the luminance is reset by a failed open.
    EXPECT_EQ(reader.GetLuminance(), 0.0);
    EXPECT_EQ(reader.GetX(), x);
    // 614 / 256, the blue gamma of a.icc.
    EXPECT_EQ(reader.GetResultGamma(), 2.3984375);
    EXPECT_TRUE(reader.IsValidVLProfile());
}

TEST_F(IccReader, FlagsStayWhileLuminanceFollowsEachProfile) {
    Write(Distinct(), "full.icc");
    Bytes bare = ReadFile(PathOf("full.icc"));
    // Renamed to a signature the reader has no use for, so the tag counts as absent while the file
    // layout stays as it was.
    SetSignature(bare, "nvlt", "zzzz");
    SetSignature(bare, "cprt", "zzzz");
    SetSignature(bare, "lumi", "zzzz");
    SetSignature(bare, "wtpt", "zzzz");

    CICCProfileParser reader;
    ASSERT_TRUE(reader.ReadProfile(PathOf("full.icc").wstring()));
    const double x = reader.GetX();
    // The same object reads the poorer profile: white point, notice and record remain from
    // full.icc, and only the luminance falls back to zero.
    ASSERT_TRUE(ReadBytes(reader, bare));
    EXPECT_TRUE(reader.IsValidVLProfile());
    EXPECT_TRUE(reader.GetIsCopyright());
    EXPECT_EQ(reader.GetLuminance(), 0.0);
    EXPECT_EQ(reader.GetX(), x);

    // The control: a new reader finds none of the renamed tags, so what the first one still
    // reported came from its earlier read. The curves were not renamed, hence the gamma is found
    // here too.
    CICCProfileParser fresh;
    ASSERT_TRUE(ReadBytes(fresh, bare));
    EXPECT_FALSE(fresh.IsValidVLProfile());
    EXPECT_FALSE(fresh.GetIsCopyright());
    EXPECT_EQ(fresh.GetCustomICCData().nValue3, 0);
    EXPECT_EQ(fresh.GetResultGamma(), 2.3984375);
}

// Each case spoils or varies one tag of a written profile; the expectations are what a fresh
// reader then reports.
struct Mutation {
    const char* name;
    // Edits a private copy of the written profile in place and may also shorten it.
    std::function<void(Bytes&)> apply;
    bool white;        // white point taken
    double gamma;      // result gamma, 0 when none
    bool notice;
    bool record;
    bool luminance;
};

class IccReaderMutations : public IccReader {};

// A spoiled tag must not disturb the others, so each case states all five results. For the notice
// the first 46 characters count, and they start 8 bytes into the tag: flipping the letter case at
// 8 + 45 hits the last one compared, at 8 + 46 the first one ignored.
TEST_F(IccReaderMutations, EachTagIsUsedOnlyWhenSoundAndComplete) {
    Write(Distinct(), "base.icc");
    const Bytes base = ReadFile(PathOf("base.icc"));
    // The gammas after rounding to 1/256. Curves are taken in table order with blue last, so b is
    // the normal result; when the blue curve is unusable, the green one before it remains and g is
    // expected.
    const double r = 461.0 / 256.0, g = 2.0, b = 614.0 / 256.0;
    // Shorthand for the entry position, so Be32(x, tag(x, "wtpt") + 4) is where the data of that
    // tag starts in the file.
    auto tag = [&](Bytes& bytes, const char* signature) { return EntryOf(bytes, signature); };
    // The declared sizes below are each one byte short of what the reader takes: 20 for white
    // point and luminance (8 + 3 x 4), 14 for a one-value curve, 54 for the notice (8 + 46) and 48
    // for the private tag.
    const Mutation cases[] = {
        {"unchanged", [](Bytes&) {}, true, b, true, true, true},
        {"reversed signatures", [&](Bytes& x) {
             // The public tags are also accepted with their four bytes in reverse order; the next
             // case shows that the private one is not.
             SetSignature(x, "wtpt", "tptw"); SetSignature(x, "lumi", "imul");
             SetSignature(x, "bTRC", "CRTb"); SetSignature(x, "cprt", "trpc");
         }, true, b, true, true, true},
        {"reversed private tag is not the private tag", [&](Bytes& x) { SetSignature(x, "nvlt", "tlvn"); },
         true, b, true, false, true},
        {"blue curve with two entries", [&](Bytes& x) { PutBe32(x, Be32(x, tag(x, "bTRC") + 4) + 8, 2); },
         true, g, true, true, true},
        {"last curve in the table wins", [&](Bytes& x) { PutBe32(x, tag(x, "bTRC") + 4, Be32(x, tag(x, "rTRC") + 4)); },
         true, r, true, true, true},
        {"notice differs after 46 characters", [&](Bytes& x) { x[Be32(x, tag(x, "cprt") + 4) + 8 + 46] ^= 0x20; },
         true, b, true, true, true},
        {"notice differs at character 46", [&](Bytes& x) { x[Be32(x, tag(x, "cprt") + 4) + 8 + 45] ^= 0x20; },
         true, b, false, true, true},
        {"all-zero white point", [&](Bytes& x) {
             // The three XYZ numbers fill bytes 8 to 19 of the tag, after its type and reserved
             // words.
             const std::size_t at = Be32(x, tag(x, "wtpt") + 4);
             std::fill(x.begin() + static_cast<std::ptrdiff_t>(at + 8), x.begin() + static_cast<std::ptrdiff_t>(at + 20), 0);
         }, false, b, true, true, true},
        {"white summing to zero", [&](Bytes& x) {
             const std::size_t at = Be32(x, tag(x, "wtpt") + 4);
             // As signed 16.16 numbers these are X = 1, Y = -1 and Z = 0: not all zero, yet the
             // sum is, and dividing by it would give no chromaticity.
             PutBe32(x, at + 8, 0x00010000); PutBe32(x, at + 12, 0xFFFF0000); PutBe32(x, at + 16, 0);
         }, false, b, true, true, true},
        // Declared sizes below what is taken from a tag.
        {"white point of 19 bytes", [&](Bytes& x) { PutBe32(x, tag(x, "wtpt") + 8, 19); }, false, b, true, true, true},
        {"luminance of 19 bytes", [&](Bytes& x) { PutBe32(x, tag(x, "lumi") + 8, 19); }, true, b, true, true, false},
        {"curve of 13 bytes", [&](Bytes& x) { PutBe32(x, tag(x, "bTRC") + 8, 13); }, true, g, true, true, true},
        {"notice of 53 bytes", [&](Bytes& x) { PutBe32(x, tag(x, "cprt") + 8, 53); }, true, b, false, true, true},
        {"private tag of 47 bytes", [&](Bytes& x) { PutBe32(x, tag(x, "nvlt") + 8, 47); }, true, b, true, false, true},
        // Tags reaching outside the file.
        {"private tag past the end", [&](Bytes& x) { PutBe32(x, tag(x, "nvlt") + 4, static_cast<std::uint32_t>(x.size() - 40)); },
         true, b, true, false, true},
        {"private tag size past the end", [&](Bytes& x) { PutBe32(x, tag(x, "nvlt") + 8, 0xFFFFFFF0u); },
         true, b, true, false, true},
        {"white point at the top of the offset range", [&](Bytes& x) { PutBe32(x, tag(x, "wtpt") + 4, 0xFFFFFFF8u); },
         false, b, true, true, true},
        {"curve at the top of the offset range", [&](Bytes& x) {
             // Added in 32 bits, 0xFFFFFFFF + 14 would wrap round to 13 and seem to lie inside the
             // file; the tag has to be rejected all the same.
             PutBe32(x, tag(x, "bTRC") + 4, 0xFFFFFFFFu); PutBe32(x, tag(x, "bTRC") + 8, 0xFFFFFFFFu);
         }, true, g, true, true, true},
        // A count beyond the file is believed only as far as entries fit in the file.
        {"huge tag count", [](Bytes& x) { PutBe32(x, 128, 0xFFFFFFFFu); }, true, b, true, true, true},
        {"no tags", [](Bytes& x) { PutBe32(x, 128, 0); }, false, 0, false, false, false},
        {"header only", [](Bytes& x) { x.resize(130); }, false, 0, false, false, false},
        {"empty file", [](Bytes& x) { x.clear(); }, false, 0, false, false, false},
    };
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched profile, so the changes do not add up.
        Bytes bytes = base;
        c.apply(bytes);
        CICCProfileParser reader;
        // True even for the empty file: reading fails only when the file cannot be opened, not
        // when its content is poor.
        ASSERT_TRUE(ReadBytes(reader, bytes));
        if (c.white) {
            EXPECT_NEAR(reader.GetX(), 0.3127, 4 * kFixedStep);
        } else {
            EXPECT_EQ(reader.GetX(), 0.0);
            EXPECT_EQ(reader.GetY(), 0.0);
        }
        EXPECT_EQ(reader.GetResultGamma(), c.gamma);
        EXPECT_EQ(reader.GetIsCopyright(), c.notice);
        EXPECT_EQ(reader.IsValidVLProfile(), c.record);
        // The record must stay zeroed when it is not accepted, and not hold a partly read one.
        EXPECT_EQ(reader.GetCustomICCData().nValue3, c.record ? SampleRecord().nValue3 : 0);
        EXPECT_EQ(reader.GetLuminance(), c.luminance ? 250.0 : 0.0);
    }
}

// The table holds 1000 entries; an entry beyond them is not read.
TEST_F(IccReader, TableHoldsAThousandEntries) {
    Write(Distinct(), "base.icc");
    const Bytes base = ReadFile(PathOf("base.icc"));
    const std::size_t nvltEntry = EntryOf(base, "nvlt");
    // Positions count from zero: 999 is the last entry that fits in the table, 1000 the first one
    // beyond it.
    for (const std::uint32_t position : {999u, 1000u}) {
        SCOPED_TRACE(position);
        const std::uint32_t count = position + 1;
        // The first byte after the table: 12132 for 1000 entries, 12144 for 1001.
        const std::size_t dataStart = 132 + 12 * count;
        // Keeps the header and the old tag count, which the next line replaces.
        Bytes bytes(base.begin(), base.begin() + 132);
        PutBe32(bytes, 128, count);
        bytes.resize(dataStart, 0);
        // Filler entries with an unused signature and, from the resize, offset and size zero.
        for (std::uint32_t i = 0; i < count; ++i) std::memcpy(&bytes[132 + 12 * i], "zzzz", 4);
        // The private tag's data after the table, and its entry at the given position.
        const std::uint32_t nvltAt = Be32(base, nvltEntry + 4);
        // Only the 48 bytes of the private tag are carried over. Their place in the new file
        // differs from nvltAt, so the entry is given dataStart as its offset.
        bytes.insert(bytes.end(), base.begin() + nvltAt, base.begin() + nvltAt + 48);
        std::memcpy(&bytes[132 + 12 * position], "nvlt", 4);
        PutBe32(bytes, 132 + 12 * position + 4, static_cast<std::uint32_t>(dataStart));
        PutBe32(bytes, 132 + 12 * position + 8, 48);
        CICCProfileParser reader;
        ASSERT_TRUE(ReadBytes(reader, bytes));
        EXPECT_EQ(reader.IsValidVLProfile(), position < 1000);
    }
}

// Every prefix of a profile: a value is given exactly when the tag that holds it is complete.
TEST_F(IccReader, TruncatedProfileGivesOnlyCompleteTags) {
    const Bytes full = Write(Distinct(), "cut.icc");
    const auto table = TagTable(full);
    // The shortest prefix that still holds the whole tag. One byte less must make its value
    // disappear.
    auto endOf = [&](const std::string& signature) {
        const TagEntry t = FindTag(table, signature);
        return std::size_t{t.offset} + t.size;
    };
    // Runs from the empty file up to and including the full one, where all values are expected.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        std::istringstream in(std::string(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
        // Parsed straight from memory, which spares a file on disk for each length, and with a
        // result of its own each time, so nothing carries over from a shorter prefix.
        const orvane::IccProfileValues v = orvane::ParseIccProfile(in);
        EXPECT_EQ(v.whiteX.has_value(), length >= endOf("wtpt"));
        EXPECT_EQ(v.luminance.has_value(), length >= endOf("lumi"));
        EXPECT_EQ(v.hasMakerNotice, length >= endOf("cprt"));
        EXPECT_EQ(v.record.has_value(), length >= endOf("nvlt"));
        // The last complete curve in table order decides, hence blue is asked first, then green,
        // then red. As the prefix grows the result goes from 0 through the gammas of the curves
        // completed so far and ends at 614 / 256.
        const double gamma = length >= endOf("bTRC")   ? 614.0 / 256.0
                             : length >= endOf("gTRC") ? 2.0
                             : length >= endOf("rTRC") ? 461.0 / 256.0
                                                       : 0.0;
        EXPECT_EQ(v.resultGamma.value_or(0.0), gamma);
    }
}

}  // namespace
}  // namespace icctest
