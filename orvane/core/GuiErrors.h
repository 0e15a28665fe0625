#pragma once
// The error codes the library reports to the host's GUI helper, with the display's video-wall number.

namespace orvane {

enum GuiError : int {
    kErrorMeasurement = 1,   // a measurement failed or was too dark
    kErrorMeterFailed = 2,   // the meter failed to read or is disconnected
    kErrorLowLight = 5,      // luminance too low, or the meter is not on the patch
    kErrorColourEngine = 8,  // the display refused a colour-engine command
    kErrorNotAnswering = 10, // the display does not answer
    kErrorAboveMaximum = 11, // the target lies above what the display reaches
};

}  // namespace orvane
