// The table sender and the gamma-table bank switch on a simulated kind-4 display: select, block or
// bursts, end of the selection, for each step that fails, and the start over after a burst that
// failed or went in twice; which bank takes the tables and which one is shown when a step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/ColourRegisters.h"
#include "orvane/core/TableSend.h"

namespace {

using orvane::TableSent;
using orvane::TableSender;
using Table = sim::Kind4Display::Table;

constexpr std::uint8_t kFpgaWrite = 0x90;
constexpr std::uint8_t kFpgaBlockWrite = 0x91;
constexpr std::uint8_t kFpgaBurst = 0x92;
constexpr orvane::TablePort kGreen = orvane::kTGammaTables[1];
constexpr int kCount = 192;  // three bursts of 64 where the sender splits the table
constexpr int kPiece = 64;

// Value kGreen.select picks the table and value 0 ends the selection. A clear sent before the
// select looks the same as one sent after the transfer, so refusing value 0 hits whichever comes
// first.
bool IsSelectWrite(const sim::RegisterAccess& a, int value) {
    return a.sub == kFpgaWrite && a.address == orvane::GAMMA_FLAG_ADD && a.Value() == value;
}

// The first packet of the burst whose first value is `first`.
bool IsBurstStart(const sim::RegisterAccess& a, int first) {
    // A burst is known only by its first value, so the values at positions 0, 64 and 128 of the
    // table must differ.
    return a.sub == kFpgaBurst && a.burstStart && a.Value() == first;
}

// The connected transport rig and the table the sender sends.
struct TableSendRig : transport_test::ConnectedRig {
    TableSendRig() : values(transport_test::Ramp(kCount, 41, 7)) {}

    TableSent Send(const TableSender& sender) { return sender.Send(kGreen, values.data(), kCount); }

    // The green T-gamma table of the bank written, as far as the sender fills it.
    std::vector<int> Written() const {
        // The last argument is the bank. The display's table may be longer than what is sent, so
        // only the first 192 values are compared.
        const std::vector<int>& t = display.TableData(Table::TGamma, 1, 0);
        return {t.begin(), t.begin() + kCount};
    }
    // Counts writes to the green table's port whatever their sub-command, so block and burst
    // transfers both show up.
    int WritesToPort() const {
        int n = 0;
        for (const sim::RegisterAccess& a : display.RegisterAccesses())
            n += a.IsWrite() && a.address == kGreen.port ? 1 : 0;
        return n;
    }

    std::vector<int> values;
};

// One step refused for good, in each way of sending.
struct StepCase {
    // Each row sets how the sender works and which accesses are refused, followed by the result
    // and the display state this must lead to.
    const char* what;
    bool block;
    // 0 sends the whole table as a single burst; 64 cuts the 192 values into three.
    int burstPiece;
    bool clearBeforeSelect;
    std::function<bool(const sim::RegisterAccess&, const std::vector<int>& values)> refuse;
    TableSent result;
    int selectAfter;  // register 1 afterwards
    // False means the table is not complete; bursts taken before the failing one may still be in
    // it.
    bool tableWritten;
};

// The result names the step that failed, and the selection is ended after a failed transfer too.
// Only when that end is itself refused does register 1 keep the select value.
TEST(TableSender, EachFailingStepGivesItsResultAndEndsTheSelectionWhereItCan) {
    const auto none = [](const sim::RegisterAccess&, const std::vector<int>&) { return false; };
    const auto select = [](const sim::RegisterAccess& a, const std::vector<int>&) {
        return IsSelectWrite(a, kGreen.select);
    };
    const auto clear = [](const sim::RegisterAccess& a, const std::vector<int>&) { return IsSelectWrite(a, 0); };
    const auto block = [](const sim::RegisterAccess& a, const std::vector<int>&) {
        return a.sub == kFpgaBlockWrite && a.address == kGreen.port;
    };
    // Burst k is recognised by the value at k * 64, so burst(2) refuses the one that opens with
    // v[128].
    const auto burst = [](int k) {
        return [k](const sim::RegisterAccess& a, const std::vector<int>& v) {
            return IsBurstStart(a, v[static_cast<std::size_t>(k * kPiece)]);
        };
    };
    // Refuses two steps in one run: the transfer fails and the selection cannot be ended either.
    // StillSelected must then win over NotTransferred, since the caller has to know that the
    // display still has the table selected.
    const auto lastBurstAndEnd = [](const sim::RegisterAccess& a, const std::vector<int>& v) {
        return IsBurstStart(a, v[2 * kPiece]) || IsSelectWrite(a, 0);
    };
    const StepCase cases[] = {
        {"block, nothing fails", true, 0, false, none, TableSent::Sent, 0, true},
        {"bursts, nothing fails", false, kPiece, false, none, TableSent::Sent, 0, true},
        {"one burst, nothing fails", false, 0, false, none, TableSent::Sent, 0, true},
        {"cleared first, nothing fails", false, kPiece, true, none, TableSent::Sent, 0, true},
        {"block, select", true, 0, false, select, TableSent::NotSelected, 0, false},
        {"bursts, select", false, kPiece, false, select, TableSent::NotSelected, 0, false},
        {"bursts, the clear before the select", false, kPiece, true, clear, TableSent::NotSelected, 0, false},
        {"block, transfer", true, 0, false, block, TableSent::NotTransferred, 0, false},
        {"bursts, first burst", false, kPiece, false, burst(0), TableSent::NotTransferred, 0, false},
        {"bursts, second burst", false, kPiece, false, burst(1), TableSent::NotTransferred, 0, false},
        {"bursts, last burst", false, kPiece, false, burst(2), TableSent::NotTransferred, 0, false},
        {"one burst, the burst", false, 0, false, burst(0), TableSent::NotTransferred, 0, false},
        {"block, end of the selection", true, 0, false, clear, TableSent::StillSelected, kGreen.select, true},
        {"bursts, end of the selection", false, kPiece, false, clear, TableSent::StillSelected, kGreen.select, true},
        {"bursts, last burst and the end after it", false, kPiece, false, lastBurstAndEnd, TableSent::StillSelected,
         kGreen.select, false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each row, so no table contents, register value or refusal carries over.
        TableSendRig rig;
        // The refusal has no count, so it also meets each repeat by the transport or the sender,
        // and the step fails for good.
        rig.Refuse([&](const sim::RegisterAccess& a) { return c.refuse(a, rig.values); });
        TableSender sender(rig.helper, c.block);
        sender.burstPiece = c.burstPiece;
        sender.clearBeforeSelect = c.clearBeforeSelect;

        EXPECT_EQ(rig.Send(sender), c.result);
        EXPECT_EQ(rig.display.Register(orvane::GAMMA_FLAG_ADD), c.selectAfter);
        if (c.tableWritten) {
            EXPECT_EQ(rig.Written(), rig.values);
        } else {
            // Also holds when just the last burst is missing: the first 128 values are in place
            // and the other 64 are not.
            EXPECT_NE(rig.Written(), rig.values);
        }
        // Without a confirmed selection no table data may go out at all.
        if (c.result == TableSent::NotSelected) {
            EXPECT_EQ(rig.WritesToPort(), 0);
        }
    }
}

// A failed burst is not resent alone: the table is selected again and sent from its first value,
// as long as the sender has repeats left.
TEST(TableSender, AFailedBurstStartsTheTableOverWhileItsRepeatsLast) {
    struct Case {
        int burst;       // the burst that fails
        int failures;    // times it fails before it goes through
        int repeats;     // the sender's repeats per burst
        TableSent result;
        int burstsTaken;  // bursts the display took in whole
    };
    // Each failed pass adds the bursts before the failing one, and a good pass adds three. Burst 2
    // failing twice gives 2 + 2 + 3 = 7; burst 1 failing twice with one repeat gives 1 + 1 = 2 and
    // no good pass.
    const Case cases[] = {
        {0, 1, 1, TableSent::Sent, 3},
        {1, 1, 1, TableSent::Sent, 4},
        {2, 1, 1, TableSent::Sent, 5},
        {2, 2, 2, TableSent::Sent, 7},
        {1, 2, 1, TableSent::NotTransferred, 2},
        {1, 1, 0, TableSent::NotTransferred, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "burst " << c.burst << " fails " << c.failures << " of " << c.repeats);
        TableSendRig rig;
        // The burst is refused (with every repeat of the transport) until the table is selected
        // again, `failures` times.
        auto left = std::make_shared<int>(c.failures);
        // Stays set for the rest of a pass, so the transport's own repeats of the burst are
        // refused without using up another failure.
        auto refusing = std::make_shared<bool>(false);
        const int first = rig.values[static_cast<std::size_t>(c.burst * kPiece)];
        rig.display.SetAccessFaultHook([left, refusing, first](const sim::RegisterAccess& a) {
            // A new select lifts the refusal before the burst is looked at. With two failures,
            // passes one and two each take one from the count and pass three finds it at 0 and
            // goes through.
            if (IsSelectWrite(a, kGreen.select)) *refusing = false;
            if (IsBurstStart(a, first) && !*refusing && *left > 0) {
                --*left;
                *refusing = true;
            }
            // Only the packet that opens the chosen burst is refused; the other bursts and the
            // register writes go through.
            const bool refuse = *refusing && IsBurstStart(a, first);
            return sim::Kind4RawFault{refuse ? sim::Kind4RawFault::Kind::Refuse : sim::Kind4RawFault::Kind::None};
        });
        TableSender sender(rig.helper, false);
        sender.burstPiece = kPiece;
        sender.burstRepeats = c.repeats;
        int hooks = 0;
        sender.beforeBurstRepeat = [&hooks] { ++hooks; };

        EXPECT_EQ(rig.Send(sender), c.result);
        // The selection must be ended after giving up as well as after success.
        EXPECT_EQ(rig.display.Register(orvane::GAMMA_FLAG_ADD), 0);
        EXPECT_EQ(rig.display.BurstsCompleted(), c.burstsTaken);
        // The hook runs once for each repeat actually made: two failures with one repeat call it
        // once, and no repeats means no call.
        EXPECT_EQ(hooks, std::min(c.failures, c.repeats));
        if (c.result == TableSent::Sent) {
            EXPECT_EQ(rig.Written(), rig.values);
        }
    }
}

// The display has the data but the sender's side saw no reply, so a burst goes in twice. Carrying
// on from there could leave the later values 64 places off, so the table must be sent again from
// the start.
TEST(TableSender, ABurstWrittenTwiceStartsTheTableOverSoNothingIsShifted) {
    for (const bool onePiece : {false, true}) {
        for (int burst = 0; burst < (onePiece ? 1 : 3); ++burst) {
            SCOPED_TRACE(testing::Message() << (onePiece ? "one burst" : "burst ") << burst);
            TableSendRig rig;
            // The reply to the burst's last packet goes missing once: the transport writes the
            // burst again after the display took it.
            auto lost = std::make_shared<bool>(false);
            const int first = rig.values[static_cast<std::size_t>(burst * kPiece)];
            rig.display.SetAccessFaultHook([&rig, lost, first](const sim::RegisterAccess& a) {
                // The flag limits the fault to one pass. The same burst comes by again in the
                // repeat and in the new pass, and both of those must succeed.
                if (IsBurstStart(a, first) && !*lost) {
                    *lost = true;
                    // The fault is placed ahead by call number while the burst's first packet is
                    // being handled, because the reply to lose belongs to a later call.
                    rig.Faults().AtCall(rig.NextCall() - 1 + a.burstPacket, {sim::Fault::Kind::LostReply});
                }
                // The hook itself refuses nothing; the lost reply comes from the handler's fault
                // list.
                return sim::Kind4RawFault{};
            });
            TableSender sender(rig.helper, false);
            sender.burstPiece = onePiece ? 0 : kPiece;

            EXPECT_EQ(rig.Send(sender), TableSent::Sent);
            EXPECT_TRUE(*lost);
            EXPECT_EQ(rig.Written(), rig.values);
            // The bursts up to the doubled one, the doubled one again, then the whole table.
            EXPECT_EQ(rig.display.BurstsCompleted(), burst + 2 + (onePiece ? 1 : 3));
            EXPECT_EQ(rig.display.Register(orvane::GAMMA_FLAG_ADD), 0);
        }
    }
}

// ---- Bank switch ---------------------------------------------------------------------------------

using orvane::BankSwitch;
using orvane::OnSelectFailure;
using orvane::OnShownBankUnread;

// Except for TablesFail, each fault is played by refusing register accesses on the display.
enum class BankFault {
    None,
    ShownUnread,    // the read of the shown bank is refused
    SelectOnce,     // the first write of the write select is refused (with the transport's repeats)
    SelectAlways,   // every write of the write select is refused
    TablesFail,     // the tables do not go in
    ShowRefused,    // the write that shows the new bank is refused
};

// A row holds the bank shown at the start, the two failure policies and one fault, then the
// outcome to expect.
struct BankCase {
    const char* what;
    bool dGamma;  // else T-gamma
    int shownBefore;
    OnShownBankUnread onUnread;
    OnSelectFailure onSelectFailure;
    BankFault fault;
    bool result;
    int tablesBank;  // the bank the tables went to, -1 none sent
    int shownAfter;
    int selectWaits;  // waits of the select's length
};

// The order under test is: read the shown bank, select the other for writing, wait, send the
// tables, show the new bank. A step that fails must leave the shown bank as it was. With
// AsBankZero an unread bank counts as 0, so the tables go to bank 1 even where bank 1 is the one
// shown.
TEST(BankSwitch, TheTablesGoToTheBankNotShownWhichIsShownOnlyAfterThem) {
    constexpr auto Stop = OnShownBankUnread::Stop;
    constexpr auto AsZero = OnShownBankUnread::AsBankZero;
    constexpr auto AtOnce = OnSelectFailure::StopAtOnce;
    constexpr auto AfterWait = OnSelectFailure::StopAfterWait;
    constexpr auto Repeat = OnSelectFailure::RepeatAfterWait;
    const BankCase cases[] = {
        {"T-gamma, bank 0 shown", false, 0, Stop, AtOnce, BankFault::None, true, 1, 1, 1},
        {"T-gamma, bank 1 shown", false, 1, Stop, AtOnce, BankFault::None, true, 0, 0, 1},
        {"D-gamma, bank 0 shown", true, 0, Stop, AtOnce, BankFault::None, true, 1, 1, 1},
        {"D-gamma, bank 1 shown", true, 1, Stop, AtOnce, BankFault::None, true, 0, 0, 1},
        {"shown bank unread, stop", false, 1, Stop, AtOnce, BankFault::ShownUnread, false, -1, 1, 0},
        {"shown bank unread, as bank 0", false, 1, AsZero, AtOnce, BankFault::ShownUnread, true, 1, 1, 1},
        {"D-gamma shown bank unread, as bank 0", true, 1, AsZero, AtOnce, BankFault::ShownUnread, true, 1, 1, 1},
        {"select refused, stop at once", false, 0, Stop, AtOnce, BankFault::SelectAlways, false, -1, 0, 0},
        {"select refused, stop after the wait", false, 0, Stop, AfterWait, BankFault::SelectAlways, false, -1, 0, 1},
        {"select refused, repeated after the wait", false, 0, Stop, Repeat, BankFault::SelectAlways, false, -1, 0, 1},
        {"select refused once, repeated after the wait", false, 0, Stop, Repeat, BankFault::SelectOnce, true, 1, 1, 1},
        {"D-gamma select refused once, repeated", true, 1, Stop, Repeat, BankFault::SelectOnce, true, 0, 0, 1},
        {"select refused once, stop after the wait", false, 0, Stop, AfterWait, BankFault::SelectOnce, false, -1, 0, 1},
        {"tables fail", false, 0, Stop, AtOnce, BankFault::TablesFail, false, 1, 0, 1},
        {"new bank not shown", false, 0, Stop, AtOnce, BankFault::ShowRefused, false, 1, 0, 1},
        {"D-gamma new bank not shown", true, 1, Stop, AtOnce, BankFault::ShowRefused, false, 0, 1, 1},
    };
    // The wait is recognised in the rig's list by its length alone, so the same constant is set on
    // the switch and counted at the end.
    constexpr int kSelectWaitMs = 32;
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.what);
        TableSendRig rig;
        const orvane::TableBanks banks = c.dGamma ? orvane::kDGammaBanks : orvane::kTGammaBanks;
        const orvane::TablePort green = c.dGamma ? orvane::kDGammaTables[1] : orvane::kTGammaTables[1];
        const Table family = c.dGamma ? Table::Idg : Table::TGamma;
        rig.display.SetRegister(banks.shown, c.shownBefore);
        // The write select starts on the shown bank, so tables sent without a successful select
        // would land in the visible one and be noticed.
        rig.display.SetRegister(banks.write, c.shownBefore);
        // Five refusals use up the first write together with the transport's repeats of it, so a
        // second write by the switch gets through.
        auto selectRefusals = std::make_shared<int>(c.fault == BankFault::SelectOnce ? 5 : 0);
        rig.Refuse([&c, banks, selectRefusals](const sim::RegisterAccess& a) {
            const bool write = a.sub == kFpgaWrite;
            switch (c.fault) {
                // Only reads are refused; the later write to the same register, which shows the
                // new bank, must still work.
                case BankFault::ShownUnread: return !write && a.address == banks.shown;
                case BankFault::SelectAlways: return write && a.address == banks.write;
                case BankFault::SelectOnce:
                    // The count drops only for writes to the select register, because && skips the
                    // decrement for other accesses. Once used up it goes below zero and refuses
                    // nothing more.
                    return write && a.address == banks.write && (*selectRefusals)-- > 0;
                case BankFault::ShowRefused: return write && a.address == banks.shown;
                default: return false;
            }
        });

        BankSwitch bankSwitch(rig.helper, banks, c.onUnread, c.onSelectFailure);
        bankSwitch.selectWaitMs = kSelectWaitMs;
        bool sent = false;
        // The callback stands for the caller's table transfer; its return value decides whether
        // the new bank is shown.
        const bool result = bankSwitch.Run([&] {
            sent = true;
            const TableSender sender(rig.helper, false);
            // For TablesFail the data really goes in and only the reported result is false. The
            // bank then holds the full table, yet the old bank must stay shown.
            return sender.Send(green, rig.values.data(), kCount) == TableSent::Sent &&
                   c.fault != BankFault::TablesFail;
        });

        EXPECT_EQ(result, c.result);
        // A switch that stops at the read or the select must not call the callback at all.
        EXPECT_EQ(sent, c.tablesBank >= 0);
        if (c.tablesBank >= 0) {
            const std::vector<int>& t = rig.display.TableData(family, 1, c.tablesBank);
            EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + kCount), rig.values);
            EXPECT_EQ(bankSwitch.Bank(), c.tablesBank);
        }
        // The bank shown before keeps its table until the switch.
        const std::vector<int>& old = rig.display.TableData(family, 1, c.shownBefore);
        // The first value is enough to tell whether the old bank was overwritten. With bank 0
        // shown and the tables in bank 1 it must differ; in the rows that take an unread bank 1 as
        // bank 0, old and new are the same bank and it must match.
        EXPECT_EQ(old[0] == rig.values[0], c.tablesBank == c.shownBefore);
        EXPECT_EQ(rig.display.Register(banks.shown), c.shownAfter);
        const std::vector<std::uint32_t> waits = rig.Waits();
        // StopAtOnce skips the wait only when the select fails. RepeatAfterWait waits once,
        // between its two tries, and not again after the second.
        EXPECT_EQ(std::count(waits.begin(), waits.end(), static_cast<std::uint32_t>(kSelectWaitMs)), c.selectWaits);
    }
}

}  // namespace
