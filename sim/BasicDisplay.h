#pragma once
// The simplest display model: accepts every command ('A', the echo, value 0) and every raw frame
// ('A', status 0), and shows host patches directly as drive (patch / 255, backlight full).
// Useful for tests of the platform layer and as a starting point for richer models.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/DisplayModel.h"

namespace sim {

class BasicDisplay : public DisplayModel {
public:
    explicit BasicDisplay(int setId = 1) : m_setId(setId) {}

    Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override;
    Reply OnRawPacket(const std::vector<std::uint8_t>& frame) override;
    void OnHostPatch(int r, int g, int b) override { m_patch = {r, g, b}; }
    Drive DriveAt(double x, double y) const override;

    struct Received {
        std::uint8_t command;
        std::vector<std::uint8_t> data;  // data bytes, or the whole raw frame
    };
    const std::vector<Received>& Commands() const { return m_commands; }
    const std::vector<Received>& RawFrames() const { return m_rawFrames; }
    const std::array<int, 3>& Patch() const { return m_patch; }

private:
    int m_setId;
    std::array<int, 3> m_patch{};
    std::vector<Received> m_commands;
    std::vector<Received> m_rawFrames;
};

}  // namespace sim
