// Colour maths on doubles.
//
// Chromaticity to colour temperature: CIE 1960 u, v and Robertson's method (isotemperature lines
// of Robertson 1968, as tabulated in Wyszecki & Stiles). Colour temperature to chromaticity: the
// CIE daylight locus (CIE 15) from 4000 K to 25000 K, and below 4000 K the Planckian locus in
// Krystek's (1985) rational approximation in u, v, from 1000 K; temperatures outside 1000..25000 K
// are clamped.
#include "orvane/core/platform/Orvmath.h"

#include <cmath>
#include <cstddef>

namespace orvane {
namespace {

// Robertson's isotemperature lines.
constexpr RobertsonIsotemperature kRobertson[] = {
    {0, 0.18006, 0.26352, -0.24341},     {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},    {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},    {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},    {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},    {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888},   {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471},   {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},    {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},    {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},    {325, 0.24792, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},    {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},    {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},    {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},    {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},    {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};
// Derived from the array, so the search and the exported count follow a change to the table.
constexpr std::size_t kRobertsonRows = sizeof(kRobertson) / sizeof(kRobertson[0]);

// The whole-kelvin results stay within what an int holds, whatever the input.
constexpr double kHighestCct = 1.0e6;

// Robertson's method in double kelvin; 0 when u, v give no answer (not a number).
double RobertsonCct(double u, double v) {
    // Infinite coordinates also give 0, which callers can tell from a real answer because those
    // are at least about 1667 K.
    if (!std::isfinite(u) || !std::isfinite(v)) return 0.0;
    double previousDistance = 0.0;
    for (std::size_t i = 0; i < kRobertsonRows; ++i) {
        const RobertsonIsotemperature& line = kRobertson[i];
        // Signed distance of (u, v) from the isotemperature line i.
        const double distance = ((v - line.v) - line.t * (u - line.u)) / std::sqrt(1.0 + line.t * line.t);
        // A sign change means the point lies between this line and the one before. A distance of
        // exactly 0 counts as negative, so a point on a line is found there, and the two distances
        // can never be equal when they are subtracted below.
        if (i > 0 && (distance <= 0.0) != (previousDistance <= 0.0)) {
            const RobertsonIsotemperature& before = kRobertson[i - 1];
            // Interpolation is linear in mired (1e6 / K). For u = 0.1978, v = 0.3122 the distances
            // are about 0.0014 at 150 mired and -0.0081 at 175, so the fraction is about 0.15,
            // giving 153.75 mired or roughly 6504 K.
            const double fraction = previousDistance / (previousDistance - distance);
            const double mired = before.mired + fraction * (line.mired - before.mired);
            // The first row is 0 mired, so results of 1 mired or less are capped at 1e6 K instead
            // of dividing by a value near zero.
            return mired > 1.0e6 / kHighestCct ? 1.0e6 / mired : kHighestCct;
        }
        previousDistance = distance;
    }
    // Beyond the table: the nearest end.
    return previousDistance > 0.0 ? 1.0e6 / kRobertson[kRobertsonRows - 1].mired : kHighestCct;
}

// Rounds to the nearest kelvin; the cap on the temperature keeps the cast within int.
int WholeKelvin(double cct) { return static_cast<int>(std::lround(cct)); }

void Multiply(const double m[3][3], const double v[3], double out[3]) {
    // The result is built in a local array so that out may be the same array as v.
    double result[3];
    for (int r = 0; r < 3; ++r) result[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    for (int r = 0; r < 3; ++r) out[r] = result[r];
}

bool Invert(const double m[3][3], double inv[3][3]) {
    double cof[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give each cofactor its sign without a separate (-1)^(r+c) factor: for
            // r = 0, c = 1 the next line yields m[1][2] * m[2][0] - m[1][0] * m[2][2].
            const int r1 = (r + 1) % 3;
            const int r2 = (r + 2) % 3;
            const int c1 = (c + 1) % 3;
            const int c2 = (c + 2) % 3;
            cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    }
    const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    // Singular relative to the size of the entries (register-scale and unit-scale matrices alike).
    double largest = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) largest = std::fmax(largest, std::fabs(m[r][c]));
    }
    // The determinant grows with the cube of the entries, so the limit does too: scaling a matrix
    // by 1000 multiplies both sides by 1e9 and leaves the verdict unchanged. On failure inv is not
    // written.
    if (!std::isfinite(det) || largest == 0.0 || std::fabs(det) <= 1e-14 * largest * largest * largest) return false;
    double result[3][3];
    for (int r = 0; r < 3; ++r) {
        // The swapped indices transpose the cofactors, as the inverse requires. The local result
        // also lets inv be the same array as m.
        for (int c = 0; c < 3; ++c) result[r][c] = cof[c][r] / det;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inv[r][c] = result[r][c];
    }
    return true;
}

}  // namespace
}  // namespace orvane

// Returns a pointer to the static table, which the caller must not free; count may be null.
const RobertsonIsotemperature* RobertsonIsotemperatureLines(int* count) {
    if (count != nullptr) *count = static_cast<int>(orvane::kRobertsonRows);
    return orvane::kRobertson;
}

void xy2uv(double x, double y, double* u, double* v) {
    if (u == nullptr || v == nullptr) return;
    // For x = 0.3127, y = 0.3290 this is 6.3226, giving u = 0.1978 and v = 0.3122. A zero
    // denominator yields 0, 0 instead of a division by zero.
    const double denominator = -2.0 * x + 12.0 * y + 3.0;
    if (denominator == 0.0) {
        *u = 0.0;
        *v = 0.0;
        return;
    }
    *u = 4.0 * x / denominator;
    *v = 6.0 * y / denominator;
}

void uv2CT(double u, double v, int* cct) {
    if (cct == nullptr) return;
    *cct = orvane::WholeKelvin(orvane::RobertsonCct(u, v));
}

// Goes through xy2uv and uv2CT, so the result is in whole kelvin, and 0 when x or y is not a
// number.
int xy2CT(double x, double y) {
    double u = 0.0;
    double v = 0.0;
    xy2uv(x, y, &u, &v);
    int cct = 0;
    uv2CT(u, v, &cct);
    return cct;
}

void CT2xy(double cct, double* x, double* y) {
    if (x == nullptr || y == nullptr) return;
    // Tested before the clamp, because fmax ignores a NaN and would turn it into 1000 K.
    double t = std::isnan(cct) ? 6500.0 : cct;
    t = std::fmin(std::fmax(t, 1000.0), 25000.0);
    const double t2 = t * t;
    double xc = 0.0;
    double yc = 0.0;
    // The two branches follow different curves, so the result jumps slightly here: x is about
    // 0.3804 just below 4000 K and 0.3823 at it.
    if (t >= 4000.0) {
        // CIE daylight locus.
        const double t3 = t2 * t;
        if (t <= 7000.0) {
            // At 6500 K this gives x = 0.3128, and the quadratic below then gives y = 0.3292.
            xc = -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063;
        } else {
            xc = -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
        }
        yc = -3.000 * xc * xc + 2.870 * xc - 0.275;
    } else {
        // Planckian locus (Krystek) in CIE 1960 u, v.
        const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t2) /
                         (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t2);
        const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t2) /
                         (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t2);
        // Converts CIE 1960 u, v back to x, y, the inverse of xy2uv.
        const double d = 2.0 * u - 8.0 * v + 4.0;
        xc = 3.0 * u / d;
        yc = 2.0 * v / d;
    }
    *x = xc;
    *y = yc;
}

// Takes in3[0] and in3[1] as chromaticity x and y and does not read in3[2]. Unlike uv2CT, it
// leaves the temperature unrounded.
void XYZtoCorColorTemp(double* in3, double* cctOut) {
    if (in3 == nullptr || cctOut == nullptr) return;
    double u = 0.0;
    double v = 0.0;
    xy2uv(in3[0], in3[1], &u, &v);
    *cctOut = orvane::RobertsonCct(u, v);
}

void MMULT(const double m[3][3], const double v[3], double out[3]) { orvane::Multiply(m, v, out); }

// Same arithmetic as MMULT; a change to the shared helper affects both.
void MMULTQ7(const double m[3][3], const double v[3], double out[3]) { orvane::Multiply(m, v, out); }

void MTranspose(const double m[3][3], double out[3][3]) {
    // Copied through a local so that a matrix can be transposed in place.
    double result[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) result[r][c] = m[c][r];
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = result[r][c];
    }
}

bool M_Inverse(const double m[3][3], double inv[3][3]) { return orvane::Invert(m, inv); }

// Shares its singularity test with M_Inverse; check the result before using inv.
bool M_InverseQ7(const double m[3][3], double inv[3][3]) { return orvane::Invert(m, inv); }
