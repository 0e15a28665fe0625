#pragma once
// Makes the register transport that fits the display's connection.
class ICalibrationHelper;

class ICalibrationHelperFactory {
public:
    // Nonzero: serial transport; 0: Ethernet transport. Null when the allocation fails.
    static ICalibrationHelper* CreateInstance(int serial);
    // Frees a transport made by CreateInstance; null is ignored.
    static void Release(ICalibrationHelper* helper);

    ICalibrationHelperFactory& operator=(const ICalibrationHelperFactory&);
};
