/*
 * Judges colour meter readings and ends a run whose reading failed. The read functions take three
 * values through the workflow and accept them only if all are finite; the stricter predicates then
 * test them for light, chromaticity or a misplaced meter. Separately, StoreAndCheckStuck adds
 * whole-number luminances to a history owned by the caller and looks there for a meter that stands
 * still.
 */
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ReadingGate.h"

#include <cmath>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"

namespace orvane {

namespace {

constexpr int kStuckSpan = 10;  // ten differences over eleven readings
// Thrown as a plain int, so only a handler for int or a catch-all stops it.
constexpr int kAbort = 1;

}  // namespace

bool IsUsableReading(const float values[3]) { return IsUsableReading(values[0], values[1], values[2]); }

bool IsUsableReading(double x, double y, double Y) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(Y);
}

bool IsMeterLuminance(double Y) { return std::isfinite(Y) && Y <= kLuminanceCeiling; }

bool IsPlausibleLitReading(double x, double y, double Y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !IsMeterLuminance(Y)) return false;
    // The sum has a small margin: x 0.70 with y 0.31 gives 1.01 and passes, x 0.72 with y 0.31
    // gives 1.03 and fails.
    return x > 0.0 && y > 0.0 && x + y <= 1.0 + kLocusNoise && Y > 0.0;
}

bool HasChromaticity(double x, double y) { return y > 0.0 && std::isfinite(x); }

bool HasChromaticity(double x, double y, double Y) { return HasChromaticity(x, y) && std::isfinite(Y); }

// Written as a negated >= because each comparison with NaN is false: a NaN luminance therefore
// counts as too dark, which a plain < would let through.
bool IsTooDarkForBright(double Y) { return !(Y >= kMinBrightLuminance); }

bool IsTooDarkForRed(double Y) { return !(Y >= kMinRedLuminance); }

bool IsWhiteChromaticity(double x, double y) {
    return x >= kMinWhiteXY && x <= kMaxWhiteXY && y >= kMinWhiteXY && y <= kMaxWhiteXY;
}

bool HasLightInEach(const double XYZ[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::isfinite(XYZ[i]) && XYZ[i] > 0.0)) return false;
    }
    return true;
}

bool ReadAfterPatternChange(COrvaneWorkflow* workflow, int deviceType, float values[3]) {
    // The order matters: the values are looked at only after the workflow reported a successful
    // measurement.
    return workflow != nullptr && workflow->DoCalibColorChangeOper(deviceType, values) && IsUsableReading(values);
}

bool ReadInColourSpace(COrvaneWorkflow* workflow, int deviceType, int colourSpace, float values[3]) {
    if (workflow == nullptr) return false;
    workflow->SetColSpace(colourSpace);
    int cct = 0;
    return workflow->DoMeasure(deviceType, values, &cct, colourSpace) && IsUsableReading(values);
}

void FailReading(ICalibrationGUIHelper* gui, int videoWallIndex, ILogger* logger, int logLevel,
                 const wchar_t* line) {
    // The host and the log are told before the throw, since nothing after it runs.
    if (gui != nullptr) gui->ReportError(videoWallIndex, 0, orvane::kErrorMeterFailed);
    EngineLog(logger, logLevel, line);
    throw kAbort;
}

int AppendLuminance(std::int32_t* history, std::int32_t& count, int value) {
    if (count < 0) count = 0;
    if (count >= kLuminanceHistorySize) {
        // Full: drop the oldest so that the newest eleven stay together at the end.
        for (int i = 1; i < kLuminanceHistorySize; ++i) history[i - 1] = history[i];
        history[kLuminanceHistorySize - 1] = value;
        count = kLuminanceHistorySize;
        return kLuminanceHistorySize - 1;
    }
    history[count] = value;
    // Returns the slot just filled, then counts it: the first reading gives index 0 and leaves
    // count at 1.
    return count++;
}

bool IsLuminanceStuck(const std::int32_t* history, int n) {
    // Eleven readings are needed; a full history holds its newest reading in the last slot.
    if (history == nullptr || n < kStuckSpan) return false;
    if (n > kLuminanceHistorySize - 1) n = kLuminanceHistorySize - 1;
    // Compares ten neighbouring pairs, down to history[n - 10]; the test for n below 10 keeps that
    // index from going negative. With n = 10 the entries 10 to 0 are read.
    for (int i = n; i > n - kStuckSpan; --i) {
        // Widened before subtracting, so that two far apart 32-bit values cannot overflow.
        const long long diff = static_cast<long long>(history[i]) - history[i - 1];
        if (diff >= 1 || diff <= -1) return false;
    }
    return true;
}

bool StoreAndCheckStuck(std::int32_t* history, std::int32_t& count, double Y, int storedBefore) {
    // The index of the newest entry is the number stored before it (a full history counts as
    // more than any threshold the runs use).
    const int newest = AppendLuminance(history, count, TruncToInt(Y));
    // With storedBefore 20 the check first counts at index 21, the twenty-second reading. Once the
    // history is full the index stays at 49.
    return newest > storedBefore && IsLuminanceStuck(history, newest);
}

}  // namespace orvane
