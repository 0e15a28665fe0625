#pragma once
// The display-set library: model tables of display kind, series and layout.
#include <string>

class ILFDUtility {
public:
    virtual ~ILFDUtility() = default;
    // Kind 1 to 3 (classic) or 4 (FPGA colour engine); flag is an out value callers do not read.
    virtual int GetDisplayKind(int modelCode, std::wstring modelName, bool* flag) = 0;
    virtual bool IsKSeriesModel(std::wstring modelName) = 0;
    virtual bool IsAllSourceSupported(int modelCode, std::string modelName) = 0;
    virtual bool IsPanelType78(int modelCode, std::string modelName) = 0;
    virtual bool IsMirroredLayout(int modelCode, std::wstring modelName) = 0;
};

class ILFDUtilityFactory {
public:
    // A new utility object, deleted by the caller; null when none can be made.
    static ILFDUtility* CreateInstance();
};
