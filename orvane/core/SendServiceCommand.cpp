#include "orvane/core/SendServiceCommand.h"

#include "orvane/core/platform/IVexlCommandHandler.h"

bool SendServiceCommand(std::uint8_t command, std::uint8_t subCommand, int value, ILFDData* record,
                        IVexlCommandHandler* handler, IVexlCommand* commandObject, int displayKind) {
    if (subCommand != 0xE1 && subCommand != 0xF1) {
        if (displayKind == 1 && (value < 0 || value > 255)) return false;
        if (displayKind == 2 && (value < 0 || value > 200)) return false;
    }
    // The handler only reads the bytes during the call, so they can live on the stack.
    unsigned char data[2] = {subCommand, static_cast<unsigned char>(value & 0xFF)};
    // A refused or lost command must not pass for a set value.
    return handler->SendCommand(record, command, 2, data, commandObject, 0) != 0;
}

bool orvane::SwitchInternalPatternOff(ILFDData* record, IVexlCommandHandler* handler, IVexlCommand* commandObject) {
    return SendServiceCommand(0xFE, 0x51, 0xFF, record, handler, commandObject, kNoRangeTest);
}
