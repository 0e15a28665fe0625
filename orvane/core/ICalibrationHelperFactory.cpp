/*
 * Creates the serial or the Ethernet transport on the heap and leaves it to the caller, who gives
 * it back through Release instead of deleting it through the interface pointer.
 */
#include "orvane/core/ICalibrationHelperFactory.h"

#include <new>

#include "orvane/core/CalibrationHelperEthernet.h"
#include "orvane/core/CalibrationHelperSerial.h"

ICalibrationHelper* ICalibrationHelperFactory::CreateInstance(int serial) {
    if (serial != 0) return new (std::nothrow) CalibrationHelperSerial();
    return new (std::nothrow) CalibrationHelperEthernet();
}

// A null helper matches none of the casts, so nothing is deleted.
void ICalibrationHelperFactory::Release(ICalibrationHelper* helper) {
    // The interface has no virtual destructor: free each variant as its own class.
    if (auto* s = dynamic_cast<CalibrationHelperSerial*>(helper)) {
        delete s;
    } else if (auto* e = dynamic_cast<CalibrationHelperEthernet*>(helper)) {
        delete e;
    } else if (auto* h = dynamic_cast<CalibrationHelper*>(helper)) {
        // Tested last, after both variants have had their chance to be freed as their own class.
        delete h;
    }
}

ICalibrationHelperFactory& ICalibrationHelperFactory::operator=(const ICalibrationHelperFactory&) {
    return *this;
}
