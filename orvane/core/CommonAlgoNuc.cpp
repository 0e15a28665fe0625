// Engine state: construction, initialisation against a display record, the display geometry read
// from the FPGA and the register lists.
#include "orvane/core/CommonAlgoNuc.h"

#include <cstdarg>
#include <cwchar>
#include <sstream>
#include <string>

#include "orvane/core/ColourRegisters.h"
#include "orvane/core/DisplayKind.h"
#include "orvane/core/Firmware.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/ICalibrationHelperFactory.h"
#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"
#include "orvane/core/platform/ILogger.h"

// Sets an engine up in two steps and keeps its in-memory register lists. Initialize stores the
// host's pointers, resets the run state and obtains a register transport; InitializeParameter then
// reads the geometry through that transport and derives the centre window, so it has to come
// second. SetSourceStatusFlags and SetRegisterListEntry both consult the display record that
// Initialize stored. The variables below are globals, so engines in one process see each other's
// values.
int reg_read_wht_red = 0;
int reg_read_wht_grn = 0;
int reg_read_wht_blu = 0;
int reg_read_grn_red = 0;
int reg_read_grn_grn = 0;
int reg_read_grn_blu = 0;
int reg_read_blu_red = 0;
int reg_read_blu_grn = 0;
int reg_read_blu_blu = 0;
int reg_read_red_red = 0;
int reg_read_red_grn = 0;
int reg_read_red_blu = 0;
int reg_read_blk_red = 0;
int reg_read_blk_grn = 0;
int reg_read_blk_blu = 0;

namespace {

// Channel counts a panel can have: 1 << 0 to 1 << 4. Anything else is a bad read, not a panel.
constexpr int kMaxChannelShift = 4;

// Takes the pointer by reference so that the owner's copy is cleared too; otherwise the destructor
// or the next Initialize would release the same helper again.
void ReleaseTransport(ICalibrationHelper*& helper) {
    ICalibrationHelperFactory::Release(helper);
    helper = nullptr;
}

}  // namespace

CommonAlgoNuc::CommonAlgoNuc() {
    // Every field is already zero; start from the defaults of a reset too, so a member read before
    // the first reset (grid size, limits) holds a sane value.
    ResetWorkData();
    m_pCoefR = nullptr;
    m_pCoefG = nullptr;
    m_pCoefB = nullptr;
    m_bFastMode = false;
}

// The engine owns only the transport and the three coefficient buffers. The GUI, workflow, record,
// command and logger pointers are borrowed and left alone.
CommonAlgoNuc::~CommonAlgoNuc() {
    ReleaseTransport(m_pCalibHelper);
    delete[] m_pCoefR;
    delete[] m_pCoefG;
    delete[] m_pCoefB;
}

// Returns true even with a null record or when the factory yields no transport; a missing
// transport shows up as false from InitializeParameter.
bool CommonAlgoNuc::Initialize(ICalibrationGUIHelper* gui, COrvaneWorkflow* workflow,
                               IVexlCommandHandler* handler, ILFDData* record,
                               IVexlCommand* command, int currentCalibDevice_,
                               int videoWallIndex_) {
    m_pGUIHelper = gui;
    m_pWorkflow = workflow;
    m_pLFDData = record;
    m_pCommandHandler = handler;
    m_pCommand = command;
    currentCalibDevice = currentCalibDevice_;

    // The same engine can be initialised again, so the loop state of an earlier run is put back to
    // its starting values here.
    m_bPrimariesDone = false;
    m_bIterating = false;
    m_iteration = 1;
    m_target_DE = 0.3;
    m_max_iteration = 20;
    m_bAllSourceSupported = false;
    m_bSourceStatus = false;

    // One transport per run; the previous run's is no longer used by anyone.
    ReleaseTransport(m_pCalibHelper);
    // Connection type 2 selects factory argument 1; any other type, or no record, selects 0.
    const bool serial = record != nullptr && record->GetConnectionType() == 2;
    m_pCalibHelper = ICalibrationHelperFactory::CreateInstance(serial ? 1 : 0);
    if (m_pCalibHelper != nullptr) m_pCalibHelper->Initialize(handler, record, command);

    m_pLogger = CLoggerFactory::GetLogger();
    videoWallIndex = videoWallIndex_;

    int modelCode = 0;
    std::string modelName;
    std::string firmware;
    if (record != nullptr) {
        modelCode = record->GetModelCode();
        modelName = record->GetModelName();
        firmware = record->GetFirmwareVersion();
        // The record's own feature information takes precedence; the lookup by model and firmware
        // serves only records without it.
        if (record->HasFeatureInfo()) {
            m_bIDGImprovement = record->SupportsIDGImprovement();
        } else {
            m_bIDGImprovement =
                IsIDGImprovementSupported(modelCode, modelName.c_str(), StringToWString(firmware));
        }
    }

    if (m_pLogger != nullptr) {
        std::wostringstream line;
        line << L"CommonAlgoNuc::Initialize: model code {" << modelCode << L"} model name {"
             << StringToWString(modelName) << L"} FW string {" << StringToWString(firmware)
             << L"} IDGImprovementSupp {" << (m_bIDGImprovement ? 1 : 0) << L"}";
        m_pLogger->LogStream(0, line);
    }

    if (m_pCalibHelper != nullptr) m_pCalibHelper->SetBulkMode(false);
    return true;
}

// All four registers are read into locals and the channel value is checked before any member
// changes, so a false return leaves the previous geometry and window intact.
bool CommonAlgoNuc::InitializeParameter() {
    if (m_pCalibHelper == nullptr) return false;
    const std::uint8_t sub = MakeSubCommand(1, 0, 0);
    const int regs[4] = {orvane::kInputBits, orvane::REG_CHANNEL_NUM, orvane::kActiveWidth, orvane::kActiveHeight};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::uint8_t raw[2] = {0, 0};
        if (!m_pCalibHelper->ReadRegister(regs[i], sub, raw)) return false;
        // The high byte comes first: 0x07, 0x80 gives 7 * 256 + 128 = 1920.
        values[i] = raw[0] * 256 + raw[1];
    }
    if (values[1] < 0 || values[1] > kMaxChannelShift) {
        orvane::EngineLogf(m_pLogger, 2,
                           L"CommonAlgoNuc::InitializeParameter: channel count %d out of range",
                           values[1]);
        return false;
    }

    reg_in_bit = values[0];
    reg_ch_num = values[1];
    reg_h_active_size = values[2];
    reg_v_active_size = values[3];
    orvane::EngineLogf(m_pLogger, 0,
                       L"CommonAlgoNuc::InitializeParameter \nreg_in_bit = %d \nreg_ch_num = %d "
                       L"\nreg_h_active_size = %d \nreg_v_active_size = %d",
                       reg_in_bit, reg_ch_num, reg_h_active_size, reg_v_active_size);

    // The centre window is the middle third each way, and the truncation remainder goes to the
    // middle: 1000 lines give top 333 and height 1000 - 666 = 334. The width is truncated before
    // scaling, which keeps the left edge a multiple of the channel count: 960 with two channels
    // gives left 640 and width 1920 - 1280 = 640.
    m_ch_count = 1 << reg_ch_num;
    m_win_x = static_cast<int>(reg_h_active_size / 3.0) * m_ch_count;
    m_win_y = static_cast<int>(reg_v_active_size / 3.0);
    m_win_w = reg_h_active_size * m_ch_count - 2 * m_win_x;
    m_win_h = reg_v_active_size - 2 * m_win_y;
    return true;
}

void CommonAlgoNuc::SetSourceStatusFlags(bool sourceStatus) {
    if (m_pLFDData != nullptr && m_pLFDData->HasFeatureInfo()) {
        m_bAllSourceSupported = m_pLFDData->GetAllSourceSupport() == 1;
    } else {
        // The utility is created for this one query and deleted below. Without a utility or a
        // record the support flag stays false.
        ILFDUtility* utility = ILFDUtilityFactory::CreateInstance();
        m_bAllSourceSupported = false;
        if (utility != nullptr && m_pLFDData != nullptr) {
            m_bAllSourceSupported = utility->IsAllSourceSupported(m_pLFDData->GetModelCode(),
                                                                  m_pLFDData->GetModelName());
        }
        delete utility;
    }
    m_bSourceStatus = sourceStatus;
}

void CommonAlgoNuc::SetRegisterListEntry(int index, int reg, int value) {
    // The fixed assignment uses 0..49; any other index would write outside the list.
    if (index < 0 || index >= FpgaRegisterList::kEntries) return;
    // Only the low 16 bits of each number are kept, high byte first: register 0x40 with value
    // 0x1234 is stored as 00 40 12 34.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>((reg >> 8) & 0xFF), static_cast<std::uint8_t>(reg & 0xFF),
        static_cast<std::uint8_t>((value >> 8) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
    // For a block-write model the second list keeps its earlier entry; with no record the model is
    // unknown and both lists are written.
    const bool bothLists =
        m_pLFDData == nullptr || !orvane::IsBlockWriteModel(m_pLFDData->GetModelCode());
    for (int b = 0; b < 4; ++b) {
        m_regList.entry[index][b] = bytes[b];
        if (bothLists) m_regList2.entry[index][b] = bytes[b];
    }
}
