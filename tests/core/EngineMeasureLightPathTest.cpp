// The light path of the simulated kind-4 display (pattern and window, T-gamma, colour-correction
// matrix, slopes and offsets, backlight, panel) and an end-to-end reading through the engine.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "orvane/core/COrvaneWorkflow.h"
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/ICalibrationHelper.h"
#include "orvane/core/platform/IVexlCommand.h"
#include "sim/Kind4Display.h"
#include "sim/World.h"
#include "tests/core/Kind4EngineRig.h"

namespace {

// Follows a colour through the simulated display and compares the drive at a screen position with
// values worked out by hand. Pattern codes pass the T-gamma tables when enabled, then the matrix,
// the slopes and the offsets, and are clipped at full drive; backlight and panel turn the result
// into light. The tests set each stage through register writes on the engine's own helper and read
// the outcome from the display model. Positions are fractions of the screen, with 0.5, 0.5 as the
// centre. The last test closes the loop by measuring the light through the engine.
constexpr std::uint8_t kWrite = 0x90;
constexpr std::uint8_t kBlockWrite = 0x91;

class LightPath : public ::testing::Test, protected kind4_engine::Kind4EngineRig {
protected:
    // Takes display settings so that a derived fixture can run the same set-up on another panel
    // size.
    explicit LightPath(sim::Kind4Settings settings = {}) : Kind4EngineRig({}, settings) {}

    void SetUp() override {
        // Without noise the readings can be compared with tight relative tolerances.
        world.meter.SetNoise(0.0);
        Attach(2);
        // Reads the active size that FullScreen passes on as its window limits, so it must succeed
        // before any pattern is drawn.
        ASSERT_TRUE(engine->InitializeParameter());
    }

    ICalibrationHelper& Helper() { return *engine->m_pCalibHelper; }
    // A failed ASSERT ends only this helper; the test still records the failure but goes on after
    // the call.
    void Write(int reg, int value) { ASSERT_TRUE(Helper().WriteRegister(reg, kWrite, value, false)); }
    void FullScreen(int r, int g, int b) {
        ASSERT_TRUE(engine->GenPattern(14, r, g, b, 0, engine->reg_h_active_size, 0,
                                       engine->reg_v_active_size));
    }
    // One T-gamma table into bank `bank` through the table RAM: select, data, select 0.
    void WriteTGamma(int channel, int bank, const std::vector<int>& table) {
        // 0xF5 chooses the bank being written. The bank the display reads from is chosen
        // separately with 0xF6, so a table can be loaded without being shown.
        Write(0xF5, bank);
        // One select bit per channel: 1, 2 and 4 for red, green and blue. The matching data
        // registers below are 0x21, 0x23 and 0x25.
        Write(0x01, 1 << channel);
        ASSERT_TRUE(Helper().WriteRegisterBlock(0x21 + 2 * channel, kBlockWrite, table.data(),
                                                static_cast<int>(table.size()), 2000));
        Write(0x01, 0);
    }
    std::array<double, 3> DriveAt(double x, double y) const {
        const sim::Drive d = display.DriveAt(x, y);
        return {d.r, d.g, d.b};
    }
};

// Compares with a tolerance of 1e-9, finer than one step of a 16-bit register, which is about
// 1.5e-5, so a value off by one register step fails.
void ExpectDrive(const std::array<double, 3>& got, const std::array<double, 3>& want) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "channel " << i;
}

TEST_F(LightPath, NeutralEngineShowsThePatternCodes) {
    FullScreen(1023, 512, 0);
    ExpectDrive(DriveAt(0.3, 0.7), {1.0, 512.0 / 1023.0, 0.0});
    EXPECT_DOUBLE_EQ(display.DriveAt(0.3, 0.7).backlight, 1.0);
}

// Matrix registers start at 0x40 and run row by row, with the output channel as the row: 0x43 is
// red into green. 0xFFFF stands for 1.0. Slopes sit at 0x52 to 0x54 with 0x400 as 1.0, and offsets
// at 0x55 to 0x57 in steps of 1 / 65535.
TEST_F(LightPath, MatrixSlopesAndOffsetsInThatOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> registers;
        std::array<int, 3> codes;
        std::array<double, 3> drive;
    };
    const double third = 341.0 / 1023.0;
    // Masking examples: slope 0x1400 keeps twelve bits, 0x400, and so acts as 1.0; offset 0xC100
    // keeps fourteen bits, 0x0100. In the order case, blue at full gives 0.5 from the slope plus
    // 0x1000 / 65535, about 0.5625.
    const Case cases[] = {
        {"red leaks into green through the matrix", {{0x43, 0x8000}}, {1023, 0, 0},
         {1.0, 0x8000 / 65535.0, 0.0}},
        {"a row sums its inputs", {{0x47, 0xFFFF}, {0x46, 0x4000}}, {341, 341, 341},
         {third, third, third * (1.0 + 0x4000 / 65535.0 + 1.0)}},
        {"a diagonal below one dims its channel", {{0x44, 0x7FFF}}, {0, 1023, 0}, {0.0, 0x7FFF / 65535.0, 0.0}},
        {"the slope scales after the matrix", {{0x40, 0x8000}, {0x52, 0x200}}, {1023, 0, 0},
         {0x8000 / 65535.0 * 0.5, 0.0, 0.0}},
        {"a slope keeps twelve bits", {{0x53, 0x1400}}, {0, 512, 0}, {0.0, 512.0 / 1023.0, 0.0}},
        {"the offset adds after the slope", {{0x54, 0x200}, {0x57, 0x1000}}, {0, 0, 1023},
         {0.0, 0.0, 0x1000 / 65535.0 + 0.5}},
        {"the offset lifts black", {{0x55, 0x0800}}, {0, 0, 0}, {0x800 / 65535.0, 0.0, 0.0}},
        {"an offset keeps fourteen bits", {{0x56, 0xC100}}, {0, 0, 0}, {0.0, 0x0100 / 65535.0, 0.0}},
        {"drive is clipped at full", {{0x52, 0x800}}, {1023, 0, 0}, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Kind4Display fresh;
        // Copies the power-on values of a new display back into the matrix, slope and offset
        // registers, so no case inherits changes from the one before.
        for (int reg = 0x40; reg <= 0x57; ++reg) Write(reg, fresh.Register(reg));
        for (const auto& [reg, value] : c.registers) Write(reg, value);
        FullScreen(c.codes[0], c.codes[1], c.codes[2]);
        ExpectDrive(DriveAt(0.5, 0.5), c.drive);
    }
}

TEST_F(LightPath, TGammaTableOfTheReadBankWhileEnabled) {
    // Bank 1 halves every code of red and squares green; bank 0 stays zero.
    std::vector<int> half(1024);
    std::vector<int> square(1024);
    for (int i = 0; i < 1024; ++i) {
        // The conversion to int cuts off the fraction, so the expected drives below use the stored
        // integers: square[512] is 16415, from 16415.79.
        half[static_cast<std::size_t>(i)] = static_cast<int>(i / 1023.0 * 32767.0);
        square[static_cast<std::size_t>(i)] = static_cast<int>(std::pow(i / 1023.0, 2.0) * 65535.0);
    }
    WriteTGamma(0, 1, half);
    WriteTGamma(1, 1, square);
    FullScreen(1023, 512, 0);
    const std::array<double, 3> codes = {1.0, 512.0 / 1023.0, 0.0};

    ExpectDrive(DriveAt(0.5, 0.5), codes);  // 0x20 = 0: tables bypassed
    Write(0x20, 1);
    ExpectDrive(DriveAt(0.5, 0.5), {0.0, 0.0, 0.0});  // the read bank (0) is empty
    // Points the display at bank 1, where the tables were written. Until then it read bank 0,
    // which is empty and gives black.
    Write(0xF6, 1);
    ExpectDrive(DriveAt(0.5, 0.5), {32767.0 / 65535.0, square[512] / 65535.0, 0.0});
    // The tables come before the matrix: red through the green row.
    Write(0x44, 0);
    // Green now takes only red's signal. It shows 32767 / 65535, red's table output, which proves
    // that the matrix works on values that have already passed the tables.
    Write(0x43, 0xFFFF);
    ExpectDrive(DriveAt(0.5, 0.5), {32767.0 / 65535.0, 32767.0 / 65535.0, 0.0});
    Write(0x20, 0);
    ExpectDrive(DriveAt(0.5, 0.5), {1.0, 1.0, 0.0});
}

TEST_F(LightPath, EightBitInputUsesTheFirst256EntriesWith0xFF00Full) {
    std::vector<int> table(1024, 0);
    // Entry 255 holds 255 x 0x80 = 32640, half of the full value 0xFF00 = 65280 used with
    // eight-bit input, so full blue comes out at 0.5.
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = i * 0x80;
    WriteTGamma(2, 0, table);
    Write(0xF2, 0);
    // The register was written behind the engine's back, so its cached input depth has to be
    // changed by hand to match.
    engine->reg_in_bit = 0;
    FullScreen(0, 0, 1020);  // sent as 255
    ExpectDrive(DriveAt(0.5, 0.5), {0.0, 0.0, 1.0});
    Write(0x20, 1);
    ExpectDrive(DriveAt(0.5, 0.5), {0.0, 0.0, 255.0 * 0x80 / 65280.0});
}

TEST_F(LightPath, WindowAndHostPicture) {
    // On a 1920 x 1080 area the window covers 0.25 to 0.5 of the screen in both directions, so
    // 0.3, 0.4 lies inside it.
    ASSERT_TRUE(engine->GenPattern(13, 1023, 1023, 1023, 480, 960, 270, 540));
    ExpectDrive(DriveAt(0.3, 0.4), {1.0, 1.0, 1.0});
    ExpectDrive(DriveAt(0.2, 0.4), {0.0, 0.0, 0.0});  // left of the window
    ExpectDrive(DriveAt(0.3, 0.6), {0.0, 0.0, 0.0});  // below it
    // With the generator off the host's picture fills the screen and passes the colour engine.
    world.gui.DrawColorPatch(255, 0, 51);
    // Drawing on the host changes nothing while the pattern generator is on; the window stays
    // white.
    ExpectDrive(DriveAt(0.3, 0.4), {1.0, 1.0, 1.0});
    ASSERT_TRUE(engine->GenPattern(0, 0, 0, 0, 0, 1920, 0, 1080));
    ExpectDrive(DriveAt(0.9, 0.1), {1.0, 0.0, 0.2});
    // The host picture goes through the matrix as well: halving the red diagonal halves its red,
    // while blue stays at 51 / 255 = 0.2.
    Write(0x40, 0x8000);
    ExpectDrive(DriveAt(0.9, 0.1), {0x8000 / 65535.0, 0.0, 0.2});
}

TEST_F(LightPath, BacklightScalesTheLight) {
    FullScreen(1020, 1020, 1020);
    const sim::XYZ full = world.LightAt(0.5, 0.5);
    // A backlight value of 50 is a scale of 0.5, and the light must fall by the same factor in X,
    // Y and Z.
    unsigned char half[1] = {50};
    ASSERT_NE(world.handler.SendCommand(&world.record, 0x58, 1, half, command, 0), 0);
    EXPECT_DOUBLE_EQ(display.DriveAt(0.5, 0.5).backlight, 0.5);
    const sim::XYZ dimmed = world.LightAt(0.5, 0.5);
    EXPECT_NEAR(dimmed.X, 0.5 * full.X, 1e-9 * full.X);
    EXPECT_NEAR(dimmed.Y, 0.5 * full.Y, 1e-9 * full.Y);
    EXPECT_NEAR(dimmed.Z, 0.5 * full.Z, 1e-9 * full.Z);
}

// Pattern coordinates are pixels of the active area, whatever the channel count.
class TwoChannelLightPath : public LightPath {
protected:
    TwoChannelLightPath() : LightPath(Settings()) {}
    // Static because it is called to build the argument of the base constructor, before this
    // object's own part exists.
    static sim::Kind4Settings Settings() {
        sim::Kind4Settings s;
        s.hActive = 3840;
        s.vActive = 2160;
        s.channelShift = 1;
        return s;
    }
};

TEST_F(TwoChannelLightPath, CentreWindowLightsTheCentre) {
    ASSERT_EQ(engine->m_ch_count, 2);
    // The stored window values are multiplied by the channel count, so they are divided again
    // here: 2560 / 2 = 1280 and 5120 / 2 = 2560. On 3840 columns that lights the middle third,
    // leaving 0.2 and 0.8 dark.
    ASSERT_TRUE(engine->GenPattern(14, 1020, 1020, 1020, engine->m_win_x / engine->m_ch_count,
                                   (engine->m_win_x + engine->m_win_w) / engine->m_ch_count,
                                   engine->m_win_y, engine->m_win_y + engine->m_win_h));
    EXPECT_GT(display.DriveAt(0.5, 0.5).r, 0.99);
    EXPECT_EQ(display.DriveAt(0.2, 0.5).r, 0.0);
    EXPECT_EQ(display.DriveAt(0.8, 0.5).r, 0.0);
}

// ---- End to end --------------------------------------------------------------------------------

TEST_F(LightPath, OnlyMeasureReadsWhatTheLightModelPredicts) {
    const double matrix[3][3] = {{0.9, 0.05, 0.0}, {0.0, 0.8, 0.0}, {0.02, 0.0, 0.7}};
    ASSERT_TRUE(engine->InitialSend(matrix));
    const int level = 816;
    FullScreen(level, level, level);
    // The prediction below uses the same position, because the panel model takes the place on the
    // screen into account.
    world.SetMeterPosition(0.35, 0.6);

    // Registers hold trunc(m x 65535); the input code is level / 1023.
    const double in = level / 1023.0;
    // Repeats the register rounding: 0.9 x 65535 = 58981.5 is stored as 58981. Predicting from the
    // unrounded matrix would add an error of its own.
    auto reg = [&](int r, int c) { return std::trunc(matrix[r][c] * 65535.0) / 65535.0; };
    sim::Drive drive;
    // All three input codes are equal, so each channel's drive is its row sum times the code.
    drive.r = (reg(0, 0) + reg(0, 1) + reg(0, 2)) * in;
    drive.g = (reg(1, 0) + reg(1, 1) + reg(1, 2)) * in;
    drive.b = (reg(2, 0) + reg(2, 1) + reg(2, 2)) * in;
    drive.backlight = 1.0;
    const sim::XYZ expected = world.panel.Light(drive, 0.35, 0.6);

    // Colour space 1 makes the reading come back as X, Y and Z, while 0 gives x, y and luminance.
    // The workflow is a shared instance, so the setting stays until it is changed.
    COrvaneWorkflow::GetInstance()->SetColSpace(1);
    engine->m_measureCount = 0;
    ASSERT_TRUE(engine->only_measure(false));
    EXPECT_NEAR(engine->m_alTristimulus[0], expected.X, 1e-5 * expected.X);
    EXPECT_NEAR(engine->m_alTristimulus[1], expected.Y, 1e-5 * expected.Y);
    EXPECT_NEAR(engine->m_alTristimulus[2], expected.Z, 1e-5 * expected.Z);
    EXPECT_EQ(engine->m_measureCount, 1);

    // The same light in colour space 0.
    COrvaneWorkflow::GetInstance()->SetColSpace(0);
    ASSERT_TRUE(engine->only_measure(false));
    const sim::xyY seen = sim::ToxyY(expected);
    EXPECT_NEAR(engine->m_alTristimulus[0], seen.x, 1e-6);
    EXPECT_NEAR(engine->m_alTristimulus[1], seen.y, 1e-6);
    EXPECT_NEAR(engine->m_alTristimulus[2], seen.Y, 1e-5 * seen.Y);

    // A dimmer white of the matrix reads less light than the neutral one would.
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_TRUE(engine->InitialSend(identity));
    // Sent again after the matrix change, so both readings use the same pattern and level.
    FullScreen(level, level, level);
    ASSERT_TRUE(engine->only_measure(false));
    // The rows of the first matrix sum to 0.95, 0.8 and 0.72, so every channel is driven harder
    // with the identity and the luminance at index 2 must rise.
    EXPECT_GT(engine->m_alTristimulus[2], seen.Y * 1.1);
}

}  // namespace
