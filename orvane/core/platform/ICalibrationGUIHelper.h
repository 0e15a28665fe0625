#pragma once
// The host's user interface as the calibrations see it.

class ICalibrationGUIHelper {
public:
    virtual ~ICalibrationGUIHelper() = default;
    // Fills the host's screen (the display under test) with one 8-bit colour.
    virtual void DrawColorPatch(int r, int g, int b) = 0;
    virtual void ReportProgress(int remaining, int percent, int stage) = 0;
    virtual void ReportError(int videoWallIndex, int reserved, int code) = 0;
    virtual void ShowSensorPosition(int row, int column) = 0;
    // Returns when the user has placed the meter.
    virtual void WaitForUser() = 0;
    virtual bool IsCancelRequested() = 0;
    virtual bool IsCalibratorDisconnected() = 0;
    // Asks whether to go on with a target the display cannot reach.
    virtual bool AskContinue() = 0;
    virtual void NotifyUniformityEnd() = 0;
};
