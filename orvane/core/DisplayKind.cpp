/*
 * Sorts displays by the library's kind lookup, by model code and by the panel type in the
 * display's record. Only DisplayKind asks the library; the panel-7/8 tests take its verdict as an
 * argument and turn to the record when that is false.
 */
#include "orvane/core/DisplayKind.h"

#include <string>

#include "orvane/core/StringToWString.h"
#include "orvane/core/platform/ILFDData.h"
#include "orvane/core/platform/ILFDUtility.h"

namespace orvane {

int DisplayKind(ILFDUtility& utility, ILFDData& record, bool* recordKind) {
    bool unusedFlag = false;
    int kind = utility.GetDisplayKind(record.GetModelCode(), StringToWString(record.GetModelName()), &unusedFlag);
    // Only kind 3 gives way to the record: a library kind 1 stays 1 whatever the record holds,
    // while 3 with a record kind of 4 becomes 4.
    const bool fromRecord = kind == 3 && record.HasFeatureInfo() && record.HasDisplayKind();
    if (fromRecord) kind = record.GetDisplayKind();
    if (recordKind != nullptr) *recordKind = fromRecord;
    return kind;
}

bool IsRestoreFirstModel(int modelCode) {
    switch (modelCode) {
        case 0x4A:
        case 0x51:
        case 0x53:
        case 0x59:
        case 0x5C:
        case 0x60:
        case 0x63:
        case 0x67:
            return true;
        default:
            return false;
    }
}

bool IsPanel1921(ILFDData* record) {
    if (record == nullptr || !record->HasFeatureInfo()) return false;
    const int panelType = record->GetPanelType();
    return panelType == 19 || panelType == 21;
}

namespace {

bool IsPanelType78(int panelType) { return panelType == 7 || panelType == 8; }

}  // namespace

bool IsPanel78(bool libraryPanel78, ILFDData& record) {
    if (libraryPanel78) return true;
    return record.HasFeatureInfo() && record.HasDisplayKind() && IsPanelType78(record.GetPanelType());
}

bool IsPanel78AfterRecordKind(bool libraryPanel78, bool recordKind, ILFDData& record) {
    if (libraryPanel78) return true;
    // A recordKind from DisplayKind already implies feature information, so it isn't checked
    // again. With library kind 1 and panel type 7 this is false, though IsPanel78 can be true.
    return recordKind && IsPanelType78(record.GetPanelType());
}

}  // namespace orvane
