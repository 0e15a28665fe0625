#pragma once
// Firmware-version tests. A firmware string holds a platform prefix followed by a decimal
// version; a test passes when the prefix is present and the version is at least the minimum
// (more than 0.09 above it, or equal).
#include "orvane/core/platform/CStringW.h"

// 1 when prefix occurs in version and the number behind it passes minimum, else 0.
int IsFirmwareVersionAtLeast(CStringW version, CStringW prefix, float minimum);
// Firmware new enough to skip the initial colour-correction matrix and T-gamma table.
bool IsNewFirmwareVersion(CStringW firmware, bool secondFamily);
// Firmware that supports the improved gamma procedure; model code and name are not consulted.
bool IsIDGImprovementSupported(int modelCode, const char* modelName, CStringW firmware);
