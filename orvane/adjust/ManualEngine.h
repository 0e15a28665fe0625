#pragma once
// What the manual-adjustment class takes from the engine operations beside it; private to adjust/.
class ILFDData;
class IVexlCommand;
class IVexlCommandHandler;

namespace orvane {

// The picture-mode query of the manual adjustments: 0x71, once more after 500 ms when the reply
// echoes another command. Null unless the display itself answered the query; the reply stays
// the handler's.
const unsigned char* QueryManualPictureMode(IVexlCommandHandler* handler, ILFDData* record,
                                            IVexlCommand* command);

}  // namespace orvane
