#pragma once
// How the engines tell displays apart: the display kind, the model and panel groups that are
// treated apart, and the picture mode a classic display takes by kind and model.
#include <cstdint>
#include <string>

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

// The models that take the picture mode before the colour reset (the others take it after).
inline bool TakesPictureModeFirst(int modelCode) {
    return modelCode == 0x46 || modelCode == 0x49 || modelCode == 0x4A || modelCode == 0x4D || modelCode > 0x4F;
}

// The models whose 0xC3 source status is always set around a run; AutoCalibration's revert
// neither writes nor compares their 0xE1 and 0xF1 values.
inline bool IsSourceStatusModel(int modelCode) { return modelCode == 0x52 || modelCode == 0x62; }

// The models that need 5000 ms after a colour reset instead of 4000 ms.
inline bool TakesLongColourReset(int modelCode) {
    return modelCode == 0x52 || modelCode == 0x5D || modelCode == 0x62;
}

// The block-write model: its tables and coefficient data go to the FPGA as block writes instead of
// bursts, and only the first register list is kept and stored.
inline bool IsBlockWriteModel(int modelCode) { return modelCode == 0x4E; }

// The models with a slow register transport: their colour registers are restored in bulk mode,
// and their gamma-table packets are given 30 s.
inline bool IsBulkTransportModel(int modelCode) { return modelCode == 0x56 || modelCode == 0x61; }

// The model whose picture mode is set again after the maximum-luminance pass, to clear the frosty
// screen the pass leaves.
inline bool ClearsFrostAfterMaxLuminance(int modelCode) { return modelCode == 0x56; }

// The kind-1 model that keeps its picture mode: code 0x41 with exactly this name.
inline bool KeepsItsPictureMode(int modelCode, const std::string& modelName) {
    return modelCode == 0x41 && modelName == "Kestrava400QZ";
}

// Panel types 19 and 21 (the record says so only with feature information): they get gains 128
// in place of a colour reset. False without a record.
bool IsPanel1921(ILFDData* record);

// The panel-7/8 class, which has no writable 0xE1, 0xF1 and offset values: the display-set
// library says so (libraryPanel78), or the record has feature information and its own kind and
// reports panel type 7 or 8.
bool IsPanel78(bool libraryPanel78, ILFDData& record);

// The display reset's own panel-7/8 test: the record's panel type counts only with recordKind.
bool IsPanel78AfterRecordKind(bool libraryPanel78, bool recordKind, ILFDData& record);

// The picture-mode step a classic display (kind 1 or 3) takes before a calibration.
struct ClassicPictureStep {
    enum class How { None, Send, FromQuery };
    How how = How::None;
    std::uint8_t mode = 0;   // Send: the mode sent
    int highestForFive = 0;  // FromQuery: 5 for the current modes up to this, else 0x16
};

// The kind-3 models that take their mode from the current one (5 or 0x16).
inline bool TakesKind3ModeFromQuery(int modelCode) {
    return modelCode == 0x5C || modelCode == 0x60 || modelCode == 0x63 || modelCode == 0x67 || modelCode == 0x68;
}

// The kind-3 model that keeps its picture mode.
inline bool KeepsKind3PictureMode(int modelCode) { return modelCode == 0x51; }

// The classic picture-mode table by display kind and model: kind 1 sends 0x10 (0x16 for the
// panel-7/8 class unless K-series), kind 3 sends 0x15 or the model's own step; other kinds, and
// the model that keeps its mode, take none. panel78() is asked only when the answer depends on it.
template <class Panel78>
ClassicPictureStep ClassicPictureMode(int kind, int modelCode, const std::string& modelName, bool kSeries,
                                      Panel78&& panel78) {
    using How = ClassicPictureStep::How;
    if (kind == 1) {
        if (KeepsItsPictureMode(modelCode, modelName)) return {};
        if (kSeries) return {How::Send, 0x10, 0};
        return {How::Send, static_cast<std::uint8_t>(panel78() ? 0x16 : 0x10), 0};
    }
    if (kind == 3) {
        if (kSeries) return {How::Send, 0x15, 0};
        if (modelCode == 0x53) return {How::Send, 0x16, 0};
        if (TakesKind3ModeFromQuery(modelCode)) return {How::FromQuery, 0, 0x0F};
        if (KeepsKind3PictureMode(modelCode)) return {};
        return {How::Send, 0x15, 0};
    }
    return {};
}

}  // namespace orvane
