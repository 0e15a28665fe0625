#pragma once
// How the engines tell displays apart: the display kind and the model groups treated apart.
class ILFDData;
class ILFDUtility;

namespace orvane {

// The display kind by the display-set library, with the record's own kind in place of kind 3 when
// the record has one. recordKind (may be null) tells whether the record's kind was taken.
int DisplayKind(ILFDUtility& utility, ILFDData& record, bool* recordKind = nullptr);

// The restore-first models: their black level and display settings are restored in another order.
bool IsRestoreFirstModel(int modelCode);

// The restore-first models and 0x68, which the display reset and the greyscale revert leave alone.
inline bool IsRestoreFirstOr68(int modelCode) { return IsRestoreFirstModel(modelCode) || modelCode == 0x68; }

}  // namespace orvane
