// Feeds arbitrary bytes to the ICC profile reader, both from memory and through a file.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "orvane/icc/CICCProfileParser.h"
#include "orvane/icc/IccFormat.h"

namespace {

// Every value comes from a fixed-point field, so anything not finite is a reader fault.
void RequireFinite(double value) {
    if (!std::isfinite(value)) __builtin_trap();
}

const std::string& ScratchFile() {
    static const std::string path = "/tmp/orvane-icc-fuzz-" + std::to_string(getpid()) + ".icc";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    const orvane::IccProfileValues values = orvane::ParseIccProfile(in);
    if (values.whiteX.has_value() != values.whiteY.has_value()) __builtin_trap();
    if (values.whiteX) {
        RequireFinite(*values.whiteX);
        RequireFinite(*values.whiteY);
    }
    if (values.luminance) RequireFinite(*values.luminance);
    if (values.resultGamma) RequireFinite(*values.resultGamma);

    if (std::FILE* file = std::fopen(ScratchFile().c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (written) {
            CICCProfileParser parser;
            const std::wstring path(ScratchFile().begin(), ScratchFile().end());
            if (!parser.ReadProfile(path)) __builtin_trap();
            RequireFinite(parser.GetX());
            RequireFinite(parser.GetY());
            RequireFinite(parser.GetLuminance());
            RequireFinite(parser.GetResultGamma());
            // The file path and the memory path must see the same profile.
            if (parser.IsValidVLProfile() != values.record.has_value()) __builtin_trap();
            if (values.record) {
                const IcVelmora record = parser.GetCustomICCData();
                if (std::memcmp(&record.dValue1, &values.record->dValue1, 3 * sizeof(double)) != 0 ||
                    record.nValue3 != values.record->nValue3) {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
