#pragma once
// Writer and reader of ICC version 2.1 display profiles (matrix/TRC form) built from the result of a
// white-balance calibration, with a private tag that carries the host's own record.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// Measured result of a white-balance run: CIE 1931 chromaticities, per-channel gammas, luminance.
struct CalibrationResultData {
    double redX = 0.0;
    double redY = 0.0;
    double greenX = 0.0;
    double greenY = 0.0;
    double blueX = 0.0;
    double blueY = 0.0;
    double whiteX = 0.0;
    double whiteY = 0.0;
    double redGamma = 0.0;
    double greenGamma = 0.0;
    double blueGamma = 0.0;
    double whiteLuminance = 0.0;  // cd/m²
};

// The host's own record, stored unchanged in the private tag. Its meaning belongs to the host.
struct IcVelmora {
    std::int32_t nValue1 = 0;
    std::int32_t nValue2 = 0;
    std::int32_t nValue3 = 0;
    // four bytes of alignment here
    double dValue1 = 0.0;
    double dValue2 = 0.0;
    double dValue3 = 0.0;
};
static_assert(sizeof(IcVelmora) == 40, "the host's record layout is fixed");
static_assert(offsetof(IcVelmora, dValue1) == 16, "the host's record layout is fixed");

class CICCProfileParser {
public:
    CICCProfileParser();
    CICCProfileParser(CalibrationResultData result, IcVelmora* record);
    ~CICCProfileParser();

    // Writes the profile; a failure leaves any existing file at path untouched and is not reported.
    void CreateProfile(std::wstring path);
    // False only when the file cannot be opened.
    bool ReadProfile(std::wstring path);

    double GetX();
    double GetY();
    double GetLuminance();
    double GetResultGamma();
    bool GetIsCopyright() const;
    bool IsValidVLProfile();
    IcVelmora GetCustomICCData();

    std::uint32_t SwapBytes32(std::uint32_t value);
    std::uint16_t SwapBytes16(std::uint16_t value);
    // Fixed-point value whose bytes in memory are big-endian; typeCode is 'sf32' or 'uf32'.
    std::uint32_t DoubleToFixed(double value, std::uint32_t typeCode);
    double FixedToDouble(std::uint32_t bigEndianValue, std::uint32_t typeCode);
    void MultiplyMatrix3(const double* a, const double* b, double* result);
    void MultiplyMatrix3Vector(const double* m, const double* v, double* result);
    void WriteXYZTag(std::ostream& stream, std::uint32_t signature, std::uint32_t& tablePos,
                     std::uint32_t& dataPos, double x, double y, double z);
    void WriteCurveTag(std::ostream& stream, std::uint32_t signature, std::uint32_t& tablePos,
                       std::uint32_t& dataPos, double gamma);

private:
    bool m_bValidProfile;
    bool m_bCopyright;
    double m_dWhiteX;
    double m_dWhiteY;
    double m_dLuminance;
    double m_dResultGamma;
    CalibrationResultData m_CalibResult;
    IcVelmora m_ReadData;
    IcVelmora m_WriteData;
};
