// The serial and network transports: which one the factory makes, bulk mode and each one's
// transport flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "TransportTestRig.h"
#include "orvane/core/CalibrationHelperEthernet.h"
#include "orvane/core/CalibrationHelperSerial.h"
#include "orvane/core/ICalibrationHelperFactory.h"

namespace {

using transport_test::Fault;
using transport_test::Ramp;

// Runs the helpers made by the factory through the same calls and compares the logged frames,
// timeouts and waits with what each variant should produce. The helpers are held through the
// interface and handed back with the factory's Release when their pointer goes out of scope. Each
// one is attached to the rig's handler and record, which the fixture owns and which therefore
// outlive it.
struct ReleaseHelper {
    void operator()(ICalibrationHelper* h) const { ICalibrationHelperFactory::Release(h); }
};
using HelperPtr = std::unique_ptr<ICalibrationHelper, ReleaseHelper>;

class TransportVariants : public ::testing::Test, protected transport_test::TransportRig {
protected:
    // Creates a helper and attaches it at once, so tests can send straight away. If the factory
    // gives null, that is passed on to the caller unattached.
    HelperPtr Make(int serial) {
        HelperPtr h(ICalibrationHelperFactory::CreateInstance(serial));
        if (h) h->Initialize(&handler, &record, nullptr);
        return h;
    }
};

TEST_F(TransportVariants, FactoryMakesSerialForNonzeroAndEthernetForZero) {
    // Any nonzero number selects serial, negative ones included.
    for (int serial : {1, 2, -1}) {
        HelperPtr h = Make(serial);
        EXPECT_NE(dynamic_cast<CalibrationHelperSerial*>(h.get()), nullptr) << serial;
    }
    HelperPtr e = Make(0);
    EXPECT_NE(dynamic_cast<CalibrationHelperEthernet*>(e.get()), nullptr);
    // Releasing null has to be tolerated.
    ICalibrationHelperFactory::Release(nullptr);
}

TEST_F(TransportVariants, BulkModeReachesTheFramesOnlyOnSerial) {
    struct Case {
        int serial;
        bool bulk;
    };
    for (const Case c : {Case{2, true}, Case{0, false}}) {
        Clear();
        HelperPtr h = Make(c.serial);
        h->SetBulkMode(true);
        ASSERT_TRUE(h->WriteRegister(0x40, 0x90, 0x8000, false));
        const std::vector<int> values = Ramp(40);
        ASSERT_TRUE(h->WriteRegisterBurst(0x30, values.data(), 40, false));
        std::uint8_t out[2];
        ASSERT_TRUE(h->ReadRegister(0x40, 0x10, out));
        // The log holds a single write, a burst and a read, so the mode is checked on every kind
        // of frame sent here.
        for (const auto& f : Frames()) EXPECT_EQ(f.bulk, c.bulk) << c.serial;
        // Attaching again switches bulk mode off.
        Clear();
        h->Initialize(&handler, &record, nullptr);
        ASSERT_TRUE(h->WriteRegister(0x40, 0x90, 0x8000, false));
        EXPECT_FALSE(Frames().back().bulk);
    }
}

// What a variant should do whatever flag the caller passes: the waits of a refused write, the
// timeout of a burst's middle frame and the first pause of the burst.
struct FlagCase {
    int serial;
    bool callerFlag;
    std::vector<std::uint32_t> writeWaits;
    int middleTimeout;
    std::uint32_t burstPause;
};

// The caller's flag is dropped: each variant uses its own.
TEST_F(TransportVariants, EachVariantUsesItsOwnTransportFlag) {
    const FlagCase cases[] = {
        {2, false, {1080, 1080, 1080, 1080}, 50, 500},
        {0, true, {1000, 1000, 1000, 1000}, 2000, 2000},
    };
    for (const auto& c : cases) {
        HelperPtr h = Make(c.serial);
        Clear();
        // The limit of five matches the five attempts of one write. The refusal is then used up,
        // and the burst below is accepted.
        Faults().OnCommand(0xE1, {Fault::Kind::Refuse}, 5);
        EXPECT_FALSE(h->WriteRegister(0x52, 0x90, 0x123, c.callerFlag));
        EXPECT_EQ(Waits(), c.writeWaits) << c.serial;

        Clear();
        const std::vector<int> values = Ramp(96);
        // The burst gets the opposite flag from the write, so each helper sees both values. The 96
        // values go in three frames of 32, which makes frame 1 the middle one.
        ASSERT_TRUE(h->WriteRegisterBurst(0x30, values.data(), 96, !c.callerFlag));
        ASSERT_EQ(Frames().size(), 3u);
        EXPECT_EQ(Frames()[1].timeoutMs, c.middleTimeout) << c.serial;
        EXPECT_EQ(Waits().front(), c.burstPause) << c.serial;
        // A burst sends all its values to one register, so the last one, 95 x 37 = 3515, is what
        // remains.
        EXPECT_EQ(display.Register(0x30), values.back());
    }
}

TEST_F(TransportVariants, EveryOperationReachesTheDisplay) {
    for (int serial : {1, 0}) {
        HelperPtr h = Make(serial);
        const int regs[2] = {0x5A, 0x5B};
        const int values[2] = {0x11, 0x22};
        EXPECT_TRUE(h->WriteRegisterList(regs, 0x90, values, 2, 2000, -1));
        EXPECT_TRUE(h->WriteRegisterBlock(0x60, 0x91, values, 2, 2000));
        std::uint8_t block[4] = {};
        EXPECT_TRUE(h->ReadRegisterBlock(0x5A, 0x11, block, 2, false));
        // Registers come back high byte first, so the values from the list write above sit in the
        // odd bytes.
        EXPECT_EQ(block[1], 0x11);
        EXPECT_EQ(block[3], 0x22);
        EXPECT_EQ(display.Register(0x61), 0x22);
        const std::vector<int> table = Ramp(256, 200);
        EXPECT_TRUE(h->WriteGammaTable(1, table.data(), 16));
        EXPECT_EQ(display.GammaTable(1).points, 16);
        std::uint8_t reply[200] = {};
        EXPECT_FALSE(h->ResendBurstPackets(0x21, table.data(), 32, reply));  // no open burst: refused
        h->Reserved();
    }
}

}  // namespace
