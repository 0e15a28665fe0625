// How the kind-4 white balance prepares the display and undoes it: picture mode, colour and energy
// reset, the black level of command 0x94, the source status of command 0xC3, the lock of command
// 0xA3, the computer's power features, and the waits between them.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "companions/Logger.h"
#include "companions/PowerFeatures.h"
#include "tests/whitebalance/AutoCalibrationNucRig.h"

namespace {

using namespace nuc_test;
using Op = sim::HandlerCall::Op;

constexpr int kModelPictureLater = 0x40;  // a model whose picture mode follows the colour reset
constexpr std::uint64_t kHostSilenceMs = 2000;  // the simulated host's wait for a silent display

// Passes every call to the simulated host and lets a test change what the display answers: the
// echo byte of the next picture-mode replies, or an action when a command goes out.
class TamperingHandler : public IVexlCommandHandler {
public:
    explicit TamperingHandler(sim::CommandHandler& inner) : m_inner(inner) {}
    int SendCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                    IVexlCommand* commandObject, int reserved) override {
        const int result = m_inner.SendCommand(record, command, length, data, commandObject, reserved);
        if (onSend) onSend(command);
        return result;
    }
    unsigned char* GetCommand(ILFDData* record, unsigned char command, int length, unsigned char* data,
                              IVexlCommand* commandObject) override {
        unsigned char* reply = m_inner.GetCommand(record, command, length, data, commandObject);
        if (reply != nullptr && command == 0x71 && wrongEchoes > 0) {
            --wrongEchoes;
            reply[5] = 0x72;
        }
        return reply;
    }
    unsigned char* GetCommandCopy(ILFDData* record, unsigned char command, int length, unsigned char* data,
                                  int reserved) override {
        return m_inner.GetCommandCopy(record, command, length, data, reserved);
    }
    unsigned char SendRawPacket(ILFDData* record, IVexlCommand* commandObject, unsigned char* frame,
                                int frameLength, unsigned char* reply, int timeoutMs, int reserved,
                                bool bulk) override {
        return m_inner.SendRawPacket(record, commandObject, frame, frameLength, reply, timeoutMs, reserved, bulk);
    }

    int wrongEchoes = 0;
    std::function<void(unsigned char)> onSend;

private:
    sim::CommandHandler& m_inner;
};

// The display commands of a run (raw register frames left out), in order.
std::vector<sim::HandlerCall> Commands(const NucRig& b) {
    std::vector<sim::HandlerCall> out;
    for (const sim::HandlerCall& c : b.world.handler.Calls()) {
        if (c.op != Op::Raw) out.push_back(c);
    }
    return out;
}

// Position in `calls` of the first call with this command (and data, when given); -1 if none.
int Find(const std::vector<sim::HandlerCall>& calls, std::uint8_t command,
         const std::vector<std::uint8_t>* data = nullptr, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].command == command && (data == nullptr || calls[i].data == *data)) return static_cast<int>(i);
    }
    return -1;
}

// Time from the call at position i to the display command after it.
std::uint64_t GapAfter(const std::vector<sim::HandlerCall>& calls, int i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_LT(at + 1, calls.size());
    if (at + 1 >= calls.size()) return 0;
    return calls[at + 1].timeMs - calls[at].timeMs;
}

bool RunPass(NucRig& b, bool maxLuminancePass) {
    return maxLuminancePass ? b.cal->GetMaxLuminance() : b.cal->ExecuteCalibration();
}

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> b) { return b; }

// ---- Picture mode ---------------------------------------------------------------------------

TEST(NucPictureMode, ChoiceRefusalSilenceAndWrongEcho) {
    enum class Reply { Normal, Refused, None };
    struct Case {
        const char* what;
        std::uint8_t current;
        Reply reply;
        int wrongEchoes;
        int queries;  // 0x71 queries, the second 500 ms after the first
        int set;      // the mode sent, -1 for none
        int wait;     // ms before the next display command
    };
    const Case cases[] = {
        {"mode 0 becomes 5", 0, Reply::Normal, 0, 1, 5, 100},
        {"mode 5 stays", 5, Reply::Normal, 0, 1, -1, 100},
        {"mode 6 becomes 0x16", 6, Reply::Normal, 0, 1, 0x16, 100},
        {"mode 0x16 stays", 0x16, Reply::Normal, 0, 1, -1, 100},
        {"a refused query sets nothing", 7, Reply::Refused, 0, 1, -1, 100},
        {"no reply: nothing set, no wait", 7, Reply::None, 0, 1, -1, 0},
        {"a wrong echo is asked once more", 7, Reply::Normal, 1, 2, 0x16, 100},
        {"a second wrong echo counts as no reply", 3, Reply::Normal, 2, 2, -1, 0},
    };
    for (bool maxPass : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (maxPass ? ", maximum-luminance pass" : ", white balance"));
            NucOptions options;
            options.pictureMode = c.current;
            NucRig b(options);
            TamperingHandler handler(b.world.handler);
            handler.wrongEchoes = c.wrongEchoes;
            b.cal->Initialize(&handler, &b.world.record, 0, kWallIndex, false);
            if (c.reply == Reply::Refused) b.world.handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::Refuse}, 1);
            if (c.reply == Reply::None) b.world.handler.Faults().OnCommand(0x71, sim::Fault{sim::Fault::Kind::NoReply}, 1);
            b.world.gui.StopAfterPolls(0);  // the preparation is all this test needs
            RunPass(b, maxPass);

            const std::vector<sim::HandlerCall> calls = Commands(b);
            const int reset = Find(calls, 0x9F);
            ASSERT_GE(reset, 0);
            std::vector<int> queries;
            std::vector<int> sets;
            for (int i = 0; i < reset; ++i) {
                if (calls[static_cast<std::size_t>(i)].command != 0x71) continue;
                (calls[static_cast<std::size_t>(i)].data.empty() ? queries : sets).push_back(i);
            }
            ASSERT_EQ(static_cast<int>(queries.size()), c.queries);
            if (c.queries == 2) {
                EXPECT_EQ(calls[static_cast<std::size_t>(queries[1])].timeMs -
                              calls[static_cast<std::size_t>(queries[0])].timeMs,
                          500u);
            }
            if (c.set < 0) {
                EXPECT_TRUE(sets.empty());
                EXPECT_EQ(b.display->PictureMode(), c.current);
            } else {
                ASSERT_EQ(sets.size(), 1u);
                EXPECT_EQ(calls[static_cast<std::size_t>(sets[0])].data, Bytes({static_cast<std::uint8_t>(c.set)}));
                EXPECT_EQ(b.display->PictureMode(), c.set);
            }
            // An unanswered query costs the host its own timeout before the library goes on.
            const sim::HandlerCall& last = calls[static_cast<std::size_t>(queries.back())];
            const std::uint64_t hostTime = last.answered ? 0 : kHostSilenceMs;
            EXPECT_EQ(calls[static_cast<std::size_t>(reset)].timeMs - last.timeMs - hostTime,
                      static_cast<std::uint64_t>(c.wait));
        }
    }
}

// The colour reset (0x9F) waits 4000 ms in the white balance and 7000 ms in the maximum-luminance
// pass; the picture mode comes before it on some models and after it on the others. The
// maximum-luminance pass also waits 500 ms after the energy-reset decision.
TEST(NucPreparation, ColourResetPictureModeOrderAndWaits) {
    struct Case {
        const char* what;
        int model;
        bool maxPass;
        bool pictureFirst;
        std::uint64_t resetWait;
        std::uint64_t energyWait;
    };
    const Case cases[] = {
        {"white balance, picture mode first", kModel, false, true, 4000, 0},
        {"white balance, picture mode after the reset", kModelPictureLater, false, false, 4000, 0},
        {"maximum luminance, picture mode first", kModel, true, true, 7000, 500},
        {"maximum luminance, picture mode after the reset", kModelPictureLater, true, false, 7000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NucOptions options;
        options.modelCode = c.model;
        NucRig b(options);
        b.world.gui.StopAfterPolls(0);
        RunPass(b, c.maxPass);
        const std::vector<sim::HandlerCall> calls = Commands(b);
        const int reset = Find(calls, 0x9F);
        const int query = Find(calls, 0x71);
        const int energy = Find(calls, 0x92);
        ASSERT_GE(reset, 0);
        ASSERT_GE(query, 0);
        ASSERT_GE(energy, 0);
        EXPECT_EQ(query < reset, c.pictureFirst);
        EXPECT_EQ(GapAfter(calls, reset), c.resetWait);
        EXPECT_EQ(GapAfter(calls, energy), c.energyWait);
        EXPECT_EQ(b.display->ColourResets(), 1);
    }
}

// The energy reset (0x92) follows the black pattern on most displays, and the colour reset and
// picture mode on K-Series displays.
TEST(NucPreparation, EnergyResetPlacementByDisplaySeries) {
    for (bool maxPass : {false, true}) {
        for (bool kSeries : {false, true}) {
            SCOPED_TRACE(std::string(kSeries ? "K-Series" : "other series") + (maxPass ? ", maximum luminance" : ""));
            orvane::LogCapture log;
            NucOptions options;
            options.kSeries = kSeries;
            NucRig b(options);
            b.world.gui.StopAfterPolls(0);
            RunPass(b, maxPass);
            const std::vector<sim::HandlerCall> calls = Commands(b);
            const int energy = Find(calls, 0x92);
            const int reset = Find(calls, 0x9F);
            const int query = Find(calls, 0x71);
            ASSERT_GE(energy, 0);
            EXPECT_EQ(b.display->EnergyResets(), 1);
            EXPECT_EQ(energy > reset && energy > query, kSeries);
            EXPECT_EQ(energy < reset && energy < query, !kSeries);
            EXPECT_EQ(log.Contains(L"LFD is K-Series LFD and Energy reset done"), kSeries);
            EXPECT_EQ(log.Contains(L"Energy reset complete"), !kSeries);
        }
    }
}

// ---- Black level (0x94) ---------------------------------------------------------------------

// Every pattern write (a register list that starts with the pattern window, 0xE5) is refused.
void RefusePatterns(NucRig& b) {
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool hit = a.sub == 0x90 && a.address == 0xE5;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
}

void FailTheLoop(NucRig& b) {
    // The table select of the loop's T-gamma tables is refused.
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool tableSelect = a.sub == 0x90 && a.address == 0xF5;
        return sim::Kind4RawFault{tableSelect ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
}

void RefuseColourEngine(NucRig& b) { b.world.handler.Faults().OnCommand(0xE3, sim::Fault{sim::Fault::Kind::Refuse}); }

// The colour reset of the simulated display leaves 0x94 at 0, so only the restore brings the
// host's value back.
TEST(NucBlackLevel, SavedWhenAskedAndRestoredOnEveryEnd) {
    struct Case {
        const char* what;
        bool asked;
        bool refused;
        bool maxPass;
        const char* firmware;
        std::function<void(NucRig&)> arrange;
        bool succeeds;
    };
    const Case cases[] = {
        {"not asked: no 0x94 traffic", false, false, false, kOldFirmware, nullptr, true},
        {"complete run", true, false, false, kOldFirmware, nullptr, true},
        {"refused query: nothing to restore", true, true, false, kOldFirmware, nullptr, true},
        {"stopped run", true, false, false, kOldFirmware, [](NucRig& b) { b.world.gui.StopAfterPolls(10); }, false},
        {"failed loop", true, false, false, kOldFirmware, FailTheLoop, false},
        {"refused colour engine", true, false, false, kNewFirmware, RefuseColourEngine, false},
        {"maximum-luminance pass", true, false, true, kOldFirmware, nullptr, true},
        {"stopped maximum-luminance pass", true, false, true, kOldFirmware,
         [](NucRig& b) { b.world.gui.StopAfterPolls(10); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NucOptions options;
        options.firmware = c.firmware;
        options.value94 = 0x35;
        NucRig b(options);
        TamperingHandler handler(b.world.handler);
        sim::Kind4Display* display = b.display;
        handler.onSend = [display](unsigned char command) {
            if (command == 0x9F) display->OnCommand(0x94, {0});
        };
        b.cal->Initialize(&handler, &b.world.record, 0, kWallIndex, false);
        b.cal->SetHDMIBlackLevelSettings(c.asked);
        if (c.refused) b.world.handler.Faults().OnCommand(0x94, sim::Fault{sim::Fault::Kind::Refuse}, 1);
        if (c.arrange) c.arrange(b);
        EXPECT_EQ(RunPass(b, c.maxPass), c.succeeds);

        const std::vector<sim::HandlerCall> calls = b.world.handler.CallsOf(0x94);
        if (!c.asked) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls.front().data.empty());
        if (c.refused) {
            EXPECT_EQ(calls.size(), 1u);
            EXPECT_EQ(b.display->Value94(), 0);
        } else {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls.back().data, Bytes({0x35}));
            EXPECT_EQ(b.display->Value94(), 0x35);
        }
    }
}

// ---- Source status (0xC3) -------------------------------------------------------------------

TEST(NucSourceStatus, SentByModelAndRecordBeforeAndAfterTheRun) {
    enum class End { Success, FailedLoop, FailedInitialSend };
    struct Case {
        const char* what;
        int model;
        bool tableSupport;
        bool featureInfo;
        int allSource;
        bool deferred;
        End end;
        std::vector<int> sent;  // data of every 0xC3, in order
    };
    const Case cases[] = {
        {"source-status model, success", 0x52, false, false, 0, false, End::Success, {1, 0}},
        {"other source-status model, success", 0x62, false, false, 0, false, End::Success, {1, 0}},
        {"source-status model, failed initial send", 0x52, false, false, 0, false, End::FailedInitialSend, {1}},
        {"table support, success", kModel, true, false, 0, false, End::Success, {1}},
        {"table support, failed loop", kModel, true, false, 0, false, End::FailedLoop, {1, 0}},
        {"table support, failed initial send", kModel, true, false, 0, false, End::FailedInitialSend, {1, 0}},
        {"all sources now, success", kModel, false, true, 1, false, End::Success, {1}},
        {"all sources deferred, success", kModel, false, true, 1, true, End::Success, {1}},
        {"all sources deferred, failed loop", kModel, false, true, 1, true, End::FailedLoop, {0}},
        {"feature information without all sources", kModel, true, true, 0, false, End::Success, {}},
        {"nothing", kModel, false, false, 0, false, End::Success, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NucOptions options;
        options.modelCode = c.model;
        options.tableSupport = c.tableSupport;
        options.record.hasFeatureInfo = c.featureInfo;
        options.record.allSourceSupport = c.allSource;
        options.record.allSourceDeferred = c.deferred;
        if (c.end == End::FailedInitialSend) options.firmware = kNewFirmware;
        NucRig b(options);
        b.cal->Initialize(&b.world.handler, &b.world.record, 0, kWallIndex, true);
        if (c.end == End::FailedLoop) FailTheLoop(b);
        if (c.end == End::FailedInitialSend) RefuseColourEngine(b);
        EXPECT_EQ(b.cal->ExecuteCalibration(), c.end == End::Success);
        std::vector<int> sent;
        for (const sim::HandlerCall& call : b.world.handler.CallsOf(0xC3)) {
            ASSERT_EQ(call.data.size(), 1u);
            sent.push_back(call.data[0]);
        }
        EXPECT_EQ(sent, c.sent);
        // Only a run that reached the loop clears the flag.
        EXPECT_EQ(b.cal->m_bSourceStatus, c.end == End::FailedInitialSend);
    }
}

TEST(NucSourceStatus, ASecondRunWithoutInitializeSendsZero) {
    NucOptions options;
    options.modelCode = 0x52;
    NucRig b(options);
    b.cal->Initialize(&b.world.handler, &b.world.record, 0, kWallIndex, true);
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    b.world.handler.ClearLog();
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    const std::vector<sim::HandlerCall> calls = b.world.handler.CallsOf(0xC3);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.front().data, Bytes({0}));
}

// ---- Lock (0xA3) and power features on every way out ----------------------------------------

TEST(NucExits, LockAndPowerFeaturesComeBackOnEveryExit) {
    struct Case {
        const char* what;
        const char* firmware;
        std::function<void(NucRig&)> arrange;
        bool succeeds;
    };
    const Case cases[] = {
        {"complete run", kOldFirmware, nullptr, true},
        {"stop before the loop", kOldFirmware, [](NucRig& b) { b.world.gui.StopAfterPolls(0); }, false},
        {"stop in the iteration", kOldFirmware, [](NucRig& b) { b.world.gui.StopAfterPolls(40); }, false},
        {"meter fails", kOldFirmware, [](NucRig& b) { b.world.meter.FailFromReading(5); }, false},
        {"meter misplaced", kOldFirmware, [](NucRig& b) { b.world.meter.SetMisplaced(true); }, false},
        {"user declines the lower target", kOldFirmware,
         [](NucRig& b) {
             b.target.luminance = static_cast<int>(2 * b.world.panel.WhiteLight().Y);
             b.SetTarget();
             b.world.gui.SetAskContinueAnswer(false);
         },
         false},
        {"black pattern refused", kOldFirmware, RefusePatterns, false},
        {"colour engine refused", kNewFirmware, RefuseColourEngine, false},
        {"failed loop", kOldFirmware, FailTheLoop, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NucOptions options;
        options.firmware = c.firmware;
        NucRig b(options);
        if (c.arrange) c.arrange(b);
        EXPECT_EQ(b.cal->ExecuteCalibration(), c.succeeds);
        EXPECT_TRUE(b.LockRestored());
        const std::vector<std::uint8_t> restore = {3, 1, 3};
        const std::vector<sim::HandlerCall> calls = Commands(b);
        const int at = Find(calls, 0xA3, &restore);
        EXPECT_GE(at, 0);
        EXPECT_EQ(Find(calls, 0xA3, &restore, static_cast<std::size_t>(at + 1)), -1);  // once
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    }
}

// Runs that end in their set-up, before the power features go off, leave the computer's power
// features untouched: nothing is switched on that the run never switched off.
TEST(NucExits, ASetUpFailureTouchesNoPowerFeature) {
    const auto refuseReadsOf = [](int reg) {
        return [reg](NucRig& b) {
            b.display->SetAccessFaultHook([reg](const sim::RegisterAccess& a) {
                const bool hit = !a.IsWrite() && a.IsFpga() && a.address == reg;
                return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
            });
        };
    };
    struct Case {
        const char* what;
        NucOptions options;
        std::function<void(NucRig&)> arrange;
    };
    NucOptions classic;
    classic.kind = 1;
    classic.modelCode = kModelMono;
    const Case cases[] = {
        {"not a kind-4 display", classic, nullptr},
        {"initial gains unreadable", {}, refuseReadsOf(0x40)},
        {"colour matrix unreadable", {}, refuseReadsOf(0x41)},
        {"screen parameters unreadable", {}, refuseReadsOf(0xF2)},
    };
    for (const Case& c : cases) {
        for (bool maxPass : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (maxPass ? ", maximum-luminance pass" : ", white balance"));
            NucRig b(c.options);
            if (c.arrange) c.arrange(b);
            EXPECT_FALSE(RunPass(b, maxPass));
            EXPECT_EQ(b.world.meter.Readings(), 0);
            EXPECT_TRUE(orvane::PowerFeatures::Instance().Calls().empty());
        }
    }
}

TEST(NucExits, AClearLockBitIsLeftAlone) {
    NucRig b;
    b.display->SetValueA3(0x00);
    ASSERT_TRUE(b.cal->ExecuteCalibration());
    EXPECT_EQ(b.CallsWithCommand(0xA3), 1);
    EXPECT_EQ(b.display->ValueA3(), 0x00);
}

// A display that refuses the black pattern at the start: nothing of the preparation follows, the
// display's values stay, and the run fails.
TEST(NucExits, RefusedBlackPatternEndsTheRunBeforeTheReset) {
    for (bool maxPass : {false, true}) {
        SCOPED_TRACE(maxPass ? "maximum-luminance pass" : "white balance");
        NucRig b;
        const Snapshot before = Take(*b.display);
        RefusePatterns(b);
        EXPECT_FALSE(RunPass(b, maxPass));
        EXPECT_EQ(b.display->ColourResets(), 0);
        EXPECT_EQ(b.display->EnergyResets(), 0);
        EXPECT_EQ(b.world.meter.Readings(), 0);
        EXPECT_EQ(Take(*b.display), before);
        EXPECT_TRUE(b.ErrorCodes().empty());
        EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
    }
}

// A failed initial send of old firmware leaves the identity matrix it had written. When the
// host's report of that failure throws, the run ends as an exception does: the display gets the
// user's values back, the pattern goes off, and the lock and the power features come back.
TEST(NucExits, AReportThatThrowsAfterAFailedInitialSendEndsTheRunAsAnException) {
    // Error 10 of the failed send is the first report that throws.
    class ThrowingGui : public sim::GuiHelper {
    public:
        void ReportError(int videoWallIndex, int reserved, int code) override {
            sim::GuiHelper::ReportError(videoWallIndex, reserved, code);
            if (code == 10) throw std::runtime_error("report failed");
        }
    };
    NucRig b;
    ThrowingGui gui;
    gui.SetModel(b.display);
    b.cal->SetCalibrationGUIHelper(&gui);
    const Snapshot before = Take(*b.display);
    // The send stops at the red slope, after the identity matrix went out.
    b.display->SetAccessFaultHook([](const sim::RegisterAccess& a) {
        const bool hit = a.sub == 0x90 && a.address == 0x52;
        return sim::Kind4RawFault{hit ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
    });
    EXPECT_FALSE(b.cal->ExecuteCalibration());
    b.display->SetAccessFaultHook(nullptr);
    EXPECT_EQ(gui.ErrorCodes(), (std::vector<int>{10}));
    EXPECT_EQ(Take(*b.display).registers, before.registers);
    EXPECT_EQ(b.display->Register(0x50), 0);
    EXPECT_TRUE(b.LockRestored());
    EXPECT_TRUE(orvane::PowerFeatures::Instance().AllOn());
}

}  // namespace
