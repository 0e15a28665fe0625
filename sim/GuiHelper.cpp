/*
 * Logs each user-interface call and then gives the answer the test chose. Calls go through Record
 * first, so the number that makes a call throw counts over calls of every kind. The accessors at
 * the end filter that one log.
 */
#include "sim/GuiHelper.h"

#include <algorithm>

namespace sim {

void GuiHelper::Record(GuiCall::Op op, int a, int b, int c) {
    // Tested before the push, while the size is still this call's own index. The log only grows,
    // so the index matches once; the failing call is logged too.
    const bool fail = m_throwAt != kNever && static_cast<int>(m_calls.size()) == m_throwAt;
    m_calls.push_back({op, a, b, c});
    if (fail) throw HostError();
}

void GuiHelper::DrawColorPatch(int r, int g, int b) {
    Record(GuiCall::Op::DrawColorPatch, r, g, b);
    // Not reached when Record throws, so a failed draw leaves the display's patch as it was.
    if (m_model != nullptr) m_model->OnHostPatch(r, g, b);
}

void GuiHelper::ReportProgress(int remaining, int percent, int stage) {
    Record(GuiCall::Op::ReportProgress, remaining, percent, stage);
}

void GuiHelper::ReportError(int videoWallIndex, int reserved, int code) {
    Record(GuiCall::Op::ReportError, videoWallIndex, reserved, code);
}

void GuiHelper::ShowSensorPosition(int row, int column) { Record(GuiCall::Op::ShowSensorPosition, row, column); }

void GuiHelper::WaitForUser() {
    Record(GuiCall::Op::WaitForUser);
    if (m_onWait) m_onWait();
}

bool GuiHelper::IsCancelRequested() {
    // Compared before the count goes up: with m_stopAfter at 2, polls 0 and 1 answer false and
    // poll 2 onward true. The count rises before Record, so a poll that throws is still counted.
    const bool stop = m_stopAfter != kNever && m_cancelPolls >= m_stopAfter;
    ++m_cancelPolls;
    Record(GuiCall::Op::IsCancelRequested, stop ? 1 : 0);
    return stop;
}

bool GuiHelper::IsCalibratorDisconnected() {
    const bool gone = m_disconnectAfter != kNever && m_disconnectPolls >= m_disconnectAfter;
    ++m_disconnectPolls;
    Record(GuiCall::Op::IsCalibratorDisconnected, gone ? 1 : 0);
    return gone;
}

bool GuiHelper::AskContinue() {
    Record(GuiCall::Op::AskContinue, m_askContinue ? 1 : 0);
    return m_askContinue;
}

void GuiHelper::NotifyUniformityEnd() { Record(GuiCall::Op::NotifyUniformityEnd); }

std::vector<GuiCall> GuiHelper::CallsOf(GuiCall::Op op) const {
    std::vector<GuiCall> out;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(out),
                 [op](const GuiCall& c) { return c.op == op; });
    return out;
}

std::vector<std::array<int, 3>> GuiHelper::Triples(GuiCall::Op op) const {
    std::vector<std::array<int, 3>> out;
    for (const GuiCall& c : m_calls) {
        if (c.op == op) out.push_back({c.a, c.b, c.c});
    }
    return out;
}

std::vector<std::array<int, 3>> GuiHelper::Patches() const { return Triples(GuiCall::Op::DrawColorPatch); }
std::vector<std::array<int, 3>> GuiHelper::Errors() const { return Triples(GuiCall::Op::ReportError); }
std::vector<std::array<int, 3>> GuiHelper::Progress() const { return Triples(GuiCall::Op::ReportProgress); }

std::vector<int> GuiHelper::ErrorCodes() const {
    std::vector<int> out;
    for (const auto& e : Errors()) out.push_back(e[2]);
    return out;
}

}  // namespace sim
