#pragma once
// The picture-mode step of the TQL run, shared by its preparation and its gain search; private to
// adjust/.
class ILFDData;
class IVexlCommand;
class IVexlCommandHandler;

namespace orvane {

// Picture mode 5 (for modes 5 and below) or 0x16, from a query repeated once when the echo is
// wrong; nothing is set without a reply, and a second reply that still echoes another command is
// no reply. With wait, 100 ms pass after the step.
void TqlPictureModeStep(IVexlCommandHandler* handler, ILFDData* record, IVexlCommand* command, bool wait);

}  // namespace orvane
