// Measurement primitives, misplaced-meter detection, the colour difference and the colour maths
// that the gamma, DICOM and uniformity code share.
#include <cmath>
#include <cwchar>
#include <sstream>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/RunPreparation.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace {

// Takes meter readings for the pattern on screen and turns them into the colour numbers used for
// correction. The measuring methods leave their result in the shared m_alTristimulus, and a failed
// reading ends in FailReading, which does not return, so their callers get true or no return at
// all. Cancelling and a misplaced meter leave by throwing kAbort, an int that a handler further up
// has to catch. For the colour maths, CalcPrimaryXYZ fills PanelRGB from the measured primaries,
// and CalcPrimaryTargets then combines it with Inv_PanelRGB to fill m_DXYZ.
constexpr int kAbort = 1;

// A multiple of four, so when GenPattern divides by 4 for an 8-bit input it becomes exactly 255.
constexpr int kFullCode = 1020;

using orvane::AllFinite;
using orvane::HasChromaticity;

struct CellColour {
    int red;
    int green;
    int blue;
    int mode;
};

CellColour CellColourFor(int colourCode) {
    switch (colourCode) {
        case orvane::kCellWhite: return {kFullCode, kFullCode, kFullCode, orvane::kPatternModeWindow};
        case orvane::kCellRed: return {kFullCode, 0, 0, orvane::kPatternModeWindow};
        case orvane::kCellGreen: return {0, kFullCode, 0, orvane::kPatternModeWindow};
        case orvane::kCellBlue: return {0, 0, kFullCode, orvane::kPatternModeWindow};
        case orvane::kCellOff: return {0, 0, 0, orvane::kPatternModeOff};
        // An unknown code gives a black cell with the window pattern still on, unlike kCellOff,
        // which also switches the pattern mode off.
        default: return {0, 0, 0, orvane::kPatternModeWindow};
    }
}

[[noreturn]] void FailReading(const CommonAlgoNuc& e, int logLevel, const wchar_t* line) {
    orvane::FailReading(e.m_pGUIHelper, e.videoWallIndex, e.m_pLogger, logLevel, line);
}

}  // namespace

// Clears the old reading first, so that a failure cannot leave the previous cell's values looking
// current. With resetCellOnFail the cell at m_curCol and m_curRow is switched off before the
// failure is raised, so those two must already name the cell being measured.
bool CommonAlgoNuc::only_measure(bool resetCellOnFail) {
    m_alTristimulus[0] = 0.0f;
    m_alTristimulus[1] = 0.0f;
    m_alTristimulus[2] = 0.0f;
    if (!orvane::ReadAfterPatternChange(m_pWorkflow, currentCalibDevice, m_alTristimulus)) {
        // Passing false for measure keeps this from calling only_measure again through
        // ShowGridCellPattern.
        if (resetCellOnFail) ShowGridCellPattern(m_curCol, m_curRow, orvane::kCellOff, false);
        FailReading(*this, 0, L"Measure Operation FAILED!! Device failed to read");
    }
    ++m_measureCount;
    return true;
}

// Same reading as only_measure, but m_measureCount stays as it was and the old values are not
// cleared beforehand.
bool CommonAlgoNuc::only_measure_noncounting() {
    if (!orvane::ReadAfterPatternChange(m_pWorkflow, currentCalibDevice, m_alTristimulus)) {
        FailReading(*this, 0, L"Only Measure No Count FAILED!!");
    }
    orvane::EngineLogf(m_pLogger, 0,
                       L"only_measure_noncounting: m_alTristimulus: x = %6.4lf, y = %6.4lf Y = %6.4lf",
                       static_cast<double>(m_alTristimulus[0]),
                       static_cast<double>(m_alTristimulus[1]),
                       static_cast<double>(m_alTristimulus[2]));
    return true;
}

bool CommonAlgoNuc::MeasureWithCT(int /*colourCode*/) {
    // The reading is logged whether or not it can be used.
    const bool read = orvane::ReadAfterPatternChange(m_pWorkflow, currentCalibDevice, m_alTristimulus);
    // The colour temperature and the text are worked out only when this log level is enabled; the
    // result of the reading does not depend on them.
    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        double reading[3] = {static_cast<double>(m_alTristimulus[0]),
                             static_cast<double>(m_alTristimulus[1]),
                             static_cast<double>(m_alTristimulus[2])};
        double cct = 0.0;
        XYZtoCorColorTemp(reading, &cct);
        wchar_t line[512] = {};
        std::swprintf(line, 512,
                      L"x=%f, y= %f, Y = %f \nAchieved CT  :: %f & Luminance :: %f \nAchieved x  :: "
                      L"%f, y :: %f & DeltaE :: %f",
                      reading[0], reading[1], reading[2], cct, reading[2],
                      static_cast<double>(m_targetWhite[0]), static_cast<double>(m_targetWhite[1]),
                      m_min_DE);
        std::wostringstream stream;
        stream << line;
        m_pLogger->LogStream(0, stream);
    }
    if (!read) FailReading(*this, 0, L"Color Change FAILED, Calibrator Failed to read value");
    ++m_measureCount;
    return true;
}

void CommonAlgoNuc::OnDeviceMisplaced() {
    orvane::EngineLog(m_pLogger, 0, L"Device has been MISPLACED.");
    // Leave the screen as the user expects it; the run ends whether or not the display answers.
    GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size, -1);
    SetWindow(0, reg_h_active_size, 0, reg_v_active_size);
    if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorLowLight);
    if (m_pRunPreparation != nullptr) m_pRunPreparation->SwitchPowerOnNow();
    // The run state has to be reset before the throw, because nothing after it in this method
    // executes.
    m_measureCount = 0;
    m_bRunning = false;
    throw kAbort;
}

bool CommonAlgoNuc::IsLuminanceStuck(const int* history, int n) { return orvane::IsLuminanceStuck(history, n); }

bool CommonAlgoNuc::CheckCancel() {
    if (m_pGUIHelper != nullptr && m_pGUIHelper->IsCancelRequested()) throw kAbort;
    return true;
}

// Euclidean distance between the two colours in Lab, both relative to the same white, whose three
// components must be non-zero because each is a divisor. For example, a colour at one eighth of
// white in every component has cube roots of 0.5, so L is 42 with a and b at 0; against white
// itself, L 100, the result is 58.
double CommonAlgoNuc::DeltaE76(const double white[3], const double xyz1[3], const double xyz2[3]) {
    // A real cube root: a component slightly below zero (noise around black) stays finite.
    auto lab = [white](const double c[3], double out[3]) {
        const double fx = std::cbrt(c[0] / white[0]);
        const double fy = std::cbrt(c[1] / white[1]);
        const double fz = std::cbrt(c[2] / white[2]);
        out[0] = 116.0 * fy - 16.0;
        out[1] = 500.0 * (fx - fy);
        out[2] = 200.0 * (fy - fz);
    };
    double lab1[3];
    double lab2[3];
    lab(xyz1, lab1);
    lab(xyz2, lab2);
    const double dL = lab1[0] - lab2[0];
    const double da = lab1[1] - lab2[1];
    const double db = lab1[2] - lab2[2];
    return std::sqrt(dL * dL + da * da + db * db);
}

// Returns false when the grid is empty or the pattern could not be sent; a failed measurement does
// not return but leaves through only_measure.
bool CommonAlgoNuc::ShowGridCellPattern(int column, int row, int colourCode, bool measure) {
    // A grid without cells has nothing to show (and would divide by zero).
    if (m_gridCols <= 0 || m_gridRows <= 0) return false;
    const CellColour colour = CellColourFor(colourCode);
    // Integer division drops the remainder: 1920 pixels over 7 columns gives cells of 274, and the
    // last 2 pixels belong to no cell.
    const int cw = reg_h_active_size / m_gridCols;
    const int ch = reg_v_active_size / m_gridRows;
    int hStart = 0;
    int hEnd = 0;
    int vStart = 0;
    int vEnd = 0;
    if (m_bMirrored == 1) {
        // Mirroring counts cells from the opposite corner on both axes. With 1920 pixels and 4
        // columns, column 0 becomes 3 and spans 1441 to 1920.
        const int mc = m_gridCols - 1 - column;
        const int mr = m_gridRows - 1 - row;
        hStart = cw * mc + 1;
        hEnd = cw * mc + cw;
        vStart = ch * mr + 2;
        vEnd = ch * mr + ch;
    } else {
        hStart = cw * column;
        hEnd = cw * column + cw;
        vStart = ch * row;
        vEnd = ch * row + ch;
        // Column 1 of 480-pixel cells therefore starts at 479; column 0 is left out because its
        // start would become -1.
        if (column != 0) hStart -= 1;
    }
    const bool shown = GenPattern(colour.mode, colour.red, colour.green, colour.blue, hStart, hEnd,
                                  vStart, vEnd, -1);
    // Measuring a cell that is not on the screen would record some other light as this cell's.
    if (!shown) return false;
    if (measure) return only_measure(true);
    return true;
}

// Scales each primary to a luminance of 1 and stores it as a column of PanelRGB. A primary at x
// 0.64, y 0.33 gives about 1.94, 1 and 0.09.
void CommonAlgoNuc::CalcPrimaryXYZ() {
    const float* primaries[3] = {m_red, m_green, m_blue};
    double panel[3][3] = {};
    for (int c = 0; c < 3; ++c) {
        const float x = primaries[c][0];
        const float y = primaries[c][1];
        bool usable = HasChromaticity(x, y);
        if (usable) {
            panel[0][c] = static_cast<double>(x / y);
            panel[1][c] = 1.0;
            panel[2][c] = static_cast<double>((1.0f - x - y) / y);
            usable = std::isfinite(panel[0][c]) && std::isfinite(panel[2][c]);
        }
        if (!usable) FailReading(*this, 2, L"CommonAlgoNuc::CalcPrimaryXYZ: unusable primary reading");
    }
    // Copied only after all three primaries pass, so a bad one leaves the earlier matrix whole.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) PanelRGB[r][c] = panel[r][c];
    }
}

// Splits a target white into the XYZ each primary must supply, one row of m_DXYZ per primary.
// Inv_PanelRGB is not computed here, so it must already match the current PanelRGB.
void CommonAlgoNuc::CalcPrimaryTargets(double x, double y, double Y) {
    double rows[3][3] = {};
    bool usable = HasChromaticity(x, y, Y);
    if (usable) {
        for (int p = 0; p < 3; ++p) {
            // The target is expanded from x, y to XYZ at unit luminance, weighted by this
            // primary's row, then scaled by Y. Since the middle row of PanelRGB is 1, the share is
            // itself the primary's luminance.
            const double share = (Inv_PanelRGB[p][0] * x / y + Inv_PanelRGB[p][1] * 1.0 +
                                  (1.0 - x - y) * Inv_PanelRGB[p][2] / y) *
                                 Y;
            rows[p][0] = PanelRGB[0][p] * share;
            rows[p][1] = share;
            rows[p][2] = PanelRGB[2][p] * share;
        }
        usable = AllFinite(&rows[0][0], 9);
    }
    if (!usable) FailReading(*this, 2, L"CommonAlgoNuc::CalcPrimaryTargets: unusable target");
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 3; ++k) m_DXYZ[p][k] = rows[p][k];
    }
}

void CommonAlgoNuc::ClampToZero(int* value) {
    if (*value < 0) *value = 0;
}

// Negatives are zeroed before the largest is sought, and scaling happens only above 1, which keeps
// the ratios of what remains: -0.1, 0.5, 2.0 becomes 0, 0.25, 1.
void CommonAlgoNuc::ClipAndNormalize3(double v[3]) {
    for (int i = 0; i < 3; ++i) {
        if (v[i] < 0.0) v[i] = 0.0;
    }
    double m = 0.0;
    if (v[0] > v[1]) {
        m = v[0] > v[2] ? v[0] : v[2];
    } else {
        m = v[1] > v[2] ? v[1] : v[2];
    }
    if (m > 1.0) {
        v[0] /= m;
        v[1] /= m;
        v[2] /= m;
    }
}
