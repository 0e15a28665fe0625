/*
 * Simulates a display whose light path is programmed through raw register frames. A frame is
 * checked, logged and decoded, and then writes registers, table RAM or EEPROM, while plain
 * commands change settings or start the display's own set-ups. DriveAt turns that state into
 * light: pattern or host patch, T-gamma, colour matrix, D-gamma, uniformity grid, panel exponent.
 * Table data must follow a write to register 1, which selects the table and rewinds the one write
 * position that the tables share. PowerCycle clears registers and table RAM and rebuilds them from
 * the EEPROM images.
 */
#include "sim/Kind4Display.h"

#include <algorithm>
#include <cmath>

#include "orvane/core/ILFDInitialData.h"
#include "sim/Replies.h"

namespace sim {
namespace {

constexpr std::uint8_t kRegisterAccess = 0xE1;
constexpr std::uint8_t kGammaTable = 0xE2;
constexpr int kBurstPacket = 32;
constexpr int kGammaPacketValues = 64;
// Status of the answer to a burst chunk with gaps; a bit map of the lost packets comes with it.
constexpr std::uint8_t kStatusMissing = 2;
// What one block or list packet may carry.
constexpr std::size_t kBlockRegisters = 32;
// Counted in bytes, where the register limit counts 16-bit values: both come to 64 bytes of data
// in a packet.
constexpr std::size_t kBlockBytes = 64;
// The register-access sub-commands the display knows: FPGA read, block read, write (and list),
// block write, burst write; EEPROM read, block read, write (and list), block write.
constexpr std::array<std::uint8_t, 9> kSubCommands = {0x10, 0x11, 0x90, 0x91, 0x92, 0x00, 0x01, 0x80, 0x81};
// Packets of one burst chunk: 4032 values at 32 a packet, so a first packet names at most 125
// packets to follow.
constexpr int kBurstLastPacket = 125;

constexpr int kTableSelect = 0x01;
// Register frames write a table into the bank named here, while the light path reads the bank
// named by the matching read-bank register. Only bit 0 counts. With the two set apart, a table can
// be loaded without showing.
constexpr int kTGammaWriteBank = 0xF5;
constexpr int kIdgWriteBank = 0x10C;

constexpr int kPatternMode = 0x50;
constexpr int kPatternRed = 0x51;
constexpr int kPatternGreen = 0x5E;
constexpr int kPatternBlue = 0x5F;
constexpr int kWindowLeft = 0xE5;
constexpr int kWindowRight = 0xE6;
constexpr int kWindowTop = 0xE7;
constexpr int kWindowBottom = 0xE8;
constexpr int kActiveWidth = 0x58;
constexpr int kActiveHeight = 0x59;
constexpr int kInputBits = 0xF2;
constexpr int kTGammaEnable = 0x20;
constexpr int kTGammaReadBank = 0xF6;
// Nine registers, 0x40 to 0x48, row by row: row i makes output channel i. The diagonal 0x40, 0x44
// and 0x48 is what RefreshRecord reports as the gains.
constexpr int kMatrix = 0x40;
constexpr int kSlope = 0x52;
constexpr int kOffset = 0x55;
constexpr int kIdgEnable = 0x80;
constexpr int kIdgReadBank = 0x10B;
// The encoding of the display's own gamma tables.
constexpr double kOwnGamma = 2.2;
constexpr int kModeA = 0x68;
constexpr int kModeB = 0x69;
constexpr std::uint16_t kUniformityMode = 0x39;

// EEPROM: the flags of the stored images, and where each image lies.
constexpr std::size_t kIdgStored = 0x80;
// This flag counts as stored at any value but 0, the other three only at exactly 1, so the erased
// value 0xFF triggers the list load alone.
constexpr std::size_t kListStored = 0x81;
constexpr std::size_t kNucStored = 0x82;
constexpr std::size_t kDicomStored = 0x83;
constexpr std::size_t kListHeader = 0xC900;
constexpr std::size_t kListEntries = 0xC904;
constexpr std::size_t kNucEntries = 0xCCD6;
constexpr std::array<std::size_t, 3> kIdgImage = {0x0178, 0x2178, 0x4178};
constexpr std::array<std::size_t, 3> kNucImage = {0xCA00, 0xCAF2, 0xCBE4};
// 121 words take 0xF2 bytes, so the three images follow one another without a gap and the last
// ends at 0xCCD6, where kNucEntries starts. Another size would move these addresses.
constexpr int kNucImageEntries = 121;
constexpr std::array<std::size_t, 3> kDicomImage = {0xD000, 0xD800, 0xE000};
// The registers of the stored list's entries 0 to 28, in order.
constexpr std::array<int, 29> kListRegisters = {0x68, 0x69, 0x5A, 0x60, 0x5B, 0x61, 0x5C, 0x62, 0x5D, 0x63,
                                                0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x52,
                                                0x55, 0x53, 0x56, 0x54, 0x57, 0x20, 0x80, 0x50, 0x10B};

// The 16-bit input code whose value entry k of a D-gamma table holds: codes 0..1023 one by one,
// then the last code of groups of 4, 16, 32 and 64 codes from 1024, 5120, 21504 and 43008 on.
int IdgEntryCode(int k) {
    // Entry 1024 stands for code 1027 and entry 4095 for code 65535. Idg goes the other way, from
    // a code to its entry, with the same group borders, so the two must change together.
    if (k < 1024) return k;
    if (k < 2048) return 1024 + 4 * (k - 1024) + 3;
    if (k < 3072) return 5120 + 16 * (k - 2048) + 15;
    if (k < 3744) return 21504 + 32 * (k - 3072) + 31;
    return 43008 + 64 * (k - 3744) + 63;
}

int Word(std::uint8_t hi, std::uint8_t lo) { return (hi << 8) | lo; }
std::uint8_t Hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
std::uint8_t Lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

struct Fields {
    bool write;
    bool fpga;
    int mode;  // 0 single/list, 1 block, 2 burst
};

// Bit 7 means write and bit 4 FPGA; the low bits 01 mean block and 10 burst. So 0x92 is an FPGA
// burst write. Low bits 11 come out as mode 0 here, and HandleRegisterFrame turns them away
// through kSubCommands.
Fields Decode(std::uint8_t sub) {
    const bool b1 = (sub & 0x02) != 0;
    const bool b0 = (sub & 0x01) != 0;
    return {(sub & 0x80) != 0, (sub & 0x10) != 0, (b1 && !b0) ? 2 : ((!b1 && b0) ? 1 : 0)};
}

}  // namespace

// Describes what a frame asks for, not whether the display would accept it: checksum, set ID and
// size limits are not looked at. Data that ends too early gives an access with the later fields
// left at their defaults.
std::optional<RegisterAccess> DecodeRegisterAccess(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 6 || frame[0] != kFrameStart || frame[1] != kRegisterAccess) return std::nullopt;
    const std::size_t length = frame[3];
    // The length byte covers the sub-command and the data. Four header bytes and the checksum come
    // on top, so a single register read has length 3 and is 8 bytes long.
    if (length < 1 || frame.size() != length + 5) return std::nullopt;
    const std::vector<std::uint8_t> d(frame.begin() + 5, frame.begin() + static_cast<std::ptrdiff_t>(length + 4));
    RegisterAccess a;
    a.sub = frame[4];
    const Fields f = Decode(a.sub);
    a.kind = f.write ? RegisterAccess::Kind::Write : RegisterAccess::Kind::Read;
    a.memory = f.fpga ? RegisterAccess::Memory::Fpga : RegisterAccess::Memory::Eeprom;
    a.form = f.mode == 2   ? RegisterAccess::Form::Burst
             : f.mode == 1 ? RegisterAccess::Form::Block
                           : RegisterAccess::Form::Single;
    auto word = [&d](std::size_t at) { return Word(d[at], d[at + 1]); };
    if (a.form == RegisterAccess::Form::Burst) {
        if (d.empty()) return a;
        a.burstStart = (d[0] & 0x80) != 0;
        // The low seven bits count the packets still to come: a chunk of three sends 2 with the
        // start bit, then 1, then 0.
        a.burstPacket = d[0] & 0x7F;
        std::size_t at = 1;
        if (a.burstStart) {
            if (d.size() < 3) return a;
            a.address = word(1);
            at = 3;
        }
        for (; at + 1 < d.size(); at += 2) a.values.push_back(word(at));
        return a;
    }
    if (d.size() < 2) return a;
    a.address = word(0);
    if (!f.write) {
        // A block read carries its count in the third data byte; the count is 0 when that byte is
        // absent.
        a.count = a.form == RegisterAccess::Form::Single ? 1 : (d.size() > 2 ? d[2] : 0);
        return a;
    }
    if (a.form == RegisterAccess::Form::Block) {
        // FPGA blocks carry 16-bit values and EEPROM blocks single bytes. An odd last byte of an
        // FPGA block is left out.
        for (std::size_t at = 2; f.fpga ? at + 1 < d.size() : at < d.size(); at += f.fpga ? 2 : 1) {
            a.values.push_back(f.fpga ? word(at) : d[at]);
        }
        return a;
    }
    // An entry is a 16-bit address followed by a 16-bit FPGA value or one EEPROM byte. A single
    // write is a list of one, and a.address holds the first entry's address in either case.
    const std::size_t entry = f.fpga ? 4 : 3;
    for (std::size_t at = 0; at + entry <= d.size(); at += entry) {
        a.addresses.push_back(word(at));
        a.values.push_back(f.fpga ? word(at + 2) : d[at + 2]);
    }
    return a;
}

// The EEPROM is filled with 0xFF only here. PowerUpState leaves it alone, which is what lets
// stored images outlive a power cycle.
Kind4Display::Kind4Display(Kind4Settings settings)
    : m_settings(settings), m_registers(kRegisters, 0), m_eeprom(kEepromSize, 0xFF) {
    m_settings.backlight = std::clamp(m_settings.backlight, 0, 100);
    PowerUpState();
}

// Clearing comes first, because the neutral matrix, the picture size and the window are then
// written into the same registers. An unfinished burst or gamma table is dropped as well, while
// m_settings keeps its values, backlight included.
void Kind4Display::PowerUpState() {
    std::fill(m_registers.begin(), m_registers.end(), 0);
    for (auto& bank : m_tgamma)
        for (auto& t : bank) t.assign(kTGammaSize, 0);
    for (auto& bank : m_idg)
        for (auto& t : bank) t.assign(kIdgSize, 0);
    for (auto& t : m_nuc) t.assign(kNucSize, 0);
    m_gamma = {};
    // -1 means that no packet of the channel's table has come in yet.
    m_gammaLastPacket = {-1, -1, -1};
    m_tablePosition = 0;
    m_stream = Stream{};
    m_burst = Burst{};
    NeutralColourEngine();
    m_registers[kActiveWidth] = static_cast<std::uint16_t>(m_settings.hActive);
    m_registers[kActiveHeight] = static_cast<std::uint16_t>(m_settings.vActive);
    m_registers[kInputBits] = static_cast<std::uint16_t>(m_settings.inputTenBit);
    m_registers[0xF8] = static_cast<std::uint16_t>(m_settings.channelShift);
    m_registers[kWindowRight] = static_cast<std::uint16_t>(m_settings.hActive);
    m_registers[kWindowBottom] = static_cast<std::uint16_t>(m_settings.vActive);
}

std::vector<int> Kind4Display::EepromBytes(int address, int count) const {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(m_eeprom[Index(address + i, kEepromSize)]);
    return out;
}

const std::vector<int>& Kind4Display::TableData(Table table, int channel, int bank) const {
    const auto c = static_cast<std::size_t>(std::clamp(channel, 0, 2));
    const auto b = static_cast<std::size_t>(bank & 1);
    switch (table) {
        case Table::TGamma: return m_tgamma[b][c];
        case Table::Idg: return m_idg[b][c];
        // The uniformity RAM has a single bank, so the bank argument plays no part.
        case Table::Nuc: break;
    }
    return m_nuc[c];
}

std::vector<std::uint8_t> Kind4Display::Raw(std::uint8_t command, bool ack, std::uint8_t status,
                                            const std::vector<std::uint8_t>& data) const {
    return RawReply(command, ack, status, data, m_settings.setId);
}

Reply Kind4Display::Ack(std::uint8_t command, const std::vector<std::uint8_t>& values) const {
    return AckReply(command, true, values, m_settings.setId);
}

namespace {

struct Port {
    int family;   // 0 T-gamma, 1 IDG, 2 NUC
    int channel;  // 0 red, 1 green, 2 blue
};

// The register-1 selections and the data ports of the three table families, red, green, blue.
constexpr std::array<std::array<int, 3>, 3> kSelects{{{0x01, 0x02, 0x04}, {0x08, 0x10, 0x20}, {0x40, 0x80, 0x100}}};
constexpr std::array<std::array<int, 3>, 3> kPorts{{{0x21, 0x23, 0x25}, {0x81, 0x85, 0x89}, {0x101, 0x104, 0x107}}};

std::optional<Port> PortAt(int reg) {
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 3; ++c)
            if (kPorts[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)] == reg) return Port{f, c};
    return std::nullopt;
}

}  // namespace

// Tells whether a write to reg is data for a table, is refused, or goes to a plain register. Only
// block writes pass continues as true, since a long table runs on over consecutive register
// numbers from one block to the next.
Kind4Display::Target Kind4Display::TableTarget(int reg, bool continues) {
    reg &= kRegisters - 1;
    // A block of 32 values at port 0x21 sets next to 0x41. The following block at 0x41 then goes
    // on with the table instead of writing the matrix register of that number.
    if (continues && m_stream.table != nullptr && reg == m_stream.next) return {Target::Kind::Table, m_stream.table};
    // The same packet again (its answer was lost): it overwrites what it wrote the first time.
    if (continues && m_stream.table != nullptr && reg == m_stream.start) {
        m_tablePosition = m_stream.position;
        return {Target::Kind::Table, m_stream.table};
    }
    const std::optional<Port> port = PortAt(reg);
    if (!port) return {};
    // The port must name the table that register 1 selects.
    const auto f = static_cast<std::size_t>(port->family);
    const auto c = static_cast<std::size_t>(port->channel);
    // The whole register must match, so exactly one table may be selected: port 0x23 needs the
    // value 0x02, and 0x03 fits no port.
    if (m_registers[kTableSelect] != kSelects[f][c]) return {Target::Kind::Refused, nullptr};
    const auto tBank = static_cast<std::size_t>(m_registers[kTGammaWriteBank] & 1);
    const auto iBank = static_cast<std::size_t>(m_registers[kIdgWriteBank] & 1);
    switch (port->family) {
        case 0: return {Target::Kind::Table, &m_tgamma[tBank][c]};
        case 1: return {Target::Kind::Table, &m_idg[iBank][c]};
        default: return {Target::Kind::Table, &m_nuc[c]};
    }
}

// The position is shared by the tables and moves on even past the end, where surplus values are
// dropped rather than wrapped to the start.
void Kind4Display::AppendTable(std::vector<int>* table, int value) {
    if (m_tablePosition < static_cast<int>(table->size())) {
        (*table)[static_cast<std::size_t>(m_tablePosition)] = value & 0xFFFF;
    }
    ++m_tablePosition;
}

void Kind4Display::WriteData(int reg, int value) {
    reg &= kRegisters - 1;
    value &= 0xFFFF;
    m_registers[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(value);
    // Selecting a table, even the same one again, restarts it at entry 0. Forgetting the stream
    // also means that the next block must name a data port instead of running on from the last
    // one.
    if (reg == kTableSelect) {
        m_tablePosition = 0;
        m_stream = Stream{};
    }
}

void Kind4Display::ShowFullScreen(int code) {
    SetRegister(kWindowLeft, 0);
    SetRegister(kWindowRight, Register(kActiveWidth));
    SetRegister(kWindowTop, 0);
    SetRegister(kWindowBottom, Register(kActiveHeight));
    for (int reg : {kPatternRed, kPatternGreen, kPatternBlue}) SetRegister(reg, code);
    // PatternAt takes any mode but 0 as generator on, and from then on the host's patch no longer
    // shows.
    SetRegister(kPatternMode, 14);
}

// On a ten-bit input level 255 becomes code 1020, not 1023. ShowGammaTable places its points by
// the same rule, so the two must agree.
void Kind4Display::ShowFullScreenGrey(int level) { ShowFullScreen(m_registers[kInputBits] != 0 ? 4 * level : level); }

// Takes whole entries only, at least one: up to 16 registers or 32 EEPROM bytes in a list.
bool Kind4Display::ListWithinLimits(const std::vector<std::uint8_t>& d, bool fpga) const {
    const std::size_t entry = fpga ? 4 : 3;
    const std::size_t limit = fpga ? 16 : 32;
    return !d.empty() && d.size() % entry == 0 && d.size() / entry <= limit;
}

// The frame is kept before any check, so tests also see the frames that get no answer. A frame
// that passes the checks is logged as an access, offered to the hooks and only then carried out.
Reply Kind4Display::OnRawPacket(const std::vector<std::uint8_t>& frame) {
    m_rawFrames.push_back(frame);
    // Frames the port does not take in are not answered (see the header).
    if (frame.size() < 6 || frame.size() > kMaxFrame || frame[0] != kFrameStart) return std::nullopt;
    const std::size_t length = frame[3];
    if (length < 1 || frame.size() != length + 5) return std::nullopt;
    if (FrameChecksum(frame, length + 3) != frame[length + 4]) return std::nullopt;
    if (frame[2] != static_cast<std::uint8_t>(m_settings.setId)) return std::nullopt;
    // Logged ahead of faults and limits, so m_accesses also holds register accesses that are later
    // refused or silenced. The frame index ties each one to its entry in m_rawFrames.
    if (auto access = DecodeRegisterAccess(frame)) {
        access->frame = m_rawFrames.size() - 1;
        m_accesses.push_back(std::move(*access));
    }
    Kind4RawFault fault;
    if (m_hook) fault = m_hook(frame, static_cast<int>(m_rawFrames.size()) - 1);
    // The access hook is asked only when the frame hook gave no fault. back() is this frame's
    // access, because the checks above cover those in DecodeRegisterAccess and a register frame
    // that gets here has been logged.
    if (fault.kind == Kind4RawFault::Kind::None && m_accessHook && frame[1] == kRegisterAccess) {
        fault = m_accessHook(m_accesses.back());
    }
    // Silent and Refuse return before the handlers run, so the frame changes no register, table or
    // EEPROM byte.
    if (fault.kind == Kind4RawFault::Kind::Silent) return std::nullopt;
    if (fault.kind == Kind4RawFault::Kind::Refuse) return Raw(frame[1], false);
    const std::uint8_t sub = frame[4];
    const std::vector<std::uint8_t> data(frame.begin() + 5, frame.begin() + static_cast<std::ptrdiff_t>(length + 4));
    if (frame[1] == kRegisterAccess) return HandleRegisterFrame(sub, data);
    if (frame[1] == kGammaTable) return HandleGamma(sub, data);
    return std::nullopt;
}

Reply Kind4Display::HandleRegisterFrame(std::uint8_t sub, const std::vector<std::uint8_t>& d) {
    const Fields f = Decode(sub);
    const auto refuse = Raw(kRegisterAccess, false);
    const auto accept = Raw(kRegisterAccess, true);
    // Turns away combinations that Decode would still give a meaning, such as a burst read or an
    // EEPROM burst.
    if (std::find(kSubCommands.begin(), kSubCommands.end(), sub) == kSubCommands.end()) return refuse;
    if (f.write && f.fpga && f.mode == 2) return HandleBurst(d);
    if (f.mode == 2) return refuse;
    if (f.write && f.mode == 0) {
        // A single write is a list of one entry.
        if (!ListWithinLimits(d, f.fpga)) return refuse;
        const std::size_t entry = f.fpga ? 4 : 3;
        // Targets are settled for the whole list before anything is written, so a refused list
        // leaves no trace. It also means that a list writing register 1 and then a data port is
        // judged by the table selected before the list.
        std::vector<Target> targets;
        for (std::size_t i = 0; f.fpga && i < d.size(); i += entry) {
            targets.push_back(TableTarget(Word(d[i], d[i + 1]), false));
            if (targets.back().kind == Target::Kind::Refused) return refuse;
        }
        for (std::size_t i = 0, n = 0; i < d.size(); i += entry, ++n) {
            const int address = Word(d[i], d[i + 1]);
            if (f.fpga) {
                const int value = Word(d[i + 2], d[i + 3]);
                if (targets[n].kind == Target::Kind::Table) {
                    AppendTable(targets[n].table, value);
                } else {
                    WriteData(address, value);
                }
            } else {
                m_eeprom[Index(address, kEepromSize)] = d[i + 2];
                m_eepromWrites.push_back({address & (kEepromSize - 1), d[i + 2]});
            }
        }
        return accept;
    }
    if (f.write && f.mode == 1) {
        if (d.size() < 3) return refuse;
        const int start = Word(d[0], d[1]);
        if (f.fpga) {
            if ((d.size() - 2) % 2 != 0 || (d.size() - 2) / 2 > kBlockRegisters) return refuse;
            const Target target = TableTarget(start, true);
            if (target.kind == Target::Kind::Refused) return refuse;
            const int count = static_cast<int>((d.size() - 2) / 2);
            // Read after TableTarget, which may have moved the position back for a repeated block,
            // and before the values are appended. It goes into m_stream so that a repeat can start
            // from the same entry.
            const int position = m_tablePosition;
            for (int k = 0; k < count; ++k) {
                const auto at = static_cast<std::size_t>(2 + 2 * k);
                const int value = Word(d[at], d[at + 1]);
                if (target.kind == Target::Kind::Table) {
                    AppendTable(target.table, value);
                } else {
                    WriteData(start + k, value);
                }
            }
            if (target.kind == Target::Kind::Table) {
                m_stream = {target.table, start, position, (start + count) & (kRegisters - 1)};
            }
        } else {
            if (d.size() - 2 > kBlockBytes) return refuse;
            for (std::size_t i = 2; i < d.size(); ++i) {
                m_eeprom[Index(start + static_cast<int>(i - 2), kEepromSize)] = d[i];
                m_eepromWrites.push_back({(start + static_cast<int>(i - 2)) & (kEepromSize - 1), d[i]});
            }
        }
        return accept;
    }
    // Reads.
    std::vector<std::uint8_t> out;
    if (f.mode == 0) {
        if (d.size() != 2) return refuse;
        const int address = Word(d[0], d[1]);
        if (f.fpga) {
            // Reads come from the register array alone. Data written through a table port goes to
            // table RAM without touching that array, so a port does not read back its table.
            const int v = m_registers[Index(address, kRegisters)];
            out = {Hi(v), Lo(v)};
        } else {
            out = {m_eeprom[Index(address, kEepromSize)]};
        }
    } else {
        const std::size_t limit = f.fpga ? kBlockRegisters : kBlockBytes;
        // A count of 0 is refused, and so is one above 32 registers or 64 bytes.
        if (d.size() != 3 || d[2] == 0 || static_cast<std::size_t>(d[2]) > limit) return refuse;
        const int start = Word(d[0], d[1]);
        for (int i = 0; i < d[2]; ++i) {
            if (f.fpga) {
                const int v = m_registers[Index(start + i, kRegisters)];
                out.push_back(Hi(v));
                out.push_back(Lo(v));
            } else {
                out.push_back(m_eeprom[Index(start + i, kEepromSize)]);
            }
        }
    }
    return Raw(kRegisterAccess, true, 0, out);
}

// Collects the packets of one chunk and writes nothing until the last has arrived and none is
// missing. The packets may be sent again in any order, as each has its own slot.
Reply Kind4Display::HandleBurst(const std::vector<std::uint8_t>& d) {
    const auto refuse = Raw(kRegisterAccess, false);
    if (d.empty()) return refuse;
    const std::uint8_t seq = d[0];
    const bool first = (seq & 0x80) != 0;
    // Turns the count of packets still to come into an index from 0: with last at 2, the byte 1 is
    // packet 1 and the byte 0 is packet 2. Without an open chunk the index is -1, which is refused
    // below.
    const int q = first ? 0 : (m_burst.open ? m_burst.last - seq : -1);
    // Asked before anything is stored, so a lost first packet leaves an earlier chunk as it was.
    // Each arrival asks again, so a packet sent twice can be lost twice.
    if (q >= 0 && m_faults != nullptr && m_faults->TakeBurstLoss(q)) return std::nullopt;
    std::size_t at = 1;
    if (first) {
        if (d.size() < 3 || (seq & 0x7F) > kBurstLastPacket) return refuse;
        // The table and its bank are fixed here, when the chunk opens, although the values are
        // appended only once the chunk is whole.
        const Target target = TableTarget(Word(d[1], d[2]), false);
        if (target.kind == Target::Kind::Refused) return refuse;
        // A new first packet drops whatever an unfinished chunk had collected.
        m_burst = Burst{};
        m_burst.open = true;
        m_burst.reg = Word(d[1], d[2]);
        m_burst.table = target.table;
        m_burst.last = seq & 0x7F;
        m_burst.packets.assign(static_cast<std::size_t>(m_burst.last + 1), std::nullopt);
        at = 3;
    } else if (q < 0 || q > m_burst.last) {
        return refuse;
    }
    if ((d.size() - at) % 2 != 0) return refuse;
    const int k = static_cast<int>((d.size() - at) / 2);
    // Every packet but the chunk's last carries exactly 32 values.
    if (k < 1 || k > kBurstPacket || (q != m_burst.last && k != kBurstPacket)) return refuse;
    std::vector<int> values;
    for (std::size_t i = at; i < d.size(); i += 2) values.push_back(Word(d[i], d[i + 1]));
    m_burst.packets[static_cast<std::size_t>(q)] = std::move(values);
    // The first packet is acknowledged; the ones in between are not.
    if (q != m_burst.last) return q == 0 ? Reply(Raw(kRegisterAccess, true)) : std::nullopt;

    // Runs whenever the last packet arrives. After an answer naming lost packets, those in between
    // are taken in silently, and the last one has to come again to bring on a new check. A chunk
    // of one packet gets here at once.
    std::vector<std::uint8_t> missing(static_cast<std::size_t>(m_burst.last / 8 + 1), 0);
    bool complete = true;
    for (int p = 0; p <= m_burst.last; ++p) {
        if (!m_burst.packets[static_cast<std::size_t>(p)]) {
            complete = false;
            // Packet 0 is the top bit of the first byte; a lost packet 9 sets 0x40 in the second
            // byte.
            missing[static_cast<std::size_t>(p / 8)] |= static_cast<std::uint8_t>(0x80 >> (p % 8));
        }
    }
    // The chunk stays open with the packets it has, so only the missing ones and the last need to
    // be sent again.
    if (!complete) return Raw(kRegisterAccess, false, kStatusMissing, missing);
    // Appending waits for the complete chunk because the table position only runs forward: a late
    // packet could not be put back in its place.
    for (const auto& packet : m_burst.packets) {
        for (int v : *packet) {
            if (m_burst.table != nullptr) {
                AppendTable(m_burst.table, v);
            } else {
                // Outside a table the register number does not advance: each value goes to the
                // same register and the last one remains.
                WriteData(m_burst.reg, v);
            }
        }
    }
    // Closes the chunk, so a packet without the start bit is refused until a new chunk opens.
    m_burst = Burst{};
    ++m_burstsCompleted;
    return Raw(kRegisterAccess, true);
}

Reply Kind4Display::HandleGamma(std::uint8_t sub, const std::vector<std::uint8_t>& d) {
    const auto refuse = Raw(kGammaTable, false);
    // Bits 7 and 6 give the channel, 5 to 3 the size code, 2 and 1 the packet, and bit 0 must be
    // clear. So 0x6A is packet 1 of a 256-point table for channel 1.
    const int channel = sub >> 6;
    const int sizeCode = (sub >> 3) & 0x07;
    const int packet = (sub >> 1) & 0x03;
    if ((sub & 0x01) != 0 || channel > 2 || sizeCode > 5) return refuse;
    const int points = 8 << sizeCode;
    // Tables of up to 64 points fit in one packet; 128 points take two and 256 take four, 64
    // values each.
    const int perPacket = std::min(points, kGammaPacketValues);
    const int packets = points / perPacket;
    if (packet >= packets || d.size() != static_cast<std::size_t>(2 * perPacket)) return refuse;
    Kind4GammaTable& t = m_gamma[static_cast<std::size_t>(channel)];
    int& last = m_gammaLastPacket[static_cast<std::size_t>(channel)];
    // Packet 0 starts the table over, even when one was in progress or complete. The others must
    // follow in order, although the latest may be repeated.
    if (packet == 0) {
        t = Kind4GammaTable{};
        t.points = points;
        t.values.assign(static_cast<std::size_t>(points), 0);
    } else if (t.points != points || (last != packet - 1 && last != packet)) {
        // Not the next packet of the table in progress (nor that packet again).
        return refuse;
    }
    for (int i = 0; i < perPacket; ++i) {
        t.values[static_cast<std::size_t>(packet * perPacket + i)] =
            Word(d[static_cast<std::size_t>(2 * i)], d[static_cast<std::size_t>(2 * i + 1)]);
    }
    // Moved on only once the packet is accepted, so a refused packet leaves the table in progress
    // ready for the right one.
    last = packet;
    ++t.packets;
    if (packet == packets - 1) {
        t.complete = true;
        ShowGammaTable(channel);
    }
    return Raw(kGammaTable, true);
}

// Spreads the few received points over the full D-gamma table. Their positions are worked out from
// the T-gamma table and the input depth in force now, so a T-gamma table loaded later does not
// move them.
void Kind4Display::ShowGammaTable(int channel) {
    const Kind4GammaTable& t = m_gamma[static_cast<std::size_t>(channel)];
    const int step = 256 / t.points;
    const bool tenBit = m_registers[kInputBits] != 0;
    // Each point at the D-gamma input code its grey level reaches (the level's input code through
    // the T-gamma table), with its value.
    struct Point {
        double code;
        double value;
    };
    std::vector<Point> at;
    for (int j = 0; j < t.points; ++j) {
        // With 16 points the step is 16 and the levels are 16, 32 and so on to 240; the last would
        // be 256 and is held at 255.
        const int level = std::min((j + 1) * step, 255);
        const double in = tenBit ? 4 * level / 1023.0 : level / 255.0;
        at.push_back({TGamma(channel, in) * 65535.0, static_cast<double>(t.values[static_cast<std::size_t>(j)])});
    }
    // Leading points of value 0 are passed over, so the dark end rises towards the first lit point
    // instead of staying flat up to it. The last point is kept even if it is 0 too.
    std::size_t first = 0;
    while (first + 1 < at.size() && at[first].value <= 0.0) ++first;
    auto valueAt = [&](double code) {
        if (code <= at[first].code) {
            // Avoids dividing by a code of 0. Otherwise the stretch below the first point follows
            // the 1/2.2 power: half its code gives about 0.73 of its value.
            if (at[first].code <= 0.0) return at[first].value;
            return at[first].value * std::pow(code / at[first].code, 1.0 / kOwnGamma);
        }
        for (std::size_t i = first; i + 1 < at.size(); ++i) {
            const Point& a = at[i];
            const Point& b = at[i + 1];
            // Two points on the same code, as a flat stretch of the T-gamma table produces, are
            // skipped here, which keeps the division below away from 0.
            if (code > a.code && code <= b.code && b.code > a.code) {
                return a.value + (b.value - a.value) * (code - a.code) / (b.code - a.code);
            }
        }
        // Codes above the last point keep its value. On a ten-bit input that point sits at input
        // code 1020, so the table can end with a short flat stretch.
        return at.back().value;
    };
    // The bank being read is filled, not the write bank, so the result shows at once when the
    // D-gamma stage is on.
    std::vector<int>& table = m_idg[static_cast<std::size_t>(m_registers[kIdgReadBank] & 1)][static_cast<std::size_t>(channel)];
    for (int k = 0; k < kIdgSize; ++k) {
        const double v = valueAt(IdgEntryCode(k));
        table[static_cast<std::size_t>(k)] = std::clamp(static_cast<int>(std::lround(v)), 0, 0xFFFF);
    }
}

void Kind4Display::BuildTGamma(int bank, int channel, double gamma) {
    // The display's table format: 1024 entries for a 10-bit input (full scale 0xFFC0), 257 for an
    // 8-bit one (full scale 0xFF00), the rest 0.
    const bool tenBit = m_registers[kInputBits] != 0;
    std::vector<int>& tg = m_tgamma[static_cast<std::size_t>(bank & 1)][static_cast<std::size_t>(channel)];
    std::fill(tg.begin(), tg.end(), 0);
    const int entries = tenBit ? kTGammaSize : 257;
    for (int i = 0; i < entries; ++i) {
        const double share = std::pow(i / (tenBit ? 1023.0 : 255.0), gamma);
        const int v = tenBit ? static_cast<int>(share * 65535.0 + 0.5) + 1 : static_cast<int>(share * 65280.0 + 0.5);
        // Holds the top at full scale. On an 8-bit input entry 255 reaches 0xFF00 by itself and
        // entry 256 would go past it; on a ten-bit input entry 1023 works out as 65536 and is cut
        // to 0xFFC0.
        tg[static_cast<std::size_t>(i)] = std::min(v, tenBit ? 0xFFC0 : 0xFF00);
    }
}

// Loads a 2.2 T-gamma curve and its inverse as D-gamma into the banks being shown. With a neutral
// colour engine between them the two nearly cancel, so the drive follows the input code.
void Kind4Display::OwnGammaStart() {
    NeutralColourEngine();
    const int tBank = m_registers[kTGammaReadBank] & 1;
    const auto iBank = static_cast<std::size_t>(m_registers[kIdgReadBank] & 1);
    for (int c = 0; c < 3; ++c) {
        BuildTGamma(tBank, c, kOwnGamma);
        std::vector<int>& idg = m_idg[iBank][static_cast<std::size_t>(c)];
        for (int k = 0; k < kIdgSize; ++k) {
            // Entries above code 0xFF00 get the value of that code, so this D-gamma table is flat
            // at the very top.
            const double code = std::min(IdgEntryCode(k), 0xFF00);
            idg[static_cast<std::size_t>(k)] = static_cast<int>(std::pow(code / 65535.0, 1.0 / kOwnGamma) * 65535.0);
        }
    }
    m_registers[kTGammaEnable] = 1;
    m_registers[kIdgEnable] = 1;
}

// Changes the settings as well as the registers: the backlight goes to 100 and stays there,
// through a power cycle too.
void Kind4Display::OwnUniformitySetUp() {
    m_settings.backlight = 100;
    m_registers[kModeA] = m_registers[kModeB] = kUniformityMode;
    NeutralColourEngine();
    // Its own gamma-2.2 T-gamma tables into the bank not shown, which it then shows.
    const int bank = (m_registers[kTGammaReadBank] & 1) == 0 ? 1 : 0;
    for (int c = 0; c < 3; ++c) BuildTGamma(bank, c, kOwnGamma);
    // The write bank moves along with the read bank, so T-gamma data sent after this goes straight
    // into the table on show.
    m_registers[kTGammaWriteBank] = m_registers[kTGammaReadBank] = static_cast<std::uint16_t>(bank);
    m_registers[kTGammaEnable] = 1;
    // The D-gamma tables are used as they stand. A table whose last entry is 0 counts as not
    // loaded, and Idg then passes its input through.
    m_registers[kIdgEnable] = 1;
}

void Kind4Display::StoreOwnGamma() {
    // The gamma image: its marker is 0 while the tables are written and 1 when they are whole.
    m_eeprom[kIdgStored] = 0;
    // Stores the bank on show. PowerCycle puts the image into the bank named by register 0x10B,
    // which the list stored below brings back.
    const auto iBank = static_cast<std::size_t>(m_registers[kIdgReadBank] & 1);
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<int>& idg = m_idg[iBank][c];
        for (int k = 0; k < kIdgSize; ++k) {
            const auto at = static_cast<std::size_t>(kIdgImage[c] + 2 * k);
            m_eeprom[at] = Hi(idg[static_cast<std::size_t>(k)]);
            m_eeprom[at + 1] = Lo(idg[static_cast<std::size_t>(k)]);
        }
    }
    m_eeprom[kIdgStored] = 1;
    // The register list of the gamma path it now runs.
    StoreRegisterList();
}

void Kind4Display::StoreRegisterList() {
    m_eeprom[kListStored] = 0;
    // T-gamma tables are not stored here. These bytes, 2.2 for each channel, tell PowerCycle which
    // curves to build instead.
    for (std::size_t h = 0; h < 3; ++h) m_eeprom[kListHeader + h] = 0x22;
    for (std::size_t e = 0; e < kListRegisters.size(); ++e) {
        const int reg = kListRegisters[e];
        // Taken from the live registers, so the list keeps whatever is set at this moment, enable
        // bits and pattern mode included.
        const int value = m_registers[static_cast<std::size_t>(reg)];
        const std::size_t at = kListEntries + 4 * e;
        m_eeprom[at] = Hi(reg);
        m_eeprom[at + 1] = Lo(reg);
        m_eeprom[at + 2] = Hi(value);
        m_eeprom[at + 3] = Lo(value);
    }
    // A DICOM flag left at 1 would make PowerCycle load T-gamma from that image instead of
    // building it from the header above.
    m_eeprom[kDicomStored] = 0;
    m_eeprom[kListStored] = 1;
}

// Each command is acknowledged here, unknown ones included. What goes into m_settings outlasts a
// power cycle, while what goes into registers does not.
Reply Kind4Display::OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) {
    // A query (no data) reads a one-byte setting, one byte sets it; both answer the value.
    auto queryOrSet = [&](std::uint8_t& setting) {
        if (!data.empty()) setting = data[0];
        return Ack(command, {setting});
    };
    switch (command) {
        case 0x12:
            ++m_command12;
            return Ack(command);
        case 0xE3:
            // Refusal or silence of the colour engine come from the fault plan.
            if (data.size() >= 2) m_e3.push_back({data[0], data[1]});
            // {2, 0}: the colour engine's own neutral start state for a white balance.
            if (data.size() >= 2 && data[0] == 2 && data[1] == 0) NeutralColourEngine();
            // Displays with the IDG improvement: {0, 0} starts a gamma run of their own, {0, 1}
            // stores its result, {1, 0} sets up a uniformity run.
            if (data.size() >= 2 && data[0] == 0 && data[1] == 0) OwnGammaStart();
            if (data.size() >= 2 && data[0] == 0 && data[1] == 1) StoreOwnGamma();
            if (data.size() >= 2 && data[0] == 1 && data[1] == 0) OwnUniformitySetUp();
            // The answer carries no value, and fewer than two data bytes are acknowledged without
            // any effect.
            return Ack(command);
        case 0x84: return queryOrSet(m_settings.setting84);
        case 0x94: return queryOrSet(m_settings.value94);
        case 0x71: return queryOrSet(m_settings.pictureMode);
        case 0x58:
            // Held at 100, and the answer gives the level actually kept: asking for 120 returns
            // 100.
            if (!data.empty()) m_settings.backlight = std::min<int>(data[0], 100);
            return Ack(command, {Lo(m_settings.backlight)});
        case 0xFE:
            // {sub-command, value}: the two settings live in their registers; the rest is not kept.
            if (data.size() >= 2 && (data[0] == 0xE1 || data[0] == 0xF1)) m_registers[data[0]] = data[1];
            return Ack(command);
        case 0xA3:
            // {id} asks; {id, 0, 3} lifts the lock (bit 3), {id, 1, 3} puts it back.
            if (data.size() >= 3 && data[2] == 3) {
                if (data[1] == 0) m_settings.valueA3 = static_cast<std::uint8_t>(m_settings.valueA3 & ~0x08);
                if (data[1] == 1) m_settings.valueA3 = static_cast<std::uint8_t>(m_settings.valueA3 | 0x08);
            }
            return Ack(command, {m_settings.valueA3});
        case 0xC3:
            if (!data.empty()) m_sourceStatus = data[0];
            return Ack(command);
        case 0x92:
            ++m_energyResets;
            return Ack(command);
        case 0x9F:
            ++m_colourResets;
            return Ack(command);
        default:
            return Ack(command);
    }
}

void Kind4Display::RefreshRecord(std::uint8_t command, ILFDInitialData& current) {
    if (command == 0x58) {
        current.m_backlight = m_settings.backlight;
        return;
    }
    if (command != 0xFE) return;
    // The gains are the matrix diagonal, so in the neutral state they read 0xFFFF, and the offsets
    // below read 0.
    current.m_redGain = m_registers[0x40];
    current.m_greenGain = m_registers[0x44];
    current.m_blueGain = m_registers[0x48];
    current.m_redOffset = m_registers[0x55];
    current.m_greenOffset = m_registers[0x56];
    current.m_blueOffset = m_registers[0x57];
    current.m_valueF1 = m_registers[0xF1];
    current.m_valueE1 = m_registers[0xE1];
}

// Kept even while the pattern generator is on; it shows once register 0x50 is 0.
void Kind4Display::OnHostPatch(int r, int g, int b) { m_patch = {r, g, b}; }

Kind4Display::Code Kind4Display::PatternAt(double x, double y) const {
    const double full = m_registers[kInputBits] != 0 ? 1023.0 : 255.0;
    const int mode = m_registers[kPatternMode];
    if (mode == 0) {
        // Generator off: the host's picture, an 8-bit full-screen patch, enters the colour engine.
        auto level = [](int v) { return std::clamp(v / 255.0, 0.0, 1.0); };
        return {level(m_patch[0]), level(m_patch[1]), level(m_patch[2])};
    }
    // Window registers count pixels of the active area, end exclusive.
    const int width = std::max<int>(m_registers[kActiveWidth], 1);
    const int height = std::max<int>(m_registers[kActiveHeight], 1);
    // Position 1.0 would give a pixel one past the end and is held on the last: with a width of
    // 1920, 0.5 is pixel 960 and 1.0 is pixel 1919.
    const int px = std::clamp(static_cast<int>(std::floor(x * width)), 0, width - 1);
    const int py = std::clamp(static_cast<int>(std::floor(y * height)), 0, height - 1);
    const bool inside = px >= m_registers[kWindowLeft] && px < m_registers[kWindowRight] &&
                        py >= m_registers[kWindowTop] && py < m_registers[kWindowBottom];
    if (!inside) return {0.0, 0.0, 0.0};
    // Pattern codes are read against the input depth: 255 is full on an 8-bit input but only about
    // a quarter on a ten-bit one. Larger codes count as full.
    auto level = [&](int reg) { return std::clamp(m_registers[static_cast<std::size_t>(reg)] / full, 0.0, 1.0); };
    return {level(kPatternRed), level(kPatternGreen), level(kPatternBlue)};
}

double Kind4Display::TGamma(int channel, double in) const {
    if ((m_registers[kTGammaEnable] & 1) == 0) return in;
    const auto bank = static_cast<std::size_t>(m_registers[kTGammaReadBank] & 1);
    const std::vector<int>& table = m_tgamma[bank][static_cast<std::size_t>(channel)];
    // A 10-bit input indexes 1024 entries of 16 bits; an 8-bit input the first 256, 0xFF00 = full.
    const bool tenBit = m_registers[kInputBits] != 0;
    const int last = tenBit ? 1023 : 255;
    const double fullScale = tenBit ? 65535.0 : 65280.0;
    // Takes the nearest entry without interpolating: an input of 0.5 on an 8-bit input reads entry
    // 128.
    const auto index = static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround(in * last)), 0, last));
    return std::clamp(table[index] / fullScale, 0.0, 1.0);
}

double Kind4Display::Idg(int channel, double in) const {
    if ((m_registers[kIdgEnable] & 1) == 0) return in;
    const auto bank = static_cast<std::size_t>(m_registers[kIdgReadBank] & 1);
    const std::vector<int>& table = m_idg[bank][static_cast<std::size_t>(channel)];
    if (table.size() < static_cast<std::size_t>(kIdgSize) || table.back() == 0) return in;  // never loaded
    const int c = std::clamp(static_cast<int>(std::lround(in * 65535.0)), 0, 65535);
    int k = c;
    // Undoes IdgEntryCode, one range per group size. Code 43100 falls into entry 3745, which
    // serves codes 43072 to 43135. The ranges are tried from the top, so each test needs only a
    // lower border.
    if (c >= 43008) {
        k = 3744 + (c - 43008) / 64;
    } else if (c >= 21504) {
        k = 3072 + (c - 21504) / 32;
    } else if (c >= 5120) {
        k = 2048 + (c - 5120) / 16;
    } else if (c >= 1024) {
        k = 1024 + (c - 1024) / 4;
    }
    return std::clamp((table[static_cast<std::size_t>(std::min(k, kIdgSize - 1))] & 0xFFFF) / 65535.0, 0.0, 1.0);
}

// The order matters: T-gamma turns codes into linear light, the matrix, slope and offset work on
// that, and the D-gamma table encodes the result again. With tables off, each stage passes its
// value through.
Drive Kind4Display::LightPath(const Code& in) const {
    const double code[3] = {TGamma(0, in.r), TGamma(1, in.g), TGamma(2, in.b)};
    double out[3] = {};
    for (int i = 0; i < 3; ++i) {
        double mixed = 0.0;
        for (int j = 0; j < 3; ++j) {
            // 0xFFFF stands for 1.0, and the factors have no sign, so a channel can add to another
            // but not take away from it.
            mixed += m_registers[static_cast<std::size_t>(kMatrix + 3 * i + j)] / 65535.0 * code[j];
        }
        // 12-bit slope (0x400 = 1.0) and 14-bit offset (in 1/65535 of full scale).
        const double slope = (m_registers[static_cast<std::size_t>(kSlope + i)] & 0xFFF) / 1024.0;
        // Only ever adds light, at most about a quarter of full scale, and acts after the slope,
        // so the slope does not scale it.
        const double offset = (m_registers[static_cast<std::size_t>(kOffset + i)] & 0x3FFF) / 65535.0;
        // The D-gamma table re-encodes the linear result of the colour engine for the panel.
        out[i] = Idg(i, std::clamp(offset + slope * mixed, 0.0, 1.0));
    }
    Drive d;
    d.r = out[0];
    d.g = out[1];
    d.b = out[2];
    d.backlight = m_settings.backlightCurve.Share(m_settings.backlight);
    return d;
}

// The pattern and the uniformity gain depend on the position, while the tables, matrix and
// backlight are the same over the whole screen.
Drive Kind4Display::DriveAt(double x, double y) const {
    Drive drive = LightPath(PatternAt(x, y));
    ApplyNuc(drive, x, y);
    // The output stage: encode the linear result for the panel the display is tuned to.
    double* channels[3] = {&drive.r, &drive.g, &drive.b};
    for (std::size_t i = 0; i < 3; ++i) {
        const double exponent = m_settings.panelResponse[i];
        // With an exponent of 2.2 a linear 0.5 leaves as about 0.73. An exponent of 1, 0 or below
        // leaves the channel unchanged.
        if (exponent != 1.0 && exponent > 0.0) *channels[i] = std::pow(std::clamp(*channels[i], 0.0, 1.0), 1.0 / exponent);
    }
    return drive;
}

void Kind4Display::ApplyNuc(Drive& drive, double x, double y) const {
    if (m_registers[0xF7] == 0) return;
    const int columns = m_registers[0xFC];
    const int rows = m_registers[0xFD];
    const int cellWidth = m_registers[0xFE];
    const int cellHeight = m_registers[0xFF];
    if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) return;
    // The grid has one extra point beyond the cells on each side: 9 by 9 cells need 11 by 11
    // points, the 121 entries of a stored image.
    const int stride = columns + 2;
    // A grid larger than the RAM is left out altogether, which keeps the lookups below inside the
    // table.
    if (static_cast<std::size_t>(stride * (rows + 2)) > m_nuc[0].size()) return;
    const double width = std::max<int>(m_registers[kActiveWidth], 1);
    const double height = std::max<int>(m_registers[kActiveHeight], 1);
    // Position in grid-point units: 0 is the outer ring, 1 the centre of the first cell.
    const double u = std::clamp(x * width / cellWidth + 0.5, 0.0, static_cast<double>(columns + 1));
    // At the screen edge the position is 0.5, halfway between the outer ring and the first cell's
    // centre, so the ring has half the weight there.
    const double v = std::clamp(y * height / cellHeight + 0.5, 0.0, static_cast<double>(rows + 1));
    const int c0 = static_cast<int>(std::floor(u));
    const int r0 = static_cast<int>(std::floor(v));
    // On the far ring there is no next point. The index is held, and as the fraction is 0 there,
    // the held point adds nothing.
    const int c1 = std::min(c0 + 1, columns + 1);
    const int r1 = std::min(r0 + 1, rows + 1);
    const double fu = u - c0;
    const double fv = v - r0;
    double* out[3] = {&drive.r, &drive.g, &drive.b};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const std::vector<int>& ram = m_nuc[ch];
        // 0xFFFF leaves the light as it is and lower values dim it. The RAM is 0 after power-up,
        // so a grid switched on before it is loaded turns the screen black.
        auto at = [&](int r, int c) { return (ram[static_cast<std::size_t>(r * stride + c)] & 0xFFFF) / 65535.0; };
        const double top = at(r0, c0) * (1.0 - fu) + at(r0, c1) * fu;
        const double bottom = at(r1, c0) * (1.0 - fu) + at(r1, c1) * fu;
        *out[ch] *= top * (1.0 - fv) + bottom * fv;
    }
}

void Kind4Display::NeutralColourEngine() {
    // Indexes 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so each channel passes to itself
    // at full strength.
    for (int i = 0; i < 9; ++i) m_registers[static_cast<std::size_t>(kMatrix + i)] = (i % 4 == 0) ? 0xFFFF : 0;
    for (int i = 0; i < 3; ++i) {
        m_registers[static_cast<std::size_t>(kSlope + i)] = 0x400;
        m_registers[static_cast<std::size_t>(kOffset + i)] = 0;
    }
}

int Kind4Display::EepromWord(std::size_t at) const { return Word(m_eeprom[at], m_eeprom[at + 1]); }

// Four bytes an entry, high byte first: 00 40 FF FF puts 0xFFFF into register 0x40. The register
// array is written directly, without WriteData's effect on the table position.
void Kind4Display::LoadListEntries(std::size_t at, int count) {
    for (int i = 0; i < count; ++i, at += 4) {
        m_registers[Index(EepromWord(at), kRegisters)] = static_cast<std::uint16_t>(EepromWord(at + 2));
    }
}

// Starts from the power-up state and loads registers before tables, because the loaded registers
// say which banks to fill. Settings are kept, and the EEPROM is only read.
void Kind4Display::PowerCycle() {
    PowerUpState();
    // Each image that carries the register list (the list itself, and the gamma, uniformity and
    // DICOM images, which rewrite it inside their own brackets) makes the display load it.
    const bool list = m_eeprom[kListStored] != 0 || m_eeprom[kIdgStored] == 1 || m_eeprom[kNucStored] == 1 ||
                      m_eeprom[kDicomStored] == 1;
    // With no image stored the display stays in its power-up state, both gamma stages off.
    if (!list) return;
    LoadListEntries(kListEntries, static_cast<int>(kListRegisters.size()));
    if (m_eeprom[kNucStored] == 1) {
        // Read after the common list, so these nine entries win where both name the same register.
        LoadListEntries(kNucEntries, 9);
        for (std::size_t c = 0; c < 3; ++c)
            for (int i = 0; i < kNucImageEntries; ++i)
                m_nuc[c][static_cast<std::size_t>(i)] = EepromWord(kNucImage[c] + 2 * static_cast<std::size_t>(i));
    }
    // Read only now, after both lists, since either may have set the bank.
    const int tBank = m_registers[kTGammaReadBank] & 1;
    for (int c = 0; c < 3; ++c) {
        auto& table = m_tgamma[static_cast<std::size_t>(tBank)][static_cast<std::size_t>(c)];
        if (m_eeprom[kDicomStored] == 1) {
            for (int i = 0; i < kTGammaSize; ++i)
                table[static_cast<std::size_t>(i)] =
                    EepromWord(kDicomImage[static_cast<std::size_t>(c)] + 2 * static_cast<std::size_t>(i));
            continue;
        }
        // Header byte c: the channel's target gamma in two BCD digits of tenths (0x22 is 2.2).
        const int bcd = m_eeprom[kListHeader + static_cast<std::size_t>(c)];
        // A digit above 9 or a byte of 0 is no gamma, so an erased 0xFF falls back to 2.2, while
        // 0x24 gives 2.4.
        const bool valid = (bcd >> 4) <= 9 && (bcd & 0x0F) <= 9 && bcd != 0;
        BuildTGamma(tBank, c, valid ? (bcd >> 4) + (bcd & 0x0F) / 10.0 : kOwnGamma);
    }
    // Without this image the D-gamma RAM stays at 0, which Idg treats as not loaded, even if the
    // list has switched the stage on.
    if (m_eeprom[kIdgStored] == 1) {
        const auto iBank = static_cast<std::size_t>(m_registers[kIdgReadBank] & 1);
        for (std::size_t c = 0; c < 3; ++c)
            for (int k = 0; k < kIdgSize; ++k)
                m_idg[iBank][c][static_cast<std::size_t>(k)] = EepromWord(kIdgImage[c] + 2 * static_cast<std::size_t>(k));
    }
}

}  // namespace sim
