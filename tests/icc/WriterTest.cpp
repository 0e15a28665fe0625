// The ICC profile writer: layout, header and dates, text tags, curves, fixed-point values and the
// file write.
#include <sys/resource.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "orvane/icc/IccFormat.h"
#include "tests/icc/IccTestSupport.h"

namespace icctest {
namespace {

using IccWriter = IccFixture;

// Checks the profile writer through the bytes it leaves on disk: a test takes a calibration result
// and a private record, has a profile written into the fixture's folder, and compares fields found
// through the tag table. The first test pins absolute offsets, which hold just for its file name,
// since the description tag grows with the name and moves the tags behind it. The failure tests
// look instead at which files remain and whether an old profile kept its bytes. The fixed-point
// test writes no file and calls the converters directly.
TEST_F(IccWriter, TwelveCharacterNameGivesTheFixedLayout) {
    const Bytes file = Write(SrgbLike(), "display1.icc");
    const std::vector<TagEntry> table = TagTable(file);
    const std::vector<std::string> signatures{"cprt", "desc", "wtpt", "rXYZ", "gXYZ", "bXYZ", "dmnd",
                                              "dmdd", "lumi", "calt", "rTRC", "gTRC", "bTRC", "nvlt"};
    // Description texts carry their true ASCII counts, so the tags after 'dmnd' sit closer together.
    const std::vector<std::uint32_t> offsets{312, 376, 484, 504, 524, 544, 564, 680, 776, 796, 816, 832, 848, 864};
    // A description's size is its count + 90, plus that sum's remainder by 4. Twelve characters
    // and the NUL give 13 + 90 = 103, plus 3 = 106. Sizes may therefore not divide by 4, but
    // offsets do: 376 + 106 = 482, so the next tag starts at 484.
    const std::vector<std::uint32_t> sizes{64, 106, 20, 20, 20, 20, 116, 94, 20, 20, 16, 16, 16, 48};
    // Must stop the test on a mismatch, because the loop indexes the three expected lists by the
    // table's length.
    ASSERT_EQ(table.size(), 14u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(signatures[i]);
        EXPECT_EQ(table[i].signature, signatures[i]);
        EXPECT_EQ(table[i].offset, offsets[i]);
        EXPECT_EQ(table[i].size, sizes[i]);
    }
    EXPECT_EQ(file.size(), 912u);
    EXPECT_EQ(Be32(file, 0), file.size());
    // The header's 128 bytes, the 4-byte tag count and 14 entries of 12 bytes end at 300. The
    // first tag starts at 312, and the gap between has to be zero.
    for (std::size_t at = 300; at < 312; ++at) EXPECT_EQ(file[at], 0) << at;

    EXPECT_EQ(Be32(file, 8), 0x02100000u);
    EXPECT_EQ(Text(file, 12, 4), "mntr");
    EXPECT_EQ(Text(file, 16, 4), "RGB ");
    EXPECT_EQ(Text(file, 20, 4), "XYZ ");
    EXPECT_EQ(Text(file, 36, 4), "acsp");
    EXPECT_EQ(Text(file, 40, 4), "MSFT");
    EXPECT_EQ(Text(file, 48, 4), "NRVL");
    EXPECT_EQ(Text(file, 80, 4), "NRVL");
    // Fixed-point values are cut, not rounded: 0.9642 * 65536 = 63189.8 is stored as 63189, which
    // is 0xF6D5. Rounding would give 0xF6D6 and fail here.
    EXPECT_EQ(Be32(file, 68), 0x0000F6D5u);  // 0.9642
    EXPECT_EQ(Be32(file, 72), 0x00010000u);
    EXPECT_EQ(Be32(file, 76), 0x0000D32Du);  // 0.82491
    for (std::size_t at = 84; at < 128; ++at) EXPECT_EQ(file[at], 0) << at;
}

// The header holds its date at byte 24; the 'calt' tag holds the same six big-endian 16-bit
// numbers after its 4-byte type and 4 reserved bytes. Running one set of checks over both places
// also proves that they agree.
TEST_F(IccWriter, HeaderAndCalibrationDateAreTheLocalTime) {
    const Bytes file = Write(SrgbLike());
    const TagEntry calt = FindTag(TagTable(file), "calt");
    EXPECT_EQ(Text(file, calt.offset, 4), "dtim");
    for (const std::size_t at : {std::size_t{24}, std::size_t{calt.offset + 8}}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(Be16(file, at), 2026);
        EXPECT_EQ(Be16(file, at + 2), 3);
        EXPECT_EQ(Be16(file, at + 4), 14);
        EXPECT_EQ(Be16(file, at + 6), 9);
        EXPECT_EQ(Be16(file, at + 8), 41);
        EXPECT_EQ(Be16(file, at + 10), 27);
    }
}

struct NameCase {
    std::string relativePath;  // below the test folder
    std::string description;
    // Expected size of the whole 'desc' tag, following from the description's length: 9 characters
    // give 10 + 90 = 100 with no remainder, 10 give 101 + 1 = 102, 11 give 102 + 2 = 104.
    std::uint32_t descSize;
};

class IccWriterNames : public IccFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(IccWriterNames, DescriptionIsTheFileNameWithItsCount) {
    const NameCase& c = GetParam();
    const std::filesystem::path path = PathOf(c.relativePath);
    // The folders have to exist first: a path inside a missing folder produces no profile, as
    // UnopenablePathWritesNothing checks.
    std::filesystem::create_directories(path.parent_path());
    IcVelmora record = SampleRecord();
    CICCProfileParser writer(SrgbLike(), &record);
    writer.CreateProfile(path.wstring());
    const Bytes file = ReadFile(path);
    ASSERT_FALSE(file.empty());
    const TagEntry desc = FindTag(TagTable(file), "desc");
    EXPECT_EQ(desc.size, c.descSize);
    EXPECT_EQ(Text(file, desc.offset, 4), "desc");
    const std::uint32_t count = Be32(file, desc.offset + 8);
    // The stored count includes the terminating NUL, hence one more than the text's length.
    EXPECT_EQ(count, c.description.size() + 1);
    EXPECT_EQ(Text(file, desc.offset + 12, c.description.size()), c.description);
    // NUL, then empty Unicode and ScriptCode parts, then zeros to the size.
    for (std::size_t at = desc.offset + 12 + c.description.size(); at < desc.offset + desc.size; ++at) {
        EXPECT_EQ(file[at], 0) << at;
    }
    EXPECT_EQ(Be32(file, 0), file.size());
}

INSTANTIATE_TEST_SUITE_P(
    Names, IccWriterNames,
    ::testing::Values(NameCase{"abcdefghi", "abcdefghi", 100}, NameCase{"abcdefghij", "abcdefghij", 102},
                      NameCase{"abcdefghijk", "abcdefghijk", 104}, NameCase{"abcdefghijkl", "abcdefghijkl", 106},
                      NameCase{"sub/dir/panel.icc", "panel.icc", 100},
                      // A backslash is an ordinary file-name byte here, yet still separates the name.
                      NameCase{"sub/dir\\wall-3.icc", "wall-3.icc", 102}));

TEST_F(IccWriter, PathWithoutSeparatorIsTheWholeDescription) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, and a bare name can reach the test folder
    // only through it.
    std::filesystem::current_path(m_dir);
    IcVelmora record = SampleRecord();
    CICCProfileParser(SrgbLike(), &record).CreateProfile(L"bare.icc");
    // Restored before the first ASSERT, which would leave the test early and keep later tests in
    // this folder.
    std::filesystem::current_path(previous);
    const Bytes file = ReadFile(PathOf("bare.icc"));
    ASSERT_FALSE(file.empty());
    const TagEntry desc = FindTag(TagTable(file), "desc");
    // The explicit length 9 keeps the NUL in the expected string, so the terminator is compared
    // along with the eight characters.
    EXPECT_EQ(Text(file, desc.offset + 12, 9), std::string("bare.icc\0", 9));
}

TEST_F(IccWriter, NonAsciiNameIsStoredAsUtf8AndDescribedWithQuestionMarks) {
    IcVelmora record = SampleRecord();
    // The name holds two characters outside ASCII, U+00E9 and U+4E2D, which take two and three
    // bytes in UTF-8.
    CICCProfileParser(SrgbLike(), &record).CreateProfile(m_dir.wstring() + L"/caf\u00e9-\u4e2d.icc");
    const Bytes file = ReadFile(m_dir / "caf\xc3\xa9-\xe4\xb8\xad.icc");
    ASSERT_FALSE(file.empty());
    const TagEntry desc = FindTag(TagTable(file), "desc");
    // Each such character becomes one question mark, not one per UTF-8 byte: ten characters and
    // the NUL make 11.
    EXPECT_EQ(Be32(file, desc.offset + 8), 11u);
    EXPECT_EQ(Text(file, desc.offset + 12, 10), "caf?-?.icc");
    CICCProfileParser reader;
    // Reading back through the same wide path shows that reader and writer turn it into the same
    // file name.
    EXPECT_TRUE(reader.ReadProfile(m_dir.wstring() + L"/caf\u00e9-\u4e2d.icc"));
    EXPECT_TRUE(reader.IsValidVLProfile());
}

// Every description tag counts its ASCII text with the NUL and nothing more: the text ends at the
// count, the empty Unicode and ScriptCode parts follow right after it (the tag is no longer than
// count + 90, rounded as the writer rounds), and no NUL comes earlier.
TEST_F(IccWriter, TextTagsCountTheirAsciiAndNothingMore) {
    const Bytes file = Write(SrgbLike(), "display1.icc");
    const auto table = TagTable(file);
    const struct {
        const char* tag;
        std::string text;
    } cases[] = {{"desc", "display1.icc"}, {"dmnd", "Norvale Electronics Ltd"}, {"dmdd", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const TagEntry entry = FindTag(table, c.tag);
        ASSERT_EQ(Text(file, entry.offset, 4), "desc");
        const std::uint32_t count = Be32(file, entry.offset + 8);
        ASSERT_EQ(count, c.text.size() + 1);
        const std::size_t text = entry.offset + 12;
        EXPECT_EQ(Text(file, text, c.text.size()), c.text);
        // The count covers the NUL, so the terminator is the last counted byte and the Unicode
        // part begins at text + count, whatever its alignment.
        EXPECT_EQ(file[text + count - 1], 0);
        EXPECT_EQ(Be32(file, text + count), 0u);      // Unicode language code
        EXPECT_EQ(Be32(file, text + count + 4), 0u);  // Unicode count
        EXPECT_EQ(Be16(file, text + count + 8), 0u);  // ScriptCode code
        EXPECT_EQ(file[text + count + 10], 0);        // ScriptCode count
        // The 90 fixed bytes are 12 before the text, 8 for the Unicode part, 3 for the ScriptCode
        // code and count, and its 67-byte text field. The three cases give 103 + 3 = 106, 114 + 2
        // = 116 and 91 + 3 = 94.
        EXPECT_EQ(entry.size, count + 90 + (count + 90) % 4);
    }
}

TEST_F(IccWriter, DeviceDescriptionsCarryTheirTrueCounts) {
    const Bytes file = Write(SrgbLike());
    const auto table = TagTable(file);
    const TagEntry dmnd = FindTag(table, "dmnd");
    EXPECT_EQ(Text(file, dmnd.offset, 4), "desc");
    EXPECT_EQ(Be32(file, dmnd.offset + 8), 24u);
    EXPECT_EQ(Text(file, dmnd.offset + 12, 24), std::string("Norvale Electronics Ltd\0", 24));
    const TagEntry dmdd = FindTag(table, "dmdd");
    // An empty description still counts its NUL, so the count is 1 and not 0.
    EXPECT_EQ(Be32(file, dmdd.offset + 8), 1u);
    for (std::size_t at = dmdd.offset + 12; at < dmdd.offset + dmdd.size; ++at) EXPECT_EQ(file[at], 0) << at;
}

TEST_F(IccWriter, NoticeAndPrivateRecordBytes) {
    const Bytes file = Write(SrgbLike());
    const auto table = TagTable(file);
    const TagEntry cprt = FindTag(table, "cprt");
    EXPECT_EQ(Text(file, cprt.offset, 4), "text");
    const std::string notice = Text(file, cprt.offset + 8, 56);
    // The text field is 56 bytes long and the notice 47, so the first NUL must come straight after
    // the notice. What fills the rest is not checked here.
    EXPECT_EQ(notice.find('\0'), 47u);
    EXPECT_EQ(notice.substr(0, 47), std::string(orvane::kMakerNotice));

    const TagEntry nvlt = FindTag(table, "nvlt");
    EXPECT_EQ(Text(file, nvlt.offset, 4), "NVLT");
    // Unlike the big-endian ICC fields, the private record is stored little-endian in its memory
    // layout: three int32, four padding bytes, then three doubles, 40 bytes after the 8-byte tag
    // head. The padding is compared too, so it must reach the file as zeros.
    const Bytes expected{
        7,    0,    0,    0,                           // first int32, little-endian
        0xFE, 0xFF, 0xFF, 0xFF,                        // -2
        0x78, 0x56, 0x34, 0x12,                        // 0x12345678
        0,    0,    0,    0,                           // alignment
        0,    0,    0,    0,    0, 0x64, 0xB9, 0x40,   // 6500.0
        0,    0,    0,    0,    0, 0,    0xC0, 0xBF,   // -0.125
    };
    EXPECT_EQ(Bytes(file.begin() + nvlt.offset + 8, file.begin() + nvlt.offset + 40), expected);
    double last = 0;
    // Copied into a double rather than compared as bytes, which relies on the host being
    // little-endian like the record.
    std::memcpy(&last, &file[nvlt.offset + 40], 8);
    EXPECT_EQ(last, 1.0e-300);
}

// Finite values beyond a field's range are clamped and the profile is still written, whereas NaN
// and infinity stop the write, as UnrepresentableInputWritesNothing shows.
TEST_F(IccWriter, CurvesAndClampedValues) {
    CalibrationResultData r = SrgbLike();
    r.redGamma = 2.2;
    r.greenGamma = 1.0;
    r.blueGamma = 300.0;  // beyond u8Fixed8
    r.whiteLuminance = 1.0e6;  // beyond s15Fixed16
    const Bytes file = Write(r);
    const auto table = TagTable(file);
    // A curve with a count of 1 holds a single gamma in 1/256 steps: 2.2 * 256 = 563.2 is cut to
    // 563 = 0x0233, 1.0 gives 0x0100, and 300 is held at the largest value, 0xFFFF.
    const std::vector<std::pair<std::string, std::uint16_t>> curves{{"rTRC", 0x0233}, {"gTRC", 0x0100}, {"bTRC", 0xFFFF}};
    for (const auto& [signature, value] : curves) {
        const TagEntry tag = FindTag(table, signature);
        EXPECT_EQ(Text(file, tag.offset, 4), "curv");
        EXPECT_EQ(Be32(file, tag.offset + 8), 1u);
        EXPECT_EQ(Be16(file, tag.offset + 12), value) << signature;
        EXPECT_EQ(Be16(file, tag.offset + 14), 0);
    }
    const TagEntry lumi = FindTag(table, "lumi");
    // Luminance is the Y of an XYZ value, so it sits 12 bytes into the tag, after the 8-byte head
    // and X.
    EXPECT_EQ(Be32(file, lumi.offset + 12), 0x7FFFFFFFu);
}

struct FixedCase {
    double value;
    std::uint32_t type;
    // The result's bytes in memory order, which is the order they have in the file.
    std::array<std::uint8_t, 4> bytes;
};

TEST(IccFixedPoint, DoubleToFixedGivesBigEndianBytesInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Signed -0.25 is -16384 / 65536, hence FF FF C0 00. Out-of-range values stop at the nearest
    // limit of their type, NaN becomes zero, and a type that is neither fixed-point kind gives all
    // ones whatever the value.
    const FixedCase cases[] = {
        {-0.25, orvane::kFixedSigned, {0xFF, 0xFF, 0xC0, 0x00}},
        {1.0, orvane::kFixedSigned, {0x00, 0x01, 0x00, 0x00}},
        {-1.0 / 131072.0, orvane::kFixedSigned, {0x00, 0x00, 0x00, 0x00}},  // truncated toward zero
        {40000.0, orvane::kFixedSigned, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-inf, orvane::kFixedSigned, {0x80, 0x00, 0x00, 0x00}},
        {nan, orvane::kFixedSigned, {0, 0, 0, 0}},
        {2.5, orvane::kFixedUnsigned, {0x00, 0x02, 0x80, 0x00}},
        {-3.0, orvane::kFixedUnsigned, {0, 0, 0, 0}},
        {70000.0, orvane::kFixedUnsigned, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1.0, orvane::FourCC("ui32"), {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    CICCProfileParser parser;
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::uint32_t fixed = parser.DoubleToFixed(c.value, c.type);
        std::array<std::uint8_t, 4> bytes{};
        // Copying the bytes instead of comparing numbers shows that the returned integer already
        // holds file order and needs no further swap before it is written.
        std::memcpy(bytes.data(), &fixed, 4);
        EXPECT_EQ(bytes, c.bytes);
    }
    std::uint32_t raw = 0;
    const std::uint8_t minusQuarter[4] = {0xFF, 0xFF, 0xC0, 0x00};
    std::memcpy(&raw, minusQuarter, 4);
    EXPECT_EQ(parser.FixedToDouble(raw, orvane::kFixedSigned), -0.25);
    // The same four bytes read as unsigned are 0xFFFFC000 / 65536 = 65535.75; the type alone
    // decides the sign. An unknown type yields -1.0.
    EXPECT_EQ(parser.FixedToDouble(raw, orvane::kFixedUnsigned), 4294950912.0 / 65536.0);
    EXPECT_EQ(parser.FixedToDouble(raw, orvane::FourCC("ui32")), -1.0);
    EXPECT_EQ(parser.SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(parser.SwapBytes16(0xA1B2), 0xB2A1);
}

// Inputs whose profile would hold infinite or undefined numbers are refused before anything is
// written, and an existing profile at the path survives.
TEST_F(IccWriter, UnrepresentableInputWritesNothing) {
    const std::vector<std::pair<const char*, void (*)(CalibrationResultData&)>> cases{
        {"red y 0", [](CalibrationResultData& r) { r.redY = 0.0; }},
        {"white y 0", [](CalibrationResultData& r) { r.whiteY = 0.0; }},
        {"singular primaries", [](CalibrationResultData& r) { r.redX = r.greenX = 0.5, r.redY = r.greenY = 0.25; }},
        {"all zero", [](CalibrationResultData& r) { r = CalibrationResultData(); }},
        {"gamma NaN", [](CalibrationResultData& r) { r.blueGamma = std::numeric_limits<double>::quiet_NaN(); }},
        {"luminance inf", [](CalibrationResultData& r) { r.whiteLuminance = std::numeric_limits<double>::infinity(); }},
    };
    // This good profile is the reference: each spoiled input is tried on a new path, which must
    // stay absent, and on this one, which must stay byte for byte the same.
    const Bytes good = Write(SrgbLike(), "kept.icc");
    ASSERT_FALSE(good.empty());
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        CalibrationResultData r = SrgbLike();
        spoil(r);
        IcVelmora record = SampleRecord();
        CICCProfileParser(r, &record).CreateProfile(PathOf("fresh.icc").wstring());
        EXPECT_FALSE(std::filesystem::exists(PathOf("fresh.icc")));
        CICCProfileParser(r, &record).CreateProfile(PathOf("kept.icc").wstring());
        EXPECT_EQ(ReadFile(PathOf("kept.icc")), good);
    }
    // The listing also catches leftovers under other names, such as a temporary file.
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"kept.icc"});
}

TEST_F(IccWriter, UnopenablePathWritesNothing) {
    IcVelmora record = SampleRecord();
    CICCProfileParser writer(SrgbLike(), &record);
    writer.CreateProfile(PathOf("missing/folder/x.icc").wstring());
    writer.CreateProfile(m_dir.wstring());  // a folder cannot become a profile
    EXPECT_TRUE(std::filesystem::is_directory(m_dir));
    EXPECT_TRUE(FilesInDir().empty());
}

// A write that fails half-way (here: the file-size limit is reached) keeps the old profile.
TEST_F(IccWriter, FailedWriteKeepsTheExistingProfile) {
    CalibrationResultData old = SrgbLike();
    old.whiteLuminance = 120.0;
    const Bytes good = Write(old, "wall.icc");
    // Eight characters give a description of 99 + 3 = 102 bytes, which ends at 478, so the tags
    // behind it start 4 bytes earlier than in the 912-byte file. The size matters below: it must
    // exceed the 600-byte limit for the write to fail.
    ASSERT_EQ(good.size(), 908u);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write return an error that the writer can handle, so this must come before the
    // limit is set.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
    // again without privileges.
    limited.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    IcVelmora record = SampleRecord();
    CICCProfileParser(SrgbLike(), &record).CreateProfile(PathOf("wall.icc").wstring());
    // Lifted before the checks, since the limit applies to every file the process writes. The
    // signal handler goes back last, so the limit is never in force with the default action.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(ReadFile(PathOf("wall.icc")), good);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"wall.icc"});
}

TEST_F(IccWriter, RewritingReplacesTheProfile) {
    Write(SrgbLike(), "wall.icc");
    CalibrationResultData r = SrgbLike();
    r.whiteLuminance = 400.0;
    const Bytes file = Write(r, "wall.icc");
    // 400 in signed 16.16 fixed point is 400 * 65536, so the second write's luminance is the one
    // in the file.
    EXPECT_EQ(Be32(file, FindTag(TagTable(file), "lumi").offset + 12), 400u << 16);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"wall.icc"});
}

}  // namespace
}  // namespace icctest
