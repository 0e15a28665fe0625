#pragma once
// The calibrations of colour-engine displays, the TQL gain table and the manual values, each run
// as a host runs it and judged as a user judges the display afterwards.
#include "demo/Calibrations.h"

namespace demo {

Outcome RunGamma(const Options& options, ProgressSink progress);
Outcome RunDicom(const Options& options, ProgressSink progress);
Outcome RunUniformity(const Options& options, ProgressSink progress);
Outcome RunTql(const Options& options, ProgressSink progress);
Outcome RunManual(const Options& options, ProgressSink progress);

}  // namespace demo
