#pragma once
// The model table behind ILFDUtilityFactory::CreateInstance. The host or the simulator installs
// the models it knows; a model not in the table is kind 1 and passes none of the tests.
#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

struct LFDModel {
    int modelCode = 0;
    // Matched as the library widens record strings (bytes sign-extended to 16 bits). An empty name
    // matches every name for the model-code tests; the K-series test matches names only.
    std::string modelName;
    int displayKind = 1;
    bool kSeries = false;
    bool allSourceSupported = false;
    bool panelType78 = false;
    bool mirroredLayout = false;
};

// Replaces the table; the first matching row answers.
void InstallLFDModels(std::vector<LFDModel> models);
void ClearLFDModels();
const std::vector<LFDModel>& InstalledLFDModels();

// While true, CreateInstance returns null.
void SetLFDUtilityCreationFails(bool fails);
// Utility objects created and not yet deleted.
std::size_t LiveLFDUtilityCount();

// Installs a table for its lifetime and puts the previous one back.
class ScopedLFDModels {
public:
    explicit ScopedLFDModels(std::vector<LFDModel> models);
    ~ScopedLFDModels();
    ScopedLFDModels(const ScopedLFDModels&) = delete;
    ScopedLFDModels& operator=(const ScopedLFDModels&) = delete;

private:
    std::vector<LFDModel> m_previous;
};

}  // namespace orvane
