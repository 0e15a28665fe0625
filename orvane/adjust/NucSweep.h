#pragma once
// What the uniformity verification takes from the grid sweep; private to adjust/.
class CommonAlgoNuc;

namespace orvane {

// Selects the meter's colour space and remembers it, so a reading's luminance can be found.
void NucSelectSpace(CommonAlgoNuc& e, int space);

}  // namespace orvane
