// The IDG gamma tables built from the per-level coefficients: 16-bit and 8-bit codes per sampled
// grey level with the levels between samples filled, then the expansion over all 16-bit input
// codes and the compression into the 4096-entry LUT the display takes.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/LogFormat.h"
#include "orvane/gamma/IdgCoefficients.h"

namespace {

void FillBetweenSamples(std::int32_t* T, int steps) {
    auto trunc = [](double v) { return orvane::TruncToInt(v); };
    switch (steps) {
        case 128:
            for (int l = 1; l <= 253; l += 2) T[l] = trunc((T[l - 1] + T[l + 1]) / 2.0);
            break;
        case 64:
            for (int l = 1; l <= 249; l += 4) {
                for (int j = 0; j < 3; ++j) {
                    T[l + j] = trunc(T[l - 1] + (T[l + 3] - T[l - 1]) / 4.0 * (j + 1));
                }
            }
            for (int j = 1; j <= 2; ++j) T[252 + j] = trunc(T[252] + (T[255] - T[252]) / 3.0 * j);
            break;
        case 32:
            for (int l = 1; l <= 241; l += 8) {
                for (int j = 0; j < 7; ++j) {
                    T[l + j] = trunc(T[l - 1] + (T[l + 7] - T[l - 1]) / 8.0 * (j + 1));
                }
            }
            for (int j = 0; j < 6; ++j) T[249 + j] = trunc(T[248] + (T[255] - T[248]) / 7.0 * (j + 1));
            break;
        case 256:
            break;  // every level is a sample
        default: {
            // Any other sampling: the same straight line between neighbouring samples. Levels left
            // at 0 would show black between the samples.
            const int step = 256 / steps;
            for (int a = 0; a < 255; a += step) {
                const int b = (a + step > 255 || a + step == steps * step) ? 255 : a + step;
                for (int l = a + 1; l < b; ++l) {
                    T[l] = trunc(T[a] + (T[b] - T[a]) / static_cast<double>(b - a) * (l - a));
                }
                if (b == 255) break;
            }
            break;
        }
    }
}

// Input code of LUT entry i: the last code of the entry's group.
int CodeOfEntry(int i) {
    if (i < 1024) return i;
    if (i < 2048) return 1024 + 4 * (i - 1024) + 3;
    if (i < 3072) return 5120 + 16 * (i - 2048) + 15;
    if (i < 3744) return 21504 + 32 * (i - 3072) + 31;
    return 43008 + 64 * (i - 3744) + 63;
}

}  // namespace

void CommonAlgoNuc::BuildSampledCoeffTables() {
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    if (m_numberOfSteps <= 0 || m_numberOfSteps > 256) return;
    const int step = 256 / m_numberOfSteps;
    m_sampleCount = m_numberOfSteps == 256 ? 256 : m_numberOfSteps + 1;

    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream log;
        for (int l = 0; l < 256; ++l) log << m_levelTargetCode[l] << L"\n";
        orvane::LogAlways(m_pLogger, log.str().c_str());
    }

    std::int32_t* code16[3] = {m_code16TableR, m_code16TableG, m_code16TableB};
    std::int32_t* code8[3] = {m_code8TableR, m_code8TableG, m_code8TableB};
    double* coef[3] = {m_pCoefR, m_pCoefG, m_pCoefB};
    for (int c = 0; c < 3; ++c) std::fill(code16[c], code16[c] + 256, 0);

    if (m_bIDGImprovement) {
        // The dark samples are never measured; the display's own curve takes them.
        for (int l = 0; l < 24; l += step) {
            for (int c = 0; c < 3; ++c) coef[c][l] = 0.0;
        }
    }

    for (int k = 0; k < m_sampleCount; ++k) {
        const int level = (k == m_numberOfSteps) ? 255 : k * step;
        if (level > 255) break;
        for (int c = 0; c < 3; ++c) {
            const orvane::IdgCode code = orvane::IdgCodeOfEntry(coef[c][level], m_lutFullScale);
            code16[c][level] = code.code16;
            code8[c][level] = code.code8;
        }
    }

    if (!m_bIDGImprovement) {
        for (int c = 0; c < 3; ++c) FillBetweenSamples(code16[c], m_numberOfSteps);
    }

    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream log;
        log << L"Address_16bit \tCoeff_Sampling_only_16bit_R \t_G \t_B \tCoeff_8bit_R \t_G \t_B ";
        for (int l = 0; l < 256; ++l) {
            log << l << L"\t" << m_code16TableR[l] << L"\t" << m_code16TableG[l] << L"\t"
                << m_code16TableB[l] << L"\t" << m_code8TableR[l] << L"\t" << m_code8TableG[l]
                << L"\t" << m_code8TableB[l] << L"\n";
        }
        orvane::LogAlways(m_pLogger, log.str().c_str());
    }
}

void CommonAlgoNuc::BuildWholeCoeffTables() {
    const std::int32_t* A = m_levelTargetCode;
    const std::int32_t* T[3] = {m_code16TableR, m_code16TableG, m_code16TableB};
    double* whole[3] = {m_wholeR, m_wholeG, m_wholeB};
    std::int32_t* lut[3] = {m_lutR, m_lutG, m_lutB};

    for (int l = 0; l < 255; ++l) {
        const int a0 = A[l];
        const int a1 = A[l + 1];
        if (a1 == a0) continue;
        // Target codes outside the 16-bit range would index past the tables.
        const int from = std::max(a0, 0);
        const int to = std::min(a1, 65535);
        for (int c = 0; c < 3; ++c) {
            const double slope = static_cast<double>(T[c][l + 1] - T[c][l]) / static_cast<double>(a1 - a0);
            const double intercept = T[c][l + 1] - a1 * slope;
            for (int x = from; x <= to; ++x) whole[c][x] = x * slope + intercept;
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int x = 65281; x <= 65535; ++x) whole[c][x] = whole[c][65280];
    }
    orvane::LogAlways(m_pLogger, L"\tCoeff_whole_16bit_R \t_G \t_B");

    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < 65536; ++x) whole[c][x] = std::trunc(whole[c][x] + 0.5);
    }
    if (orvane::LogEnabled(m_pLogger)) {
        for (int x = 0; x < 65536; ++x) {
            orvane::LogWhenEnabled(m_pLogger, L"%d \t%d \t%d \t%d ", x, orvane::TruncToInt(m_wholeR[x]),
                                   orvane::TruncToInt(m_wholeG[x]), orvane::TruncToInt(m_wholeB[x]));
        }
    }

    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 4096; ++i) lut[c][i] = orvane::TruncToInt(whole[c][CodeOfEntry(i)]);
    }

    // The levels below 24 are never measured: the entries of input codes below level 24's target
    // code follow a power curve from entry 0 to level 24's value, each at its own input code. For
    // flat target curves that code lies beyond the single-code entries, so the curve is laid over
    // the grouped entries too, and never over an entry of a calibrated level.
    const int n = A[24];
    if (n > 0 && n < 65536) {
        for (int c = 0; c < 3; ++c) {
            const int base = lut[c][0];
            const double span = whole[c][n] - base;
            for (int i = 1; i < 4096 && CodeOfEntry(i) < n; ++i) {
                const double share = static_cast<double>(CodeOfEntry(i)) / n;
                lut[c][i] = orvane::TruncToInt(std::pow(share, 0.45454) * span) + base;
            }
        }
    }

    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream log;
        log << L"Coeff_final_result_R \t_G \t_B";
        for (int i = 0; i < 4096; ++i) log << L"\n" << m_lutR[i] << L"\t" << m_lutG[i] << L"\t" << m_lutB[i];
        orvane::LogAlways(m_pLogger, log.str().c_str());
    }
}
