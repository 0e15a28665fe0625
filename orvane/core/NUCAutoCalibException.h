#pragma once
// Cuts a colour-engine run short; the handler restores the display when a revert is required.

class NUCAutoCalibException {
public:
    explicit NUCAutoCalibException(bool revertRequired) : m_revertRequired(revertRequired) {}

    bool IsRevertRequired() const { return m_revertRequired; }

    bool m_revertRequired;
};
