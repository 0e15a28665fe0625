#pragma once
// Sets one service value of a display (command 0xFE {subCommand, value}) after a range test by
// display kind: kind 1 takes 0..255, kind 2 0..200, other kinds anything; settings 0xE1 and 0xF1
// are never range-tested.
#include <cstdint>

class ILFDData;
class IVexlCommandHandler;
class IVexlCommand;

// False when the value is out of range (nothing sent) or the handler reports a failed send.
namespace orvane {
// Range type that accepts every value: pattern codes and settings are no gain values.
constexpr int kNoRangeTest = 0;
}  // namespace orvane

bool SendServiceCommand(std::uint8_t command, std::uint8_t subCommand, int value, ILFDData* record,
                        IVexlCommandHandler* handler, IVexlCommand* commandObject, int displayKind);

namespace orvane {
// Service value 0x51 = 0xFF: the display's internal test pattern off. Sent without the range
// test: 0xFF is no gain value, and a kind-2 display's range would drop it and leave the pattern on.
bool SwitchInternalPatternOff(ILFDData* record, IVexlCommandHandler* handler, IVexlCommand* commandObject);
}  // namespace orvane
