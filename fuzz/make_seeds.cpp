// Writes the fuzzer's seeds: profiles from our writer, real profiles of other tools, and
// truncated and corrupted variants of both.
//   fuzz_icc_seeds OUTPUT_FOLDER [FOLDER_OF_REAL_PROFILES]
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvane/icc/CICCProfileParser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector rather than an error; main relies on this to
// notice that no profile was written.
Bytes Load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs on across all profiles, so no seed of a run overwrites another; a new run starts at seed-0
// again.
int g_count = 0;
constexpr std::size_t kMaxSeedLength = 16384;

void Save(const fs::path& folder, const Bytes& bytes) {
    std::ofstream out(folder / ("seed-" + std::to_string(g_count++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Big-endian read without a bounds check: the caller must make sure that at + 3 lies inside b.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The profile itself, then cuts at and around every tag boundary and spoilt table fields.
void SaveVariants(const fs::path& folder, const Bytes& profile) {
    Save(folder, profile);
    if (profile.size() < 132) return;
    // The count field is capped by the entries that fit, so the reads below stay inside the
    // profile: 400 bytes hold (400 - 132) / 12 = 22 entries, even if the field says 1000.
    const std::size_t tags = std::min<std::size_t>(Be32(profile, 128), (profile.size() - 132) / 12);
    std::vector<std::size_t> cuts{0, 4, 127, 128, 131, 132, 140, profile.size() / 2, profile.size() - 1};
    for (std::size_t i = 0; i < tags && i < 40; ++i) {
        const std::size_t entry = 132 + 12 * i;
        // Data offset plus data size. With offset 240 and size 20, end is 260 and the cut at 259
        // leaves the tag one byte short. If both are 0, end - 1 wraps to the largest size_t and
        // the length check below drops it.
        const std::size_t end = std::size_t{Be32(profile, entry + 4)} + Be32(profile, entry + 8);
        cuts.push_back(end - 1);
        // Falls in the middle of the entry's offset field, which takes bytes 4 to 7.
        cuts.push_back(entry + 6);
    }
    for (const std::size_t cut : cuts) {
        // Offsets come from the profile and may point past its end; such cuts are skipped, as is
        // one at the full length, which would repeat the whole profile.
        if (cut < profile.size()) Save(folder, Bytes(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    Bytes spoilt = profile;
    PutBe32(spoilt, 128, 0xFFFFFFFFu);
    Save(folder, spoilt);
    for (std::size_t i = 0; i < tags && i < 40; ++i) {
        const std::size_t entry = 132 + 12 * i;
        // The last value wraps in 32-bit sums: 0xFFFFFFF0 + 0x20 gives 0x10, which looks like a
        // small, valid end.
        for (const std::uint32_t value : {0u, 7u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
            // Starting from the intact profile each time leaves just one damaged field per seed.
            spoilt = profile;
            PutBe32(spoilt, entry + 8, value);
            Save(folder, spoilt);
            spoilt = profile;
            PutBe32(spoilt, entry + 4, value);
            Save(folder, spoilt);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [FOLDER_OF_REAL_PROFILES]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);

    struct Input {
        CalibrationResultData result;
        const wchar_t* name;
    };
    const Input inputs[] = {
        {{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, 2.2, 2.2, 2.2, 250.0}, L"srgb.icc"},
        {{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.2848, 0.2932, 1.8, 2.0, 2.4, 700.0}, L"wide-gamut-display-7.icc"},
        {{0.66, 0.32, 0.27, 0.65, 0.155, 0.07, 0.44, 0.40, 1.0, 1.0, 1.0, 90.5}, L"w"},
    };
    const fs::path scratch = out / "written.icc";
    for (const Input& input : inputs) {
        IcVelmora record;
        record.nValue1 = 3;
        record.nValue3 = -1;
        record.dValue2 = 6500.0;
        CICCProfileParser writer(input.result, &record);
        writer.CreateProfile(scratch.wstring());
        Bytes written = Load(scratch);
        // The scratch file lies in the seed folder, so it must go before the seeds are used; its
        // content is already in memory.
        fs::remove(scratch);
        if (written.empty()) {
            std::fprintf(stderr, "could not write a profile to %s\n", scratch.c_str());
            return 1;
        }
        SaveVariants(out, written);
    }
    if (argc > 2 && fs::is_directory(argv[2])) {
        for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
            std::string extension = entry.path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (entry.is_regular_file() && (extension == ".icc" || extension == ".icm")) {
                // The fuzz run caps inputs at this length; the header and table come first anyway.
                Bytes profile = Load(entry.path());
                // Tags whose data lay beyond the cap keep their table entries, so their offsets
                // now point past the end.
                if (profile.size() > kMaxSeedLength) profile.resize(kMaxSeedLength);
                SaveVariants(out, profile);
            }
        }
    }
    std::printf("%d seeds in %s\n", g_count, out.c_str());
    return 0;
}
