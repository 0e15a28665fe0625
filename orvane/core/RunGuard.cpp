/*
 * Sets the display's lock and the computer's power features back when a run's scope ends, each in
 * its own try block so that a failed lock does not keep the power step from running.
 */
#include "orvane/core/RunGuard.h"

#include "orvane/core/DisplayCommands.h"

namespace orvane {

RunGuard::~RunGuard() {
    try {
        RestoreLock();
    } catch (...) {
    }
    try {
        RestorePower();
    } catch (...) {
    }
}

void RunGuard::RestoreLock() {
    if (!m_lockLifted) return;
    // Cleared before the send, so that a throw here does not make the destructor send again.
    m_lockLifted = false;
    SendLockCommand(m_handler, m_record, 1);
}

void RunGuard::RestorePower() {
    if (!m_powerOff) return;
    m_powerOff = false;
    SetPowerFeatures(true);
}

}  // namespace orvane
