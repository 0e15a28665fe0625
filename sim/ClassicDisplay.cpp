/*
 * Simulates a display with gain and offset codes, a 256-entry table per channel, a backlight and
 * internal test patterns. Commands and raw frames change this state, and their replies pass
 * through Addressed, which puts in the set ID. Nothing is drawn at that moment: DriveAt works out
 * the light from the current state whenever it is asked. Table pages go into m_live and act at
 * once, but only a commit frame copies them to m_committed, which PowerCycle brings back. The
 * display kind decides how a code byte is read and which code is neutral.
 */
#include "sim/ClassicDisplay.h"

#include <algorithm>
#include <cmath>

#include "orvane/core/ILFDInitialData.h"
#include "sim/Replies.h"

namespace sim {
namespace {

constexpr std::uint8_t kGreyscale = 0xC2;
// 37 pages of seven values make 259 places for 256 entries, so the last three are padding.
constexpr int kTablePages = 37;  // seven values a page
// One byte for the page number and seven values of two bytes: 1 + 14.
constexpr std::size_t kPageLength = 15;
// The blocks are 40 apart but only 37 long, so pages 37 to 39 and 77 to 79 belong to no channel
// and are refused.
constexpr int kChannelStartPage[3] = {0, 40, 80};
constexpr double kNominalGamma = 2.2;

Reply Accept(std::uint8_t command) { return AckReply(command, true, {}); }
Reply Refuse(std::uint8_t command) { return AckReply(command, false, {}); }
Reply Value(std::uint8_t command, std::uint8_t value) { return AckReply(command, true, {value}); }
Reply RawAnswer(bool accepted) { return RawReply(kGreyscale, accepted, 0, {}); }

// A single-byte setting: a query (no data) reads it, one byte writes it.
Reply QueryOrSet(std::uint8_t command, const std::vector<std::uint8_t>& data, std::uint8_t& setting) {
    if (data.empty()) return Value(command, setting);
    setting = data[0];
    return Accept(command);
}

}  // namespace

ClassicDisplay::ClassicDisplay(ClassicSettings settings) : m_settings(std::move(settings)) {
    // NeutralCode reads the kind from m_settings, which the initializer list has already filled. A
    // channel without a configured gain or offset gets this neutral code.
    const int neutral = NeutralCode();
    for (std::size_t c = 0; c < 3; ++c) {
        m_gains[c] = c < m_settings.gains.size() ? m_settings.gains[c] : neutral;
        m_offsets[c] = c < m_settings.offsets.size() ? m_settings.offsets[c] : neutral;
    }
    m_valueE1 = m_settings.valueE1;
    m_valueF1 = m_settings.valueF1;
    m_settings.backlight = std::clamp(m_settings.backlight, 0, 100);
    m_live = {IdentityTable(), IdentityTable(), IdentityTable()};
    m_committed = m_live;
}

ClassicDisplay::Table ClassicDisplay::IdentityTable() {
    Table t{};
    // Spreads 0..255 over 0..4095. Adding 127 before the division rounds to the nearest entry: 128
    // gives 2056, and 255 gives exactly 4095.
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = (i * 4095 + 127) / 255;
    return t;
}

// The code at which ChannelDrive gets a gain of 1 and an offset of 0.
int ClassicDisplay::NeutralCode() const {
    switch (m_settings.kind) {
        case 2:
            return 100;
        case 3:
            return 0;
        default:
            return 128;
    }
}

int ClassicDisplay::DecodeCode(std::uint8_t value) const {
    // Kind 3 codes are signed bytes (-128..127); the others unsigned.
    return m_settings.kind == 3 ? static_cast<int>(static_cast<std::int8_t>(value)) : static_cast<int>(value);
}

bool ClassicDisplay::CodeInRange(std::uint8_t value) const { return m_settings.kind != 2 || value <= 200; }

// The committed tables are left alone, so a power cycle without a commit brings the earlier tables
// back.
void ClassicDisplay::ColourReset() {
    const int neutral = NeutralCode();
    m_gains = {neutral, neutral, neutral};
    m_offsets = {neutral, neutral, neutral};
    m_live = {IdentityTable(), IdentityTable(), IdentityTable()};
    ++m_colourResets;
}

bool ClassicDisplay::SetService(std::uint8_t subCommand, std::uint8_t value) {
    // A code out of range is refused and the old one stays in force.
    auto setCode = [&](int& slot) {
        if (!CodeInRange(value)) return false;
        slot = DecodeCode(value);
        return true;
    };
    switch (subCommand) {
        case 0x81:
            return setCode(m_gains[0]);
        case 0x91:
            return setCode(m_gains[1]);
        case 0xA1:
            return setCode(m_gains[2]);
        case 0xB1:
            return setCode(m_offsets[0]);
        case 0xC1:
            return setCode(m_offsets[1]);
        case 0xD1:
            return setCode(m_offsets[2]);
        case 0xE1:
            m_valueE1 = value;
            return true;
        case 0xF1:
            m_valueF1 = value;
            return true;
        case 0x51:
            // m_tql gets the first chance at the value. If it accepts, the internal pattern is
            // switched off, so only one pattern source is active. 0xFF is kept from it because
            // here it means pattern off.
            if (value != 0xFF && m_tql.SetPattern(value)) {
                m_internalPattern = 0xFF;
                return true;
            }
            m_tql.PatternOff();
            if (value == 0xFF || (value >= 0xF1 && value <= 0xF4)) {
                m_internalPattern = value;
                return true;
            }
            return false;
        default:
            return false;
    }
}

Reply ClassicDisplay::OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) {
    return Addressed(CommandReply(command, data));
}

Reply ClassicDisplay::OnRawPacket(const std::vector<std::uint8_t>& frame) { return Addressed(FrameReply(frame)); }

// Replies carry the display's own set ID in byte 2 (both reply forms), checksum to match.
Reply ClassicDisplay::Addressed(Reply reply) const {
    // An absent reply stays absent, and one too short to hold an ID and a checksum is passed on
    // unchanged.
    if (!reply || reply->size() < 4) return reply;
    (*reply)[2] = static_cast<std::uint8_t>(m_settings.setId);
    reply->back() = FrameChecksum(*reply, reply->size() - 2);
    return reply;
}

Reply ClassicDisplay::CommandReply(std::uint8_t command, const std::vector<std::uint8_t>& data) {
    switch (command) {
        case 0x12:  // does the display answer
            return Accept(command);
        case 0x14:
            if (!data.empty()) m_settings.command14 = data[0];
            return Accept(command);
        case 0x58:  // backlight 0..100
            if (data.empty()) return Value(command, static_cast<std::uint8_t>(m_settings.backlight));
            // Values above 100 are lowered, not refused: 150 sets 100.
            m_settings.backlight = std::min<int>(data[0], 100);
            return Accept(command);
        case 0x71: {  // picture mode
            if (!data.empty()) {
                m_settings.pictureMode = data[0];
                return Accept(command);
            }
            Reply reply = Value(command, m_settings.pictureMode);
            // Spoils the echo byte of one query, 0x70 in place of 0x71, then clears the flag so
            // that the next query is answered correctly. A write does not use up the flag.
            if (m_settings.wrongPictureEchoOnce) {
                m_settings.wrongPictureEchoOnce = false;
                (*reply)[5] = static_cast<std::uint8_t>(command ^ 0x01);
            }
            return reply;
        }
        case 0x84:
            // Only a query is answered in this form; a write takes the normal path below.
            if (data.empty() && m_settings.setting84FFForm) return FFReply(m_settings.setting84);
            return QueryOrSet(command, data, m_settings.setting84);
        case 0x92:  // energy reset
            ++m_energyResets;
            return Accept(command);
        case 0x94:
            return QueryOrSet(command, data, m_settings.value94);
        case 0x96:
            return QueryOrSet(command, data, m_settings.value96);
        case 0x9F:  // colour reset: gains and offsets to their neutral codes
            ColourReset();
            return Accept(command);
        case 0xA3:
            // {id}: read; {id, state, bit}: set or clear one bit of the value.
            if (data.size() >= 3 && data[2] < 8) {
                // Bit 3 gives the mask 0x08, so setting it turns 0x01 into 0x09 and clearing it
                // turns 0x09 back into 0x01.
                const auto mask = static_cast<std::uint8_t>(1u << data[2]);
                m_settings.valueA3 = data[1] != 0 ? static_cast<std::uint8_t>(m_settings.valueA3 | mask)
                                                  : static_cast<std::uint8_t>(m_settings.valueA3 & ~mask);
                return Value(command, m_settings.valueA3);
            }
            // Shorter data, or a bit number above 7, changes nothing and just reads the value.
            return Value(command, m_settings.valueA3);
        case 0xC3:  // source status
            // A negative status cannot be sent in an unsigned byte and is reported as 0.
            if (data.empty()) return Value(command, static_cast<std::uint8_t>(std::max(m_sourceStatus, 0)));
            m_sourceStatus = data[0];
            return Accept(command);
        case 0xFE:  // service values; no data: the record fetches the current values
            if (data.empty()) return Accept(command);
            // A single byte names a service value without giving one, so it is refused.
            if (data.size() < 2) return Refuse(command);
            return SetService(data[0], data[1]) ? Accept(command) : Refuse(command);
        default:
            // No colour engine and nothing else: 0xE3 and the register commands are refused.
            return Refuse(command);
    }
}

// There are two ways to turn a frame down. A malformed frame or one for another set ID gets no
// reply at all, as if the display had not heard it; a well-formed frame for this display with
// unusable content gets a refusal.
Reply ClassicDisplay::FrameReply(const std::vector<std::uint8_t>& frame) {
    constexpr std::size_t kMaxFrame = 200;
    if (frame.size() > kMaxFrame) return std::nullopt;
    const auto ownId = static_cast<std::uint8_t>(m_settings.setId);
    if (TqlService::Handles(frame)) {
        // The gain-table frame is addressed; the service frame carries no set ID.
        if (frame[0] == kFrameStart && (frame.size() < 3 || frame[2] != ownId)) return std::nullopt;
        return m_tql.OnFrame(frame);
    }
    // 0xAA 0xC2 id length payload... checksum (sum of bytes 1 .. length + 3).
    if (frame.size() < 6 || frame[0] != kFrameStart) return std::nullopt;
    const std::size_t length = frame[3];
    // Five bytes surround the payload: start, command, ID, length and checksum. Together with the
    // minimum of six bytes this ensures that frame[4] is a payload byte.
    if (frame.size() != length + 5) return std::nullopt;
    unsigned sum = 0;
    // The start byte is not part of the sum. The commit frame for ID 1 is AA C2 01 01 FF, whose
    // sum C2 + 01 + 01 + FF is 0x1C3, so its checksum is C3.
    for (std::size_t i = 1; i < length + 4; ++i) sum += frame[i];
    if (static_cast<std::uint8_t>(sum) != frame[length + 4]) return std::nullopt;
    if (frame[2] != ownId) return std::nullopt;
    if (frame[1] != kGreyscale) return RawAnswer(false);

    if (length == 1 && frame[4] == 0xFF) {  // commit
        m_committed = m_live;
        ++m_commits;
        return RawAnswer(true);
    }
    const int page = frame[4];
    int channel = -1;
    for (int c = 0; c < 3; ++c)
        if (page >= kChannelStartPage[c] && page < kChannelStartPage[c] + kTablePages) channel = c;
    // A page is its number and seven values of two bytes.
    if (channel < 0 || length != kPageLength) return RawAnswer(false);
    // Page 41 is the second page of channel 1 and fills entries 7 to 13. Page 76, the channel's
    // last, starts at entry 252.
    const int first = (page - kChannelStartPage[channel]) * 7;
    const std::size_t values = std::min<std::size_t>((length - 1) / 2, 7);
    for (std::size_t v = 0; v < values; ++v) {
        const int index = first + static_cast<int>(v);
        if (index > 255) break;  // padding of the last page
        // The high byte comes first: 0F FF is 4095. Larger values are limited to 4095.
        const int entry = (frame[5 + 2 * v] << 8) | frame[6 + 2 * v];
        m_live[static_cast<std::size_t>(channel)][static_cast<std::size_t>(index)] = std::min(entry, 4095);
    }
    return RawAnswer(true);
}

void ClassicDisplay::OnHostPatch(int r, int g, int b) {
    m_patch = {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
}

// Copies the state into the host's record for two commands only: 0xFE for the service values and
// 0x58 for the backlight. The codes are copied decoded, so those of kind 3 can be negative.
void ClassicDisplay::RefreshRecord(std::uint8_t command, ILFDInitialData& current) {
    if (command == 0xFE) {
        current.m_redGain = m_gains[0];
        current.m_greenGain = m_gains[1];
        current.m_blueGain = m_gains[2];
        current.m_redOffset = m_offsets[0];
        current.m_greenOffset = m_offsets[1];
        current.m_blueOffset = m_offsets[2];
        current.m_valueF1 = m_valueF1;
        current.m_valueE1 = m_valueE1;
    } else if (command == 0x58) {
        current.m_backlight = m_settings.backlight;
    }
}

double ClassicDisplay::ChannelDrive(int channel, int level) const {
    const auto c = static_cast<std::size_t>(channel);
    const double table = m_live[c][static_cast<std::size_t>(std::clamp(level, 0, 255))] / 4095.0;
    const int neutral = NeutralCode();
    const double scale = m_settings.kind == 2 ? 100.0 : 128.0;
    // Turns the code back into a light factor, the reverse of PrepareAndSetPanelIntensity: 80 for
    // kind 2 gives 0.8, and -26 for kind 3 or 102 for the others gives 0.797. The lower limit of 0
    // keeps a negative base out of pow.
    const double gain = std::max(0.0, (m_gains[c] - neutral + scale) / scale);
    // The gain scales light, not code: the display decodes its signal with a nominal 2.2, scales
    // it and encodes it again. The panel's own exponent differs a little, so the light follows
    // the gain only nearly in proportion.
    const double scaled = table * std::pow(gain, 1.0 / kNominalGamma);
    // An offset step moves the drive by a small fraction, most visibly near black.
    const double offset = (m_offsets[c] - neutral) / scale * 0.05;
    // The offset can push the sum past either end, so the drive is limited to 0..1. With a neutral
    // code of 128, an offset code of 138 adds 10 / 128 * 0.05, about 0.004.
    return std::clamp(scaled + offset, 0.0, 1.0);
}

// Table pages that were not committed are lost and patterns go off. Gains, offsets, backlight and
// the last host patch are kept.
void ClassicDisplay::PowerCycle() {
    m_live = m_committed;
    m_internalPattern = 0xFF;
    m_tql.PatternOff();
}

// Internal patterns and host patches both come through here, so tables, gains and offsets affect
// them in the same way.
Drive ClassicDisplay::DriveFor(int r, int g, int b) const {
    Drive d;
    d.r = ChannelDrive(0, r);
    d.g = ChannelDrive(1, g);
    d.b = ChannelDrive(2, b);
    d.backlight = m_settings.backlightCurve.Share(m_settings.backlight);
    return d;
}

// The picture is the same at all positions, so x and y are not used. An m_tql pattern comes first,
// then an internal pattern, then the host patch.
Drive ClassicDisplay::DriveAt(double /*x*/, double /*y*/) const {
    if (m_tql.PatternActive()) {
        // This drive does not go through ChannelDrive, so tables, gains and offsets have no effect
        // on it; only the backlight does.
        const auto tql = m_tql.PatternDrive();
        return Drive{tql[0], tql[1], tql[2], m_settings.backlightCurve.Share(m_settings.backlight)};
    }
    switch (m_internalPattern) {
        case 0xF1:
            return DriveFor(255, 255, 255);
        case 0xF2:
            return DriveFor(255, 0, 0);
        case 0xF3:
            return DriveFor(0, 255, 0);
        case 0xF4:
            return DriveFor(0, 0, 255);
        // Covers 0xFF, the value for no internal pattern.
        default:
            return DriveFor(m_patch[0], m_patch[1], m_patch[2]);
    }
}

}  // namespace sim
