// The engine's DICOM run: state reset, duration estimate, the run itself and the grey-ramp
// measurement that feeds the look-up table.
#include <sstream>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/Conversions.h"
#include "orvane/core/GuiErrors.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/PlainData.h"
#include "orvane/core/ReadingGate.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/core/platform/Orvmath.h"
#include "orvane/core/platform/Windows.h"

namespace {

// 4 * 255, the scaling the ramp uses too, so the pre-check shows the same white as the ramp's last
// pattern.
constexpr int kWhiteCode = 1020;
constexpr int kSerial = 2;

}  // namespace

using orvane::Clear;

// The level step and the expected total both drop to 0 here, so the step has to be set after this
// call, then EstimateDicomDuration run, which reads it, and then ExecuteDicom. DicomAdjustment
// does not empty the reading history itself; it goes on from the count left here.
void CommonAlgoNuc::ResetDicomState() {
    m_expectedTotal = 0;
    Clear(m_histCount);
    Clear(m_lumHistory);
    dicomLevel = 0;
    dicomLevelStep = 0;
    dicomColourTemperature = 0;
    dicomStage = 0;
    m_progressPercent = 0;
    Clear(m_dicomCurve);
    Clear(m_dicomVerifyLevels);
    Clear(m_dicomVerify1);
    Clear(m_dicomVerify3);
    dicomMinLuminance = 0.0;
    dicomMaxLuminance = 0.0;
    dicomMaxError = 0.0;
    m_dicomMode = 1;

    // Measurement state and the scalars of the other runs, as the work-data reset leaves them.
    m_measureCount = 0;
    Clear(m_alTristimulus);
    m_gridCols = 3;
    m_gridRows = 3;
    m_bMirrored = 0;
    m_curCol = 0;
    m_curRow = 0;
    m_targetX = 0.0;
    m_targetY = 0.0;
    m_targetLum = 0.0;
    m_targetCCT = 0.0;
}

// The level step picks the row, the connection and device the column. Step 4 on a serial display
// with device 2 gives row 1, column 0 + 1, so 7; the same on another connection gives column 3 +
// 1, so 6. Steps such as 1 or 256 use the last row, and a null display record counts as not
// serial.
void CommonAlgoNuc::EstimateDicomDuration() {
    // Columns: serial with device 4, 2, other; other connections with device 4, 2, other.
    static const int kTable[4][6] = {
        {5, 6, 8, 4, 5, 7},     // level step 8
        {6, 7, 12, 5, 6, 10},   // 4
        {8, 10, 14, 6, 8, 12},  // 2
        {10, 12, 16, 7, 10, 14},
    };
    const int row = dicomLevelStep == 8 ? 0 : dicomLevelStep == 4 ? 1 : dicomLevelStep == 2 ? 2 : 3;
    const bool serial = m_pLFDData != nullptr && m_pLFDData->GetConnectionType() == kSerial;
    const int device = currentCalibDevice == 4 ? 0 : currentCalibDevice == 2 ? 1 : 2;
    m_expectedTotal = kTable[row][(serial ? 0 : 3) + device];
}

bool CommonAlgoNuc::ExecuteDicom() {
    if (m_pCalibHelper == nullptr) return false;
    // The set-up, the grey ramp and the table go in bulk mode.
    orvane::BulkModeScope bulk(m_pCalibHelper);
    // Everything up to the written table sits in one lambda, so that a false return and an
    // exception both reach a KeepOn below.
    const auto writeTable = [this] {
        UpdateProgress(m_expectedTotal, 0, 1);
        if (!InitialDicomFPGAWrite(1)) {
            if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, orvane::kErrorNotAnswering);
            return false;
        }
        dicomStage = 1;
        m_progressPercent = 5;
        UpdateProgress(m_expectedTotal, 5, 1);
        return DicomAdjustment();
    };
    // Kept on when the run stops before its table is written, by an exception too: what the class
    // sends after it (pattern off, undo) goes in bulk mode until the next Initialize.
    try {
        if (!writeTable()) {
            bulk.KeepOn();
            return false;
        }
    } catch (...) {
        bulk.KeepOn();
        throw;
    }
    // Only a written table gets here. Bulk mode ends before the verification, whose patterns and
    // readings are sent outside it.
    bulk.Leave();
    dicomStage = 3;
    // The flag goes no further: the verification reports low light itself and returns false for
    // it.
    int misplaced = 0;
    return VerifyDicomCurve(&misplaced);
}

// Measures the grey ramp into dicomLuminance, has GenerateDicomLut turn it into dicomLut and sends
// that to the display. ExecuteDicom calls it after the initial FPGA write; the verification then
// measures through the table sent here.
bool CommonAlgoNuc::DicomAdjustment() {
    auto report = [this](int code) {
        if (m_pGUIHelper != nullptr) m_pGUIHelper->ReportError(videoWallIndex, 0, code);
    };
    // Goes back to the full window and switches the pattern off before the error is reported. It
    // returns false so that callers can return its result directly.
    auto misplacedEnd = [&]() {
        SetWindow(0, reg_h_active_size, 0, reg_v_active_size);
        GenPattern(orvane::kPatternModeOff, 0, 0, 0, 0, reg_h_active_size, 0, reg_v_active_size);
        report(orvane::kErrorLowLight);
        return false;
    };

    dicomLevel = 0;
    if (m_pLogger != nullptr && m_pLogger->IsEnabled(0) && m_pLFDData != nullptr) {
        std::wostringstream stream;
        stream << L"DICOM ADJUSTMENT\n";
        stream << orvane::FormatLog(L"LFD model Code : %x, model Name  : %ls\nFirmware Version  : %ls\n",
                                    m_pLFDData->GetModelCode(),
                                    StringToWString(m_pLFDData->GetModelName()).c_str(),
                                    StringToWString(m_pLFDData->GetFirmwareVersion()).c_str());
        stream << L"\n DICOM READ Initial Parameters are :- \n";
        stream << orvane::FormatLog(
            L"reg_in_bit = %d\nreg_ch_num = %d\nreg_h_active_size = %d\nreg_v_active_size = %d\n",
            reg_in_bit, reg_ch_num, reg_h_active_size, reg_v_active_size);
        m_pLogger->LogStream(0, stream);
    }

    // White pre-check: a meter that sees almost nothing at full white is not on the screen.
    if (m_pWorkflow != nullptr) m_pWorkflow->SetColSpace(0);
    if (!GenPattern(orvane::kPatternModeMeasure, kWhiteCode, kWhiteCode, kWhiteCode, 0, reg_h_active_size, 0,
                    reg_v_active_size)) {
        report(orvane::kErrorNotAnswering);
        return false;
    }
    CheckCancel();
    only_measure(false);
    // Element 2 is the luminance; 0 and 1 are the chromaticity x and y. The fraction is dropped,
    // so 9.8 becomes 9 and fails the limit of 10 below.
    const int white = orvane::TruncToInt(m_alTristimulus[2]);

    const int step = dicomLevelStep;
    // Step 8 measures 0, 8, ... 248 and then 255, 33 readings in all; step 256 measures only black
    // and white.
    while (dicomLevel < 256) {
        // From 5 percent, steps 1, 2 and 4 add one point at the 64 multiples of four and one at
        // 255, ending at 70. Step 8 adds two at each of the 30 levels from 8 to 240, ending at 65.
        // The rest is left for the table write and the verification.
        if (m_progressPercent < 95) {
            if ((step == 1 || step == 2 || step == 4) && (dicomLevel % 4 == 0 || dicomLevel == 255)) {
                m_progressPercent += 1;
            } else if (step == 8 && dicomLevel > 7 && dicomLevel < 248) {
                m_progressPercent += 2;
            }
        }
        if (dicomLevel == 0) dicomStage = 1;
        UpdateProgress(m_expectedTotal, m_progressPercent, dicomStage);

        const int code = 4 * dicomLevel;
        if (!GenPattern(orvane::kPatternModeMeasure, code, code, code, 0, reg_h_active_size, 0, reg_v_active_size)) {
            report(orvane::kErrorNotAnswering);
            return false;
        }
        only_measure(false);
        const double Y = m_alTristimulus[2];
        if (dicomLevel == 255) {
            double u = 0.0;
            double v = 0.0;
            xy2uv(m_alTristimulus[0], m_alTristimulus[1], &u, &v);
            int cct = 0;
            uv2CT(u, v, &cct);
            dicomColourTemperature = cct;
        }
        // GenerateDicomLut later completes this array in place, so the raw readings last only
        // until then.
        dicomLuminance[dicomLevel] = Y;
        orvane::EngineLogf(m_pLogger, 0, L"Gray(%d, %d, %d)   Lumaniance is: %0.4f", dicomLevel,
                           dicomLevel, dicomLevel, Y);

        // The white reading does not change inside the loop, so this can end the run only in the
        // first pass, once black has been measured.
        if (white < 10) {
            Sleep(1000);
            report(orvane::kErrorMeasurement);
            return false;
        }
        if (dicomLevel > 200 && orvane::IsTooDarkForBright(Y)) return misplacedEnd();
        if (dicomLevel > 150 && dicomLevel < 240) {
            // The history keeps its newest readings when a fine ramp stores more than it holds.
            if (orvane::StoreAndCheckStuck(m_lumHistory, m_histCount, Y, 5)) return misplacedEnd();
        }

        dicomLevel += step;
        // The last step overshoots white and is pulled back: with step 8, 248 becomes 256, then
        // 255, and the next addition gives 263 and ends the loop. Step 1 reaches 255 by itself;
        // pulled back as well, it would measure 255 for ever.
        if (dicomLevel == 256 && step != 1) dicomLevel = 255;
        CheckCancel();
    }
    orvane::EngineLog(m_pLogger, 0, L"------  Dicom Panel measurement : Finished -------");

    // This fails only when a work buffer cannot be allocated, before any part of the table is
    // sent.
    if (!GenerateDicomLut(reg_in_bit)) return false;

    dicomStage = 2;
    // The second call runs only when the first fails, so the table gets one retry before the error
    // is reported.
    if (!FinalDicomFPGAWrite(dicomLut, m_dicomMode) && !FinalDicomFPGAWrite(dicomLut, m_dicomMode)) {
        report(orvane::kErrorNotAnswering);
        return false;
    }
    m_progressPercent += 10;
    UpdateProgress(m_expectedTotal, m_progressPercent, 2);
    return true;
}
