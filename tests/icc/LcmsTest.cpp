// Little CMS as an independent reader: every profile we write must open, read tag by tag and
// transform cleanly there, and our reader must agree with it on profiles written by other tools.
#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "orvane/icc/IccFormat.h"
#include "tests/icc/IccTestSupport.h"

namespace icctest {
namespace {

// The lcms error handler is a plain function without a pointer to the test, so the messages go to
// a static list. It outlives each test and has to be cleared by its users.
std::vector<std::string>& LcmsErrors() {
    static std::vector<std::string> errors;
    return errors;
}

void CollectError(cmsContext, cmsUInt32Number code, const char* text) {
    LcmsErrors().push_back(std::to_string(code) + ": " + text);
}

class Lcms : public IccFixture {
protected:
    // Messages of an earlier test in the same process are dropped before the handler is installed,
    // so only this test's own errors count.
    void SetUp() override {
        IccFixture::SetUp();
        LcmsErrors().clear();
        cmsSetLogErrorHandler(CollectError);
    }
    void TearDown() override {
        // A null handler puts back the default one of lcms, which is global to the process.
        cmsSetLogErrorHandler(nullptr);
        IccFixture::TearDown();
    }
    static std::string Info(cmsHPROFILE profile, cmsInfoType type) {
        // Zero-filled, so a text that the profile lacks comes back as an empty string.
        char text[256] = {};
        cmsGetProfileInfoASCII(profile, type, "en", "US", text, sizeof text);
        return text;
    }
};

struct WrittenCase {
    const char* name;
    CalibrationResultData result;
    const char* fileName;
};

CalibrationResultData Make(double rx, double ry, double gx, double gy, double bx, double by, double wx, double wy,
                           double gamma, double luminance) {
    CalibrationResultData r;
    r.redX = rx, r.redY = ry, r.greenX = gx, r.greenY = gy, r.blueX = bx, r.blueY = by;
    r.whiteX = wx, r.whiteY = wy;
    // The channels get different gammas, 2.2 giving 2.2, 2.244 and 2.134, so a mix-up of the
    // curves cannot go unseen.
    r.redGamma = gamma, r.greenGamma = gamma * 1.02, r.blueGamma = gamma * 0.97;
    r.whiteLuminance = luminance;
    return r;
}

// Fixed-point truncation of three colorants, plus the four-digit precision of the published
// Bradford inverse (it maps a white back to D50 only to about 5e-5).
constexpr double kColorantSumTolerance = 3.0 / 65536.0 + 5.0e-5;
const double kD50[3] = {0.9642956764295677, 1.0, 0.8251046025104602};

// Each case is written to disk and opened by lcms, then checked in stages: header, each tag,
// texts, the colorant sum, white, luminance and red curve, and at last a real transform to sRGB.
// The file names vary as well because the profile description must repeat them, with spaces, at
// length or without an extension.
TEST_F(Lcms, EveryWrittenProfileReadsTransformsAndAddsUpToD50) {
    const WrittenCase cases[] = {
        {"sRGB D65", Make(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, 2.2, 250), "a.icc"},
        {"wide gamut 9300K", Make(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.2848, 0.2932, 2.4, 700), "panel-09.icc"},
        {"warm white, skewed primaries", Make(0.66, 0.32, 0.27, 0.65, 0.155, 0.07, 0.44, 0.40, 1.0, 90.5),
         "warm white profile.icc"},
        {"D50 white", Make(0.68, 0.31, 0.265, 0.69, 0.15, 0.06, 0.3457, 0.3585, 1.8, 1200), "x"},
        {"measured panel", Make(0.6812, 0.3131, 0.2069, 0.7155, 0.1507, 0.0537, 0.3139, 0.3308, 2.21, 487.3),
         "long-file-name-of-a-display-in-wall-7.icc"},
    };
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is emptied per case so that the check at the end of the loop blames the right
        // profile.
        LcmsErrors().clear();
        Write(c.result, c.fileName);
        const std::string path = PathOf(c.fileName).string();
        cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        EXPECT_TRUE(cmsIsMatrixShaper(profile));

        const cmsInt32Number tagCount = cmsGetTagCount(profile);
        EXPECT_EQ(tagCount, 14);
        for (cmsInt32Number i = 0; i < tagCount; ++i) {
            const cmsTagSignature signature = cmsGetTagSignature(profile, static_cast<cmsUInt32Number>(i));
            if (signature == static_cast<cmsTagSignature>(orvane::FourCC("nvlt"))) {
                // A private type lcms does not know: it must still be readable as raw bytes.
                char raw[64] = {};
                // The buffer is larger than the tag, so the returned count is the tag's full size
                // and not a cut-off at the buffer's end.
                EXPECT_EQ(cmsReadRawTag(profile, signature, raw, sizeof raw), 48u);
                EXPECT_EQ(std::string(raw, 4), "NVLT");
            } else {
                // Null means that lcms could not find or parse the tag; the signature is printed
                // in hex to tell which one.
                EXPECT_NE(cmsReadTag(profile, signature), nullptr) << std::hex << signature;
            }
        }
        EXPECT_EQ(Info(profile, cmsInfoDescription), std::string(c.fileName));
        EXPECT_EQ(Info(profile, cmsInfoManufacturer), "Norvale Electronics Ltd");
        EXPECT_EQ(Info(profile, cmsInfoModel), "");
        EXPECT_EQ(Info(profile, cmsInfoCopyright), std::string(orvane::kMakerNotice));

        double sum[3] = {0, 0, 0};
        for (const cmsTagSignature tag : colorantTags) {
            // The structure belongs to the profile handle and is gone after cmsCloseProfile, so it
            // must not be freed here.
            const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
            ASSERT_NE(xyz, nullptr);
            sum[0] += xyz->X, sum[1] += xyz->Y, sum[2] += xyz->Z;
        }
        // Matrix profiles keep their colorants adapted to D50, so full red, green and blue
        // together have to give the D50 white, whatever the display's own white is.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], kD50[k], kColorantSumTolerance) << k;

        const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
        ASSERT_NE(white, nullptr);
        // The white tag holds XYZ; dividing by X + Y + Z gives back the chromaticity. It is
        // compared with the display's measured white, not with D50.
        const double whiteSum = white->X + white->Y + white->Z;
        EXPECT_NEAR(white->X / whiteSum, c.result.whiteX, 1e-4);
        EXPECT_NEAR(white->Y / whiteSum, c.result.whiteY, 1e-4);
        const auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigLuminanceTag));
        ASSERT_NE(lumi, nullptr);
        // One step of the 16.16 fixed-point format: 250 is stored exactly, 487.3 is not.
        EXPECT_NEAR(lumi->Y, c.result.whiteLuminance, 1.0 / 65536.0);
        const auto* red = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_NE(red, nullptr);
        // The curve stores gamma in steps of 1/256, about 0.004, which stays within the tolerance
        // of 0.01.
        EXPECT_NEAR(cmsEstimateGamma(red, 0.01), c.result.redGamma, 0.01);

        // Device white lands on sRGB white only when the colorants add up to the white.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform =
            cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(transform, nullptr);
        // Two pixels, white and then black. The count passed to cmsDoTransform is in pixels, not
        // bytes, and out[3 + k] below is the black one.
        const std::uint8_t in[6] = {255, 255, 255, 0, 0, 0};
        std::uint8_t out[6] = {};
        cmsDoTransform(transform, in, out, 2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(out[k], 253) << k;
            EXPECT_LE(out[3 + k], 1) << k;
        }
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(profile);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(LcmsErrors().empty()) << LcmsErrors().front();
    }
}

std::vector<std::filesystem::path> RealProfiles() {
    std::vector<std::filesystem::path> found;
    const std::filesystem::path folder = "/usr/share/color/icc";
    // With an error_code a missing folder gives an end iterator instead of an exception, and the
    // result is an empty list.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string extension = it->path().extension().string();
        // Lower-cased so that .ICC and .ICM count too. The unsigned char parameter matters because
        // tolower is undefined for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (it->is_regular_file() && (extension == ".icc" || extension == ".icm")) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the order of the checks the same from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

// What lcms reads from a profile, in the terms our reader reports.
struct Expected {
    // Stays false when the white tag is absent, unreadable or sums to zero; x and y are then
    // meaningless.
    bool white = false;
    double x = 0, y = 0;
    double luminance = 0;
    double gamma = 0;
};

Expected FromLcms(const std::filesystem::path& path) {
    Expected e;
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.string().c_str(), "r");
    // An unopenable profile leaves everything at zero, and our reader is then expected to report
    // zeros as well.
    if (profile == nullptr) return e;
    if (const auto* w = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag))) {
        const double sum = w->X + w->Y + w->Z;
        if (sum != 0) e.white = true, e.x = w->X / sum, e.y = w->Y / sum;
    }
    if (const auto* l = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigLuminanceTag))) e.luminance = l->Y;
    // The last one-value curve in table order gives the gamma; lcms gives the raw tag bytes.
    for (cmsInt32Number i = 0; i < cmsGetTagCount(profile); ++i) {
        const cmsTagSignature s = cmsGetTagSignature(profile, static_cast<cmsUInt32Number>(i));
        if (s != cmsSigRedTRCTag && s != cmsSigGreenTRCTag && s != cmsSigBlueTRCTag) continue;
        // Fourteen bytes are type, reserved, count (four each) and one 16-bit value. A longer
        // curve fills the buffer too, so the count in bytes 8 to 11 has to be tested for 1.
        std::uint8_t raw[14] = {};
        if (cmsReadRawTag(profile, s, raw, sizeof raw) == sizeof raw && raw[8] == 0 && raw[9] == 0 && raw[10] == 0 &&
            raw[11] == 1) {
            // Unsigned 8.8 fixed point: bytes 02 33 are 563, and 563 / 256 = 2.19921875. A later
            // match overwrites an earlier one.
            e.gamma = ((raw[12] << 8) | raw[13]) / 256.0;
        }
    }
    cmsCloseProfile(profile);
    return e;
}

TEST_F(Lcms, OurReaderAgreesOnProfilesOfOtherTools) {
    const auto profiles = RealProfiles();
    if (profiles.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
    for (const auto& path : profiles) {
        SCOPED_TRACE(path.string());
        const Expected e = FromLcms(path);
        // A new reader for each file, because values found in one profile survive the next read
        // when that profile lacks the tag.
        CICCProfileParser reader;
        ASSERT_TRUE(reader.ReadProfile(path.wstring()));
        if (e.white) {
            EXPECT_NEAR(reader.GetX(), e.x, 1e-9);
            EXPECT_NEAR(reader.GetY(), e.y, 1e-9);
        } else {
            EXPECT_EQ(reader.GetX(), 0.0);
        }
        EXPECT_NEAR(reader.GetLuminance(), e.luminance, 1e-9);
        // Exact comparison works since both sides are a 16-bit integer over 256, which a double
        // holds without rounding.
        EXPECT_EQ(reader.GetResultGamma(), e.gamma);
        // Profiles of other makers carry neither our notice nor our private record, so both flags
        // have to stay clear.
        EXPECT_FALSE(reader.GetIsCopyright());
        EXPECT_FALSE(reader.IsValidVLProfile());
    }
}

}  // namespace
}  // namespace icctest
