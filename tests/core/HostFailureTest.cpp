// Every exported member of the calibration and ICC classes against a host whose logger and GUI
// helper throw at every call: nothing may reach the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "companions/LFDUtility.h"
#include "companions/Logger.h"
#include "orvane/adjust/DicomCurveAdj.h"
#include "orvane/adjust/LocalUniformityNuc.h"
#include "orvane/adjust/ManualCalibration.h"
#include "orvane/adjust/TQLCalibration.h"
#include "orvane/core/platform/ICalibrationGUIHelper.h"
#include "orvane/gamma/GammaCorrectionQ7.h"
#include "orvane/icc/CICCProfileParser.h"
#include "orvane/whitebalance/AutoCalibration.h"
#include "orvane/whitebalance/AutoCalibrationNuc.h"
#include "orvane/whitebalance/GreyscaleLinearity.h"
#include "sim/ClassicDisplay.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"

namespace {

// Calls groups of exported members on a simulated display while the host's log sink and GUI helper
// both throw, and expects no exception to come back. Members() builds the list of groups; On wraps
// a calibration class so that its object is created, initialised, called and uninitialised inside
// one std::function. The test gives each group a new Host, which owns the display, the record and
// the throwing helper, and only then turns the throwing logger on. A group that lets an exception
// out fails by name, and the groups after it still run.
class ThrowingGui : public ICalibrationGUIHelper {
public:
    void DrawColorPatch(int, int, int) override { Throw(); }
    void ReportProgress(int, int, int) override { Throw(); }
    void ReportError(int, int, int) override { Throw(); }
    void ShowSensorPosition(int, int) override { Throw(); }
    void WaitForUser() override { Throw(); }
    bool IsCancelRequested() override { Throw(); }
    bool IsCalibratorDisconnected() override { Throw(); }
    bool AskContinue() override { Throw(); }
    void NotifyUniformityEnd() override { Throw(); }

private:
    // Being noreturn lets the bool overrides above end in this call without a return value.
    [[noreturn]] static void Throw() { throw std::runtime_error("host GUI failed"); }
};

// The host's logger is on and throws at every line, for the life of the object.
class ThrowingLogger {
public:
    // The sink is in place before logging is enabled, so the first line logged already reaches the
    // throwing one.
    ThrowingLogger() {
        orvane::SetLogSink([](int, const std::wstring&) { throw std::runtime_error("host logger failed"); });
        orvane::EnableLogging(true);
    }
    // Undone in the reverse order: logging goes off first, so no line is logged while the sink is
    // being taken away. The sink and the switch are set through free functions, not on an object,
    // so leaving them would affect the tests that run later.
    ~ThrowingLogger() {
        orvane::EnableLogging(false);
        orvane::SetLogSink(nullptr);
    }
    // A copy's destructor would turn logging off while the first object still counts on it, and
    // the rest of the test would run without a throwing logger.
    ThrowingLogger(const ThrowingLogger&) = delete;
    ThrowingLogger& operator=(const ThrowingLogger&) = delete;
};

// Member order matters here. The model table is built before the world and, as members are
// destroyed in reverse, outlives it. The calibration objects get pointers to the handler, record
// and helper held here, so a Host must outlive the objects it sets up.
struct Host {
    explicit Host(int kind)
        : models({orvane::LFDModel{0x70, "", kind, false, false, false, false}}), world(Settings()) {
        // The display has to fit the kind entered in the model table above: 4 gets the kind-4
        // display, and other kinds get the classic one.
        if (kind == 4) {
            world.Emplace<sim::Kind4Display>();
        } else {
            world.Emplace<sim::ClassicDisplay>();
        }
    }
    // Static because it runs while the members are still being constructed. The record carries
    // model code 0x70, the same code as the single entry of the model table, which ties the
    // simulated display to the kind under test.
    static sim::WorldSettings Settings() {
        sim::WorldSettings w;
        w.record.modelCode = 0x70;
        return w;
    }
    // A template because the calibration classes are used here only through members of the same
    // name and shape. The throwing helper is handed over after Initialize, which is given no
    // helper itself.
    template <class C>
    void SetUp(C& c) {
        c.Initialize(&world.handler, &world.record, 0, 1, false);
        c.SetCalibrationGUIHelper(&gui);
    }
    orvane::ScopedLFDModels models;
    sim::World world;
    ThrowingGui gui;
};

// One entry of the list. The std::function hides which class is called, so that groups of
// different classes fit in one vector; the name is a string literal, so keeping the bare pointer
// is enough.
struct Member {
    const char* name;
    int kind;  // of the display the host has
    std::function<void(Host&)> call;
};

// The class is named explicitly at each use, since it cannot be deduced from a lambda. SetUp and
// UnInitialize run inside the returned function too, so an exception from either of them also
// counts as a failure. The object is made anew on the heap for each call and starts without state
// from another group.
template <class C>
std::function<void(Host&)> On(std::function<void(C&)> call) {
    return [call](Host& h) {
        auto c = std::make_unique<C>();
        h.SetUp(*c);
        call(*c);
        c->UnInitialize();
    };
}

// The calls within one group run in sequence on one object, so an exception from the first keeps
// the later ones from running. Give a new member its own group unless it needs the calls before
// it.
std::vector<Member> Members() {
    std::vector<Member> m;
    auto add = [&m](const char* name, int kind, std::function<void(Host&)> call) { m.push_back({name, kind, call}); };

    // The targets and source settings are given first and the results fetched last, so
    // GetResultData is also tried after a run in which the host's callbacks threw.
    add("AutoCalibration::ExecuteCalibration", 1, On<AutoCalibration>([](AutoCalibration& c) {
            AutoCalibTargetData t;
            t.colourTemperature = 6500;
            t.luminance = 200;
            c.SetTargetValues(t);
            c.SetSourceStatus(true);
            c.SetHDMIBlackLevelSettings(true);
            c.ExecuteCalibration();
            c.GetResultData();
        }));
    add("AutoCalibration::GetLfdInitialData", 1, On<AutoCalibration>([](AutoCalibration& c) { c.GetLfdInitialData(); }));
    add("AutoCalibration::GetMaxLuminance", 1, On<AutoCalibration>([](AutoCalibration& c) { c.GetMaxLuminance(); }));
    // The initial data is read first, so the revert is tried on an object that has already been
    // through that read and not on a freshly initialised one.
    add("AutoCalibration::RevertAutoCalibration", 1, On<AutoCalibration>([](AutoCalibration& c) {
            c.GetLfdInitialData();
            c.RevertAutoCalibration();
        }));

    add("AutoCalibrationNuc::ExecuteCalibration", 4, On<AutoCalibrationNuc>([](AutoCalibrationNuc& c) {
            AutoCalibNucTargetData t;
            t.colourTemperature = 6500;
            t.luminance = 200;
            c.SetTargetValues(t);
            c.SetHDMIBlackLevelSettings(true);
            c.ExecuteCalibration();
            c.GetResultData();
        }));
    add("AutoCalibrationNuc::DrawPatterns", 4, On<AutoCalibrationNuc>([](AutoCalibrationNuc& c) {
            c.DrawPatterns(13, false, 128, 0);
            c.DrawPatterns(0, true, 0, 0);
        }));
    add("AutoCalibrationNuc::GetIccProf", 4, On<AutoCalibrationNuc>([](AutoCalibrationNuc& c) {
            c.GetIccProfRx();
            c.GetIccProfRy();
            c.GetIccProfGx();
            c.GetIccProfGy();
            c.GetIccProfBx();
            c.GetIccProfBy();
        }));
    add("AutoCalibrationNuc::RevertAutoCalibrationNuc", 4,
        On<AutoCalibrationNuc>([](AutoCalibrationNuc& c) { c.RevertAutoCalibrationNuc(); }));
    add("AutoCalibrationNuc::GetMaxLuminance", 4, On<AutoCalibrationNuc>([](AutoCalibrationNuc& c) { c.GetMaxLuminance(); }));

    add("GreyscaleLinearity::ExecuteCalibration", 1, On<GreyscaleLinearity>([](GreyscaleLinearity& c) {
            CALIB t;
            t.colourTemperature = 6500;
            t.luminance = 200;
            t.maxLuminance = 400;
            c.SetTargetValues(t);
            c.ExecuteCalibration();
            c.GetResultData();
        }));
    add("GreyscaleLinearity::GetLfdInitialData", 1,
        On<GreyscaleLinearity>([](GreyscaleLinearity& c) { c.GetLfdInitialData(); }));
    add("GreyscaleLinearity::RevertAutoCalibrationGreyScale", 1, On<GreyscaleLinearity>([](GreyscaleLinearity& c) {
            c.GetLfdInitialData();
            c.RevertAutoCalibrationGreyScale();
        }));
    // Unlike the ExecuteCalibration group, this one leaves maxLuminance unassigned, since the
    // maximum is what is being asked for.
    add("GreyscaleLinearity::GetMaxLuminance", 1, On<GreyscaleLinearity>([](GreyscaleLinearity& c) {
            CALIB t;
            t.colourTemperature = 6500;
            t.luminance = 200;
            c.SetTargetValues(t);
            c.GetMaxLuminance();
        }));

    add("GammaCorrectionQ7::ExecuteCalibration", 4, On<GammaCorrectionQ7>([](GammaCorrectionQ7& c) {
            c.SetTargetValues(IDGGammaTargetData{});
            c.ExecuteCalibration();
            c.GetCommonAlgo();
        }));
    add("GammaCorrectionQ7::RevertGammaCorrectionQ7", 4,
        On<GammaCorrectionQ7>([](GammaCorrectionQ7& c) { c.RevertGammaCorrectionQ7(); }));

    add("DicomCurveAdj::ExecuteCalibration", 4, On<DicomCurveAdj>([](DicomCurveAdj& c) {
            c.SetNumberOfSteps(16);
            c.ExecuteCalibration();
            c.GetCommonAlgo();
        }));
    add("DicomCurveAdj::RemoveDicomAdjustment", 4, On<DicomCurveAdj>([](DicomCurveAdj& c) { c.RemoveDicomAdjustment(); }));

    add("LocalUniformityNuc::ExecuteCalibration", 4, On<LocalUniformityNuc>([](LocalUniformityNuc& c) {
            LocalUniformityTargetData t;
            t.rows = 3;
            t.columns = 3;
            t.targetX = 0.3127;
            t.targetY = 0.3290;
            c.SetTargetValues(t);
            c.ExecuteCalibration();
            c.GetResultData();
        }));
    // Both values of the flag are tried on the same object, the second call following whatever
    // state the first one left.
    add("LocalUniformityNuc::MeasureUniformity", 4, On<LocalUniformityNuc>([](LocalUniformityNuc& c) {
            c.MeasureUniformity(true);
            c.MeasureUniformity(false);
        }));
    add("LocalUniformityNuc::RemoveAdjustment", 4, On<LocalUniformityNuc>([](LocalUniformityNuc& c) { c.RemoveAdjustment(); }));
    add("LocalUniformityNuc::ResetUniformityResult", 4,
        On<LocalUniformityNuc>([](LocalUniformityNuc& c) { c.ResetUniformityResult(); }));

    // ManualCalibration is tried on both displays, so the five groups below are entered twice,
    // making ten entries. The names repeat; the kind in the failure trace tells the two apart.
    for (int kind : {1, 4}) {
        add("ManualCalibration::ExecuteCalibration", kind, On<ManualCalibration>([](ManualCalibration& c) {
                c.SetSourceStatus(true);
                c.SetCommandAndData(0x40, 256);
                c.ExecuteCalibration();
            }));
        add("ManualCalibration::SourceAndVideoWall", kind, On<ManualCalibration>([](ManualCalibration& c) {
                c.ApplyCurrentAllSourceCmd();
                c.ApplyCurrentSourceCmd();
                c.SetVideoWallStatus();
                c.GetStatusMonitorConnected();
            }));
        add("ManualCalibration::DrawWhitePatch", kind, On<ManualCalibration>([](ManualCalibration& c) {
                c.DrawWhitePatch(false);
                c.DrawWhitePatch(true);
            }));
        // The Q7 and the NONQ7 readers are both called on both displays, so each of them also
        // meets the kind of display that the other group is run on. The ok flags and values are
        // ignored: only an escaping exception matters here.
        add("ManualCalibration::Records", kind, On<ManualCalibration>([](ManualCalibration& c) {
                bool ok = false;
                int value = 0;
                c.GetPreviousManualCalibrationData();
                c.GetManualCalibrationQ7Data(ok);
                c.GetResetCalibrationQ7Data(ok);
                c.GetManualCalibrationNONQ7Data(ok);
                c.GetResetCalibrationNONQ7Data(ok);
                c.GetWBQ7RGBData(0x40, value);
            }));
        // Both kinds of record are read before the first removal, so the removals and resets run
        // on an object that has already tried to load them.
        add("ManualCalibration::Removals", kind, On<ManualCalibration>([](ManualCalibration& c) {
                bool ok = false;
                c.GetManualCalibrationQ7Data(ok);
                c.GetManualCalibrationNONQ7Data(ok);
                c.RemoveAdjustmentManualCalibrationQ7Data();
                c.RemoveAdjustmentRGBOffsetQ7Data();
                c.ResetCalibrationQ7();
                c.RemoveAdjustmentManualCalibrationNONQ7Data();
                c.RemoveAdjustmentRGBOffsetNONQ7Data();
                c.ResetCalibrationNonQ7();
            }));
    }

    add("TQLCalibration::ExecuteCalibration", 1, On<TQLCalibration>([](TQLCalibration& c) {
            c.SetHDMIBlackLevelSettings(true);
            c.ExecuteCalibration();
        }));

    // The parser is not driven through On because it takes no display or GUI helper, hence kind 0
    // and the unused Host; the throwing logger is on all the same. One object writes a real
    // profile to the temporary directory and a second one reads it back, so the getters run after
    // a read of an actual file.
    add("CICCProfileParser", 0, [](Host&) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "orvane-host-failure.icc";
        CalibrationResultData result;
        result.redX = 0.64;
        result.redY = 0.33;
        result.greenX = 0.30;
        result.greenY = 0.60;
        result.blueX = 0.15;
        result.blueY = 0.06;
        result.whiteX = 0.3127;
        result.whiteY = 0.3290;
        result.redGamma = result.greenGamma = result.blueGamma = 2.2;
        result.whiteLuminance = 200.0;
        IcVelmora record;
        CICCProfileParser writer(result, &record);
        writer.CreateProfile(path.wstring());
        CICCProfileParser reader;
        reader.ReadProfile(path.wstring());
        reader.GetX();
        reader.GetY();
        reader.GetLuminance();
        reader.GetResultGamma();
        reader.GetIsCopyright();
        reader.IsValidVLProfile();
        reader.GetCustomICCData();
        // Removing a file that does not exist returns false without throwing, so a profile that
        // was not written does not fail the group here.
        std::filesystem::remove(path);
    });
    return m;
}

TEST(HostFailure, NoExceptionOfAThrowingLoggerOrGuiHelperLeavesAnExportedMember) {
    for (const Member& member : Members()) {
        SCOPED_TRACE(testing::Message() << member.name << " on a kind-" << member.kind << " display");
        // Kind 0 means that no display is needed, but a Host has to be built anyway, so it becomes
        // kind 1 and gets the classic display.
        Host host(member.kind == 0 ? 1 : member.kind);
        // Declared after the Host on purpose: the simulated world is built before the logger
        // starts to throw, and the logger is destroyed first, so the world is also torn down with
        // logging off.
        ThrowingLogger logger;
        EXPECT_NO_THROW(member.call(host));
    }
}

}  // namespace
