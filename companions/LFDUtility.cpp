/*
 * Answers questions about display models from one process-wide table of rows. Each utility object
 * holds no data of its own, so a newly installed table also changes the answers of objects created
 * earlier. Lookups go by model code plus widened name, or by name alone, and a miss gives kind 1
 * or false. The table has no lock, so it must not be replaced while another thread is asking.
 */
#include "companions/LFDUtility.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "orvane/core/platform/ILFDUtility.h"

namespace orvane {
namespace {

std::vector<LFDModel>& Table() {
    // Built on first use, so a static initialiser elsewhere can install models whatever the
    // initialisation order.
    static std::vector<LFDModel> table;
    return table;
}

bool g_creationFails = false;
std::atomic<std::size_t> g_live{0};

// The library widens record strings byte by byte with the sign, to 16 bits.
std::wstring Widen(const std::string& text) {
    std::wstring wide;
    for (const char c : text) {
        // Byte 0xE9 is -23 as a signed char and becomes 0xFFE9, not 0x00E9; plain ASCII keeps its
        // value.
        wide.push_back(static_cast<wchar_t>(static_cast<std::uint16_t>(static_cast<signed char>(c))));
    }
    return wide;
}

const LFDModel* FindByCode(int modelCode, const std::wstring& modelName) {
    for (const LFDModel& model : Table()) {
        if (model.modelCode != modelCode) continue;
        // An empty row name accepts any name, so a specific row for the same code must come before
        // it to be found.
        if (model.modelName.empty() || Widen(model.modelName) == modelName) return &model;
    }
    return nullptr;
}

const LFDModel* FindByName(const std::wstring& modelName) {
    for (const LFDModel& model : Table()) {
        // Rows without a name are skipped here; otherwise an empty modelName would match them.
        if (!model.modelName.empty() && Widen(model.modelName) == modelName) return &model;
    }
    return nullptr;
}

class LFDUtility : public ILFDUtility {
public:
    LFDUtility() { ++g_live; }
    ~LFDUtility() override { --g_live; }
    LFDUtility(const LFDUtility&) = delete;
    LFDUtility& operator=(const LFDUtility&) = delete;

    int GetDisplayKind(int modelCode, std::wstring modelName, bool* flag) override {
        // The flag is cleared whether or not the model is found.
        if (flag != nullptr) *flag = false;
        const LFDModel* model = FindByCode(modelCode, modelName);
        return model != nullptr ? model->displayKind : 1;
    }

    bool IsKSeriesModel(std::wstring modelName) override {
        const LFDModel* model = FindByName(modelName);
        return model != nullptr && model->kSeries;
    }

    bool IsAllSourceSupported(int modelCode, std::string modelName) override {
        const LFDModel* model = FindByCode(modelCode, Widen(modelName));
        return model != nullptr && model->allSourceSupported;
    }

    bool IsPanelType78(int modelCode, std::string modelName) override {
        const LFDModel* model = FindByCode(modelCode, Widen(modelName));
        return model != nullptr && model->panelType78;
    }

    bool IsMirroredLayout(int modelCode, std::wstring modelName) override {
        const LFDModel* model = FindByCode(modelCode, modelName);
        return model != nullptr && model->mirroredLayout;
    }
};

}  // namespace

void InstallLFDModels(std::vector<LFDModel> models) { Table() = std::move(models); }

void ClearLFDModels() { Table().clear(); }

const std::vector<LFDModel>& InstalledLFDModels() { return Table(); }

void SetLFDUtilityCreationFails(bool fails) { g_creationFails = fails; }

std::size_t LiveLFDUtilityCount() { return g_live.load(); }

// The old table is copied before the new one replaces it; nested guards must therefore end in
// reverse order.
ScopedLFDModels::ScopedLFDModels(std::vector<LFDModel> models) : m_previous(Table()) {
    InstallLFDModels(std::move(models));
}

ScopedLFDModels::~ScopedLFDModels() { InstallLFDModels(std::move(m_previous)); }

}  // namespace orvane

// The caller owns the returned object, and the live count falls only when it is deleted.
ILFDUtility* ILFDUtilityFactory::CreateInstance() {
    if (orvane::g_creationFails) return nullptr;
    return new orvane::LFDUtility();
}
