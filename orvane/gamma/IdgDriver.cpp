// The gamma run's driver and its measurement scheduler: the IDG path's start state, one scheduler
// step per pass until the per-level white balance has written its tables, the fast algorithm's
// backlight search, the run log line and the verification.
#include <cmath>
#include <fstream>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/GammaSampling.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace orvane {
namespace {

// The 10-bit code of grey level 255: level k is shown with code 4k, so 255 gives 1020. Codes 1021
// to 1023 belong to no grey level and share the entry of 1020 in the target table.
constexpr int kFullCode = 1020;
constexpr int kCodeScale = 0xFF00;

void SetColourSpace(COrvaneWorkflow* workflow, int space) {
    if (workflow != nullptr) workflow->SetColSpace(space);
}

// Appends the run's last reading to the run log; a file that cannot be opened is skipped.
void AppendRunLog(const float reading[3], int cct) {
    std::ofstream out("outtest.txt", std::ios::app);
    if (!out) return;
    out << "x = " << reading[0] << ", y = " << reading[1] << ", CT = " << cct << ", Y = " << reading[2]
        << "\n";
}

}  // namespace
}  // namespace orvane

// The calibration loop calls Mes_Ct_WRGB once per pass until bKeepRunning is cleared; an optional
// second loop does the same with IDG_Verify. With verification the result is the pair of flags
// that IDG_Verify's last call stores. An exception thrown by Meas_new_Y or CheckMaxLuminance is
// not caught here and leaves through this method.
bool CommonAlgoNuc::DoGammaCorrectionQ7(bool runVerification) {
    using namespace orvane;
    EngineLog(m_pLogger, 0, L"Gamma::Start for Gamma Correction");
    UpdateProgress(m_expectedTotal, 0, 0);
    m_progressPercent = 5;

    bool setUp = false;
    if (!m_bIDGImprovement) {
        // The scope object lives to the end of this block, so it covers InitialIDGSend and none of
        // the measuring that follows.
        orvane::BulkModeScope bulk(m_pCalibHelper);
        setUp = InitialIDGSend();
    } else {
        EngineLog(m_pLogger, 0, L"Gamma::DoGammaCorrectionQ7: Performing high speed initialization !!");
        setUp = SendColorEngineControl(0, 0);
        Sleep(1000);
        InitializeParameter();
        if (!setUp) ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorColourEngine);
    }
    if (!setUp) {
        EngineLog(m_pLogger, 0, L"Gamma::DoGammaCorrectionQ7: InitialIDGSend failed!!");
        return false;
    }

    UpdateProgress(m_expectedTotal, m_progressPercent, 1);
    // Both flags are state that outlives the call, so they are set anew before the loop:
    // bKeepRunning ends it, while m_bCalibComplete decides below whether verification may start.
    bKeepRunning = true;
    m_bCalibComplete = false;
    m_driverPasses = 0;
    m_progressStage = 1;

    if (m_bFastMode) {
        const std::uint8_t write = MakeSubCommand(1, 1, 0);
        // Both mode registers have to be accepted before anything is measured; the first refused
        // write skips the other and ends the run.
        if (m_pCalibHelper == nullptr ||
            !m_pCalibHelper->WriteRegister(orvane::kProcMode, write, orvane::kProcModeStandard, false) ||
            !m_pCalibHelper->WriteRegister(orvane::kProcWindowMode, write, orvane::kProcModeStandard, false)) {
            return false;
        }
    }

    // The pass on which the last primary is read. The high speed path reads white in pass 1 and
    // all three primaries in pass 2; the other path reads white, red, green and blue in passes 1
    // to 4. CheckMaxLuminance needs all four readings, so an earlier pass would be too soon.
    const int maxCheckPass = m_bIDGImprovement ? 2 : 4;
    while (bKeepRunning) {
        Sleep(200);
        if (!m_bCalibComplete) {
            CheckCancel();
            Mes_Ct_WRGB();
            ++m_driverPasses;
            if (m_bFastMode && m_driverPasses == maxCheckPass) {
                EngineLog(m_pLogger, 0, L"Calling CheckMaxLuminance()");
                CheckMaxLuminance();
                EngineLog(m_pLogger, 0, L"Max Luma check finished.");
            }
            UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);
        }
    }
    EngineLog(m_pLogger, 0, L"Mes_Ct_WRGB() calls finished.");
    // The backlight search is left out after an abort, for example when Meas_new_Y could not show
    // its pattern and set m_bAbort.
    if (m_bFastMode && m_bAbort == 0) m_backlightAdjusted = static_cast<std::uint8_t>(AdjustBLU2() ? 1 : 0);

    const int cct = xy2CT(static_cast<double>(m_alTristimulus[0]), static_cast<double>(m_alTristimulus[1]));
    AppendRunLog(m_alTristimulus, cct);

    if (runVerification && m_bCalibComplete) {
        // m_verifyStartLevel is IDG_Verify's cursor: each successful call measures that level and
        // moves it on. bKeepRunning has to be raised again because the calibration loop ended by
        // its being cleared.
        m_verifyStartLevel = 24;
        bKeepRunning = true;
        while (bKeepRunning) {
            Sleep(200);
            CheckCancel();
            IDG_Verify();
            ++m_driverPasses;
            UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);
        }
    }
    EngineLog(m_pLogger, 0, L"Gamma::DoGammaCorrectionQ7: Verification completed.");
    if (!runVerification) {
        UpdateProgress(0, 100, 4);
        return true;
    }
    UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);
    return m_verifyFlag1 != 0 && m_verifyFlag2 != 0;
}

// A state machine driven by firstPhase and measureCase, advancing one step per call. Case 0 reads
// white, later calls read the primaries, and the call that completes them also reads black and
// builds the target tables. From then on each call hands over to WB_Calib.
void CommonAlgoNuc::Mes_Ct_WRGB() {
    using namespace orvane;
    EngineLog(m_pLogger, 0, L"Gamma::Mesasure Ct WRGB in ");
    CheckCancel();

    if (firstPhase) {
        idgSubtractValue = 0.0;
        // One reading of the first phase; false when the pattern did not show.
        auto measure = [this](int r, int g, int b) {
            m_patternR = r;
            m_patternG = g;
            m_patternB = b;
            if (Meas_new_Y(r, g, b)) return true;
            // Meas_new_Y has set m_bAbort by now; clearing bKeepRunning makes this the driver
            // loop's last pass. An implausible luminance does not arrive here, as Meas_new_Y
            // throws for it.
            bKeepRunning = false;
            ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorNotAnswering);
            return false;
        };
        // Shows one channel at full code with the other two at zero and keeps the reading twice:
        // x, y and Y in store, and the x, y pair in m_primaryXY. Blue, channel 2, lands in
        // elements 4 and 5.
        auto primary = [this, &measure](int channel, float (&store)[3]) {
            const int r = channel == 0 ? kFullCode : 0;
            const int g = channel == 1 ? kFullCode : 0;
            const int b = channel == 2 ? kFullCode : 0;
            if (!measure(r, g, b)) return false;
            for (int i = 0; i < 3; ++i) store[i] = m_alTristimulus[i];
            m_primaryXY[2 * channel] = m_alTristimulus[0];
            m_primaryXY[2 * channel + 1] = m_alTristimulus[1];
            return true;
        };
        bool complete = false;
        if (measureCase == 0) {
            // Must come first: the completion step below uses the device gamma, the step count and
            // the coefficient buffers set up here.
            InitWBCalib();
            if (m_pLFDData != nullptr) {
                EngineLogf(m_pLogger, 0, L"Model code : %d, Model name : %ls, Firmware : %ls",
                           m_pLFDData->GetModelCode(), StringToWString(m_pLFDData->GetModelName()).c_str(),
                           StringToWString(m_pLFDData->GetFirmwareVersion()).c_str());
            }
            SetColourSpace(m_pWorkflow, 0);
            if (!measure(kFullCode, kFullCode, kFullCode)) return;
            for (int i = 0; i < 3; ++i) whiteXyY[i] = m_alTristimulus[i];
            measureCase = 1;
            if (IsTooDarkForBright(whiteXyY[2])) {
                if (!m_bIDGImprovement) {
                    EngineLog(m_pLogger, 0,
                              L"Gamma::Mesasure Ct WRGB -- Measured Lum is less that min possible. Break!! ");
                }
                OnDeviceMisplaced();
            }
        } else if (m_bIDGImprovement) {
            SetColourSpace(m_pWorkflow, 0);
            if (!primary(0, redXyY)) return;
            if (!primary(1, greenXyY)) return;
            if (!primary(2, blueXyY)) return;
            complete = true;
        } else {
            SetColourSpace(m_pWorkflow, 0);
            // Cases 1, 2 and 3 are red, green and blue, hence channel measureCase - 1. The case
            // advances only after a successful reading.
            float (&store)[3] = measureCase == 1 ? redXyY : measureCase == 2 ? greenXyY : blueXyY;
            if (!primary(measureCase - 1, store)) return;
            if (measureCase == 3) {
                complete = true;
            } else {
                ++measureCase;
            }
        }
        if (!complete) return;

        // First-phase completion: black, the target white and the target tables.
        measureCase = 0;
        firstPhase = false;
        m_lutFullScale = kCodeScale;
        MeasureBlackLevel();
        if (m_progressPercent == 5) m_progressPercent = 7;
        if (!m_bIDGImprovement) {
            SetColourSpace(m_pWorkflow, 0);
            UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);
        }
        // A native white run aims at the chromaticity just measured on the display's own white;
        // otherwise the configured target applies.
        const double tx = m_bNativeWhite ? whiteXyY[0] : m_idgTargetX;
        const double ty = m_bNativeWhite ? whiteXyY[1] : m_idgTargetY;
        targetWhiteXy[0] = targetWhiteXy2[0] = tx;
        targetWhiteXy[1] = targetWhiteXy2[1] = ty;
        EngineLogf(m_pLogger, 0, L"Target x : %lf\nTarget y : %lf", tx, ty);
        // Every level's target is formed from the white's chromaticity, divided by its y.
        if (!HasChromaticity(tx, ty)) {
            EngineLog(m_pLogger, 0, L"Gamma::Mesasure Ct WRGB -- white without chromaticity");
            m_bAbort = 1;
            bKeepRunning = false;
            ReportError(m_pGUIHelper, videoWallIndex, orvane::kErrorMeasurement);
            return;
        }

        for (int i = 0; i < 1024; ++i) {
            const int c = i < kFullCode ? i : kFullCode;
            // Rounds the gamma curve to 0..65280 and adds one. With gamma 2.2, code 510 gives
            // 0.5^2.2 * 65280 = 14207.4, stored as 14208. Code 1020 would give 65281, which the
            // cap brings back to 65280.
            int value = static_cast<int>(std::pow(c / 1020.0, m_deviceGamma) * 65280.0 + 0.5) + 1;
            if (value > kCodeScale) value = kCodeScale;
            targetCodeTable[i] = value;
        }
        for (int k = 0; k < 256; ++k) targetLevelTable[k] = targetCodeTable[4 * k];
        // The added one leaves code 0 with the value 1; level 0 has to be true black.
        targetLevelTable[0] = 0;

        m_progressPercent += 3;
        if (!m_bIDGImprovement) UpdateProgress(m_expectedTotal, m_progressPercent, m_progressStage);

        const GammaSampling sampling(m_numberOfSteps > 0 ? m_numberOfSteps : m_requestedSteps);
        // The step is both the loop's increment and a divisor, so an unusable sampling falls back
        // to 1.
        const int step = sampling.Usable() ? sampling.Step() : 1;
        targetStepCount = sampling.LevelPositions();
        for (int i = 0; i < targetStepCount; i += step) {
            // Position 256 lies past the last grey level and takes level 255's target. With a step
            // of 8, position 16 goes to slot 2 and position 256 to slot 32.
            targetStepTable[i / step] = i == 256 ? targetLevelTable[255] : targetLevelTable[i];
        }
        return;
    }

    // Second phase: one grey level per call.
    ++wbCallCount;
    const int limit = m_requestedSteps * 5;
    // Bounds the second phase at five calls per requested step: with 32 steps, call 160 clears
    // bKeepRunning, though WB_Calib still runs in that call. Testing limit first avoids a
    // remainder by zero.
    if (limit > 0 && wbCallCount % limit == 0) {
        EngineLog(m_pLogger, 0, L"Gamma::Mesasure Ct WRGB inside Else making keeprunning false ");
        bKeepRunning = false;
    }
    CheckCancel();
    EngineLog(m_pLogger, 0, L"Gamma::Mesasure Ct WRGB calling for WB Calibration");
    WB_Calib();
}
