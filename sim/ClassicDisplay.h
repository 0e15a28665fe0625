#pragma once
// A simulated classic display (kinds 1 to 3): colour set through RGB gain and offset service
// values and the backlight, greyscale through three 12-bit tables sent as 0xC2 frames.
//
// Light path: 8-bit input (host patch or internal pattern) -> greyscale table -> gain and offset
// codes -> backlight (along its curve) -> the panel of the simulator base.
//
// Gain codes as the display holds them, by kind: kind 1 0..255 with 128 = full drive, kind 2
// 0..200 with 100 = full drive, kind 3 a signed byte -128..127 with 0 = full drive (drive factor
// (code + 128) / 128). The gain scales the light (through a nominal 2.2 decoding, which the
// panel's own exponent does not quite match). Offsets use the same neutral codes and shift the
// drive a little.
//
// Raw frames (0xC2 greyscale pages, TQL gain tables) are checked as the display's port checks
// them: a frame that is not whole, is longer than its length byte says or than the 200-byte
// receive buffer, has a wrong checksum or carries another display's set ID gets no reply at all
// (every display on a shared line hears every frame and only the addressed one answers).
#include <array>
#include <cstdint>
#include <vector>

#include "sim/DisplayModel.h"
#include "sim/TqlService.h"

namespace sim {

struct ClassicSettings {
    int kind = 1;                     // 1, 2 or 3: range and scale of gains and offsets
    int setId = 1;                    // the display's own set ID
    std::uint8_t pictureMode = 0x0A;  // reply value of 0x71
    std::uint8_t setting84 = 0;       // reply value of 0x84
    std::uint8_t value94 = 0x20;      // HDMI black level (0x94)
    std::uint8_t value96 = 0x11;      // value of 0x96
    std::uint8_t valueA3 = 0x08;      // 0xA3 value; bit 3 is the lock the calibrations lift
    std::uint8_t command14 = 0;       // last 0x14 value
    int backlight = 100;              // 0..100
    BacklightCurve backlightCurve;    // light of the backlight levels
    // Gain, offset and setting codes the display starts with (as it reports them); empty means
    // the neutral codes of the kind.
    std::vector<int> gains;
    std::vector<int> offsets;
    int valueE1 = 0;
    int valueF1 = 0;
    // The next 0x71 reply echoes a wrong command byte, once.
    bool wrongPictureEchoOnce = false;
    // 0x84 is answered in the 0xFF start form (value in byte 4).
    bool setting84FFForm = false;
};

class ClassicDisplay : public DisplayModel {
public:
    explicit ClassicDisplay(ClassicSettings settings = {});

    Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override;
    Reply OnRawPacket(const std::vector<std::uint8_t>& frame) override;
    void OnHostPatch(int r, int g, int b) override;
    Drive DriveAt(double x, double y) const override;
    void RefreshRecord(std::uint8_t command, ILFDInitialData& current) override;

    // The drive the display makes of an 8-bit input with its current settings.
    Drive DriveFor(int r, int g, int b) const;

    int Kind() const { return m_settings.kind; }
    // Code that gives full drive: 128, 100 or 0.
    int NeutralCode() const;
    int Gain(int channel) const { return m_gains[static_cast<std::size_t>(channel)]; }
    int Offset(int channel) const { return m_offsets[static_cast<std::size_t>(channel)]; }
    int ValueE1() const { return m_valueE1; }
    int ValueF1() const { return m_valueF1; }
    int Backlight() const { return m_settings.backlight; }
    std::uint8_t PictureMode() const { return m_settings.pictureMode; }
    std::uint8_t Setting84() const { return m_settings.setting84; }
    std::uint8_t Value94() const { return m_settings.value94; }
    std::uint8_t Value96() const { return m_settings.value96; }
    std::uint8_t ValueA3() const { return m_settings.valueA3; }
    std::uint8_t Command14() const { return m_settings.command14; }
    int SourceStatus() const { return m_sourceStatus; }  // -1 until 0xC3 is sent
    // 0xFF when off, else the pattern code of service value 0x51 (0xF1 white, 0xF2..0xF4 R, G, B).
    int InternalPattern() const { return m_internalPattern; }
    int EnergyResets() const { return m_energyResets; }
    int ColourResets() const { return m_colourResets; }
    std::array<int, 3> HostPatch() const { return m_patch; }
    // The TQL internal patterns and gain table.
    const TqlService& Tql() const { return m_tql; }

    // Greyscale tables: 256 twelve-bit entries per channel. The live tables shape the light as
    // pages arrive (so a calibration can measure through them before it decides to keep them);
    // a commit frame stores them (CommitCount counts those frames). Only stored tables survive a
    // power cycle. A colour reset (0x9F) puts the identity tables into the light path, so a new
    // calibration measures the bare panel; the stored tables stay stored.
    using Table = std::array<int, 256>;
    const std::array<Table, 3>& LiveTables() const { return m_live; }
    const std::array<Table, 3>& CommittedTables() const { return m_committed; }
    int CommitCount() const { return m_commits; }
    static Table IdentityTable();
    // Off and on again: the light path takes the stored tables (uncommitted pages are lost) and
    // the internal patterns are off. Gains, offsets, settings and the TQL gain table are kept.
    void PowerCycle();

private:
    Reply CommandReply(std::uint8_t command, const std::vector<std::uint8_t>& data);
    Reply FrameReply(const std::vector<std::uint8_t>& frame);
    Reply Addressed(Reply reply) const;
    bool SetService(std::uint8_t subCommand, std::uint8_t value);
    int DecodeCode(std::uint8_t value) const;
    bool CodeInRange(std::uint8_t value) const;
    void ColourReset();
    double ChannelDrive(int channel, int level) const;

    ClassicSettings m_settings;
    std::array<int, 3> m_gains{};
    std::array<int, 3> m_offsets{};
    int m_valueE1 = 0;
    int m_valueF1 = 0;
    int m_sourceStatus = -1;
    int m_internalPattern = 0xFF;
    int m_energyResets = 0;
    int m_colourResets = 0;
    std::array<int, 3> m_patch{};
    std::array<Table, 3> m_live{};
    std::array<Table, 3> m_committed{};
    int m_commits = 0;
    TqlService m_tql;
};

}  // namespace sim
