// The colour model of one uniformity cell and the coefficient tables sent to the NUC stage:
// mirroring, normalisation, padding by one point on every side and a limited 3 x 3 smoothing.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"

namespace {


// Swaps in place from both ends towards the middle. On a grid stored row by row this turns rows
// and columns together: with 3 x 3 cells, index 0 trades with 8 and the centre, 4, stays.
void Reverse(double* values, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const double t = values[i];
        values[i] = values[j];
        values[j] = t;
    }
}

}  // namespace

// Expects the last reading as x, y, Y of this cell at full white, so UniformityCalibrationLoop
// selects colour space 0 and measures just before the call. The result is Intensity_RGB, the gains
// to try, and Theoretical_TW, the white they should give.
void CommonAlgoNuc::CalcRGBCoff() {
    const double x = m_alTristimulus[0];
    const double y = m_alTristimulus[1];
    const double Y = m_alTristimulus[2];
    orvane::EngineLogf(m_pLogger, 0, L"CalcRGBCoff \nWhite : %7.3lf %.4lf %.4lf", Y, x, y);
    const double xc = m_centerWhite[0];
    const double yc = m_centerWhite[1];
    if (!orvane::IsWhiteChromaticity(xc, yc)) OnDeviceMisplaced();
    // A cell white without light is not the lit cell; its primaries would all be zero.
    if (!(Y > 0.0)) OnDeviceMisplaced();

    CalcPrimaryTargets(x, y, Y);
    // Each row of m_DXYZ is one primary here, so the column sums are the cell's full white in X,
    // Y, Z. The sum has to come before the transposition below, which turns the primaries into
    // columns.
    for (int k = 0; k < 3; ++k) {
        DigitalWhite[k] = m_DXYZ[0][k] + m_DXYZ[1][k] + m_DXYZ[2][k];
    }
    // Gains can only dim a cell, so the target is limited to the luminance measured here: a target
    // of 120 on a cell of 100 becomes 100. Only the local copy is lowered; m_targetLum keeps its
    // value for the other cells.
    double targetLum = m_targetLum;
    if (targetLum > Y) {
        orvane::EngineLogf(m_pLogger, 0,
                           L"Wt.Y(%7.3lf), Wt_tg.Y(%7.3lf), Y_upper(%7.3lf) ==> Change Target Y", Y,
                           m_targetLum, m_targetLum);
        targetLum = Y;
    }
    // Converts the centre's chromaticity at the target luminance to X, Y, Z, so each cell is
    // pulled to the centre's white. With xc = yc = 0.3 and a luminance of 60 this gives X = 60, Y
    // = 60, Z = 80.
    m_targetXYZ[0] = xc / yc * targetLum;
    m_targetXYZ[1] = targetLum;
    m_targetXYZ[2] = (1.0 - xc - yc) / yc * targetLum;

    MTranspose(m_DXYZ, m_DXYZ);
    // Primaries without a cell inverse cannot be light of this display: treat as misplaced.
    if (!M_InverseQ7(m_DXYZ, Inv_DXYZ)) OnDeviceMisplaced();
    // Solves for the three intensities, clips them, then multiplies forward again. Cells are
    // judged against this recomputed white, so clipped intensities do not leave them with a goal
    // they cannot show.
    MMULTQ7(Inv_DXYZ, m_targetXYZ, Intensity_RGB);
    ClipIntensity(Intensity_RGB);
    MMULTQ7(m_DXYZ, Intensity_RGB, Theoretical_TW);
    orvane::EngineLogf(m_pLogger, 0, L"Theoretical White : %7.3lf %7.3lf %7.3lf", Theoretical_TW[0],
                       Theoretical_TW[1], Theoretical_TW[2]);
}

// Scales one channel to at most 1.0 and surrounds it with a ring of border points, giving (rows +
// 2) x (columns + 2) entries. m_unifChannelMax is a member that is only raised here, so its value
// on entry takes part in the scale.
void CommonAlgoNuc::NormalizeAndPadGrid(const double* cells, double* table) {
    const int rows = m_gridRows;
    const int columns = m_gridCols;
    const int n = rows * columns;
    double scaled[49] = {};
    for (int i = 0; i < n && i < 49; ++i) {
        if (cells[i] > m_unifChannelMax) m_unifChannelMax = cells[i];
    }
    for (int i = 0; i < n && i < 49; ++i) {
        double v = m_unifChannelMax > 0.0 ? cells[i] * (1.0 / m_unifChannelMax) : cells[i];
        if (v > 1.0) v = 1.0;
        scaled[i] = v;
    }
    for (int pr = 0; pr <= rows + 1; ++pr) {
        for (int pc = 0; pc <= columns + 1; ++pc) {
            int r = pr - 1;
            int c = pc - 1;
            // Clamping repeats the nearest edge cell in the ring. In a 3 x 3 grid, padded point
            // (4, 2) takes cell (2, 1) and is stored at index 5 * 4 + 2 = 22.
            r = r < 0 ? 0 : (r > rows - 1 ? rows - 1 : r);
            c = c < 0 ? 0 : (c > columns - 1 ? columns - 1 : c);
            table[(columns + 2) * pr + pc] = scaled[r * columns + c];
        }
    }
}

// Works in place on the inner points, so a point visited later averages neighbours that are
// already smoothed. The border ring is read but never changed.
void CommonAlgoNuc::SmoothGrid(double* table) {
    const int rows = m_gridRows;
    const int columns = m_gridCols;
    const int stride = columns + 2;
    const double step = m_unifTolerance;
    for (int pr = 1; pr <= rows; ++pr) {
        for (int pc = 1; pc <= columns; ++pc) {
            double mean = 0.0;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    mean += table[(pr - 1 + i) * stride + (pc - 1 + j)] * (1.0 / 9.0);
                }
            }
            double& p = table[pr * stride + pc];
            // The comparison is in 8-bit steps. With a step of 5, a point of 1.0 whose mean is
            // 0.96 lies 10.2 above it and moves down to 250 / 255, about 0.98, instead of all the
            // way to the mean.
            if (255.0 * p - 255.0 * mean > step) {
                p = (255.0 * p - step) / 255.0;
            } else if (255.0 * mean - 255.0 * p > 3.0) {
                p = (255.0 * p + step) / 255.0;
            } else {
                p = mean;
            }
        }
    }
}

// Called after every finished cell, but it works only once NextPosition has moved m_refCell to the
// cell count, such as 25 for a 5 x 5 grid. The null test stops a second pass after the buffers
// have been released.
void CommonAlgoNuc::ComputeNucCoefficients() {
    const int rows = m_gridRows;
    const int columns = m_gridCols;
    const int n = rows * columns;
    if (m_refCell != n || n <= 0 || n > 49 || m_pCoefR == nullptr) return;

    m_nucMaxCoeff = 0.0;
    if (m_bMirrored == 0 && m_pLFDData != nullptr) {
        std::unique_ptr<ILFDUtility> utility(ILFDUtilityFactory::CreateInstance());
        if (utility) {
            m_bMirrored = utility->IsMirroredLayout(m_pLFDData->GetModelCode(),
                                                    StringToWString(m_pLFDData->GetModelName()))
                              ? 1
                              : 0;
        }
    }
    double* cells[3] = {m_pCoefR, m_pCoefG, m_pCoefB};
    if (m_bMirrored == 1) {
        for (double* c : cells) Reverse(c, n);
    }

    double largestRed = 0.0;
    for (int i = 0; i < n; ++i) {
        if (m_pCoefR[i] > largestRed) largestRed = m_pCoefR[i];
    }
    // One divisor for all three channels keeps their ratios: with a maximum of 0.8, gains of 0.8
    // and 0.6 become 1.0 and 0.75. The low colour temperature mode skips this step.
    if (!m_unifLowCCT) {
        for (double* c : cells) {
            for (int i = 0; i < n; ++i) {
                if (c[i] > m_nucMaxCoeff) m_nucMaxCoeff = c[i];
            }
        }
        orvane::EngineLogf(m_pLogger, 0, L"Maximum Coff is : %lf", m_nucMaxCoeff);
        if (m_nucMaxCoeff > 0.0) {
            for (double* c : cells) {
                for (int i = 0; i < n; ++i) c[i] /= m_nucMaxCoeff;
            }
        }
    }
    // No gain left anywhere (every cell clipped to black) would divide by zero below and send a
    // black screen: end the run as a failed measurement instead.
    if (!(largestRed > 0.0) || !std::isfinite(largestRed)) {
        orvane::EngineLog(m_pLogger, 0, L"Local Uniformity: no usable coefficients");
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeasurement);
        throw 1;
    }

    for (double* t : {m_nucTableR, m_nucTableG, m_nucTableB}) {
        for (int i = 0; i < 81; ++i) t[i] = 0.0;
    }
    NormalizeAndPadGrid(m_pCoefR, m_nucTableR);
    NormalizeAndPadGrid(m_pCoefG, m_nucTableG);
    NormalizeAndPadGrid(m_pCoefB, m_nucTableB);
    SmoothGrid(m_nucTableR);
    SmoothGrid(m_nucTableG);
    SmoothGrid(m_nucTableB);

    const int padded = (rows + 2) * (columns + 2);
    if (orvane::LogEnabled(m_pLogger)) {
        std::wostringstream dump;
        dump << L"COEF_R_RAM \tCOEF_G_RAM \tCOEF_B_RAM\n";
        for (int i = 0; i < padded; ++i) {
            dump << orvane::FormatLog(L"%d\t %d\t %d\t \n", orvane::TruncToInt(m_nucTableR[i] * 65535.0),
                                      orvane::TruncToInt(m_nucTableG[i] * 65535.0),
                                      orvane::TruncToInt(m_nucTableB[i] * 65535.0));
        }
        m_pLogger->LogStream(0, dump);
    }

    // The padded tables are separate arrays, so the cell buffers can go before the send. The null
    // pointers also keep finishCell from storing into released memory.
    delete[] m_pCoefR;
    delete[] m_pCoefG;
    delete[] m_pCoefB;
    m_pCoefR = m_pCoefG = m_pCoefB = nullptr;

    // Columns are the X division and rows the Y division. State 4 is set only after a successful
    // send; NUCCalibrationLoop takes any other state after the sweep as incomplete.
    if (NucAllSend(1, columns, rows, m_nucTableR, m_nucTableG, m_nucTableB) == 0) throw 1;
    m_unifState = 4;
    m_bCenterPending = true;
    orvane::EngineLog(m_pLogger, 0, L"Local Uniformity Luminance+ Color");
}
