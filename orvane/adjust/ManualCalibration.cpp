/*
 * Writes one colour value to a display, and captures or puts back its whole colour state. The Q7
 * methods read and write registers through m_commonAlgo and judge success by each write's result;
 * the NONQ7 methods send service sub-commands and judge by values read back afterwards. Initialize
 * comes first. The GetManualCalibration methods fill m_previousData, which the RemoveAdjustment
 * methods send, while the Reset methods send the record's initial data. Writers check pointers and
 * needed values before changing the display, then enclose their writes between
 * ApplyCurrentAllSourceCmd and ApplyCurrentSourceCmd.
 */
#include "orvane/adjust/ManualCalibration.h"

#include <initializer_list>
#include <span>
#include <string>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/DisplayCommands.h"
#include "orvane/core/LogFormat.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/SendServiceCommand.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "orvane/core/platform/IVexlCommandHandler.h"
#include "orvane/core/platform/Windows.h"

namespace {

constexpr std::int32_t kNotRead = ILFDInitialData::kNotRead;
constexpr unsigned char kBacklight = 0x58;
// Serves both directions: RefreshCurrentData sends it without data to ask for the values, and
// SendServiceValue sends it with a sub-command to write one.
constexpr unsigned char kServiceValues = 0xFE;
constexpr unsigned char kCommand96 = 0x96;
constexpr int kNoRegister = -1;
// Picture mode 5 for modes 5 and below, else 0x16, with no wait before the write.
constexpr orvane::PictureModeRule kManualPictureMode{5, 0};

// Service sub-command of each gain and offset index (1..6) on other displays.
constexpr std::uint8_t kServiceSub[7] = {0, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1};

// The indices are those of orvane::InitialDataValue. One missing value is enough, so callers can
// refuse a write-back before the first command goes out.
bool AnyNotRead(ILFDInitialData& data, std::initializer_list<int> indices) {
    for (int i : indices) {
        if (orvane::InitialDataValue(data, i) == kNotRead) return true;
    }
    return false;
}

// Compares exactly, without tolerance. Two values that were both never read also count as equal,
// so a match confirms a write only for values known to have been read.
bool SameValues(ILFDInitialData& a, ILFDInitialData& b, std::initializer_list<int> indices) {
    for (int i : indices) {
        if (orvane::InitialDataValue(a, i) != orvane::InitialDataValue(b, i)) return false;
    }
    return true;
}

}  // namespace

namespace orvane {

// Maps an index to its field, so that loops can walk gains (1 to 3) and offsets (4 to 6). It
// returns a reference, and ReadQ7Values assigns through it. An index outside 0 to 9 falls through
// to m_command96Value instead of failing.
std::int32_t& InitialDataValue(ILFDInitialData& data, int index) {
    switch (index) {
        case 0: return data.m_command14Value;
        case 1: return data.m_redGain;
        case 2: return data.m_greenGain;
        case 3: return data.m_blueGain;
        case 4: return data.m_redOffset;
        case 5: return data.m_greenOffset;
        case 6: return data.m_blueOffset;
        case 7: return data.m_valueF1;
        case 8: return data.m_valueE1;
        case 9: return data.m_backlight;
        default: return data.m_command96Value;
    }
}

}  // namespace orvane

// The command object is created once here and passed along with the commands sent later.
// m_register starts at kNoRegister, which makes ExecuteCalibration refuse until a register has
// been set.
ManualCalibration::ManualCalibration()
    : m_pCommandHandler(nullptr),
      m_pLFDData(nullptr),
      m_pCommand(IVexlCommandFactory::CreateInstance()),
      m_pWorkflow(nullptr),
      currentCalibDevice(0),
      m_pGUIHelper(nullptr),
      m_register(kNoRegister),
      m_value(0),
      m_bSourceStatus(false) {}

// Only the command object is released here; the handler, record and GUI helper were handed in and
// are left alone.
ManualCalibration::~ManualCalibration() { delete m_pCommand; }

// Returns true even for null pointers; the methods that talk to the display check them and fail or
// return early on their own.
bool ManualCalibration::Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData,
                                   int currentCalibDevice_, int /*videoWallIndex*/,
                                   bool sourceStatus) {
    m_pCommandHandler = commandHandler;
    m_pLFDData = lfdData;
    m_bSourceStatus = sourceStatus;
    currentCalibDevice = currentCalibDevice_;
    m_pWorkflow = orvane::SetUpWorkflow();
    try {
        // Everything the other methods use is stored before this call, so an exception from it
        // cannot leave the members half set.
        m_commonAlgo.Initialize(m_pGUIHelper, m_pWorkflow, m_pCommandHandler, m_pLFDData, m_pCommand,
                                currentCalibDevice, 0);
    } catch (...) {
        // A host logger that throws costs its log line only: the set-up is stored by then.
    }
    return true;
}

// Only stores the pointer. The engine receives it in Initialize, so a helper set afterwards does
// not reach the engine until Initialize runs again.
void ManualCalibration::SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) {
    m_pGUIHelper = guiHelper;
}

bool ManualCalibration::UnInitialize() { return true; }

// Nothing is sent here; the pair waits for ExecuteCalibration. The write-backs also change
// m_register, so set the pair again after one of them.
void ManualCalibration::SetCommandAndData(int reg, int value) {
    m_register = reg;
    m_value = value;
}

// Takes effect at the next operation, because both source steps read the member when they run.
void ManualCalibration::SetSourceStatus(bool sourceStatus) { m_bSourceStatus = sourceStatus; }

bool ManualCalibration::ExecuteCalibration() {
    // Nothing chosen yet: there is no value to write.
    if (m_register == kNoRegister) return false;
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;

    ApplyCurrentAllSourceCmd();
    orvane::SetPictureMode(m_pCommandHandler, m_pLFDData, m_pCommand, kManualPictureMode);
    const bool written = m_commonAlgo.SetColorValueDirect(m_register, m_value);
    // Runs whether or not the write succeeded, so the step before the write always gets its
    // counterpart. The write's own result is what the caller sees.
    ApplyCurrentSourceCmd();
    return written;
}

// Opening half of the pair around every write sequence. It combines the display-set library's
// answer for this model with the caller's source status.
void ManualCalibration::ApplyCurrentAllSourceCmd() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    const int modelCode = m_pLFDData->GetModelCode();
    // Without the display-set library only the feature information tells.
    const bool tableSupport =
        utility != nullptr && utility->IsAllSourceSupported(modelCode, m_pLFDData->GetModelName());
    // Only the boolean answer is needed from here on. Deleting a null pointer does nothing, so a
    // missing library needs no separate branch.
    delete utility;
    orvane::SourceStatusBeforeRun(m_pCommandHandler, m_pLFDData, modelCode, tableSupport, m_bSourceStatus, m_pCommand);
}

void ManualCalibration::ApplyCurrentSourceCmd() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    orvane::SourceStatusAfterSuccess(m_pCommandHandler, m_pLFDData, m_pLFDData->GetModelCode(), m_bSourceStatus);
}

void ManualCalibration::SetVideoWallStatus() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return;
    orvane::ClearSetting84(m_pCommandHandler, m_pLFDData, m_pCommand);
}

// Asks for the backlight and, if that fails, once more after 100 ms, so a single lost reply does
// not count as a disconnected display.
bool ManualCalibration::GetStatusMonitorConnected() {
    if (m_pCommandHandler == nullptr) return false;
    auto answers = [this] {
        const unsigned char* reply =
            m_pCommandHandler->GetCommand(m_pLFDData, kBacklight, 0, nullptr, m_pCommand);
        // The order matters: byte 4 is looked at only once the reply is known to answer this
        // query.
        return orvane::AnswersQuery(reply, kBacklight, 0) && reply[4] == 'A';
    };
    if (answers()) return true;
    Sleep(100);
    return answers();
}

void ManualCalibration::DrawWhitePatch(bool remove) {
    try {
        CommonAlgoNuc& e = m_commonAlgo;
        // Runs only while a screen size is below 1, so later patches reuse the values and a failed
        // read is tried again at the next call.
        if (e.reg_h_active_size < 1 || e.reg_v_active_size < 1) e.InitializeParameter();
        // The divisor is known only once the screen size was read; a failed read leaves one channel.
        const int divisor = e.m_ch_count > 0 ? e.m_ch_count : 1;
        const int hStart = e.m_win_x / divisor;
        // The sum is divided, not each part, so rounding happens once: with x 1, width 1 and
        // divisor 2 the end is 1, where separate divisions would give 0. The vertical limits are
        // not divided.
        const int hEnd = (e.m_win_x + e.m_win_w) / divisor;
        const int vStart = e.m_win_y;
        const int vEnd = e.m_win_y + e.m_win_h;
        if (remove) {
            e.GenPattern(orvane::kPatternModeOff, 0, 0, 0, hStart, hEnd, vStart, vEnd);
        } else {
            e.GenPattern(orvane::kPatternModeMeasure, 1020, 1020, 1020, hStart, hEnd, vStart, vEnd);
        }
    } catch (...) {
        // Nothing leaves an exported member; the patch is as the display took it.
    }
}

// ---- Records ---------------------------------------------------------------------------------

ILFDInitialData& ManualCalibration::GetPreviousManualCalibrationData() { return m_previousData; }

namespace {

// Gains, offsets and the two colour-engine values from their registers, then the backlight the
// display reports (not read when it does not). ok false only when the first register cannot be
// read.
void ReadQ7Values(CommonAlgoNuc& engine, IVexlCommandHandler* handler, ILFDData* record,
                  IVexlCommand* command, ILFDInitialData& into, bool& ok) {
    // The first register serves as a probe. If it cannot be read, the function leaves before
    // touching the destination, which keeps its earlier values. Failures among the remaining
    // registers do not stop the reading.
    const std::span<const int> colours(orvane::kColourRegisters);
    orvane::ColourState found;
    if (!orvane::SaveColourState(engine.m_pCalibHelper, colours.first(1), found)) {
        ok = false;
        return;
    }
    orvane::SaveColourState(engine.m_pCalibHelper, colours.subspan(1), found, orvane::OnReadFailure::GoOn);
    found.ColourValuesInto(into);
    // Pairs of register and InitialDataValue index: 0xF1 goes to index 7, m_valueF1, and 0xE1 to
    // index 8, m_valueE1.
    const int engineValues[2][2] = {{0xF1, 7}, {0xE1, 8}};
    int value = 0;
    for (const auto& r : engineValues) {
        // The destination is assigned only after a successful read; otherwise the value it held
        // before stays.
        if (engine.GetColorValue(r[0], &value)) orvane::InitialDataValue(into, r[1]) = value;
    }
    orvane::ReportedBacklight backlight;
    backlight.Query(handler, record, command);
    into.m_backlight = backlight.level;
}

}  // namespace

// Fills m_previousData, the state that the RemoveAdjustment methods send back, so call it before
// adjusting. The reference is to the member itself, and the next capture overwrites it.
ILFDInitialData& ManualCalibration::GetManualCalibrationQ7Data(bool& ok) {
    ok = true;
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) {
        ok = false;
        return m_previousData;
    }
    ReadQ7Values(m_commonAlgo, m_pCommandHandler, m_pLFDData, m_pCommand, m_previousData, ok);
    return m_previousData;
}

// Refuses unless the record already holds all six gains and offsets. The readings then go through
// the reference into the record's initial data, not into a copy.
ILFDInitialData& ManualCalibration::GetResetCalibrationQ7Data(bool& ok) {
    ok = true;
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) {
        ok = false;
        return m_previousData;
    }
    ILFDInitialData& initial = m_pLFDData->GetInitialData();
    if (AnyNotRead(initial, {1, 2, 3, 4, 5, 6})) {
        ok = false;
        return initial;
    }
    ReadQ7Values(m_commonAlgo, m_pCommandHandler, m_pLFDData, m_pCommand, initial, ok);
    return initial;
}

void ManualCalibration::GetWBQ7RGBData(int reg, int& value) { m_commonAlgo.GetColorValue(reg, &value); }

// Callers must have checked the handler and record, as this does not. A refused command or a
// missing current record leaves the destination untouched; an unreported backlight returns false
// after the other values were already copied.
bool ManualCalibration::RefreshCurrentData(ILFDInitialData& into) {
    if (m_pCommandHandler->SendCommand(m_pLFDData, kServiceValues, 0, nullptr, m_pCommand, 0) == 0) {
        return false;
    }
    ILFDInitialData* current = m_pLFDData->GetCurrentData();
    if (current == nullptr) return false;
    into = *current;
    Sleep(100);
    // The record's level from before stays out of the copy when the display does not report one.
    orvane::ReportedBacklight backlight;
    // The backlight is queried separately, and its level replaces the one copied from the record.
    const bool reported = backlight.Query(m_pCommandHandler, m_pLFDData, m_pCommand);
    into.m_backlight = backlight.level;
    return reported;
}

ILFDInitialData& ManualCalibration::GetManualCalibrationNONQ7Data(bool& ok) {
    // The order of the conditions keeps RefreshCurrentData from running with a null pointer.
    ok = m_pCommandHandler != nullptr && m_pLFDData != nullptr && RefreshCurrentData(m_previousData);
    return m_previousData;
}

ILFDInitialData& ManualCalibration::GetResetCalibrationNONQ7Data(bool& ok) {
    ok = true;
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) {
        ok = false;
        return m_previousData;
    }
    ILFDInitialData& initial = m_pLFDData->GetInitialData();
    if (AnyNotRead(initial, {1, 2, 3, 4, 5, 6})) {
        ok = false;
        return initial;
    }
    // Writes into the record's initial data itself. When only the backlight is unreported, ok is
    // false although the other values have been replaced.
    ok = RefreshCurrentData(initial);
    return initial;
}

// ---- Write-backs -----------------------------------------------------------------------------

bool ManualCalibration::WriteRegisterValue(int reg, int value) {
    // Leaves the register selected for ExecuteCalibration, while m_value keeps whatever it held.
    m_register = reg;
    return m_commonAlgo.SetColorValueDirect(reg, value);
}

void ManualCalibration::SendBacklight(int level) {
    // A level the display did not report may be anyone's; it is not sent.
    orvane::ReportedBacklight{level}.Restore(m_pCommandHandler, m_pLFDData, m_pCommand);
}

// Does not report whether the display took the value; callers find out by reading back. The pause
// follows each value, so three gains take at least 300 ms.
void ManualCalibration::SendServiceValue(std::uint8_t subCommand, int value, int kind) {
    SendServiceCommand(kServiceValues, subCommand, value, m_pLFDData, m_pCommandHandler, m_pCommand,
                       kind);
    Sleep(100);
}

// Finds the two properties that decide which values a NONQ7 write-back sends. Pass null for
// panel78 when only the kind matters. On false, neither output has been set.
bool ManualCalibration::ReadDisplayClass(int& kind, bool* panel78) {
    ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
    if (utility == nullptr) return false;
    kind = orvane::DisplayKind(*utility, *m_pLFDData);
    if (panel78 != nullptr) {
        const int modelCode = m_pLFDData->GetModelCode();
        *panel78 = orvane::IsPanel78(utility->IsPanelType78(modelCode, m_pLFDData->GetModelName()), *m_pLFDData);
    }
    delete utility;
    return true;
}

bool ManualCalibration::RemoveAdjustmentManualCalibrationQ7Data() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    // Nothing recorded yet: writing -999 would zero the gains, in the EEPROM too. A backlight the
    // display did not report stays as the display has it.
    if (AnyNotRead(m_previousData, {1, 2, 3, 7, 8})) return false;
    // With m_register left at 0xE1 by the last write below, this is the value ExecuteCalibration
    // would send next unless SetCommandAndData sets a new pair.
    m_value = 128;
    m_commonAlgo.SetPictureModeForModel();
    ApplyCurrentAllSourceCmd();
    // Every value is written back, and the removal holds only when each write did.
    const int* gains = orvane::kGainRegisters;
    bool result = WriteRegisterValue(gains[0], m_previousData.m_redGain);
    // The write stands left of && on purpose: with result first, one failed write would
    // short-circuit and skip all the later ones.
    result = WriteRegisterValue(gains[1], m_previousData.m_greenGain) && result;
    result = WriteRegisterValue(gains[2], m_previousData.m_blueGain) && result;
    result = WriteRegisterValue(0xF1, m_previousData.m_valueF1) && result;
    result = WriteRegisterValue(0xE1, m_previousData.m_valueE1) && result;
    SendBacklight(m_previousData.m_backlight);
    ApplyCurrentSourceCmd();
    return result;
}

// Offset counterpart of the gain removal, kept separate so that either group can be put back
// alone. It needs only the three offsets to have been read.
bool ManualCalibration::RemoveAdjustmentRGBOffsetQ7Data() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    if (AnyNotRead(m_previousData, {4, 5, 6})) return false;
    m_value = 128;
    ApplyCurrentAllSourceCmd();
    const int* offsets = orvane::kOffsetRegisters;
    bool result = WriteRegisterValue(offsets[0], m_previousData.m_redOffset);
    result = WriteRegisterValue(offsets[1], m_previousData.m_greenOffset) && result;
    result = WriteRegisterValue(offsets[2], m_previousData.m_blueOffset) && result;
    ApplyCurrentSourceCmd();
    return result;
}

bool ManualCalibration::ResetCalibrationQ7() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    // A copy, so the values checked on the next line are the ones written below.
    ILFDInitialData initial = m_pLFDData->GetInitialData();
    if (AnyNotRead(initial, {1, 2, 3, 4, 5, 6})) return false;
    m_commonAlgo.SetPictureModeForModel();
    ApplyCurrentAllSourceCmd();
    bool result = true;
    // Index i pairs with register i - 1: i = 1 writes the red gain to kColourRegisters[0], and i =
    // 4 the red offset to kColourRegisters[3].
    for (int i = 1; i <= 6; ++i) {
        result = WriteRegisterValue(orvane::kColourRegisters[i - 1], orvane::InitialDataValue(initial, i)) && result;
    }
    SendBacklight(initial.m_backlight);
    ApplyCurrentSourceCmd();
    return result;
}

bool ManualCalibration::RemoveAdjustmentManualCalibrationNONQ7Data() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    int kind = 0;
    bool panel78 = false;
    if (!ReadDisplayClass(kind, &panel78)) return false;
    ILFDInitialData& previous = m_previousData;
    // A 78 panel is neither sent nor compared on E1 and F1, so their absence does not block it; on
    // other displays either one missing stops the removal before anything is sent.
    if (panel78 ? AnyNotRead(previous, {1, 2, 3, 9}) : AnyNotRead(previous, {1, 2, 3, 7, 8, 9})) {
        return false;
    }

    m_commonAlgo.SetPictureModeForModel();
    ApplyCurrentAllSourceCmd();
    SendBacklight(previous.m_backlight);
    Sleep(100);
    if (!panel78) {
        SendServiceValue(0xE1, previous.m_valueE1, kind);
        SendServiceValue(0xF1, previous.m_valueF1, kind);
    }
    // Indices 1 to 3 select sub-commands 0x81, 0x91 and 0xA1.
    for (int i = 1; i <= 3; ++i) SendServiceValue(kServiceSub[i], orvane::InitialDataValue(previous, i), kind);

    ILFDInitialData readBack;
    const bool refreshed = RefreshCurrentData(readBack);
    Sleep(100);
    // Comes before the check of refreshed, so the source step is also done when the read-back
    // failed.
    ApplyCurrentSourceCmd();
    // Values that could not be read back are not confirmed.
    if (!refreshed) return false;
    // Confirms just the values sent above. A gain sent as 130 and reported as 129 makes the
    // removal fail.
    return panel78 ? SameValues(readBack, previous, {9, 1, 2, 3})
                   : SameValues(readBack, previous, {9, 8, 7, 1, 2, 3});
}

bool ManualCalibration::RemoveAdjustmentRGBOffsetNONQ7Data() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    int kind = 0;
    if (!ReadDisplayClass(kind, nullptr)) return false;
    if (AnyNotRead(m_previousData, {4, 5, 6})) return false;
    ApplyCurrentAllSourceCmd();
    // Indices 4 to 6 select sub-commands 0xB1, 0xC1 and 0xD1.
    for (int i = 4; i <= 6; ++i) SendServiceValue(kServiceSub[i], orvane::InitialDataValue(m_previousData, i), kind);
    // A refused or out-of-range value shows only in what the display reports afterwards.
    ILFDInitialData readBack;
    const bool refreshed = RefreshCurrentData(readBack);
    Sleep(100);
    ApplyCurrentSourceCmd();
    return refreshed && SameValues(readBack, m_previousData, {4, 5, 6});
}

// Sends the record's initial values and succeeds only if the display reports them back. What is
// sent depends on the display: kind 2 adds the 0x96 value, and a 78 panel leaves out E1, F1 and
// the offsets.
bool ManualCalibration::ResetCalibrationNonQ7() {
    if (m_pCommandHandler == nullptr || m_pLFDData == nullptr) return false;
    int kind = 0;
    bool panel78 = false;
    if (!ReadDisplayClass(kind, &panel78)) return false;
    ILFDInitialData initial = m_pLFDData->GetInitialData();
    if (AnyNotRead(initial, {1, 2, 3, 4, 5, 6, 7})) return false;
    // Only kind 2 is sent this value, so only there does a missing one prevent the reset.
    if (kind == 2 && initial.m_command96Value == kNotRead) return false;

    m_commonAlgo.SetPictureModeForModel();
    ApplyCurrentAllSourceCmd();
    if (kind == 2) {
        // One byte is sent, but the final comparison uses the full number: an initial value of 300
        // goes out as 44, reads back as 44 and makes the reset return false.
        unsigned char data[1] = {static_cast<unsigned char>(initial.m_command96Value & 0xFF)};
        m_pCommandHandler->SendCommand(m_pLFDData, kCommand96, 1, data, m_pCommand, 0);
        Sleep(100);
    }
    SendBacklight(initial.m_backlight);
    Sleep(100);
    if (!panel78) {
        // A value never read is not sent; the comparison below then reports the reset incomplete.
        if (initial.m_valueE1 != kNotRead) SendServiceValue(0xE1, initial.m_valueE1, kind);
        SendServiceValue(0xF1, initial.m_valueF1, kind);
    }
    for (int i = 1; i <= 3; ++i) SendServiceValue(kServiceSub[i], orvane::InitialDataValue(initial, i), kind);
    if (!panel78) {
        for (int i = 4; i <= 6; ++i) SendServiceValue(kServiceSub[i], orvane::InitialDataValue(initial, i), kind);
    }

    ILFDInitialData readBack;
    bool refreshed = RefreshCurrentData(readBack);
    Sleep(100);
    if (kind == 2) {
        // A reply that does not answer the query is no read-back of the value.
        std::uint8_t value96 = 0;
        // Asked for directly, so the comparison uses the display's own answer and not the number
        // copied from the record.
        if (orvane::QueryValue(m_pCommandHandler, m_pLFDData, kCommand96, value96)) {
            readBack.m_command96Value = value96;
        } else {
            refreshed = false;
        }
    }
    ApplyCurrentSourceCmd();
    if (!refreshed) return false;
    if (panel78) return SameValues(readBack, initial, {9, 1, 2, 3});
    if (!SameValues(readBack, initial, {9, 8, 7, 1, 2, 3, 4, 5, 6})) return false;
    // Other kinds were not sent the 0x96 value, so for them the matching values above are enough.
    return kind != 2 || readBack.m_command96Value == initial.m_command96Value;
}
