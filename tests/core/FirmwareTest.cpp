// Firmware version rules (version margins, new firmware by family, the IDG improvement) and the
// byte-to-wide string conversion.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "orvane/core/Firmware.h"
#include "orvane/core/StringToWString.h"

namespace {

// Runs tables of firmware strings through the version, family and IDG checks, then a few short
// byte strings through the widening conversion. Each table row holds the arguments and the wanted
// answer, and the loops use EXPECT rather than ASSERT, so the rows after a wrong one still run.
// The tests share no state and can run in any order.
struct VersionCase {
    const wchar_t* firmware;
    const wchar_t* prefix;
    float minimum;
    int expected;
};

// Greater by more than 0.09 or equal passes; a difference in (0, 0.09] counts as older.
constexpr VersionCase kVersionCases[] = {
    {L"T-RUPTAZQNV-1020.0", L"T-RUPTAZQNV-", 1020.0f, 1},
    {L"T-RUPTAZQNV-1020.1", L"T-RUPTAZQNV-", 1020.0f, 1},
    {L"T-RUPTAZQNV-1019.9", L"T-RUPTAZQNV-", 1020.0f, 0},
    {L"T-RUPTAZQNV-1020.05", L"T-RUPTAZQNV-", 1020.0f, 0},
    {L"T-RUPTAZQNV-1021", L"T-RUPTAZQNV-", 1020.0f, 1},
    {L"BOOT 2.1 T-RUPTAZQNV-1021.0", L"T-RUPTAZQNV-", 1020.0f, 1},  // prefix anywhere
    {L"T-RUPTAZQNV-1021.0", L"RUPTAPYXJ-", 1000.0f, 0},             // prefix missing
    {L"t-ruptazqnv-1021.0", L"T-RUPTAZQNV-", 1020.0f, 0},           // compared as it stands
    {L"T-RUPTAZQNV-", L"T-RUPTAZQNV-", 0.0f, 1},                    // no number is 0.0
    {L"T-RUPTAZQNV-beta", L"T-RUPTAZQNV-", 0.0f, 1},
    {L"T-RUPTAZQNV-beta", L"T-RUPTAZQNV-", 0.5f, 0},
    {L"T-RUPTAZQNV-0.05", L"T-RUPTAZQNV-", 0.0f, 0},
    {L"T-RUPTAZQNV-0.1", L"T-RUPTAZQNV-", 0.0f, 1},
    {L"T-RUPTAZQNV-1e400", L"T-RUPTAZQNV-", 1020.0f, 1},  // beyond float: very new, not undefined
    {L"T-RUPTAZQNV--1e400", L"T-RUPTAZQNV-", 0.0f, 0},
};

// With a minimum of 1020.0, 1020.1 is about 0.1 higher, which exceeds 0.09, and passes; 1020.05 is
// only 0.05 higher and is refused, while 1020.0 itself passes as equal.
TEST(Firmware, VersionAtLeastUsesTheSinglePrecisionMargin) {
    for (const VersionCase& c : kVersionCases) {
        EXPECT_EQ(IsFirmwareVersionAtLeast(c.firmware, c.prefix, c.minimum), c.expected)
            << std::string(c.firmware, c.firmware + std::wcslen(c.firmware)) << " vs " << c.minimum;
    }
}

struct FamilyCase {
    const wchar_t* firmware;
    bool secondFamily;
    bool expected;
};

constexpr FamilyCase kFamilyCases[] = {
    {L"T-HMOBZQNV-1018.1", true, true},  {L"T-HMOBZQNV-1018.0", true, false},
    {L"HMOBPYXJ-1019.0", true, true},    {L"HMOBPYXJ-1018.05", true, false},
    {L"T-HMOBK7ZQNV-0", true, true},     {L"T-HMOBK7PYXJ-0.5", true, true},
    {L"T-HMOBK7PYXJ-0.05", true, false}, {L"T-HMOBK7PYXJ-2001.3", true, true},
    {L"T-RUPTAZQNV-1020.0", true, false},  // first-family prefix, second family asked
    {L"T-RUPTAZQNV-1020.0", false, true},  {L"T-RUPTAZQNV-1019.0", false, false},
    {L"RUPTAPYXJ-1022.0", false, true},    {L"RUPTAPYXJ-1021.0", false, false},
    {L"T-HMOBK7PYXJ-5.0", false, false},   {L"", false, false},
    {L"", true, false},
};

TEST(Firmware, NewFirmwareByFamilyTable) {
    for (const FamilyCase& c : kFamilyCases) {
        EXPECT_EQ(IsNewFirmwareVersion(c.firmware, c.secondFamily), c.expected)
            << std::string(c.firmware, c.firmware + std::wcslen(c.firmware)) << " second " << c.secondFamily;
    }
}

// The 0000.3 rows must pass although 0.3 is far below the 1014.0 and 1015.0 that the other rows
// need, so a plain comparison with the minimum is not enough.
TEST(Firmware, IdgImprovementByVersionOrZeroSeries) {
    const struct {
        const wchar_t* firmware;
        bool expected;
    } cases[] = {
        {L"T-RUPTAZQNV-1014.0", true},   {L"T-RUPTAZQNV-1013.9", false},
        {L"RUPTAPYXJ-1015.0", true},     {L"RUPTAPYXJ-1014.0", false},
        {L"T-RUPTAZQNV-0000.3", true},   {L"RUPTAPYXJ-0000.3", true},
        {L"T-HMOBZQNV-2000.0", false},   {L"", false},
    };
    for (const auto& c : cases) {
        // Model code and name play no part.
        EXPECT_EQ(IsIDGImprovementSupported(0x60, "Kestrava400QZ", c.firmware), c.expected)
            << std::string(c.firmware, c.firmware + std::wcslen(c.firmware));
        // A null model name has to be accepted and must give the same answer as a real one.
        EXPECT_EQ(IsIDGImprovementSupported(0, nullptr, c.firmware), c.expected);
    }
}

TEST(StringToWString, WidensEachByteWithItsSignTo16Bits) {
    // 0xE9 is -23 as a signed byte, and -23 in 16 bits is 0xFFE9; bytes below 0x80, such as 0x41,
    // keep their value.
    EXPECT_EQ(StringToWString("\x41\xE9"), (std::wstring{static_cast<wchar_t>(0x0041), static_cast<wchar_t>(0xFFE9)}));
    EXPECT_EQ(StringToWString(std::string("\x7F\x80\xFF", 3)),
              (std::wstring{static_cast<wchar_t>(0x7F), static_cast<wchar_t>(0xFF80), static_cast<wchar_t>(0xFFFF)}));
    // The length is given explicitly because a literal alone would end at the embedded zero; the
    // conversion must carry that zero through and not stop there.
    EXPECT_EQ(StringToWString(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(StringToWString("Kestrava400QZ"), L"Kestrava400QZ");
    EXPECT_EQ(StringToWString(""), L"");
}

}  // namespace
