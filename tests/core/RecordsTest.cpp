// The plain records: the initial-data record's unread fields and the two exception types.
#include <gtest/gtest.h>

#include <exception>

#include "orvane/core/CalibrationException.h"
#include "orvane/core/ILFDInitialData.h"
#include "orvane/core/NUCAutoCalibException.h"

namespace {

// The list below names the fields by hand, so it has to grow together with the record.
TEST(ILFDInitialData, EveryFieldStartsNotRead) {
    const ILFDInitialData data;
    const std::int32_t fields[] = {data.m_command14Value, data.m_redGain,    data.m_greenGain, data.m_blueGain,
                                   data.m_redOffset,      data.m_greenOffset, data.m_blueOffset, data.m_valueF1,
                                   data.m_valueE1,        data.m_backlight,   data.m_command96Value};
    for (std::int32_t field : fields) EXPECT_EQ(field, -999);
    // The size check ties the record to the list above: a twelfth field breaks the build here
    // until the list and the count are both brought up to date.
    static_assert(sizeof(ILFDInitialData) == 11 * sizeof(std::int32_t));
}

TEST(CalibrationException, CodeSurvivesThrowCopyAndBaseCatch) {
    for (int code : {5, 6, 9}) {
        try {
            throw CalibrationException(code);
        } catch (const CalibrationException& e) {
            EXPECT_EQ(e.GetErrorCode(), code);
            const CalibrationException copy(e);
            EXPECT_EQ(copy.GetErrorCode(), code);
            // The class adds no text of its own, so what() matches a plain std::exception and the
            // code is the only detail a handler gets.
            EXPECT_STREQ(copy.what(), std::exception().what());
        }
        try {
            try {
                throw CalibrationException(code);
            } catch (const std::exception&) {
                // Writing `throw e;` through the base reference would throw a sliced
                // std::exception, which the outer handler does not match.
                throw;  // rethrown through the base keeps the class
            }
        } catch (const CalibrationException& e) {
            EXPECT_EQ(e.GetErrorCode(), code);
        }
    }
}

// Both values are thrown, so a flag stuck at either one would show.
TEST(NUCAutoCalibException, CarriesTheRevertFlag) {
    for (bool revert : {false, true}) {
        try {
            throw NUCAutoCalibException(revert);
        } catch (const NUCAutoCalibException& e) {
            EXPECT_EQ(e.IsRevertRequired(), revert);
        }
    }
}

}  // namespace
