// How uniform a screen is: the verification pass after a correction (every cell against the
// centre) and the five-point measurement (centre and four corners) without one.
#include <cmath>

#include "orvane/adjust/NucSweep.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"

namespace {

// The running minimum starts here and the maximum at 0, so the first reading below 2400 with some
// light sets both.
constexpr double kStartMin = 2400.0;
// Inclusive limit: a largest difference of exactly 4.0 still passes. It only picks the logged
// result and doesn't change what the pass returns.
constexpr double kPassDeltaE = 4.0;

void TakeReading(const float reading[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = reading[i];
}

// The two tests are independent because one reading can be both the highest and the lowest so far,
// as the first one usually is.
void TakeLuminance(CommonAlgoNuc& e, double luminance) {
    if (luminance > e.m_nucLumMax) e.m_nucLumMax = luminance;
    if (e.m_nucLumMin > luminance) e.m_nucLumMin = luminance;
}

// Every colour difference is taken with the reference as white: a reference without light in
// X, Y or Z divides by zero, so the measurement cannot judge anything.
void RequireReference(CommonAlgoNuc& e) {
    if (orvane::HasLightInEach(e.m_nucReference)) return;
    if (e.m_pGUIHelper != nullptr) e.m_pGUIHelper->ReportError(e.videoWallIndex, 0, orvane::kErrorMeasurement);
    orvane::EngineLog(e.m_pLogger, 0, L"Local Uniformity: reference without light");
    throw 1;
}

// Stores the darkest reading as a whole percentage of the brightest, fraction dropped: 179 against
// 200 gives 89.5, stored as 89. Without any light the result is 0 instead of a division by zero.
// The extremes are then reset for the next pass.
void CloseLuminance(CommonAlgoNuc& e) {
    const double ratio = e.m_nucLumMax > 0.0 ? e.m_nucLumMin / e.m_nucLumMax * 100.0 : 0.0;
    e.m_unifLumUniformity = orvane::TruncToInt(ratio);
    e.m_nucLumMin = kStartMin;
    e.m_nucLumMax = 0.0;
}

}  // namespace

// The first step of a pass reads the reference; later steps compare cells with it. If the pattern
// isn't shown, the pending flag stays set, so the next call tries the reference again.
bool CommonAlgoNuc::VerifyGridPosition(int row, int column) {
    if (m_refCell == -1 && m_unifState == 4) m_bCenterPending = true;
    if (!m_bCenterPending) return VerifyGridColour(row, column);

    if (!ShowGridCellPattern(column, row, orvane::kCellWhite, true)) return false;
    TakeReading(m_alTristimulus, m_nucReference);
    m_nucLumMin = kStartMin;
    m_nucLumMax = 0.0;
    // With device 4, a third component that truncates to 0, such as 0.8, ends the run here, before
    // RequireReference can report an error to the GUI.
    if (orvane::TruncToInt(m_nucReference[2]) == 0 && currentCalibDevice == 4) throw 1;
    RequireReference(*this);
    NextPosition();
    // The reference stays pending until the position has moved off -1.
    m_bCenterPending = m_refCell == -1;
    return true;
}

bool CommonAlgoNuc::VerifyGridColour(int row, int column) {
    if (!ShowGridCellPattern(column, row, orvane::kCellWhite, true)) return false;
    TakeReading(m_alTristimulus, m_nucCurrent);
    const double luminance = m_nucCurrent[1];
    // The reference is passed twice, as the white and as the colour compared against, so a cell
    // equal to it gives 0.
    m_nucDeltaE = DeltaE76(m_nucReference, m_nucReference, m_nucCurrent);
    // Cells outside the 49 stored results still count towards the maximum and the luminance range.
    if (m_refCell >= 0 && m_refCell < 49) m_unifCellDeltaE[m_refCell] = m_nucDeltaE;
    if (m_nucDeltaE > m_unifMaxDeltaE) m_unifMaxDeltaE = m_nucDeltaE;
    TakeLuminance(*this, luminance);
    orvane::EngineLogf(m_pLogger, 0, L"Position = %d, : ?E = %lf\n ", m_refCell, m_nucDeltaE);
    NextPosition();
    // Tested after the position has advanced, so equality means the last cell has just been read:
    // 25 on a 5 x 5 grid, whose centre index is 2 * 5 + 2 = 12.
    if (m_refCell == m_gridRows * m_gridCols) {
        orvane::EngineLogf(m_pLogger, 0, L"Maximum ?E = %lf\n ", m_unifMaxDeltaE);
        orvane::EngineLog(m_pLogger, 0,
                          m_unifMaxDeltaE <= kPassDeltaE ? L"Result\t: PASS\n " : L"Result\t: FAIL\n ");
        // The centre cell is the reference itself. A one-cell grid keeps its only result.
        const int centre = (m_gridRows / 2) * m_gridCols + m_gridCols / 2;
        if (m_gridRows * m_gridCols > 1 && centre < 49) m_unifCellDeltaE[centre] = 0.0;
        CloseLuminance(*this);
    }
    return true;
}

// Returns 1 when finished, 0 when a reading without patches failed, and -1 when a pattern wasn't
// shown.
int CommonAlgoNuc::MeasureFivePointUniformity(bool drawPatches) {
    if (m_pWorkflow != nullptr) m_pWorkflow->SetCalibDevice(currentCalibDevice);
    orvane::NucSelectSpace(*this, 1);
    // A run that stops early never reaches CloseLuminance, so the extremes must be reset here too.
    m_nucLumMin = kStartMin;
    m_nucLumMax = 0.0;
    // Row, column and result index. The centre must come first because point 0 supplies the
    // reference for the corners; 0 and 2 are the outer cells of a 3 x 3 grid.
    const int points[5][3] = {{1, 1, 0}, {0, 0, 1}, {0, 2, 2}, {2, 0, 3}, {2, 2, 4}};
    int result = 1;
    for (const auto& p : points) {
        result = MeasureUniformityPoint(drawPatches, p[0], p[1], p[2]);
        if (result != 1) break;
    }
    if (drawPatches && result != -1) result = ShowUniformityPatch(0, 0, orvane::kCellOff, false);
    return result;
}

int CommonAlgoNuc::MeasureUniformityPoint(bool drawPatches, int a, int b, int point) {
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportProgress(0, 0, 5);
    int result = 0;
    if (drawPatches) {
        result = ShowUniformityPatch(b, a, orvane::kCellWhite, true);
    } else {
        if (m_pGUIHelper != nullptr) {
            m_pGUIHelper->ShowSensorPosition(0, 0);
            m_pGUIHelper->WaitForUser();
        }
        CheckCancel();
        result = only_measure(true) ? 1 : 0;
    }
    if (result == 1) {
        TakeReading(m_alTristimulus, m_nucCurrent);
        // The reference is stored before the difference is taken, so the centre's own result is 0.
        if (point == 0) {
            TakeReading(m_alTristimulus, m_nucReference);
            RequireReference(*this);
        }
        m_nucDeltaE = DeltaE76(m_nucReference, m_nucReference, m_nucCurrent);
        if (point >= 0 && point < 5) m_unifPointDeltaE[point] = m_nucDeltaE;
        if (m_nucDeltaE > m_unifMaxDeltaE) m_unifMaxDeltaE = m_nucDeltaE;
        TakeLuminance(*this, m_nucCurrent[1]);
    }
    if (point == 4) CloseLuminance(*this);
    return result;
}

// Draws a window a fifth of the screen in size, inset by a fifteenth from its cell's corner. With
// width 1920 and three columns, cells are 640 wide, and column 0 spans 128 to 512, leaving 128 on
// both sides. Mirroring counts cells from the opposite edges, so column 0 then starts at 1408.
int CommonAlgoNuc::ShowUniformityPatch(int column, int row, int colourCode, bool measure) {
    const int rows = m_gridRows;
    const int columns = m_gridCols;
    if (rows <= 0 || columns <= 0) return -1;
    const int W = reg_h_active_size;
    const int H = reg_v_active_size;
    int x0 = 0;
    int y0 = 0;
    if (m_bMirrored == 1) {
        x0 = (W / columns) * (columns - 1 - column) + W / 15;
        y0 = (H / rows) * (rows - 1 - row) + H / 15;
    } else {
        x0 = (W / columns) * column + W / 15;
        y0 = (H / rows) * row + H / 15;
    }
    const int x1 = x0 + W / 5;
    const int y1 = y0 + H / 5;
    // Done after x1 is fixed, so the window grows one pixel to the left instead of moving: column
    // 1 of that example spans 767 to 1152.
    if (m_bMirrored != 1 && column != 0) x0 -= 1;

    int red = 0;
    int green = 0;
    int blue = 0;
    int mode = orvane::kPatternModeWindow;
    switch (colourCode) {
        case orvane::kCellWhite: red = green = blue = 1020; break;
        case orvane::kCellRed: red = 1020; break;
        case orvane::kCellGreen: green = 1020; break;
        case orvane::kCellBlue: blue = 1020; break;
        case orvane::kCellOff: mode = orvane::kPatternModeOff; break;
        default: break;
    }
    if (!GenPattern(mode, red, green, blue, x0, x1, y0, y1)) return -1;
    if (measure) {
        if (m_pGUIHelper != nullptr) {
            m_pGUIHelper->ShowSensorPosition(0, 0);
            m_pGUIHelper->WaitForUser();
        }
        // Checked after the wait, so a cancel made while the user places the sensor is seen before
        // measuring.
        CheckCancel();
        only_measure(true);
    }
    return 1;
}
