#pragma once
// A host handler that throws at one bulk-mode frame, for the runs that must leave bulk mode on
// every way out, and the check that no frame after the throw went in bulk mode.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "sim/CommandHandler.h"

namespace bulk_rig {

class BulkThrowingHandler : public sim::CommandHandler {
public:
    BulkThrowingHandler(sim::DisplayModel* model, int throwAtBulkFrame)
        : sim::CommandHandler(model), m_throwAt(throwAtBulkFrame) {}
    unsigned char SendRawPacket(ILFDData* record, IVexlCommand* command, unsigned char* frame, int length,
                                unsigned char* reply, int timeoutMs, int reserved, bool bulk) override {
        if (bulk && ++m_bulkFrames == m_throwAt) {
            thrownAt = Calls().size();
            throw std::runtime_error("host handler failed");
        }
        return sim::CommandHandler::SendRawPacket(record, command, frame, length, reply, timeoutMs, reserved, bulk);
    }
    std::size_t thrownAt = 0;  // the number of calls before the throw; 0 until it came

private:
    int m_throwAt;
    int m_bulkFrames = 0;
};

// Every frame after the throw went without bulk mode; the number of those frames.
inline int FramesAfterTheThrowWithoutBulk(const BulkThrowingHandler& handler) {
    EXPECT_GT(handler.thrownAt, 0u);
    const std::vector<sim::HandlerCall>& calls = handler.Calls();
    int after = 0;
    for (std::size_t i = handler.thrownAt; i < calls.size(); ++i) {
        if (calls[i].op != sim::HandlerCall::Op::Raw) continue;
        ++after;
        EXPECT_FALSE(calls[i].bulk) << "call " << i;
    }
    return after;
}

}  // namespace bulk_rig
