// The IDG gamma tables built from the per-level coefficients: 16-bit and 8-bit codes per sampled
// grey level with the levels between samples filled, then the expansion over all 16-bit input
// codes and the compression into the 4096-entry LUT the display takes.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/LogFormat.h"
#include "orvane/gamma/IdgCoefficients.h"
#include "orvane/gamma/IdgLut.h"

namespace {

// The levels between two neighbouring samples lie on the straight line between them; levels left
// at 0 would show black between the samples.
void FillBetweenSamples(std::int32_t* T, const orvane::GammaSampling& sampling) {
    for (int k = 0; k + 1 < sampling.SampleCount(); ++k) {
        const int a = sampling.LevelOfSample(k);
        const int b = sampling.LevelOfSample(k + 1);
        for (int l = a + 1; l < b; ++l) {
            T[l] = orvane::TruncToInt(T[a] + (T[b] - T[a]) / static_cast<double>(b - a) * (l - a));
        }
    }
}

}  // namespace

void CommonAlgoNuc::BuildSampledCoeffTables() {
    if (m_pCoefR == nullptr || m_pCoefG == nullptr || m_pCoefB == nullptr) return;
    const orvane::GammaSampling sampling(m_numberOfSteps);
    if (!sampling.Usable()) return;
    const int step = sampling.Step();
    m_sampleCount = sampling.SampleCount();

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
        const int level = sampling.LevelOfSample(k);
        for (int c = 0; c < 3; ++c) {
            const orvane::IdgCode code = orvane::IdgCodeOfEntry(coef[c][level], m_lutFullScale);
            code16[c][level] = code.code16;
            code8[c][level] = code.code8;
        }
    }

    if (!m_bIDGImprovement) {
        for (int c = 0; c < 3; ++c) FillBetweenSamples(code16[c], sampling);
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
        orvane::FillIdgLut(lut[c], [&](int code) { return orvane::TruncToInt(whole[c][code]); });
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
            for (int i = 1; i < orvane::kIdgLutEntries && orvane::IdgLutEntryCode(i) < n; ++i) {
                const double share = static_cast<double>(orvane::IdgLutEntryCode(i)) / n;
                lut[c][i] = orvane::TruncToInt(std::pow(share, 0.45454) * span) + base;
            }
        }
    }

    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream log;
        log << L"Coeff_final_result_R \t_G \t_B";
        for (int i = 0; i < orvane::kIdgLutEntries; ++i) log << L"\n" << m_lutR[i] << L"\t" << m_lutG[i] << L"\t" << m_lutB[i];
        orvane::LogAlways(m_pLogger, log.str().c_str());
    }
}
