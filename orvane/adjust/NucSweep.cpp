// The grid sweep of a uniformity run: the centre reference, the visiting order of the cells, the
// placement of the meter, and the per-cell search for the gains that bring a cell to the target.
#include <cmath>
#include <cstdint>

#include "orvane/adjust/NucSweep.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {

// Both settings must change together, because ReadingLuminance and the code that reads
// m_alTristimulus rely on m_nucColourSpace. Space 0 gives x, y, Y and space 1 gives X, Y, Z.
void NucSelectSpace(CommonAlgoNuc& e, int space) {
    if (e.m_pWorkflow != nullptr) e.m_pWorkflow->SetColSpace(space);
    e.m_nucColourSpace = space;
}

// A stop request switches the cell off before the run ends.
void NucStopCheck(CommonAlgoNuc& e) {
    if (e.m_pGUIHelper != nullptr && e.m_pGUIHelper->IsCancelRequested()) {
        e.ShowGridCellPattern(e.m_curCol, e.m_curRow, orvane::kCellOff, false);
    }
    e.CheckCancel();
}

}  // namespace orvane

namespace {


// A cell is finished at a difference of 0.3 or less. Above 10, a reading taken after a correction,
// or at the start of the second step, counts as a misplaced meter.
constexpr double kTargetDE = 0.3;
constexpr double kMisplacedDE = 10.0;
// Corrective tries after the first measurement of a step. The count starts again in the second
// step.
constexpr int kFirstStepTries = 4;

// Shows the white cell without measuring it, then waits for the user. The GUI helper takes row
// before column, the pattern call column before row.
void ManualPlacement(CommonAlgoNuc& e, int row, int column) {
    if (e.m_pGUIHelper != nullptr) e.m_pGUIHelper->ShowSensorPosition(row, column);
    e.ShowGridCellPattern(column, row, orvane::kCellWhite, false);
    if (e.m_pGUIHelper != nullptr) e.m_pGUIHelper->WaitForUser();
}

void Placement(CommonAlgoNuc& e, int row, int column) {
    if (e.m_nucManualPlacement) {
        ManualPlacement(e, row, column);
    } else {
        e.WaitForSensorPlacement(column, row, static_cast<float>(e.m_unifRefLum), 0);
    }
}

// Luminance is the third component in x, y, Y and the second in X, Y, Z, so the index follows the
// space selected last.
float ReadingLuminance(const CommonAlgoNuc& e) {
    return e.m_nucColourSpace == 0 ? e.m_alTristimulus[2] : e.m_alTristimulus[1];
}

void SetIdentity(double m[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0 : 0.0;
    }
}

// For the log only: the result of each read is ignored, so a display that does not answer does not
// stop the sweep.
void LogFpgaStatus(CommonAlgoNuc& e) {
    if (e.m_pCalibHelper == nullptr) return;
    for (int reg = 0x138; reg <= 0x13A; ++reg) {
        std::uint8_t raw[2] = {0, 0};
        e.m_pCalibHelper->ReadRegister(reg, e.MakeSubCommand(1, 0, 0), raw);
        orvane::EngineLogf(e.m_pLogger, 0, L"FPGA register 0x%x = 0x%04x", reg, raw[0] * 256 + raw[1]);
    }
}

// CalcRGBCoff must have filled the first two vectors and MeasureXYZ the third for the same cell;
// otherwise the difference mixes two cells.
double CellDeltaE(CommonAlgoNuc& e) {
    return e.DeltaE76(e.DigitalWhite, e.Theoretical_TW, e.Measured_White);
}

// The next corrective step divides by each component of a cell's reading: a reading without
// light in one of them is not the lit cell.
void RequireLitCell(CommonAlgoNuc& e) {
    if (!orvane::HasLightInEach(e.Measured_White)) e.OnDeviceMisplaced();
}

// Solving for a target outside the cell's own colours can give a negative intensity, which no
// primary can show.
void ClearNegatives(double v[3]) {
    for (int i = 0; i < 3; ++i) {
        if (v[i] < 0.0) v[i] = 0.0;
    }
}

}  // namespace

// Derives row and column from m_refCell, where -1 stands for the centre. In a 5 x 5 grid, -1 gives
// (2, 2) and cell 7 gives row 1, column 2.
void CommonAlgoNuc::UpdateGridPosition() {
    if (m_refCell == -1) {
        m_curRow = (m_gridRows - 1) / 2;
        m_curCol = (m_gridCols - 1) / 2;
        return;
    }
    if (m_gridCols <= 0) return;
    m_curRow = m_refCell / m_gridCols;
    m_curCol = m_refCell % m_gridCols;
}

// Order 0 goes row by row; order 1 runs back and forth. A 3 x 3 grid in order 1 is visited as 0,
// 1, 2, 5, 4, 3, 6, 7, 8 and ends at 9, the cell count, which ComputeNucCoefficients waits for.
// Any other order leaves the position unchanged.
void CommonAlgoNuc::NextPosition() {
    if (m_gridOrder == 0) {
        ++m_refCell;
        return;
    }
    if (m_gridOrder != 1 || m_gridCols <= 0) return;
    const int n = m_gridRows * m_gridCols;
    const int column = m_refCell % m_gridCols;
    // Has to be tested before the end of a row: the last cell is also in the last column, and a
    // jump by a whole row would go from 8 to 11 and miss the cell count 9.
    if (m_refCell == n - 1 && !m_nucDirectionBack) {
        ++m_refCell;
    } else if (column == m_gridCols - 1 && !m_nucDirectionBack) {
        m_nucDirectionBack = true;
        m_refCell += m_gridCols;
    } else if (!m_nucDirectionBack) {
        ++m_refCell;
    } else if (column == 0) {
        // With an even number of rows the sweep ends here: in a 2 x 3 grid the last cell is 3, and
        // 3 + 3 = 6 is the cell count.
        m_nucDirectionBack = false;
        m_refCell += m_gridCols;
    } else {
        --m_refCell;
    }
}

// Waits until two successive readings both reach 75 % of the reference and differ by less than 5 %
// of it. For a reference of 60 that means at least 45 each and less than 3 apart. There is no time
// limit; apart from a good placement, only the stop check or a failing call ends the wait.
void CommonAlgoNuc::WaitForSensorPlacement(int column, int row, float referenceLuminance,
                                           int /*mode*/) {
    float first = 0.0f;
    float second = 0.0f;
    float difference = 0.0f;
    const float low = 0.75f * referenceLuminance;
    const float spread = 0.05f * referenceLuminance;
    while (first < low || second < low || difference >= spread) {
        ShowGridCellPattern(column, row, orvane::kCellWhite, true);
        first = ReadingLuminance(*this);
        Sleep(0);
        only_measure_noncounting();
        second = ReadingLuminance(*this);
        difference = std::fabs(second - first);
        orvane::NucStopCheck(*this);
    }
}

void CommonAlgoNuc::AllocateUniformityBuffers() {
    delete[] m_pCoefR;
    delete[] m_pCoefG;
    delete[] m_pCoefB;
    // Cleared before the new allocations, so that if one of them throws, no pointer is left to
    // released memory.
    m_pCoefR = m_pCoefG = m_pCoefB = nullptr;
    const int n = m_gridRows > 0 && m_gridCols > 0 ? m_gridRows * m_gridCols : 1;
    // Zeroed, so a cell never finished holds no gain rather than garbage.
    m_pCoefR = new double[static_cast<std::size_t>(n)]();
    m_pCoefG = new double[static_cast<std::size_t>(n)]();
    m_pCoefB = new double[static_cast<std::size_t>(n)]();
}

// Has two roles. While m_bCenterPending is set, it measures white, red, green and blue at the
// given position and derives the target; afterwards it passes each call on to the cell search.
// False means the display did not show a pattern.
bool CommonAlgoNuc::MeasureCenterWRGB(int row, int column) {
    if (!m_bCenterPending) {
        orvane::NucStopCheck(*this);
        return UniformityCalibrationLoop(row, column);
    }
    const int colours[4] = {orvane::kCellWhite, orvane::kCellRed, orvane::kCellGreen, orvane::kCellBlue};
    for (int k = 0; k < 4; ++k) {
        m_nucRetry = false;
        if (k == 0) orvane::EngineLog(m_pLogger, 0, L"Measured Center WRGB Value");
        orvane::NucSelectSpace(*this, 0);
        // Leaving here keeps m_bCenterPending set, so the next call starts the centre measurement
        // again from white.
        if (!ShowGridCellPattern(column, row, colours[k], true)) return false;
        const float* reading = m_alTristimulus;
        switch (k) {
            case 0: {
                m_centerWhite[0] = reading[0];
                m_centerWhite[1] = reading[1];
                m_centerWhite[2] = reading[2];
                LogFpgaStatus(*this);
                const double Y = m_centerWhite[2];
                if (orvane::IsTooDarkForBright(Y)) OnDeviceMisplaced();
                orvane::EngineLogf(m_pLogger, 0, L"White : %7.3lf %.4lf %.4lf \n", Y,
                                   m_centerWhite[0], m_centerWhite[1]);
                // Sets the luminance all cells are brought to. With a centre white of 100, low
                // colour temperature mode and a target of 2800 to 3500 K give 80, a factor of -1
                // stands for the default and gives 60, and a factor of 0.7 gives 70.
                const int kelvin = xy2CT(m_targetX, m_targetY);
                if (m_unifLowCCT && kelvin >= 2800 && kelvin <= 3500) {
                    m_targetLum = 0.8 * Y;
                } else if (m_unifLumFactor == -1.0) {
                    m_targetLum = 0.6 * Y;
                } else {
                    m_targetLum = m_unifLumFactor * Y;
                }
                // The second step of a cell overwrites m_targetLum; finishCell restores it from
                // this copy for the next cell.
                m_nucSavedTargetLum = m_targetLum;
                orvane::EngineLogf(m_pLogger, 0, L"Target White : %7.3lf %.4lf %.4lf \n",
                                   m_targetLum, m_centerWhite[0], m_centerWhite[1]);
                // Every cell reading must reach the cell floor: a target below it cannot be met
                // anywhere, with the meter where it should be. The run ends before the sweep.
                if (!(m_targetLum >= orvane::kMinBrightLuminance)) {
                    orvane::EngineLog(m_pLogger, 0, L"Target White below the cell minimum");
                    ShowGridCellPattern(column, row, orvane::kCellOff, false);
                    throw 1;
                }
                break;
            }
            case 1:
                for (int i = 0; i < 3; ++i) m_red[i] = reading[i];
                LogFpgaStatus(*this);
                if (orvane::IsTooDarkForRed(m_red[2])) OnDeviceMisplaced();
                break;
            case 2:
                for (int i = 0; i < 3; ++i) m_green[i] = reading[i];
                if (orvane::IsTooDarkForBright(m_green[2])) OnDeviceMisplaced();
                break;
            default: {
                for (int i = 0; i < 3; ++i) m_blue[i] = reading[i];
                // Blue has its own floor, which drops from 15 to 1 in low colour temperature mode.
                const float threshold = m_unifLowCCT ? 1.0f : 15.0f;
                if (m_blue[2] < threshold) OnDeviceMisplaced();
                // Moves m_refCell from -1 to 0, the first cell of the sweep. Clearing the flag
                // then makes later calls go to the cell search.
                NextPosition();
                m_bCenterPending = false;
                CalcPrimaryXYZ();
                if (!M_InverseQ7(PanelRGB, Inv_PanelRGB)) {
                    // Primaries on one line: no cell can be solved from them.
                    OnDeviceMisplaced();
                }
                AllocateUniformityBuffers();
                break;
            }
        }
        orvane::NucStopCheck(*this);
    }
    return ShowGridCellPattern(column, row, orvane::kCellWhite, false);
}

// Applies Intensity_RGB as a diagonal colour matrix and measures the cell's white through it in X,
// Y, Z. The matrix stays active afterwards, so callers restore the identity before they measure a
// full white again. Measured_White is also overwritten when the pattern was refused, so check the
// result first.
bool CommonAlgoNuc::MeasureXYZ(int column, int row) {
    double diagonal[3][3] = {};
    for (int i = 0; i < 3; ++i) diagonal[i][i] = Intensity_RGB[i];
    SetCCMatrix(diagonal);
    orvane::NucSelectSpace(*this, 1);
    const bool shown = ShowGridCellPattern(column, row, orvane::kCellWhite, true);
    orvane::EngineLogf(m_pLogger, 0, L"Measure The value of X = %lf, Y = %lf, Z = %lf",
                       static_cast<double>(m_alTristimulus[0]),
                       static_cast<double>(m_alTristimulus[1]),
                       static_cast<double>(m_alTristimulus[2]));
    for (int i = 0; i < 3; ++i) Measured_White[i] = m_alTristimulus[i];
    return shown;
}

// Does one step of the search per call and keeps its progress in members. m_nucRetry set on return
// asks NUCCalibrationLoop to call again for the same cell; cleared, it means the cell is finished.
bool CommonAlgoNuc::UniformityCalibrationLoop(int row, int column) {
    ShowGridCellPattern(column, row, orvane::kCellWhite, false);
    double identity[3][3];
    SetIdentity(identity);

    // The gains must be stored before NextPosition changes m_refCell, and ComputeNucCoefficients
    // must follow it, because it compares the new position with the cell count.
    auto finishCell = [&] {
        SetCCMatrix(identity);
        m_nucRetry = false;
        const int n = m_gridRows * m_gridCols;
        if (m_refCell >= 0 && m_refCell < n && m_pCoefR != nullptr) {
            m_pCoefR[m_refCell] = Gain[0];
            m_pCoefG[m_refCell] = Gain[1];
            m_pCoefB[m_refCell] = Gain[2];
        }
        orvane::EngineLogf(m_pLogger, 0,
                           L"Calculated Coefficients coef_R = %lf, coef_G = %lf, coef_B = %lf, pos = %d",
                           Gain[0], Gain[1], Gain[2], m_refCell);
        m_targetLum = m_nucSavedTargetLum;
        NextPosition();
        ComputeNucCoefficients();
        return true;
    };
    // A later try can be worse than an earlier one, so Gain holds the intensities of the best
    // reading, not of the last.
    auto keepBest = [&] {
        m_min_DE = m_DE;
        for (int i = 0; i < 3; ++i) Gain[i] = Intensity_RGB[i];
    };

    if (!m_nucRetry) {
        m_nucSecondStep = false;
        m_iteration = 0;
        orvane::EngineLog(m_pLogger, 0, L"Display With Full White and Measure Y, x, y value");
        orvane::NucSelectSpace(*this, 0);
        if (!ShowGridCellPattern(column, row, orvane::kCellWhite, true)) return false;
        CalcRGBCoff();
        if (!MeasureXYZ(column, row)) return false;
        m_nucCellMinLum = Measured_White[1];
        if (orvane::IsTooDarkForBright(Measured_White[1])) OnDeviceMisplaced();
        RequireLitCell(*this);
        // new_TW is the white asked of the display. It starts at the theoretical white and drifts
        // from it as corrections accumulate.
        for (int i = 0; i < 3; ++i) new_TW[i] = Theoretical_TW[i];
        m_DE = CellDeltaE(*this);
        keepBest();
        if (m_DE <= kTargetDE) return finishCell();
        m_nucRetry = true;
        return true;
    }

    ++m_iteration;
    // Scales each component by wanted over measured, on top of earlier corrections. For a wanted Y
    // of 60 and a reading of 57, the request rises from 60 to 63.16; a next reading of 59 raises
    // it to 64.23. RequireLitCell has already ruled out a zero divisor.
    for (int i = 0; i < 3; ++i) new_TW[i] = (Theoretical_TW[i] / Measured_White[i]) * new_TW[i];
    MMULTQ7(Inv_DXYZ, new_TW, Intensity_RGB);
    ClearNegatives(Intensity_RGB);
    ClipIntensity(Intensity_RGB);
    if (!MeasureXYZ(column, row)) return false;
    if (Measured_White[1] < m_nucCellMinLum) m_nucCellMinLum = Measured_White[1];
    m_DE = CellDeltaE(*this);
    if (m_DE > kMisplacedDE) OnDeviceMisplaced();
    if (orvane::IsTooDarkForBright(Measured_White[1])) OnDeviceMisplaced();
    RequireLitCell(*this);
    if (m_DE < m_min_DE) keepBest();
    // m_iteration is 1 on the first correction, so after the fourth one the search falls through
    // to the decision below.
    if (m_DE > kTargetDE && m_iteration < kFirstStepTries) {
        m_nucRetry = true;
        return true;
    }
    // A cell that also misses the target in its second step is finished with the best gains found
    // there.
    if (m_DE <= kTargetDE || m_nucSecondStep) return finishCell();

    // Four tries without reaching the target: aim at the dimmest luminance this cell showed.
    m_nucSecondStep = true;
    orvane::EngineLog(m_pLogger, 0, L"2nd Calibration Step...");
    // The full white must be read without the last gains, since CalcRGBCoff derives new ones from
    // it.
    SetCCMatrix(identity);
    m_targetLum = m_nucCellMinLum;
    m_iteration = 0;
    orvane::NucSelectSpace(*this, 0);
    if (!ShowGridCellPattern(column, row, orvane::kCellWhite, true)) return false;
    CalcRGBCoff();
    if (!MeasureXYZ(column, row)) return false;
    for (int i = 0; i < 3; ++i) new_TW[i] = Theoretical_TW[i];
    m_DE = CellDeltaE(*this);
    if (m_DE > kMisplacedDE) OnDeviceMisplaced();
    RequireLitCell(*this);
    // Replaces the first step's result without comparing, because that difference was measured
    // against another, brighter or equal target.
    keepBest();
    if (m_DE <= kTargetDE) return finishCell();
    m_nucRetry = true;
    return true;
}

// Runs in three phases: the centre reference, the sweep over all cells, and a verification pass if
// requested. The coefficients are sent from within the sweep, when its last cell finishes.
bool CommonAlgoNuc::NUCCalibrationLoop() {
    const int rows = m_gridRows;
    const int columns = m_gridCols;
    const int n = rows * columns;
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(0, 0, 2);

    ManualPlacement(*this, rows / 2, columns / 2);
    orvane::NucStopCheck(*this);
    // Must be -1 before the centre measurement, whose last step advances it to cell 0.
    m_refCell = -1;
    m_nucDirectionBack = false;
    MeasureCenterWRGB(rows / 2, columns / 2);
    Sleep(500);
    // Placement compares its readings with this value, so it can be set only after the centre has
    // fixed the target.
    m_unifRefLum = static_cast<float>(m_targetLum);

    // The loop counter only limits the number of placements; m_refCell decides which cell is
    // measured. A refused pattern uses up one round without moving on, so the sweep can end before
    // the last cell.
    for (int k = 0; k < n; ++k) {
        UpdateGridPosition();
        Placement(*this, m_curRow, m_curCol);
        orvane::NucStopCheck(*this);
        if (m_unifState != 1) continue;
        Sleep(500);
        bool attempted = MeasureCenterWRGB(m_curRow, m_curCol);
        // A refused pattern ends this iteration; the next one places the meter on the same cell.
        while (attempted && m_nucRetry) {
            orvane::NucStopCheck(*this);
            Sleep(500);
            attempted = MeasureCenterWRGB(m_curRow, m_curCol);
        }
    }

    orvane::NucStopCheck(*this);
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(0, 0, 3);
    if (m_unifState != 4) {
        // The sweep did not reach its last cell, so no coefficients were sent: verifying or storing
        // anything now would judge and keep a correction that was never made.
        orvane::EngineLog(m_pLogger, 0, L"Local Uniformity: sweep incomplete, no coefficients sent");
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorNotAnswering);
        throw 1;
    }
    if (!m_nucVerify) {
        m_refCell = -1;
        m_bCenterPending = false;
        return true;
    }

    Placement(*this, rows / 2, columns / 2);
    orvane::NucStopCheck(*this);
    // Selects the centre again for the first verification. The send left m_bCenterPending set, so
    // it is cleared here too.
    m_refCell = -1;
    m_bCenterPending = false;
    bool result = VerifyGridPosition(rows / 2, columns / 2);
    for (int k = 0; k < n; ++k) {
        UpdateGridPosition();
        Placement(*this, m_curRow, m_curCol);
        orvane::NucStopCheck(*this);
        if (m_unifState != 4) continue;
        m_bCenterPending = false;
        Sleep(500);
        // Clears the old reading, so that the previous cell's values cannot pass for this one's.
        m_alTristimulus[0] = m_alTristimulus[1] = m_alTristimulus[2] = 0.0f;
        result = VerifyGridPosition(m_curRow, m_curCol);
    }
    // A cell the display would not show was never judged: the pass is not complete.
    return result && m_refCell == n;
}
