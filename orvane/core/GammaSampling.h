#pragma once
// How a gamma run samples the 256 grey levels: every step-th level from 0 up, and level 255 as
// the last sample. The run's measurements, its tables, its verification and the display's
// gamma-table command (0xE2) all read the sampling from here.
#include <cstdint>

namespace orvane {

class GammaSampling {
public:
    static constexpr int kLevels = 256;
    static constexpr int kMaxSteps = 256;

    // steps: the number of sampled grey levels the host asked for.
    explicit constexpr GammaSampling(int steps) : m_steps(steps) {}

    constexpr int Steps() const { return m_steps; }
    // Step counts the run can step through: 1 to 256.
    constexpr bool Usable() const { return m_steps >= 1 && m_steps <= kMaxSteps; }
    // Level distance of neighbouring samples: 256 / steps. Only for a usable step count.
    constexpr int Step() const { return kLevels / m_steps; }
    // The measured levels (from 255 down) and the table levels (from 0 up) meet only when the
    // step divides 256.
    constexpr bool StepDividesLevels() const { return kLevels % Step() == 0; }
    // Sample points of the tables: every level with 256 steps, else the steps and level 255.
    constexpr int SampleCount() const { return m_steps == kMaxSteps ? kMaxSteps : m_steps + 1; }
    // Level positions the target walk covers, 0 to 255 or to 256 (which stands for level 255).
    constexpr int LevelPositions() const { return m_steps == kMaxSteps ? kLevels : kLevels + 1; }
    // Grey level of sample k: k x step, the last sample (k = steps) level 255.
    constexpr int LevelOfSample(int k) const { return k == m_steps ? kLevels - 1 : k * Step(); }

    // Level distance of the verification: 8 with the IDG improvement, else the sampling's. A
    // step count outside 1..256 (which no completed run has) counts as the default 128.
    constexpr int VerifyStep(bool idgImprovement) const {
        if (idgImprovement) return 8;
        return Usable() ? Step() : 2;
    }

    // Row of the expected-duration figures: 128 steps, 64 steps, any other count.
    constexpr int DurationRow() const { return m_steps == 128 ? 0 : m_steps == 64 ? 1 : 2; }

    // Size code of a gamma table of this many points in the display's gamma-table command
    // (8, 16, ... 256 points: 0 to 5); -1 for a count the command has no code for.
    constexpr int TableSizeCode() const {
        int code = 0;
        for (int points = 8; points <= kMaxSteps; points *= 2, ++code) {
            if (points == m_steps) return code;
        }
        return -1;
    }
    constexpr bool HasTableSizeCode() const { return TableSizeCode() >= 0; }
    // The size code's bits in the command's sub-command byte (0 without a code).
    constexpr std::uint8_t TableSizeBits() const {
        return HasTableSizeCode() ? static_cast<std::uint8_t>(TableSizeCode() << 3) : std::uint8_t{0};
    }

private:
    int m_steps;
};

}  // namespace orvane
