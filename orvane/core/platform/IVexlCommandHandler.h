#pragma once
// The host's carrier of display commands to one display.
//
// Reply frames: byte 0 start (0xFF: the one value stands in byte 4), byte 3 the number of bytes
// from byte 4 on (before the checksum), byte 4 'A' or 'N', byte 5 the echoed command, byte 6 the
// first value. Frames handed out by GetCommand and GetCommandCopy are at least kMinReplyFrame
// bytes long, so the header bytes can always be read; data beyond byte 6 is present only as far
// as byte 3 announces it.
#include <cstddef>

class ILFDData;
class IVexlCommand;

class IVexlCommandHandler {
public:
    static constexpr std::size_t kMinReplyFrame = 8;
    static constexpr std::size_t kRawReplySize = 200;

    virtual ~IVexlCommandHandler() = default;

    // Nonzero means success. Length 0 with 0xFE or 0x58 is a query that refreshes the record.
    virtual int SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                            IVexlCommand* commandObject, int reserved) = 0;
    // The reply stays the handler's (valid until the next call); null when no reply came.
    virtual unsigned char* GetCommand(ILFDData* record, unsigned char command, int length,
                                      unsigned char* data, IVexlCommand* commandObject) = 0;
    // A reply that the caller owns and frees with ReleaseCommandCopy; null when no reply came.
    virtual unsigned char* GetCommandCopy(ILFDData* record, unsigned char command, int length,
                                          unsigned char* data, int reserved) = 0;
    // Sends a frame the library built itself; fills up to kRawReplySize bytes of reply. 1 on success.
    virtual unsigned char SendRawPacket(ILFDData* record, IVexlCommand* commandObject,
                                        unsigned char* frame, int frameLength, unsigned char* reply,
                                        int timeoutMs, int reserved, bool bulk) = 0;

    // Frees a reply handed out by GetCommandCopy.
    static void ReleaseCommandCopy(unsigned char* reply) {
        if (CopyReleaseObserver() != nullptr) CopyReleaseObserver()(reply);
        delete[] reply;
    }

    // Told of every reply freed by ReleaseCommandCopy, just before it is freed, so a host can
    // account for its copies. None by default.
    using ReleaseObserver = void (*)(unsigned char* reply);
    static ReleaseObserver& CopyReleaseObserver() {
        static ReleaseObserver observer = nullptr;
        return observer;
    }
};
