/*
 * Gives the ICC tests big-endian access to profile bytes, a walk over a profile's tag table, ready
 * calibration data, and a fixture that works in a scratch folder. IccFixture makes the empty
 * folder and sets the start time of its virtual clock; Write then runs the profile writer there
 * and hands back the bytes read again from disk. Tests look at those bytes through TagTable and
 * FindTag, or change them with PutBe32 and store them with WriteFile. A fixture that overrides
 * SetUp or TearDown has to call the base version too, since the folder is made and removed there.
 */
#pragma once
// Shared set-up of the ICC tests: a scratch folder per test, a fixed clock for the profile date,
// sample calibration results and byte access to written files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "companions/Clock.h"
#include "orvane/icc/CICCProfileParser.h"

namespace icctest {

using Bytes = std::vector<std::uint8_t>;

// ICC numbers are big-endian: bytes 12 34 56 78 give 0x12345678. Access goes through at(), so a
// position past the end throws.
inline std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           std::uint32_t{b.at(at + 3)};
}
inline std::uint16_t Be16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
inline void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v >> 24);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 16);
    b.at(at + 2) = static_cast<std::uint8_t>(v >> 8);
    b.at(at + 3) = static_cast<std::uint8_t>(v);
}
inline std::string Text(const Bytes& b, std::size_t at, std::size_t n) {
    // Iterator arithmetic is unchecked, so at + n must stay within b.
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

struct TagEntry {
    std::string signature;
    std::uint32_t offset;
    std::uint32_t size;
};
inline std::vector<TagEntry> TagTable(const Bytes& b) {
    std::vector<TagEntry> table;
    for (std::uint32_t i = 0; i < Be32(b, 128); ++i) {
        // Twelve bytes an entry, after the 128-byte header and the four-byte count: entry 0 starts
        // at 132, entry 2 at 156.
        const std::size_t at = 132 + 12 * i;
        table.push_back({Text(b, at, 4), Be32(b, at + 4), Be32(b, at + 8)});
    }
    return table;
}
inline TagEntry FindTag(const std::vector<TagEntry>& table, const std::string& signature) {
    for (const auto& tag : table) {
        if (tag.signature == signature) return tag;
    }
    throw std::runtime_error("no tag " + signature);
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, just like an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// sRGB primaries with a D65 white.
inline CalibrationResultData SrgbLike() {
    CalibrationResultData r;
    r.redX = 0.64, r.redY = 0.33, r.greenX = 0.30, r.greenY = 0.60, r.blueX = 0.15, r.blueY = 0.06;
    r.whiteX = 0.3127, r.whiteY = 0.3290;
    r.redGamma = 2.2, r.greenGamma = 2.2, r.blueGamma = 2.2;
    r.whiteLuminance = 250.0;
    return r;
}

inline IcVelmora SampleRecord() {
    IcVelmora v;
    v.nValue1 = 7;
    v.nValue2 = -2;
    // Four different bytes, so a wrong byte order shows.
    v.nValue3 = 0x12345678;
    v.dValue1 = 6500.0;
    v.dValue2 = -0.125;
    v.dValue3 = 1.0e-300;
    return v;
}

// A fresh folder for each test and a fixed date for the profiles written in it.
class IccFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            // Parameterized tests have slashes in their names, which would turn the folder name
            // into nested folders.
            if (c == '/') c = '_';
        }
        m_dir = std::filesystem::temp_directory_path() / ("orvane_icc_" + std::to_string(getpid()) + "_" + name);
        // An earlier run with the same process id and test name may have left files behind.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_clock.SetStartTime(SYSTEMTIME{2026, 3, 5, 14, 9, 41, 27, 0});
    }
    void TearDown() override {
        // With the error_code overload a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path PathOf(const std::string& fileName) const { return m_dir / fileName; }

    Bytes Write(const CalibrationResultData& result, const std::string& fileName = "display1.icc",
                IcVelmora record = SampleRecord()) {
        // The writer gets the address of this call's own copy, which outlives it.
        CICCProfileParser writer(result, &record);
        writer.CreateProfile(PathOf(fileName).wstring());
        return ReadFile(PathOf(fileName));
    }

    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path m_dir;
    orvane::VirtualClock m_clock;
    // Has to stay below m_clock: it is built from a reference to it, and members are destroyed in
    // reverse order.
    orvane::ScopedClock m_installed{m_clock};
};

}  // namespace icctest
