#pragma once
// The simulated host user interface: records every call with its arguments, shows the patches
// on the display model, and answers the polls as the test chose.
#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "sim/DisplayModel.h"

namespace sim {

// What a failing host user interface throws.
struct HostError : std::runtime_error {
    HostError() : std::runtime_error("host user interface failed") {}
};

struct GuiCall {
    enum class Op {
        DrawColorPatch,       // a, b, c: r, g, b
        ReportProgress,       // a, b, c: remaining, percent, stage
        ReportError,          // a, b, c: video-wall index, reserved, code
        ShowSensorPosition,   // a, b: row, column
        WaitForUser,
        IsCancelRequested,    // a: 1 when a stop was answered
        IsCalibratorDisconnected,  // a: 1 when disconnected was answered
        AskContinue,          // a: the answer
        NotifyUniformityEnd
    };
    Op op = Op::WaitForUser;
    int a = 0;
    int b = 0;
    int c = 0;
};

class GuiHelper : public ICalibrationGUIHelper {
public:
    static constexpr int kNever = -1;

    explicit GuiHelper(DisplayModel* model = nullptr) : m_model(model) {}

    void DrawColorPatch(int r, int g, int b) override;
    void ReportProgress(int remaining, int percent, int stage) override;
    void ReportError(int videoWallIndex, int reserved, int code) override;
    void ShowSensorPosition(int row, int column) override;
    void WaitForUser() override;
    bool IsCancelRequested() override;
    bool IsCalibratorDisconnected() override;
    bool AskContinue() override;
    void NotifyUniformityEnd() override;

    // The display the patches go to (not owned).
    void SetModel(DisplayModel* model) { m_model = model; }
    // The first n polls of IsCancelRequested answer false, every later one true (kNever: never).
    void StopAfterPolls(int n) { m_stopAfter = n; }
    // The same for IsCalibratorDisconnected.
    void DisconnectAfterPolls(int n) { m_disconnectAfter = n; }
    void SetAskContinueAnswer(bool answer) { m_askContinue = answer; }
    // GUI call number n (counted over every call recorded, from 0; kNever: none) throws HostError
    // once: a host whose user interface fails under the library.
    void ThrowAtCall(int n) { m_throwAt = n; }
    // Run when the library waits for the user (for example to move the meter).
    void OnWaitForUser(std::function<void()> action) { m_onWait = std::move(action); }

    const std::vector<GuiCall>& Calls() const { return m_calls; }
    std::vector<GuiCall> CallsOf(GuiCall::Op op) const;
    std::vector<std::array<int, 3>> Patches() const;
    // {video-wall index, reserved, code} of every reported error.
    std::vector<std::array<int, 3>> Errors() const;
    std::vector<int> ErrorCodes() const;
    // {remaining, percent, stage} of every progress report.
    std::vector<std::array<int, 3>> Progress() const;
    int CancelPolls() const { return m_cancelPolls; }
    int DisconnectPolls() const { return m_disconnectPolls; }

private:
    std::vector<std::array<int, 3>> Triples(GuiCall::Op op) const;
    void Record(GuiCall::Op op, int a = 0, int b = 0, int c = 0);

    DisplayModel* m_model = nullptr;
    int m_stopAfter = kNever;
    int m_throwAt = kNever;
    int m_disconnectAfter = kNever;
    bool m_askContinue = true;
    std::function<void()> m_onWait;
    int m_cancelPolls = 0;
    int m_disconnectPolls = 0;
    std::vector<GuiCall> m_calls;
};

}  // namespace sim
