// Readings of the classic-display engine and its matrix white-point method.
#include <cmath>
#include <cwchar>
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"
#include "orvane/whitebalance/WhiteBalanceAlgo.h"

namespace orvane {
namespace {


// Takes a stream that is already built, so a caller such as CalcWhiteIntensity tests the level
// itself before it spends time on formatting.
void LogStream(ILogger* logger, const std::wostringstream& stream) {
    if (logger != nullptr && logger->IsEnabled(0)) logger->LogStream(0, stream);
}

// Returns before any text is formatted when the logger is null or level 0 is off, so the many
// dumps in ComputeIntensityFromPrimaries then cost almost nothing.
void DumpMatrix(ILogger* logger, const wchar_t* heading, const wchar_t* name, const double m[3][3]) {
    if (logger == nullptr || !logger->IsEnabled(0)) return;
    std::wostringstream s;
    s << heading;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s << FormatLog(L"\n%ls[%d][%d]=%lf", name, i, j, m[i][j]);
    logger->LogStream(0, s);
}

void DumpTriple(ILogger* logger, const wchar_t* heading, const wchar_t* name, const double v[3]) {
    if (logger == nullptr || !logger->IsEnabled(0)) return;
    std::wostringstream s;
    s << heading;
    for (int i = 0; i < 3; ++i) s << FormatLog(L"\n%ls[%d]=%lf", name, i, v[i]);
    logger->LogStream(0, s);
}


// The display's internal patterns are full red, green, blue and white; every other colour (black,
// the greys of the greyscale run) has none.
constexpr int kNoInternalPattern = 0;

// Matches only the four exact full-drive colours. A grey such as 128,128,128 or a red of 254,0,0
// gets kNoInternalPattern, and ShowPatternAndMeasure then has the host draw it. The value 0 can
// mark this case because no real code uses it.
int InternalPatternCode(int r, int g, int b) {
    if (r == 255 && g == 0 && b == 0) return 0xF2;
    if (r == 0 && g == 255 && b == 0) return 0xF3;
    if (r == 0 && g == 0 && b == 255) return 0xF4;
    if (r == 255 && g == 255 && b == 255) return 0xF1;
    return kNoInternalPattern;
}

// Steps 1 to 9 shared by the two intensity computations.
void ComputeIntensityFromPrimaries(WhiteBalanceAlgo& a) {
    ILogger* log = a.m_pLogger;
    double panelRGB[3][3] = {};
    for (int k = 0; k < 3; ++k) {
        const double x = a.m_primaries[k][0];
        const double y = a.m_primaries[k][1];
        // Each column holds the X, Y, Z of one primary, scaled so that Y is 1. With x = 0.64 and y
        // = 0.33 the column is 1.939, 1, 0.091. The real luminance of each primary is put back by
        // CalcDXYZ.
        panelRGB[0][k] = x / y;
        panelRGB[1][k] = 1.0;
        panelRGB[2][k] = (1.0 - x - y) / y;
    }
    DumpMatrix(log, L"***Panel RGB***", L"PanelRGB", panelRGB);

    // Left at zero when the primaries do not span the colour space: every drive then comes out 0
    // and the method fails on its gain limit instead of working on garbage.
    double invPanelRGB[3][3] = {};
    M_Inverse(panelRGB, invPanelRGB);
    DumpMatrix(log, L"***M_Inverse Inverse Panel RGB***", L"Inv_PanelRGB", invPanelRGB);

    // Fills DXYZ with one row per primary: its X, Y, Z at full drive.
    a.CalcDXYZ(panelRGB, invPanelRGB);
    DumpMatrix(log, L"***DXYZ***", L"DXYZ", a.DXYZ);

    // Adding the three rows gives the X, Y, Z of white at full drive, the reference white of every
    // CalcDeltaE call here. This sum needs one row per primary, so it has to come before the
    // transpose below.
    for (int i = 0; i < 3; ++i) a.DigitalWhite[i] = a.DXYZ[0][i] + a.DXYZ[1][i] + a.DXYZ[2][i];
    if (log != nullptr && log->IsEnabled(0)) {
        std::wostringstream s;
        s << L"***DigitalWhite***";
        for (int i = 0; i < 3; ++i) s << FormatLog(L"\nDigitalWhite[%d]=%lf", i, a.DigitalWhite[i]);
        log->LogStream(0, s);
    }

    // From here on the columns are the primaries, the layout needed to multiply DXYZ by a column
    // of R, G, B intensities. CalcWhiteIntensity relies on the same layout through Inv_DXYZ.
    MTranspose(a.DXYZ, a.DXYZ);
    DumpMatrix(log, L"***Transpose DXYZ***", L"DXYZ", a.DXYZ);

    // Inv_DXYZ is a member and may still hold the inverse of an earlier run. It is cleared so that
    // a matrix without an inverse cannot leave those old numbers in use.
    for (auto& row : a.Inv_DXYZ)
        for (double& v : row) v = 0.0;
    M_Inverse(a.DXYZ, a.Inv_DXYZ);
    DumpMatrix(log, L"***M_Inverse Inverse DXYZ***", L"Inv_DXYZ", a.Inv_DXYZ);

    // Solves for the share of each primary that adds up to the target white, where 1.0 is full
    // drive. Results below 0 or above 1 mean the panel cannot reach the target, and ClipIntensity
    // deals with them next.
    MMULT(a.Inv_DXYZ, a.m_targetXYZ, a.Intensity_RGB);
    DumpTriple(log, L"***MMULT Intensity_RGB***", L"Intensity_RGB", a.Intensity_RGB);

    a.ClipIntensity();
    DumpTriple(log, L"***Clip Intensity_RGB***", L"Intensity_RGB", a.Intensity_RGB);

    // Goes back from the clipped intensities to X, Y, Z, which gives the white the panel can
    // really reach. Without clipping it equals the target; if the intensities were only divided by
    // 1.25, it has the target's colour at 80 percent of its luminance.
    MMULT(a.DXYZ, a.Intensity_RGB, a.Theoretical_TW);
    DumpTriple(log, L"***MMULT Theoretical_TW***", L"Theoretical_TW", a.Theoretical_TW);
}

}  // namespace
}  // namespace orvane

// Shows the colour first, waits for the picture to settle and only then reads the meter. The
// result goes to out in the requested colour space: 0 gives x, y, Y and 1 gives X, Y, Z. On
// failure out is written as well, so the return value decides whether it may be used.
bool WhiteBalanceAlgo::ShowPatternAndMeasure(int r, int g, int b, double out[3], int colourSpace) {
    const bool videoWall =
        m_pLFDData != nullptr && m_pLFDData->HasFeatureInfo() && m_pLFDData->GetVideoWallMode() == 2;
    const int pattern = orvane::InternalPatternCode(r, g, b);
    if (videoWall && pattern != orvane::kNoInternalPattern) {
        // Pattern codes (0xF1..0xF4) are no gain values: the range test of a kind-2 display
        // (0..200) would drop every one of them and leave the meter reading whatever is shown.
        SendServiceCommand(0xFE, 0x51, pattern, m_pLFDData, m_pCommandHandler, m_pCommand, orvane::kNoRangeTest);
        // The waits add up: an internal pattern read by device 2 in colour space 1 gets 140 ms,
        // and 240 ms when the command 14 value is 0x60.
        Sleep(100);
        if (currentCalibDevice == 2 && colourSpace == 1) Sleep(40);
    } else if (videoWall) {
        // A colour the display has no pattern for: with an internal pattern left on, the meter
        // would read full white in place of the grey asked for. The host draws it instead.
        orvane::SwitchInternalPatternOff(m_pLFDData, m_pCommandHandler, m_pCommand);
        if (m_pGUIHelper != nullptr) m_pGUIHelper->DrawColorPatch(r, g, b);
        Sleep(100);
    } else {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->DrawColorPatch(r, g, b);
        Sleep(100);
    }
    // This extra wait applies to internal patterns and host patches alike.
    if (m_pLFDData != nullptr && m_pLFDData->GetCommand14Value() == 0x60) Sleep(100);

    float values[3] = {0.0f, 0.0f, 0.0f};
    // No reading, or one that no later step can divide by: the run cannot go on with it, and
    // going on with stale values could end in a success that is not one.
    const bool ok = orvane::ReadInColourSpace(m_pWorkflow, currentCalibDevice, colourSpace, values);
    if (!ok) {
        orvane::FailReading(m_pGUIHelper, videoWallIndex, m_pLogger, 0, L"ShowPatternAndMeasure: meter failed to read");
    }
    for (int i = 0; i < 3; ++i) out[i] = static_cast<double>(values[i]);
    return ok;
}

// Keeps the reading in m_lastMeasurement, where ComputeDE expects to find it. The next call
// overwrites it.
bool WhiteBalanceAlgo::Measure(int r, int g, int b, int colourSpace) {
    return ShowPatternAndMeasure(r, g, b, m_lastMeasurement, colourSpace);
}

bool WhiteBalanceAlgo::MeasureMonitorColorsRGBW() {
    for (int k = 0; k < 3; ++k) {
        m_white[k] = 0.0;
        for (int i = 0; i < 3; ++i) m_primaries[k][i] = 0.0;
    }
    // The order is fixed: patches 0 to 2 fill the rows of m_primaries as red, green, blue, and the
    // columns built in ComputeIntensityFromPrimaries follow that order. The last patch, white,
    // goes to m_white.
    static constexpr int kPatches[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int p = 0; p < 4; ++p) {
        Measure(kPatches[p][0], kPatches[p][1], kPatches[p][2], 0);
        double* dest = p < 3 ? m_primaries[p] : m_white;
        for (int i = 0; i < 3; ++i) dest[i] = m_lastMeasurement[i];
    }
    orvane::LogWhenEnabled(m_pLogger,
                    L"Measure Monitor Colors RGBW : \nRx=%lf,Ry=%lf,RY=%lf \nGx=%lf,Gy=%lf,GY=%lf "
                    L"\nBx=%lf,By=%lf,BY=%lf \nWx=%lf,Wy=%lf,WY=%lf",
                    m_primaries[0][0], m_primaries[0][1], m_primaries[0][2], m_primaries[1][0], m_primaries[1][1],
                    m_primaries[1][2], m_primaries[2][0], m_primaries[2][1], m_primaries[2][2], m_white[0], m_white[1],
                    m_white[2]);
    return true;
}

// Needs the measured white luminance in m_white[2], so it must run after MeasureMonitorColorsRGBW
// and before ComputeMinimumDE or ComputeDE, which put X, Y, Z into m_white. The target y is a
// divisor and must not be 0.
void WhiteBalanceAlgo::CalcCalibrationTarget() {
    orvane::LogWhenEnabled(m_pLogger, L"Calibration Target : \n%lf,%lf,%d", m_target_x, m_target_y, m_target_Y);
    // The target cannot be brighter than the panel's own white. With a target of 300 and a
    // measured white of 287.6, m_target_Y becomes 287, and the member keeps this lower value.
    if (static_cast<double>(m_target_Y) > m_white[2]) m_target_Y = orvane::TruncToInt(m_white[2]);
    const double x = m_target_x;
    const double y = m_target_y;
    const double Y = static_cast<double>(m_target_Y);
    // Converts x, y, Y to X, Y, Z. For x = 0.3127, y = 0.329 and Y = 300 this gives about 285.1,
    // 300 and 326.7.
    m_targetXYZ[0] = Y * x / y;
    m_targetXYZ[1] = Y;
    m_targetXYZ[2] = (1.0 - x - y) * Y / y;
    orvane::LogWhenEnabled(m_pLogger, L"Final Calibration Target as per WY: \n%lf,%lf,%d", x, y, m_target_Y);
}

void WhiteBalanceAlgo::CalcDXYZ(const double PanelRGB[3][3], const double Inv_PanelRGB[3][3]) {
    const double wx = m_white[0];
    const double wy = m_white[1];
    const double wY = m_white[2];
    for (int k = 0; k < 3; ++k) {
        // Multiplying the inverse by the X, Y, Z of the measured white gives the luminance that
        // primary k contributes to it. The three values of s therefore add up to the luminance of
        // white. m_white must still be in x, y, Y form, and its y must not be 0.
        const double s =
            (Inv_PanelRGB[k][0] * wx / wy + Inv_PanelRGB[k][1] * 1.0 + Inv_PanelRGB[k][2] * (1.0 - wx - wy) / wy) * wY;
        // The columns of PanelRGB have Y = 1, so scaling by s gives the primary's real X, Y, Z.
        DXYZ[k][0] = PanelRGB[0][k] * s;
        DXYZ[k][1] = s;
        DXYZ[k][2] = PanelRGB[2][k] * s;
    }
}

// Only computes: unlike CalcAndSetInitialIntensity it sends no gains and leaves new_TW alone.
void WhiteBalanceAlgo::CalcInitialIntensity() {
    orvane::ComputeIntensityFromPrimaries(*this);
    if (orvane::TruncToInt(m_targetXYZ[1]) == m_resetWhiteY) {
        iLum_Tolerance = 50;
    } else {
        // The tolerance grows by the luminance lost in clipping. With a target of 300 and a
        // reachable 280.4, the difference of 19.6 is cut to 19 and the tolerance is 69.
        iLum_Tolerance = orvane::TruncToInt(m_targetXYZ[1] - Theoretical_TW[1]) + 50;
    }
}

bool WhiteBalanceAlgo::CalcAndSetInitialIntensity() {
    orvane::ComputeIntensityFromPrimaries(*this);
    // CalcWhiteIntensity corrects new_TW a little more in each round, so it has to start from the
    // reachable white and not from the end of an earlier run.
    for (int i = 0; i < 3; ++i) new_TW[i] = Theoretical_TW[i];
    return PrepareAndSetPanelIntensity();
}

// Negative intensities become 0, then all three are divided by the largest if it exceeds 1. Using
// one divisor keeps the ratio between the channels and so the hue: 1.25, 1.0, -0.1 becomes 1.0,
// 0.8, 0. m_maxIntensity keeps the value from before the division, here 1.25.
void WhiteBalanceAlgo::ClipIntensity() {
    for (double& v : Intensity_RGB)
        if (v < 0.0) v = 0.0;
    m_maxIntensity = Intensity_RGB[0];
    if (Intensity_RGB[1] > m_maxIntensity) m_maxIntensity = Intensity_RGB[1];
    if (Intensity_RGB[2] > m_maxIntensity) m_maxIntensity = Intensity_RGB[2];
    if (m_maxIntensity > 1.0)
        for (double& v : Intensity_RGB) v /= m_maxIntensity;
    // This copy is what CheckMinimumIntensity tests.
    for (int i = 0; i < 3; ++i) m_clippedIntensity[i] = Intensity_RGB[i];
}

// Turns Intensity_RGB into gain codes for the display kind, sends them and checks them against the
// lower limit. An intensity of 0.8 becomes 80 for kind 2, -26 for kind 3 and 102 for other kinds.
// On failure m_bFailed is set; m_bGainLimit is set too only when a code is at fault, so a caller
// can tell this from a failed transfer.
bool WhiteBalanceAlgo::PrepareAndSetPanelIntensity() {
    double d[3];
    const double* in = Intensity_RGB;
    if (m_displayKind == 2) {
        for (int i = 0; i < 3; ++i) d[i] = in[i] * 100.0;
        orvane::LogWhenEnabled(m_pLogger,
                        L"***ZELT SERIES LFD***\n dRn_next (%lf) = (Intensity_R[0] (%lf)*100) \t\t\t\n dGn_next (%lf) = "
                        L"(Intensity_G[0] (%lf)*100) \n dBn_next (%lf) = (Intensity_B[0] (%lf)*100)",
                        d[0], in[0], d[1], in[1], d[2], in[2]);
    } else if (m_displayKind == 3) {
        for (int i = 0; i < 3; ++i) d[i] = in[i] * 128.0 - 128.0;
        orvane::LogWhenEnabled(m_pLogger,
                        L"***TARVIK SERIES*** \n dRn_next (%lf) = ((Intensity_R[0] (%lf)*128) - 128) \t\t\t\n dGn_next "
                        L"(%lf) = ((Intensity_G[0] (%lf)*128) - 128) \n dBn_next (%lf) = ((Intensity_B[0] (%lf)*128) - 128)",
                        d[0], in[0], d[1], in[1], d[2], in[2]);
    } else {
        for (int i = 0; i < 3; ++i) d[i] = in[i] * 128.0;
        orvane::LogWhenEnabled(m_pLogger,
                        L"***DRAVO LFD SERIES*** \n dRn_next (%lf) = (Intensity_R[0] (%lf)*128) \t\t\t\n dGn_next (%lf) = "
                        L"(Intensity_G[0] (%lf)*128) \n dBn_next (%lf) = (Intensity_B[0] (%lf)*128)",
                        d[0], in[0], d[1], in[1], d[2], in[2]);
    }
    orvane::LogWhenEnabled(m_pLogger, L"***dn+1***\ndRn_next=%lf \ndGn_next=%lf \ndBn_next=%lf", d[0], d[1], d[2]);

    // A drive that is not a number (a white reading with a zero component, a singular matrix)
    // has no gain code: nothing is sent and the method fails.
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) {
        m_bFailed = true;
        orvane::LogWhenEnabled(m_pLogger, L"PrepareAndSetPanelIntensity: algo fail. returning.");
        return false;
    }

    // Rounds to the nearest whole number, with halves going up, also below zero: -25.6 becomes -26
    // and -25.5 becomes -25.
    for (double& v : d) v = std::floor(v + 0.5);
    orvane::LogWhenEnabled(m_pLogger, L"***After Round off***\ndRn_next=%lf \ndGn_next=%lf \ndBn_next=%lf", d[0], d[1], d[2]);
    for (int i = 0; i < 3; ++i) m_rgbGain[i] = orvane::TruncToInt(d[i]);

    // A failed transfer is repeated once, with all three gains sent again. The second call runs
    // only if the first returned false.
    if (!SetRGBGain(m_rgbGain[0], m_rgbGain[1], m_rgbGain[2]) && !SetRGBGain(m_rgbGain[0], m_rgbGain[1], m_rgbGain[2])) {
        m_bFailed = true;
        orvane::LogWhenEnabled(m_pLogger, L"PrepareAndSetPanelIntensity: algo fail. returning.");
        return false;
    }

    if (m_displayKind == 3) {
        if (m_rgbGain[0] < -128 || m_rgbGain[1] < -128 || m_rgbGain[2] < -128) {
            m_bFailed = true;
            m_bGainLimit = true;
            orvane::LogWhenEnabled(m_pLogger,
                            L"PrepareAndSetPanelIntensity: R/G/B Offset is below -128 (TARVIK). returning.R:%d,G:%d,B:%d",
                            m_rgbGain[0], m_rgbGain[1], m_rgbGain[2]);
            return false;
        }
    } else if (m_rgbGain[0] == 0 || m_rgbGain[1] == 0 || m_rgbGain[2] == 0) {
        m_bFailed = true;
        m_bGainLimit = true;
        orvane::LogWhenEnabled(m_pLogger,
                        L"PrepareAndSetPanelIntensity: R/G/B Offset is 0 ( ZELT/DRAVO). returning.R:%d,G:%d,B:%d",
                        m_rgbGain[0], m_rgbGain[1], m_rgbGain[2]);
        return false;
    }
    return true;
}

// Sends the three gains one by one, then a 0xFE command without data to fetch the current values.
// Only the result of that last command decides between true and false; the values read back go to
// the log.
bool WhiteBalanceAlgo::SetRGBGain(int r, int g, int b) {
    SendServiceCommand(0xFE, 0x81, r, m_pLFDData, m_pCommandHandler, m_pCommand, m_displayKind);
    SendServiceCommand(0xFE, 0x91, g, m_pLFDData, m_pCommandHandler, m_pCommand, m_displayKind);
    SendServiceCommand(0xFE, 0xA1, b, m_pLFDData, m_pCommandHandler, m_pCommand, m_displayKind);
    if (m_pCommandHandler == nullptr ||
        m_pCommandHandler->SendCommand(m_pLFDData, 0xFE, 0, nullptr, m_pCommand, 0) == 0) {
        return false;
    }
    const ILFDInitialData* current = m_pLFDData != nullptr ? m_pLFDData->GetCurrentData() : nullptr;
    // Stands in when there is no current record, so that the log line below has something to
    // print.
    const ILFDInitialData unread;
    const ILFDInitialData& read = current != nullptr ? *current : unread;
    orvane::LogWhenEnabled(m_pLogger, L"Setting RGB Gain : %d,%d,%d \nGet RGB Gain : %d,%d,%d", r, g, b, read.m_redGain,
                    read.m_greenGain, read.m_blueGain);
    return true;
}

// Tests the result of the latest ClipIntensity call. For kind 2 the limit of 0.005 is just where
// the gain code stops rounding to 0: 0.005 * 100 gives 0.5 and code 1, anything less gives code 0.
// The method can set m_bFailed but does not clear it.
void WhiteBalanceAlgo::CheckMinimumIntensity() {
    for (double v : m_clippedIntensity)
        if (v < 0.005) m_bFailed = true;
}

// Measures white after the first gains were set and makes its distance from new_TW the starting
// value of min_DE, which ComputeDE then tries to beat. It needs DigitalWhite and new_TW from
// CalcAndSetInitialIntensity.
void WhiteBalanceAlgo::ComputeMinimumDE() {
    Measure(255, 255, 255, 1);
    // The reading is in X, Y, Z, so from here on m_white no longer holds x, y, Y.
    // ComputeIntensityFromPrimaries and CalcCalibrationTarget need a new RGBW measurement before
    // they can run again.
    for (int i = 0; i < 3; ++i) m_white[i] = Measured_White[i] = m_lastMeasurement[i];
    DE = CalcDeltaE(DigitalWhite, new_TW, Measured_White);
    min_DE = DE;
    orvane::LogWhenEnabled(m_pLogger,
                    L"***Measured_White***\nMeasured_White[0]=%lf \nMeasured_White[1]=%lf \nMeasured_White[2]=%lf "
                    L"\n***ComputeMinimumDE Delta E*** \nmin_DE=%lf",
                    Measured_White[0], Measured_White[1], Measured_White[2], min_DE);
}

// One correction round: compares the last measured white with the reachable one and sends new
// gains. Measured_White must be fresh, from ComputeMinimumDE or ComputeDE.
bool WhiteBalanceAlgo::CalcWhiteIntensity() {
    for (int i = 0; i < 3; ++i) {
        // The correction builds up from round to round. If Y should be 300 and reads 310, new_TW
        // goes from 300 to 290.3; if the next reading is 303, it goes on to 287.4. Theoretical_TW
        // stays the fixed goal.
        Gain[i] = Theoretical_TW[i] / Measured_White[i];
        new_TW[i] = Gain[i] * new_TW[i];
    }
    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0)) {
        std::wostringstream s;
        s << L"***Gain***";
        for (int i = 0; i < 3; ++i) s << orvane::FormatLog(L"\nGain[%d]=%lf", i, Gain[i]);
        s << L"\n*** new target white ***";
        for (int i = 0; i < 3; ++i) s << orvane::FormatLog(L"\nnew_TW[%d]=%lf", i, new_TW[i]);
        orvane::LogStream(m_pLogger, s);
    }
    MMULT(Inv_DXYZ, new_TW, Intensity_RGB);
    orvane::LogWhenEnabled(m_pLogger, L"***MMULT Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,Intensity_RGB[2]=%lf",
                    Intensity_RGB[0], Intensity_RGB[1], Intensity_RGB[2]);
    for (double& v : Intensity_RGB)
        if (v < 0.0) v = 0.0;
    ClipIntensity();
    orvane::LogWhenEnabled(m_pLogger, L"***Clip Intensity_RGB*** \nIntensity_RGB[0]=%lf,Intensity_RGB[1]=%lf,Intensity_RGB[2]=%lf",
                    Intensity_RGB[0], Intensity_RGB[1], Intensity_RGB[2]);
    return PrepareAndSetPanelIntensity();
}

// Takes no reading of its own: the caller must first have measured white in colour space 1, with
// the gains in m_rgbGain active.
void WhiteBalanceAlgo::ComputeDE() {
    for (int i = 0; i < 3; ++i) m_white[i] = Measured_White[i] = m_lastMeasurement[i];
    DE = CalcDeltaE(DigitalWhite, Theoretical_TW, Measured_White);
    // m_bestGain gets the codes behind the smallest difference so far. On a tie the earlier codes
    // stay.
    if (DE < min_DE) {
        min_DE = DE;
        for (int i = 0; i < 3; ++i) m_bestGain[i] = m_rgbGain[i];
    }
    orvane::LogWhenEnabled(m_pLogger,
                    L"***Measured_White*** \nMeasured_White[0]=%lf \nMeasured_White[1]=%lf \nMeasured_White[2]=%lf "
                    L"\n****Compute DE Delta E*** \nmin_DE=%lf,  DE = %lf",
                    Measured_White[0], Measured_White[1], Measured_White[2], min_DE, DE);
}

// Converts both colours to L*, a*, b* against refWhite and returns the straight-line distance
// between them. The components of refWhite are divisors and must not be 0.
double WhiteBalanceAlgo::CalcDeltaE(const double refWhite[3], const double first[3], const double second[3]) const {
    auto lab = [refWhite](const double c[3], double out[3]) {
        // A plain cube root is used for all values, without the linear part that CIE Lab has near
        // black, which makes no difference for bright whites. A colour equal to refWhite gives L =
        // 100, a = 0, b = 0; half its luminance gives L of about 76.1.
        const double fX = std::pow(c[0] / refWhite[0], 0.3333333333333333);
        const double fY = std::pow(c[1] / refWhite[1], 0.3333333333333333);
        const double fZ = std::pow(c[2] / refWhite[2], 0.3333333333333333);
        out[0] = 116.0 * fY - 16.0;
        out[1] = 500.0 * (fX - fY);
        out[2] = 200.0 * (fY - fZ);
    };
    double a[3];
    double b[3];
    lab(first, a);
    lab(second, b);
    const double dL = a[0] - b[0];
    const double da = a[1] - b[1];
    const double db = a[2] - b[2];
    return std::sqrt(dL * dL + da * da + db * db);
}

// A cancel leaves through an exception of type int with value 1, so the caller must catch it. A
// normal return is always true.
bool WhiteBalanceAlgo::CheckUserCancel() {
    if (m_pGUIHelper != nullptr && m_pGUIHelper->IsCancelRequested()) throw 1;
    return true;
}

// Returns false when no disconnection is reported, or when there is no GUI helper to ask.
// Otherwise it reports the error and throws the int 1, as CheckUserCancel does, so it never
// returns true.
bool WhiteBalanceAlgo::CheckCalibratorConnected() {
    if (m_pGUIHelper == nullptr || !m_pGUIHelper->IsCalibratorDisconnected()) return false;
    m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorMeterFailed);
    if (m_pLogger != nullptr) m_pLogger->Log(0, L"Calibrator disconnected");
    throw 1;
}
