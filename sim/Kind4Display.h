#pragma once
// A simulated kind-4 display: FPGA colour engine with 16-bit registers, a 64 KiB EEPROM, the
// table RAMs behind register 1, and the register-access (0xE1) and gamma-table (0xE2) frames.
//
// Raw replies (sim/Replies.h): ack, echo, status in byte 6, data from byte 7. Single and block
// reads answer two bytes (high first) per FPGA register, one per EEPROM byte. Refusals, silence
// and damaged replies come from the host's fault plan; the display itself applies the plan's
// lost burst packets (a lost packet is neither stored nor answered, and the chunk's last packet
// then answers 'N', status 2, with the bit list of the missing packets).
//
// Frames are checked as the display's serial or network port checks them, and a frame that fails
// gets no reply at all (the sender only sees its timeout): a frame that is not whole, is longer
// than its length byte says or than the display's 200-byte receive buffer, has a wrong checksum,
// or carries another display's set ID (on a shared line every display hears every frame and only
// the addressed one answers). A well-formed frame that asks for more than the display takes in
// one packet is refused ('N'): more than 32 FPGA registers or 64 EEPROM bytes in a block, more
// than 16 FPGA or 32 EEPROM entries in a list. A burst is acknowledged at its first packet and at
// its end only; the packets in between get no reply.
//
// Only the nine register-access sub-commands are taken (FPGA 0x10, 0x11, 0x90, 0x91, 0x92;
// EEPROM 0x00, 0x01, 0x80, 0x81); any other is refused, as is a burst whose first packet names
// more than 125 packets to follow.
//
// Table RAMs: register 1 selects one table (T-gamma red, green, blue 1, 2, 4; IDG 8, 0x10, 0x20;
// NUC 0x40, 0x80, 0x100) and resets the write position. The data port of a write names one too:
// the T-gamma ports 0x21, 0x23, 0x25, the IDG ports 0x81, 0x85, 0x89 and the NUC ports 0x101,
// 0x104, 0x107. A write to a port that is not the selected table's (another channel, another
// family, or any port while nothing is selected) is refused. Every value of a write that starts
// at a port goes to that table in turn; the later packets of one block write (which the sender
// addresses 32 or 64 registers further on) continue the same table, and a packet sent again
// after a lost answer overwrites its own values. T-gamma and IDG tables have two banks; writes
// go to the bank named by 0xF5 (T-gamma) or 0x10C (IDG).
//
// Gamma tables (0xE2, displays that keep their gamma tables themselves): the sub-command holds
// the channel (bits 7..6: 0 red, 1 green, 2 blue), the point count (bits 5..3: 8 << n points,
// n up to 5) and the packet index (bits 2..1); bit 0 is never set. Each packet carries the next
// 64 points (all of them when there are fewer), two bytes each, high first. A table starts with
// its packet 0 and takes its packets in order; the packet just taken may come again (its answer
// was lost) and overwrites itself. Anything else is refused ('N') and leaves the table as it was.
// When the last packet has arrived the display builds the channel's D-gamma (IDG) table of the
// bank that 0x10B shows from the points: each point's grey level enters at the code the T-gamma
// table gives it, the values between points are joined linearly, the codes above the last point
// keep its value, and the codes below the first non-zero point (the dark levels, which the sender
// leaves to the display) follow the display's own 1/2.2 encoding up to that point. The table then
// takes part in the light as a register-written one does (while 0x80 is set).
//
// Colour-engine control (0xE3), as a display with the IDG improvement acts on it:
// - {0, 0}, its own start of a gamma run: the colour engine neutral, its own gamma-2.2 T-gamma
//   tables and the matching 1/2.2 D-gamma tables in the banks shown, both enabled (0x20 = 1,
//   0x80 = 1);
// - {0, 1}, it stores the gamma run's result itself: the D-gamma tables shown as the EEPROM gamma
//   image (marker 0x80), and a register list of its current registers with its own gamma 2.2 in
//   the header (0x81 = 1, the DICOM flag 0x83 = 0), as the calibration image does;
// - {1, 0}, its own uniformity set-up: full backlight, mode 0x39 in 0x68 and 0x69, the colour
//   engine neutral, its own gamma-2.2 T-gamma tables in the bank not shown, which it then shows,
//   0x20 = 1, 0x80 = 1.
//
// Power cycle: the FPGA forgets. Registers take their power-up values (those of a new display:
// neutral colour engine, input width, channel count, active size and full window; the rest 0,
// bank selects and table select included), and the T-gamma, D-gamma and NUC tables and the 0xE2
// tables are cleared. Settings the display keeps outside its FPGA (backlight, picture mode, set
// ID, the lock) and the EEPROM stay. The display then loads what its EEPROM holds:
// - the register list, entries 0 to 28 from 0xC904 ({register high, register low, value high,
//   value low}), when 0x81 is not 0 (0 means no list) or when one of the images that carry the
//   list is complete (0x80, 0x82 or 0x83 exactly 1: their writers set 0 before and 1 after);
// - with the list, T-gamma tables into the bank 0xF6 shows: the DICOM image when 0x83 is 1
//   (1024 entries per channel from 0xD000, 0xD800, 0xE000, high byte first), otherwise tables
//   of the target gamma in header bytes 0xC900..0xC902 (two BCD digits of tenths, 0x22 = 2.2),
//   built as its own tables are; a header byte that holds no such gamma (0, or a digit above 9)
//   gives its own 2.2;
// - the uniformity image when 0x82 is 1: entries 29 to 37 (the NUC registers 0xF7..0xFF) from
//   0xCCD6 and 121 coefficients per channel from 0xCA00, 0xCAF2, 0xCBE4, high byte first;
// - the gamma image when 0x80 is 1: 4096 D-gamma entries per channel from 0x0178, 0x2178,
//   0x4178, high byte first, into the bank that 0x10B shows after the list.
// The display's start-up beyond what the images say is kept simple: the header's backlight byte
// (0xC903) is not applied (the backlight is a setting the display keeps), and each image is
// taken as it lies, so a half-written image (its flag 0) is not loaded and a corrupt one shows
// as the light it makes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/DisplayModel.h"
#include "sim/FaultPlan.h"

namespace sim {

// A fault the display chooses by the frame's content (the host's fault plan chooses by call index
// or command byte only).
struct Kind4RawFault {
    enum class Kind {
        None,
        Refuse,  // 'N', nothing stored
        Silent   // no reply, nothing stored
    };
    Kind kind = Kind::None;
};

// One register-access (0xE1) frame, decoded: what it asks of which memory, where, with which
// values. Sub-commands: bit 7 write, bit 4 FPGA (else EEPROM), low bits single (a single write
// may carry a list of entries), block or burst.
struct RegisterAccess {
    enum class Kind { Read, Write };
    enum class Memory { Fpga, Eeprom };
    enum class Form { Single, Block, Burst };
    Kind kind = Kind::Read;
    Memory memory = Memory::Fpga;
    Form form = Form::Single;
    std::uint8_t sub = 0;         // the sub-command as sent
    // The first register or byte; for a list, the first entry's. -1 where the frame names none:
    // a burst packet after the first (the first names the register for all), or too few bytes.
    int address = -1;
    std::vector<int> addresses;   // a written list: each entry's register or byte
    std::vector<int> values;      // written values in order (FPGA 16-bit, EEPROM bytes)
    int count = 0;                // a read: registers or bytes asked for
    int burstPacket = -1;         // a burst: the packet's sequence byte without the first-packet flag
    bool burstStart = false;      // a burst's first packet
    std::size_t frame = 0;        // index among RawFrames()

    // The first value written, -1 when there is none.
    int Value() const { return values.empty() ? -1 : values.front(); }
    bool IsWrite() const { return kind == Kind::Write; }
    bool IsFpga() const { return memory == Memory::Fpga; }
};

// The access a frame asks for, when it is a whole 0xE1 frame (its checksum and set ID unchecked).
std::optional<RegisterAccess> DecodeRegisterAccess(const std::vector<std::uint8_t>& frame);

struct Kind4Settings {
    int setId = 1;
    std::uint8_t pictureMode = 5;   // 0x71
    std::uint8_t setting84 = 0;     // 0x84
    std::uint8_t value94 = 0x20;    // 0x94
    std::uint8_t valueA3 = 0x08;    // 0xA3 reply value; bit 3 is the lock the calibrations lift
    int backlight = 100;            // 0x58, 0..100
    int hActive = 1920;             // 0x58 register
    int vActive = 1080;             // 0x59 register
    int channelShift = 0;           // 0xF8 register
    int inputTenBit = 1;            // 0xF2 register
    // Light of the backlight levels (default: in proportion to the level, dark at 0).
    BacklightCurve backlightCurve;
    // Response exponent per channel of the panel the display's output stage is tuned to. The stage
    // sits after the colour engine and the NUC stage and encodes their linear result for the
    // panel (drive = value ^ (1 / exponent)), so that a panel of this response gives light in
    // proportion to the colour engine's output: the engine works in linear light, its matrix
    // diagonal and the NUC coefficients act as linear-light gains. 1.0 passes the value on (a
    // panel that answers its drive in proportion).
    std::array<double, 3> panelResponse = {1.0, 1.0, 1.0};
};

// A display whose backlight keeps a little light at level 0, as real ones do.
inline Kind4Settings DimmableDisplay() {
    Kind4Settings settings;
    settings.backlightCurve.floor = 0.03;
    return settings;
}

// Decoded 0xE2 table of one channel: the points as they arrived (packet j holds entries 64j on).
// Point j stands for grey level (j + 1) * (256 / points), the last one for level 255.
struct Kind4GammaTable {
    int points = 0;
    std::vector<int> values;
    int packets = 0;          // packets accepted, a packet sent again included
    bool complete = false;    // its last packet arrived, so the display shows it
};

class Kind4Display : public DisplayModel {
public:
    static constexpr int kRegisters = 0x10000;
    static constexpr int kEepromSize = 0x10000;
    static constexpr int kTGammaSize = 1024;
    static constexpr int kIdgSize = 4096;
    static constexpr int kNucSize = 4096;

    enum class Table { TGamma, Idg, Nuc };

    explicit Kind4Display(Kind4Settings settings = {});

    Reply OnCommand(std::uint8_t command, const std::vector<std::uint8_t>& data) override;
    Reply OnRawPacket(const std::vector<std::uint8_t>& frame) override;
    void OnHostPatch(int r, int g, int b) override;
    Drive DriveAt(double x, double y) const override;
    // A length-0 query of 0xFE (fields 1..8, raw register values) or 0x58 (field 9).
    void RefreshRecord(std::uint8_t command, ILFDInitialData& current) override;
    void AttachFaultPlan(FaultPlan* plan) override { m_faults = plan; }

    // State for tests to read back.
    int Register(int reg) const { return m_registers[Index(reg, kRegisters)]; }
    void SetRegister(int reg, int value) { m_registers[Index(reg, kRegisters)] = static_cast<std::uint16_t>(value); }
    int Eeprom(int address) const { return m_eeprom[Index(address, kEepromSize)]; }
    void SetEeprom(int address, int value) { m_eeprom[Index(address, kEepromSize)] = static_cast<std::uint8_t>(value); }
    // bank 0 or 1; channel 0 red, 1 green, 2 blue. NUC RAM has one bank (pass 0).
    const std::vector<int>& TableData(Table table, int channel, int bank = 0) const;
    // count EEPROM bytes from address on (an image as the display would reload it).
    std::vector<int> EepromBytes(int address, int count) const;
    // Every EEPROM byte stored, in the order it arrived (single, list and block writes).
    struct EepromWrite {
        int address;
        int value;
    };
    const std::vector<EepromWrite>& EepromWrites() const { return m_eepromWrites; }
    // The T-gamma table of the bank that 0xF6 shows, and whether 0x20 (TGAM_LUTEN) enables it.
    const std::vector<int>& ShownTGamma(int channel) const {
        return TableData(Table::TGamma, channel, m_registers[0xF6] & 1);
    }
    bool TGammaEnabled() const { return (m_registers[0x20] & 1) != 0; }
    // The display's own pattern generator over the whole active area (window 0xE5..0xE8 from 0,0
    // to the size in 0x58, 0x59) in one code on all three channels (0x51, 0x5E, 0x5F), switched
    // on (0x50 = 14). Register 0x50 = 0 switches it off again.
    void ShowFullScreen(int code);
    // ShowFullScreen of an 8-bit grey level in the codes of the display's input (10-bit while
    // 0xF2 is set).
    void ShowFullScreenGrey(int level);
    // Values written to the tables since the last selection.
    int TableWritePosition() const { return m_tablePosition; }
    // Largest frame the display takes in.
    static constexpr std::size_t kMaxFrame = 200;
    const Kind4GammaTable& GammaTable(int channel) const { return m_gamma[static_cast<std::size_t>(channel % 3)]; }
    int Backlight() const { return m_settings.backlight; }
    // The display's own set ID (as set in its menu): frames carrying another one are ignored.
    int SetId() const { return m_settings.setId; }
    void SetSetId(int id) { m_settings.setId = id; }
    std::uint8_t PictureMode() const { return m_settings.pictureMode; }
    std::uint8_t Setting84() const { return m_settings.setting84; }
    std::uint8_t Value94() const { return m_settings.value94; }
    std::uint8_t ValueA3() const { return m_settings.valueA3; }
    void SetValueA3(std::uint8_t v) { m_settings.valueA3 = v; }
    int SourceStatus() const { return m_sourceStatus; }  // -1 until 0xC3 is sent
    // Switches the display off and on (see the header): the FPGA forgets, then the display loads
    // what its EEPROM holds.
    void PowerCycle();
    // Stores the registers of the list's entries 0 to 28 as they stand, with its own gamma 2.2 in
    // the header (0x81 = 1, the DICOM flag 0x83 = 0): what it does for {0, 1}, and the image a
    // display holds of the settings its user left in it.
    void StoreRegisterList();
    int EnergyResets() const { return m_energyResets; }
    int ColourResets() const { return m_colourResets; }
    int Command12Count() const { return m_command12; }
    // Colour-engine control pairs {block, action} in the order received.
    const std::vector<std::array<std::uint8_t, 2>>& ColourEngineCommands() const { return m_e3; }
    // Completed bursts (all packets present) so far.
    int BurstsCompleted() const { return m_burstsCompleted; }
    // Every raw frame that reached the display, as it came (also those a fault ate).
    const std::vector<std::vector<std::uint8_t>>& RawFrames() const { return m_rawFrames; }
    // Every register-access frame the display took in (well-formed, its own set ID), decoded, in
    // the order it came, those a fault then refused or silenced included.
    const std::vector<RegisterAccess>& RegisterAccesses() const { return m_accesses; }
    // Asked for every well-formed raw frame with its index among RawFrames().
    using RawFaultHook = std::function<Kind4RawFault(const std::vector<std::uint8_t>& frame, int index)>;
    void SetRawFaultHook(RawFaultHook hook) { m_hook = std::move(hook); }
    // Asked, after the raw hook lets a frame pass, for every register access it takes in.
    using AccessFaultHook = std::function<Kind4RawFault(const RegisterAccess& access)>;
    void SetAccessFaultHook(AccessFaultHook hook) { m_accessHook = std::move(hook); }

private:
    static std::size_t Index(int v, int size) { return static_cast<std::size_t>(v & (size - 1)); }
    std::vector<std::uint8_t> Raw(std::uint8_t command, bool ack, std::uint8_t status = 0,
                                  const std::vector<std::uint8_t>& data = {}) const;
    Reply Ack(std::uint8_t command, const std::vector<std::uint8_t>& values = {}) const;
    Reply HandleRegisterFrame(std::uint8_t sub, const std::vector<std::uint8_t>& d);
    Reply HandleBurst(const std::vector<std::uint8_t>& d);
    Reply HandleGamma(std::uint8_t sub, const std::vector<std::uint8_t>& d);
    void WriteData(int reg, int value);
    // Where a write starting at reg goes while register 1 selects a table: the port's table, or
    // the table of the block write it continues (continues: the frame starts where the last
    // block frame ended). Register: not a table write. Refused: a port the selection forbids.
    struct Target {
        enum class Kind { Register, Table, Refused };
        Kind kind = Kind::Register;
        std::vector<int>* table = nullptr;
    };
    Target TableTarget(int reg, bool continues);
    void AppendTable(std::vector<int>* table, int value);
    bool ListWithinLimits(const std::vector<std::uint8_t>& d, bool fpga) const;
    struct Code {
        double r, g, b;
    };
    // Input (0..1 per channel) at (x, y): the pattern generator's colour inside its window, black
    // outside; with the generator off (mode 0) the host's patch over the whole screen.
    Code PatternAt(double x, double y) const;
    // One channel through the T-gamma table of the read bank (0xF6) while 0x20 enables it.
    double TGamma(int channel, double in) const;
    // The colour engine: T-gamma, matrix 0x40..0x48 (0xFFFF = 1.0), slopes 0x52..0x54
    // (0x400 = 1.0) and offsets 0x55..0x57, clipped to 0..1, then D-gamma; the backlight from
    // command 0x58.
    Drive LightPath(const Code& in) const;
    // The D-gamma (IDG) stage after the matrix, slopes and offsets (which work on the linear
    // values the T-gamma tables make), before the panel, while 0x80 is set and the
    // bank that 0x10B selects holds a table: the 16-bit code indexes the compressed 4096-entry LUT
    // (codes 0..1023 one by one, then groups of 4, 16, 32 and 64 codes from 1024, 5120, 21504 and
    // 43008 on), 0xFFFF = full drive.
    double Idg(int channel, double in) const;
    // Identity matrix, unit slopes, no offsets.
    void NeutralColourEngine();
    // Registers, tables and transfers as the display starts before it reads its EEPROM.
    void PowerUpState();
    // One channel's T-gamma table of a bank as the display builds its own, of this gamma.
    void BuildTGamma(int bank, int channel, double gamma);
    // 0xE3 {1, 0} and {0, 1} (see the header).
    void OwnUniformitySetUp();
    void StoreOwnGamma();
    int EepromWord(std::size_t at) const;
    // count list entries from EEPROM address at into their registers.
    void LoadListEntries(std::size_t at, int count);
    // 0xE3 {0, 0}: the display's own start of a gamma run (see the header).
    void OwnGammaStart();
    // Builds the D-gamma table of the shown bank from the channel's complete 0xE2 table.
    void ShowGammaTable(int channel);
    // The uniformity-correction (NUC) stage after the colour engine, while REG_NUC_MODE (0xF7) is
    // set: each channel is scaled by its coefficient RAM (0xFFFF = 1.0), interpolated bilinearly
    // between the grid points. Point (pr, pc) of the padded (0xFC + 2) x (0xFD + 2) grid sits at
    // the centre of cell (pr - 1, pc - 1), cells being 0xFE by 0xFF pixels; the outer ring lies
    // one cell outside the active area.
    void ApplyNuc(Drive& drive, double x, double y) const;

    Kind4Settings m_settings;
    std::vector<std::uint16_t> m_registers;
    std::vector<std::uint8_t> m_eeprom;
    std::array<std::array<std::vector<int>, 3>, 2> m_tgamma;  // [bank][channel]
    std::array<std::array<std::vector<int>, 3>, 2> m_idg;
    std::array<std::vector<int>, 3> m_nuc;
    int m_tablePosition = 0;
    // The block write in progress into a table: where its last frame started (and at which table
    // position), and where its next frame starts.
    struct Stream {
        std::vector<int>* table = nullptr;
        int start = -1;
        int position = 0;
        int next = -1;
    };
    Stream m_stream;
    std::array<Kind4GammaTable, 3> m_gamma;
    std::array<int, 3> m_gammaLastPacket{-1, -1, -1};  // of the table in progress, -1 none

    // Burst being reassembled.
    struct Burst {
        bool open = false;
        int reg = 0;
        int last = 0;
        std::vector<int>* table = nullptr;  // null: the values go to register reg
        std::vector<std::optional<std::vector<int>>> packets;
    };
    Burst m_burst;
    int m_burstsCompleted = 0;

    int m_sourceStatus = -1;
    int m_energyResets = 0;
    int m_colourResets = 0;
    int m_command12 = 0;
    std::vector<std::array<std::uint8_t, 2>> m_e3;
    std::array<int, 3> m_patch{};
    FaultPlan* m_faults = nullptr;
    std::vector<std::vector<std::uint8_t>> m_rawFrames;
    std::vector<RegisterAccess> m_accesses;
    RawFaultHook m_hook;
    AccessFaultHook m_accessHook;
    std::vector<EepromWrite> m_eepromWrites;
};

}  // namespace sim
