#include "orvane/icc/CICCProfileParser.h"

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "orvane/core/platform/Windows.h"
#include "orvane/icc/IccFormat.h"

namespace {

using orvane::FourCC;

constexpr std::uint32_t kTagCount = 14;
constexpr std::uint32_t kTableStart = 132;
constexpr std::uint32_t kDataStart = 312;
constexpr std::size_t kHeaderSize = 128;

// Bradford cone-response matrix and its published four-digit inverse, used as given (the inverse
// is not computed at run time), so the colorant tags of a calibration keep their values.
constexpr std::array<double, 9> kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr std::array<double, 9> kBradfordInverse{0.9870, -0.1471, 0.1600, 0.4323, 0.5184,
                                                 0.0493, -0.0085, 0.0400, 0.9685};
// D50 from x 0.3457, y 0.3585.
constexpr std::array<double, 3> kD50{0.9642956764295677, 1.0, 0.8251046025104602};

// Big-endian field builder for one tag or the header.
class Bytes {
public:
    void U8(std::uint8_t v) { m_data.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v >> 16));
        U16(static_cast<std::uint16_t>(v));
    }
    void Zeros(std::size_t count) { m_data.append(count, '\0'); }
    void Text(const std::string& text) { m_data.append(text); }
    void S15Fixed16(double v) { U32(orvane::EncodeFixed(v, orvane::kFixedSigned)); }
    void PadTo(std::size_t size) {
        if (m_data.size() < size) Zeros(size - m_data.size());
    }
    const std::string& Data() const { return m_data; }

private:
    std::string m_data;
};

void WriteAt(std::ostream& stream, std::uint32_t position, const std::string& bytes) {
    stream.seekp(static_cast<std::streamoff>(position), std::ios::beg);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes one tag's table entry and data, then the profile size so far, and moves the data
// position on to the next multiple of 4.
void WriteTag(std::ostream& stream, std::uint32_t signature, std::uint32_t& tablePos, std::uint32_t& dataPos,
              const std::string& content) {
    const auto size = static_cast<std::uint32_t>(content.size());
    Bytes entry;
    entry.U32(signature);
    entry.U32(dataPos);
    entry.U32(size);
    WriteAt(stream, tablePos, entry.Data());
    tablePos += 12;
    WriteAt(stream, dataPos, content);
    dataPos += size;
    Bytes profileSize;
    profileSize.U32(dataPos);
    WriteAt(stream, 0, profileSize.Data());
    dataPos = (dataPos + 3u) & ~3u;
}

// A 'desc' tag: ASCII text with its count (length plus NUL), empty Unicode and ScriptCode parts.
std::string DescriptionTag(const std::string& text) {
    const auto count = static_cast<std::uint32_t>(text.size() + 1);
    const std::size_t size = count + 90 + (count + 90) % 4;
    Bytes tag;
    tag.U32(FourCC("desc"));
    tag.Zeros(4);
    tag.U32(count);
    tag.Text(text);
    tag.U8(0);
    tag.U32(0);   // Unicode language code
    tag.U32(0);   // Unicode count
    tag.U16(0);   // ScriptCode code
    tag.U8(0);    // ScriptCode count
    tag.Zeros(67);
    tag.PadTo(size);
    return tag.Data();
}

void DateFields(Bytes& out, const SYSTEMTIME& time) {
    out.U16(time.wYear);
    out.U16(time.wMonth);
    out.U16(time.wDay);
    out.U16(time.wHour);
    out.U16(time.wMinute);
    out.U16(time.wSecond);
}

// The part after the last separator; characters outside 7-bit ASCII become '?', since the
// description's ASCII part can carry nothing else.
std::string FileNameText(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    std::string text;
    text.reserve(name.size());
    for (const wchar_t c : name) {
        text.push_back(static_cast<std::uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

struct ProfileValues {
    std::array<double, 3> white{};
    std::array<std::array<double, 3>, 3> colorants{};  // adapted red, green, blue
    std::array<double, 3> luminance{};
    std::array<double, 3> gammas{};

    bool AllFinite() const {
        auto finite = [](const std::array<double, 3>& v) {
            return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
        };
        return finite(white) && finite(colorants[0]) && finite(colorants[1]) && finite(colorants[2]) &&
               finite(luminance) && finite(gammas);
    }
};

// Row-major 3x3 products; result may be one of the operands.
void Multiply3(const double* a, const double* b, double* result) {
    double product[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    for (int k = 0; k < 9; ++k) result[k] = product[k];
}

void Multiply3Vector(const double* m, const double* v, double* result) {
    const double product[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                               m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    for (int k = 0; k < 3; ++k) result[k] = product[k];
}

// The white, the colorants adapted to D50, the luminance and the gammas of a calibration result.
// P holds one primary per column, as XYZ of luminance 1; s scales the primaries so that they add
// up to the measured white.
ProfileValues ComputeColorants(const CalibrationResultData& r) {
    const double xs[3] = {r.redX, r.greenX, r.blueX};
    const double ys[3] = {r.redY, r.greenY, r.blueY};
    double p[9];
    for (int j = 0; j < 3; ++j) {
        p[j] = xs[j] / ys[j];
        p[3 + j] = 1.0;
        p[6 + j] = (1.0 - xs[j] - ys[j]) / ys[j];
    }
    const double white[3] = {r.whiteX / r.whiteY, 1.0, (1.0 - r.whiteX - r.whiteY) / r.whiteY};

    // Inverse by the adjugate: the cofactor matrix transposed, over the determinant.
    double cofactor[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
            // The cyclic choice of rows and columns already carries the sign (-1)^(i+j).
            cofactor[i * 3 + j] = p[r0 * 3 + c0] * p[r1 * 3 + c1] - p[r0 * 3 + c1] * p[r1 * 3 + c0];
        }
    }
    const double determinant = p[0] * cofactor[0] + p[3] * cofactor[3] + p[6] * cofactor[6];
    double inverse[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) inverse[i * 3 + j] = cofactor[j * 3 + i] / determinant;
    }
    double s[3];
    Multiply3Vector(inverse, white, s);

    // Bradford adaptation from the measured white to D50.
    double coneDest[3], coneSource[3];
    Multiply3Vector(kBradford.data(), kD50.data(), coneDest);
    Multiply3Vector(kBradford.data(), white, coneSource);
    const double scale[9] = {coneDest[0] / coneSource[0], 0, 0, 0, coneDest[1] / coneSource[1], 0,
                             0, 0, coneDest[2] / coneSource[2]};
    double adapt[9];
    Multiply3(scale, kBradford.data(), adapt);
    Multiply3(kBradfordInverse.data(), adapt, adapt);

    ProfileValues values;
    for (int j = 0; j < 3; ++j) {
        const double primary[3] = {p[j] * s[j], s[j], p[6 + j] * s[j]};
        Multiply3Vector(adapt, primary, values.colorants[j].data());
        values.white[j] = white[j];
        values.luminance[j] = white[j] * r.whiteLuminance;
    }
    values.gammas = {r.redGamma, r.greenGamma, r.blueGamma};
    return values;
}

// The 128 bytes of the profile header; its size field is rewritten after every tag.
std::string ProfileHeader(const SYSTEMTIME& now) {
    Bytes header;
    header.U32(4);
    header.U32(0);
    header.U32(0x02100000u);
    header.U32(FourCC("mntr"));
    header.U32(FourCC("RGB "));
    header.U32(FourCC("XYZ "));
    DateFields(header, now);
    header.U32(FourCC("acsp"));
    header.U32(FourCC("MSFT"));
    header.U32(0);
    header.U32(FourCC("NRVL"));
    header.U32(0);
    header.Zeros(8);
    header.U32(0);
    header.S15Fixed16(0.9642);
    header.S15Fixed16(1.0);
    header.S15Fixed16(0.82491);
    header.U32(FourCC("NRVL"));
    header.PadTo(kHeaderSize);
    return header.Data();
}

std::string XyzTag(double x, double y, double z) {
    Bytes tag;
    tag.U32(FourCC("XYZ "));
    tag.Zeros(4);
    tag.S15Fixed16(x);
    tag.S15Fixed16(y);
    tag.S15Fixed16(z);
    return tag.Data();
}

std::string CurveTag(double gamma) {
    Bytes tag;
    tag.U32(FourCC("curv"));
    tag.Zeros(4);
    tag.U32(1);
    tag.U16(orvane::EncodeU8Fixed8(gamma));
    tag.Zeros(2);
    return tag.Data();
}

// The host's record field by field, little-endian, with the four bytes of alignment as zeros.
std::string PrivateTag(const IcVelmora& w) {
    Bytes tag;
    tag.U32(FourCC("NVLT"));
    tag.Zeros(4);
    for (const std::int32_t v : {w.nValue1, w.nValue2, w.nValue3}) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) tag.U8(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    tag.Zeros(4);
    for (const double v : {w.dValue1, w.dValue2, w.dValue3}) {
        const auto u = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 8; ++b) tag.U8(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    return tag.Data();
}

struct Tag {
    std::uint32_t signature;
    std::string data;
};
using TagList = std::array<Tag, kTagCount>;

// Every tag of the profile, in the order of the tag table and of the data.
TagList ProfileTags(const ProfileValues& values, const SYSTEMTIME& now, const std::wstring& path,
                    const IcVelmora& record) {
    Bytes notice;
    notice.U32(FourCC("text"));
    notice.Zeros(4);
    notice.Text(std::string(orvane::kMakerNotice));
    notice.PadTo(64);

    Bytes date;
    date.U32(FourCC("dtim"));
    date.Zeros(4);
    DateFields(date, now);

    const auto& c = values.colorants;
    const auto& w = values.white;
    const auto& l = values.luminance;
    return TagList{{
        {FourCC("cprt"), notice.Data()},
        {FourCC("desc"), DescriptionTag(FileNameText(path))},
        {FourCC("wtpt"), XyzTag(w[0], w[1], w[2])},
        {FourCC("rXYZ"), XyzTag(c[0][0], c[0][1], c[0][2])},
        {FourCC("gXYZ"), XyzTag(c[1][0], c[1][1], c[1][2])},
        {FourCC("bXYZ"), XyzTag(c[2][0], c[2][1], c[2][2])},
        {FourCC("dmnd"), DescriptionTag(std::string(orvane::kDeviceMaker))},
        {FourCC("dmdd"), DescriptionTag(std::string())},
        {FourCC("lumi"), XyzTag(l[0], l[1], l[2])},
        {FourCC("calt"), date.Data()},
        {FourCC("rTRC"), CurveTag(values.gammas[0])},
        {FourCC("gTRC"), CurveTag(values.gammas[1])},
        {FourCC("bTRC"), CurveTag(values.gammas[2])},
        {FourCC("nvlt"), PrivateTag(record)},
    }};
}

// The header, the tag count, then each tag's table entry and data.
void WriteProfile(std::ostream& out, const std::string& header, const TagList& tags) {
    WriteAt(out, 0, header);
    Bytes count;
    count.U32(kTagCount);
    WriteAt(out, kHeaderSize, count.Data());
    // Bytes 300 to 311, between the table and the first tag, stay zero.
    WriteAt(out, kTableStart + kTagCount * 12, std::string(kDataStart - (kTableStart + kTagCount * 12), '\0'));
    std::uint32_t tablePos = kTableStart;
    std::uint32_t dataPos = kDataStart;
    for (const Tag& tag : tags) WriteTag(out, tag.signature, tablePos, dataPos, tag.data);
}

// Writes beside the target and renames over it only when complete, so a failed write never
// destroys an existing file.
template <typename Write>
void ReplaceFile(const std::filesystem::path& target, Write write) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!out.is_open()) return;
        write(out);
        out.flush();
        written = out.good();
        out.close();
        written = written && !out.fail();
    }
    std::error_code error;
    if (written) std::filesystem::rename(temporary, target, error);
    if (!written || error) std::filesystem::remove(temporary, error);
}

}  // namespace

CICCProfileParser::CICCProfileParser()
    : m_bValidProfile(false),
      m_bCopyright(false),
      m_dWhiteX(0.0),
      m_dWhiteY(0.0),
      m_dLuminance(0.0),
      m_dResultGamma(0.0),
      m_CalibResult(),
      m_ReadData(),
      m_WriteData() {}

CICCProfileParser::CICCProfileParser(CalibrationResultData result, IcVelmora* record)
    : m_bValidProfile(false),
      m_bCopyright(false),
      m_dWhiteX(0.0),
      m_dWhiteY(0.0),
      m_dLuminance(0.0),
      m_dResultGamma(0.0),
      m_CalibResult(result),
      m_ReadData(),
      m_WriteData() {
    if (record != nullptr) {
        m_WriteData.nValue1 = record->nValue1;
        m_WriteData.nValue2 = record->nValue2;
        m_WriteData.nValue3 = record->nValue3;
        m_WriteData.dValue1 = record->dValue1;
        m_WriteData.dValue2 = record->dValue2;
        m_WriteData.dValue3 = record->dValue3;
    }
}

CICCProfileParser::~CICCProfileParser() = default;

std::uint32_t CICCProfileParser::SwapBytes32(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

std::uint16_t CICCProfileParser::SwapBytes16(std::uint16_t value) {
    return static_cast<std::uint16_t>(((value & 0xFFu) << 8) | (value >> 8));
}

std::uint32_t CICCProfileParser::DoubleToFixed(double value, std::uint32_t typeCode) {
    if (typeCode != orvane::kFixedSigned && typeCode != orvane::kFixedUnsigned) return 0xFFFFFFFFu;
    return orvane::ToBigEndianInMemory(orvane::EncodeFixed(value, typeCode));
}

double CICCProfileParser::FixedToDouble(std::uint32_t bigEndianValue, std::uint32_t typeCode) {
    return orvane::DecodeFixed(orvane::FromBigEndianInMemory(bigEndianValue), typeCode);
}

void CICCProfileParser::MultiplyMatrix3(const double* a, const double* b, double* result) {
    Multiply3(a, b, result);
}

void CICCProfileParser::MultiplyMatrix3Vector(const double* m, const double* v, double* result) {
    Multiply3Vector(m, v, result);
}

void CICCProfileParser::WriteXYZTag(std::ostream& stream, std::uint32_t signature, std::uint32_t& tablePos,
                                    std::uint32_t& dataPos, double x, double y, double z) {
    WriteTag(stream, signature, tablePos, dataPos, XyzTag(x, y, z));
}

void CICCProfileParser::WriteCurveTag(std::ostream& stream, std::uint32_t signature, std::uint32_t& tablePos,
                                      std::uint32_t& dataPos, double gamma) {
    WriteTag(stream, signature, tablePos, dataPos, CurveTag(gamma));
}

void CICCProfileParser::CreateProfile(std::wstring path) {
    try {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const ProfileValues values = ComputeColorants(m_CalibResult);
        // A profile with undefined numbers would be useless and could replace a good one.
        if (!values.AllFinite()) return;
        const std::string header = ProfileHeader(now);
        const TagList tags = ProfileTags(values, now, path, m_WriteData);
        ReplaceFile(orvane::NativePath(path), [&](std::ostream& out) { WriteProfile(out, header, tags); });
    } catch (...) {
        // Nothing leaves this member; an unwritable or unrepresentable path simply gives no profile.
    }
}

bool CICCProfileParser::ReadProfile(std::wstring path) {
    m_dLuminance = 0.0;
    try {
        std::ifstream in(orvane::NativePath(path), std::ios::binary | std::ios::in);
        if (!in.is_open()) return false;
        const orvane::IccProfileValues values = orvane::ParseIccProfile(in);
        if (values.whiteX && values.whiteY) {
            m_dWhiteX = *values.whiteX;
            m_dWhiteY = *values.whiteY;
        }
        if (values.luminance) m_dLuminance = *values.luminance;
        if (values.resultGamma) m_dResultGamma = *values.resultGamma;
        if (values.hasMakerNotice) m_bCopyright = true;
        if (values.record) {
            m_ReadData = *values.record;
            m_bValidProfile = true;
        }
        return true;
    } catch (...) {
        return false;
    }
}

double CICCProfileParser::GetX() { return m_dWhiteX; }
double CICCProfileParser::GetY() { return m_dWhiteY; }
double CICCProfileParser::GetLuminance() { return m_dLuminance; }
double CICCProfileParser::GetResultGamma() { return m_dResultGamma; }
bool CICCProfileParser::GetIsCopyright() const { return m_bCopyright; }
bool CICCProfileParser::IsValidVLProfile() { return m_bValidProfile; }
IcVelmora CICCProfileParser::GetCustomICCData() { return m_ReadData; }
