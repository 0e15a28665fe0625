#pragma once
// Undoes, on every way out of one run, the preparations that concern more than the colour engine:
// the lifted 0xA3 lock and the computer's power features.
class ILFDData;
class IVexlCommandHandler;

namespace orvane {

// Each preparation goes back at most once, and the destructor lets nothing out.
class RunGuard {
public:
    RunGuard(IVexlCommandHandler* handler, ILFDData* record) : m_handler(handler), m_record(record) {}
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    void LockLifted() { m_lockLifted = true; }
    void PowerSwitchedOff() { m_powerOff = true; }
    // The features were switched on again by the step that switched them off.
    void PowerRestoredElsewhere() { m_powerOff = false; }

    void RestoreLock();
    void RestorePower();

private:
    IVexlCommandHandler* m_handler;
    ILFDData* m_record;
    bool m_lockLifted = false;
    bool m_powerOff = false;
};

}  // namespace orvane
