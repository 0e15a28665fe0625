// The set-up line the calibration classes write from Initialize.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "companions/Logger.h"
#include "orvane/adjust/DicomCurveAdj.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/LogFormat.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "orvane/core/platform/ILogger.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/core/ICalibrationAlgorithm.h"
#include "sim/DisplayRecord.h"

// The same prefix is logged once with a record and once without, and the two captured lines are
// compared field by field.
TEST(SetUpLog, NamesTheRecordFieldsInOrderOrLeavesThemEmptyWithoutARecord) {
    sim::RecordSettings settings;
    settings.setId = 7;
    settings.connectionType = 2;
    settings.connectionStr = "COM3";
    settings.port = 9;
    // One flag is true and two are false, so the line must show bools as 1 and 0 and keep Verified
    // apart from Q7 and Checked.
    settings.verified = true;
    settings.q7 = false;
    settings.checked = false;
    sim::DisplayRecord record(settings);

    orvane::LogCapture capture;
    // The command handler is null; what is printed for it between the opening brace and "} SetID"
    // is left unchecked.
    orvane::LogSetUp(CLoggerFactory::GetLogger(), L"Cls::Initialize: m_pCommandHandler {", nullptr, &record, 4, 2);
    orvane::LogSetUp(CLoggerFactory::GetLogger(), L"Cls::Initialize: m_pCommandHandler {", nullptr, nullptr, 5, 1);
    ASSERT_EQ(capture.Lines().size(), 2u);
    const std::wstring& full = capture.Lines()[0].text;
    // rfind with position 0 can match only at the start of the line, so this is a starts-with
    // test.
    EXPECT_EQ(full.rfind(L"Cls::Initialize: m_pCommandHandler {", 0), 0u);
    EXPECT_NE(full.find(L"} SetID {7} Verified {1} Q7 {0} ConnectionType {2} ConnectionStr {COM3} Port {9} "
                        L"Checked {0} videoWallIndex {4} currentCalibDevice {2}"),
              std::wstring::npos);
    // Without a record the seven record fields keep their names with empty braces, while the last
    // two values still appear because they are passed as arguments.
    EXPECT_NE(capture.Lines()[1].text.find(L"} SetID {} Verified {} Q7 {} ConnectionType {} ConnectionStr {} "
                                           L"Port {} Checked {} videoWallIndex {5} currentCalibDevice {1}"),
              std::wstring::npos);
}

// Initialize takes the device before the wall index, and the line prints them the other way round:
// the arguments 3, 6 must come out as videoWallIndex {6} and currentCalibDevice {3}.
TEST(SetUpLog, CalibrationClassWritesItUnderItsOwnName) {
    sim::DisplayRecord record;
    orvane::LogCapture capture;
    auto cal = std::make_unique<AutoCalibrationNuc>();
    cal->Initialize(nullptr, &record, 3, 6, false);
    EXPECT_TRUE(capture.Contains(L"AutoCalibrationNuc::Initialize: m_pCommandHandler {"));
    EXPECT_TRUE(capture.Contains(L"videoWallIndex {6} currentCalibDevice {3}"));
}

namespace {

// A host record that fails while the set-up line reads its connection string.
class ThrowingRecord : public sim::DisplayRecord {
public:
    // The other fields still read normally, so the failure comes in the middle of building the
    // line.
    std::string GetConnectionStr() override { throw std::runtime_error("record gone"); }
};

// Hides the class under test behind one function type, so four unrelated classes fit in one table.
struct Kind4Class {
    const wchar_t* member;  // null: the class writes no set-up line
    // Initialize's result and the facade the object then holds.
    std::function<std::pair<bool, COrvaneWorkflow*>(ILFDData*)> initialize;
};

// Builds a row for class T. The object lives only inside the lambda, so its result and its
// workflow pointer are copied out before it is destroyed.
template <class T>
Kind4Class Row(const wchar_t* member) {
    return {member, [](ILFDData* record) {
                auto cal = std::make_unique<T>();
                const bool ok = cal->Initialize(nullptr, record, 3, 6, false);
                return std::pair{ok, cal->m_pWorkflow};
            }};
}

}  // namespace

// Runs each class against a working record, a throwing one and none. Initialize must succeed and
// keep the workflow in all twelve runs, because a log line that cannot be written must not stop
// the set-up.
TEST(SetUpLog, Kind4ClassesKeepTheFacadeAndOnlyTheLoggingOnesWriteTheLineEvenWhenTheRecordFails) {
    const Kind4Class rows[] = {
        Row<AutoCalibrationNuc>(L"AutoCalibrationNuc::Initialize"),
        Row<GammaCorrectionQ7>(L"GammaCorrectionQ7::Initialize"),
        Row<DicomCurveAdj>(nullptr),
        Row<LocalUniformityNuc>(nullptr),
    };
    sim::DisplayRecord record;
    ThrowingRecord failing;
    for (const Kind4Class& row : rows) {
        SCOPED_TRACE(row.member == nullptr ? L"(silent)" : row.member);
        // The casts give the three pointers one type; a braced list in a range-for cannot be
        // deduced from mixed types.
        for (ILFDData* r : {static_cast<ILFDData*>(&record), static_cast<ILFDData*>(&failing),
                            static_cast<ILFDData*>(nullptr)}) {
            // A new capture for each run keeps a line written by an earlier class from satisfying
            // the search.
            orvane::LogCapture capture;
            const auto [ok, workflow] = row.initialize(r);
            EXPECT_TRUE(ok);
            EXPECT_EQ(workflow, COrvaneWorkflow::GetInstance());
            const bool wrote = capture.Contains(L"m_pCommandHandler {");
            // Only a logging class with the working record writes the line. A null record gives no
            // line here, although LogSetUp called directly with null writes one with empty fields.
            EXPECT_EQ(wrote, row.member != nullptr && r == &record);
            if (wrote) {
                EXPECT_TRUE(capture.Contains(std::wstring(row.member) + L": m_pCommandHandler {"));
            }
        }
    }
}
