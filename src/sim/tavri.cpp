/*
 * Models a graphics board in a crossbar port: a register window on the generic engine, plus DCB
 * port offsets that skip the register rules and drive the board's RAMs, its DAC and PLIX register
 * files and the Jorl3 state directly. Each access first checks the crossbar connection, then tries
 * the port decoder, then falls back to the register table. The PLIX index bytes, the DAC index and
 * the palette channel carry state from one port access to the next, so the order of port accesses
 * matters. A Brevik board has only its identification and control words.
 */
#include "sim/tavri.h"

#include <algorithm>
#include <memory>
#include <string>

#include "sim/devices.h"
#include "sim/onewire.h"

namespace sim {

using namespace tavri;

// ---- The board window ----------------------------------------------------------------------

namespace {

// One board model's strap values and raster count; the raster count sets how many PLIXes answer,
// two per raster.
struct BoardKind {
  const char* name;
  uint32_t bdver0, bdver1;
  unsigned rasters;
};

constexpr BoardKind KINDS[] = {
    {"KX10", 0, 0x44000000, 1},
    {"KX20", 0, 0x64000000, 2},
    {"KX20-Lorfa", 0x05000000, 0x64000000, 2},
    {"Brevik", 0, 0, 0},
};

const BoardKind& kind_of(const std::string& board) {
  for (const BoardKind& k : KINDS)
    if (board == k.name) return k;
  // An unrecognised board name is treated as the KX20 row.
  return KINDS[1];
}

constexpr uint64_t ALL = 0xffffffff;

}  // namespace

// Read hook: a register that uses it reads the stored value of the next table row instead of its
// own, so the row order of its table matters.
uint64_t Tavri::mirror(const RegBlock& block, unsigned reg, uint64_t) { return block.get(reg + 1); }

namespace {

// The DAC's file: its 16-bit-indexed control registers (the identification bytes at 3 and 0x0b
// read only), then its address register.
constexpr uint64_t DAC_FILE_ADDRESS = 0x10000;
constexpr unsigned DAC_ID_INDEX = 0x03, DAC_REV_INDEX = 0x0b;

std::span<const RegInfo> dac_table() {
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v;
    // Row i of the first 0x10000 rows sits at offset i, so set_identity can pass a DAC index
    // straight to dac_.set as a row number.
    for (unsigned i = 0; i < 0x10000; ++i) v.push_back({.name = "DAC_REG", .at = i, .width = 1, .writable = 0xff});
    // The identification rows have no writable bits, so writes leave them; only set, through
    // set_identity, changes them.
    v[DAC_ID_INDEX] = {.name = "DAC_ID", .at = DAC_ID_INDEX, .width = 1, .reset = 0x79};
    v[DAC_REV_INDEX] = {.name = "DAC_REV", .at = DAC_REV_INDEX, .width = 1, .reset = 1};
    // The address register comes after every indexed row, at offset 0x10000, which keeps the table
    // sorted by offset.
    v.push_back({.name = "DAC_ADDRESS", .at = DAC_FILE_ADDRESS, .width = 2, .writable = 0xffff});
    return v;
  }();
  return regs;
}

// A PLIX's file: words selected by the low index byte (control at 1), the buffer selects (main
// at 0, overlay at 4) and the mode files selected by the high index byte.
constexpr uint64_t PLIX_CONTROL = 0x0, PLIX_MAIN_BUF = 0x4, PLIX_OVL_BUF = 0x8, PLIX_MAIN_FILE = 0x100,
                   PLIX_OVL_FILE = 0x200;

std::span<const RegInfo> plix_table() {
  // The names live in a static vector, so the c_str pointers stored in the table stay valid for
  // the program's lifetime.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 32; ++i) n.push_back("PLIX_MAIN_MODE(" + std::to_string(i) + ")");
    for (int i = 0; i < 8; ++i) n.push_back("PLIX_OVL_MODE(" + std::to_string(i) + ")");
    return n;
  }();
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v = {
        {.name = "PLIX_CONTROL", .at = PLIX_CONTROL, .width = 4, .writable = ALL},
        {.name = "PLIX_MAIN_BUF", .at = PLIX_MAIN_BUF, .width = 4, .writable = ALL},
        {.name = "PLIX_OVL_BUF", .at = PLIX_OVL_BUF, .width = 4, .writable = 0xff},
    };
    for (unsigned i = 0; i < 32; ++i)
      v.push_back({.name = names[i].c_str(), .at = PLIX_MAIN_FILE + 4 * i, .width = 4, .writable = 0x7fffff});
    for (unsigned i = 0; i < 8; ++i)
      v.push_back({.name = names[32 + i].c_str(), .at = PLIX_OVL_FILE + 4 * i, .width = 4, .writable = 0x3ff});
    return v;
  }();
  return regs;
}

constexpr const char* PLIX_NAMES[MAX_PLIX] = {"PLIX0", "PLIX1", "PLIX2", "PLIX3", "PLIX4", "PLIX5", "PLIX6", "PLIX7"};

}  // namespace

std::span<const RegInfo> Tavri::table(uint32_t id) {
  // Static, so the hook pointer stored in both tables outlives every block built from them.
  static constexpr RegHooks same_as_next{.value = mirror};
  static const std::vector<std::string> dcb_names = [] {
    std::vector<std::string> n;
    for (int k = 0; k < 16; ++k) n.push_back("TV_DCB_CONTROL(" + std::to_string(k) + ")");
    return n;
  }();
  // Builds one board's table; the ID0 row's hook reads the ID row after it, so both rows answer
  // with `wid`, the ID row's reset value.
  const auto build = [](uint32_t wid) {
    std::vector<RegInfo> v = {
        // The identification word answers at +0 (the host interface's probe) and +4.
        {.name = "TV_WID_ID0", .at = WID_ID0, .width = 4, .hooks = &same_as_next},
        {.name = "TV_WID_ID", .at = WID_ID, .width = 4, .reset = wid},
        {.name = "TV_WID_CONTROL", .at = WID_CONTROL, .width = 4, .writable = ALL},
        {.name = "TV_WID_CONTROL_ALT", .at = WID_CONTROL + 4, .width = 4, .writable = ALL},
    };
    if (wid == BREVIK_ID) return v;
    const std::vector<RegInfo> board = {
        {.name = "TV_FENN_CONFIG", .at = FENN_CONFIG, .width = 4, .writable = 0x3ffff},
        {.name = "TV_LINK_CONFIG", .at = 0x11008, .width = 4, .reset = 0xa, .writable = ALL},
        {.name = "TV_STATUS", .at = 0x20000, .width = 4},
        {.name = "TV_CMD_LEVEL", .at = 0x20008, .width = 4},
        {.name = "TV_DCB_LEVEL", .at = DCB_LEVEL, .width = 4},
        {.name = "TV_FIFO_THRESH0", .at = 0x40000, .width = 4, .writable = 0x7f},
        {.name = "TV_FIFO_THRESH1", .at = 0x40008, .width = 4, .writable = 0x7f},
        {.name = "TV_FIFO_THRESH2", .at = 0x40010, .width = 4, .writable = 0x7f},
        {.name = "TV_FIFO_THRESH3", .at = 0x40020, .width = 4, .writable = 0x7f},
        {.name = "TV_FIFO_THRESH4", .at = 0x40028, .width = 4, .writable = 0x7f},
        {.name = "TV_FIFO_THRESH5", .at = 0x40030, .width = 4, .writable = 0x7f},
        {.name = "TV_DCB_THRESH", .at = 0x60008, .width = 4, .writable = 0x1f},
        {.name = "TV_DCB_DMA_TARGET", .at = 0x60018, .width = 4, .writable = 0x3ff},
    };
    v.insert(v.end(), board.begin(), board.end());
    for (unsigned k = 0; k < 16; ++k)
      v.push_back({.name = dcb_names[k].c_str(), .at = DCB_CONTROL + 8 * k, .width = 4, .writable = 0x1ffff});
    const std::vector<RegInfo> dcb = {
        {.name = "TV_TULL0_REV", .at = TULL0_REV, .width = 1},
        {.name = "TV_TULL1_REV", .at = TULL1_REV, .width = 1},
        {.name = "TV_DAC_MODE", .at = DAC_MODE, .width = 1, .writable = 0xff},
        {.name = "TV_PLIX_SELECT", .at = PLIX_SELECT, .width = 1, .writable = 0xff},
        {.name = "TV_TULL_MODE", .at = TULL_MODE, .width = 4, .writable = ALL},
        {.name = "TV_JORL3_SELECT", .at = JORL3_SELECT, .width = 1, .writable = 0xff},
        // Straps: a write (the DCB set-up writes BdVer0) changes nothing.
        {.name = "TV_BDVER0", .at = BDVER0, .width = 4},
        {.name = "TV_BDVER1", .at = BDVER1, .width = 4},
    };
    v.insert(v.end(), dcb.begin(), dcb.end());
    return v;
  };
  // Each table is built on first use and shared by every board of its kind; a block keeps only a
  // span over it.
  static const std::vector<RegInfo> tavri = build(WIDGET_ID), brevik = build(BREVIK_ID);
  return id == BREVIK_ID ? std::span<const RegInfo>(brevik) : std::span<const RegInfo>(tavri);
}

Tavri::Tavri(const GraphicsDesc& board, const Vexa& crossbar)
    : RegBlock("Tavri", vexa::port_base(board.slot), table(board.board == "Brevik" ? BREVIK_ID : WIDGET_ID),
               RegLanes::Natural, RegUndefined::ReadsZero),
      slot_(board.slot), brevik_(board.board == "Brevik"), rasters_(kind_of(board.board).rasters), crossbar_(crossbar),
      tull_{Ram("tull0", slot_, 8192, 24, 0x7a110 + slot_), Ram("tull1", slot_, 8192, 24, 0x7a111 + slot_)},
      palette_("palette", slot_, 256, 30, 0x9a1e7 + slot_), sram_("jorl3_sram", slot_, 8192, 16, 0x5a4a3 + slot_),
      jorl3_regs_("jorl3_reg", slot_, JORL3_REGS, 16, 0x1e6 + slot_), dac_("DAC", dac_table()),
      dac_address_(static_cast<unsigned>(dac_.find(DAC_FILE_ADDRESS))), plix_present_(2 * rasters_) {
  // Faults that name this board's blocks by name and instance pick this board by its slot.
  set_instance(slot_);
  dac_.set_instance(slot_);
  // Every board gets all MAX_PLIX files even when fewer PLIXes answer, so set_identity can raise
  // plix_present_ up to MAX_PLIX without new blocks.
  for (const char* name : PLIX_NAMES) {
    plix_.push_back(std::make_unique<RegBlock>(name, plix_table()));
    plix_.back()->set_instance(slot_);
  }
  const auto row = [&](uint64_t off) { return static_cast<unsigned>(find(base() + off)); };
  // Accesses to WID_CONTROL + 4 reach WID_CONTROL's cell, rules and hooks; the control word then
  // starts at the slot's low four bits, set directly rather than by a write.
  alias(row(WID_CONTROL + 4), row(WID_CONTROL));
  set(row(WID_CONTROL), slot_ & 0xf);
  // A Brevik board stops here: its table has no strap or revision rows to set.
  if (brevik_) return;
  // Straps and revisions go in through set, bypassing the write rule, since their rows have no
  // writable bits.
  const BoardKind& k = kind_of(board.board);
  set(row(BDVER0), k.bdver0);
  set(row(BDVER1), k.bdver1);
  set(row(TULL0_REV), tull_rev_[0]);
  set(row(TULL1_REV), tull_rev_[1]);
}

Ram* Tavri::ram(const std::string& name) {
  for (Ram* r : rams())
    if (name == r->name()) return r;
  return nullptr;
}

std::vector<RegBlock*> Tavri::register_files() {
  std::vector<RegBlock*> files{&dac_};
  for (auto& p : plix_) files.push_back(p.get());
  return files;
}

// Returns false for an unknown field name, which the gfx.ident fault turns into an error.
bool Tavri::set_identity(const std::string& field, uint32_t value) {
  const auto row = [&](uint64_t off) { return static_cast<unsigned>(find(base() + off)); };
  // Each value is cut to its field's width: revisions and DAC ids to 8 bits, the Jorl3
  // configuration to 16, and plix_present to at most MAX_PLIX.
  if (field == "tull0_rev" || field == "tull1_rev") set(row(field == "tull0_rev" ? TULL0_REV : TULL1_REV), value & 0xff);
  else if (field == "dac_id") dac_.set(DAC_ID_INDEX, value & 0xff);
  else if (field == "dac_rev") dac_.set(DAC_REV_INDEX, value & 0xff);
  else if (field == "jorl3_config") jorl3_config_ = static_cast<uint16_t>(value);
  else if (field == "bdver0") set(row(BDVER0), value);
  else if (field == "bdver1") set(row(BDVER1), value);
  else if (field == "plix_revision") plix_revision_ = value;
  else if (field == "plix_capacity") plix_capacity_ = value;
  else if (field == "plix_present") plix_present_ = std::min<uint32_t>(value, MAX_PLIX);
  else return false;
  return true;
}

bool Tavri::read(uint64_t pa, unsigned width, uint64_t& value) {
  // While the board's crossbar port is not connected, every access returns false, port and
  // register offsets alike.
  if (!crossbar_.connected(slot_)) return false;
  // Port offsets come before the register table; an offset and width that the port decoder does
  // not claim fall through to the register rules.
  if (!brevik_ && port_read(pa - base(), width, value)) return true;
  return RegBlock::read(pa, width, value);
}

bool Tavri::write(uint64_t pa, unsigned width, uint64_t value) {
  if (!crossbar_.connected(slot_)) return false;
  if (!brevik_ && port_write(pa - base(), width, value)) return true;
  return RegBlock::write(pa, width, value);
}

// ---- DCB ports: reads ----------------------------------------------------------------------

bool Tavri::port_read(uint64_t off, unsigned width, uint64_t& value) {
  // The switch key packs the width above the 32-bit offset, so a port answers only at its own
  // width: a 4-byte read at TULL0_READ is the port, while a 2-byte one goes to the registers.
  switch (off | uint64_t{width} << 32) {
    // The 24-bit entry at the shared TULL address comes back in bits 31..8; reads do not advance
    // the address.
    case TULL0_READ | 4ull << 32: value = uint64_t{tull_[0].load(tull_addr_)} << 8; return true;
    case TULL1_READ | 4ull << 32: value = uint64_t{tull_[1].load(tull_addr_)} << 8; return true;
    // The port shows the address register byte-swapped, the same swap a 16-bit write applies.
    case DAC_ADDR | 2ull << 32: value = __builtin_bswap16(static_cast<uint16_t>(dac_.read_at(DAC_FILE_ADDRESS))); return true;
    case DAC_DATA | 1ull << 32: value = dac_.read_at(dac_index()); return true;
    case PALETTE | 2ull << 32: {
      const uint32_t v = palette_channel(false, 0);
      // A 10-bit channel returns with its high eight bits in 15..8 and its low two in 1..0: 0x3FF
      // reads as 0xFF03.
      value = ((v >> 2) << 8) | (v & 3);
      return true;
    }
    case PLIX_WORD | 4ull << 32:
    case PLIX_BUFSEL | 4ull << 32:
    case PLIX_MAIN_MODE | 4ull << 32:
    case PLIX_OVL_MODE | 4ull << 32: value = plix_read(off); return true;
    case JORL3_DATA | 2ull << 32: value = jorl3_data(); return true;
    // Each SRAM access moves the pointer on by one word; the mask wraps it within the 8192-word
    // SRAM.
    case JORL3_SRAM | 2ull << 32: value = sram_.load(sram_ptr_++ & 0x1fff); return true;
    case JORL3_SRAM64 | 8ull << 32:
      value = 0;
      // The first word read lands in bits 63..48, matching the order the 64-bit write stores them
      // in.
      for (int w = 0; w < 4; ++w) value = value << 16 | sram_.load(sram_ptr_++ & 0x1fff);
      return true;
    default: return false;
  }
}

// ---- DCB ports: writes ---------------------------------------------------------------------

bool Tavri::port_write(uint64_t off, unsigned width, uint64_t value) {
  const auto v32 = static_cast<uint32_t>(value);
  switch (off | uint64_t{width} << 32) {
    // Swapped like the DAC address, then held to 13 bits for the 8192-entry TULL RAMs.
    case TULL_ADDR | 2ull << 32: tull_addr_ = __builtin_bswap16(static_cast<uint16_t>(value)) & 0x1fff; return true;
    case TULL_DATA | 4ull << 32:
      // Both TULL RAMs take the same 24-bit entry from bits 31..8; the shared address then
      // advances and wraps.
      tull_[0].store(tull_addr_, v32 >> 8);
      tull_[1].store(tull_addr_, v32 >> 8);
      tull_addr_ = (tull_addr_ + 1) & 0x1fff;
      return true;
    // The address register takes its low byte first.
    case DAC_ADDR | 2ull << 32:
      dac_.write_at(DAC_FILE_ADDRESS, __builtin_bswap16(static_cast<uint16_t>(value)));
      // A new address restarts the palette walk at the first channel.
      palette_channel_ = 0;
      return true;
    // A one-byte write to the address register's second byte, through the file's write rule,
    // changes only the lanes that byte reaches.
    case DAC_ADDR_LO | 1ull << 32: dac_.write(DAC_FILE_ADDRESS + 1, 1, value & 0xff); return true;
    case DAC_DATA | 1ull << 32: dac_.write_at(dac_index(), value & 0xff); return true;
    // Packs bits 15..8 and 1..0 into a 10-bit channel, the inverse of the read: 0xFF03 stores
    // 0x3FF.
    case PALETTE | 2ull << 32: palette_channel(true, ((v32 >> 8 & 0xff) << 2) | (v32 & 3)); return true;
    case PLIX_INDEX | 1ull << 32:
      // The index bytes shift through: the previous low byte becomes the high one, so writing 0x05
      // then 0x01 leaves hi 0x05 and lo 0x01.
      plix_hi_ = plix_lo_;
      plix_lo_ = static_cast<uint8_t>(value);
      return true;
    case PLIX_WORD | 4ull << 32:
    case PLIX_BUFSEL | 4ull << 32:
    case PLIX_MAIN_MODE | 4ull << 32:
    case PLIX_OVL_MODE | 4ull << 32: plix_write(off, v32); return true;
    case JORL3_INDEX | 4ull << 32: jorl3_index(v32); return true;
    case JORL3_SRAM | 2ull << 32: sram_.store(sram_ptr_++ & 0x1fff, v32 & 0xffff); return true;
    case JORL3_SRAM64 | 8ull << 32:
      for (int w = 3; w >= 0; --w) sram_.store(sram_ptr_++ & 0x1fff, static_cast<uint32_t>(value >> (16 * w)) & 0xffff);
      return true;
    default: return false;
  }
}

// The palette port walks R, G, B of entry I_lo, then moves to the next entry.
uint32_t Tavri::palette_channel(bool write, uint32_t value) {
  // Channel 0 sits in bits 29..20 of the 30-bit palette entry, channel 1 in 19..10 and channel 2
  // in 9..0.
  const unsigned shift = 20 - 10 * palette_channel_;
  uint32_t v;
  if (write) {
    // Only the low byte of the DAC index picks one of the 256 entries.
    const uint32_t old = palette_.load(dac_index() & 0xff);
    palette_.store(dac_index() & 0xff, (old & ~(0x3ffu << shift)) | (value & 0x3ff) << shift);
    v = value;
  } else {
    v = (palette_.load(dac_index() & 0xff) >> shift) & 0x3ff;
  }
  if (++palette_channel_ == 3) {
    palette_channel_ = 0;
    // After the third channel the index's low byte steps on and wraps without carrying: 0x01FF
    // becomes 0x0100.
    set_dac_index((dac_index() & 0xff00) | ((dac_index() + 1) & 0xff));
  }
  return v;
}

// ---- PLIX ----------------------------------------------------------------------------------

// The PLIX port words reach the selected PLIX's file: PLIX_WORD and PLIX_BUFSEL by the low index
// byte, the mode files by the high one.
namespace {

// -1 marks a low-byte selection that has no word; the mode files take the high byte masked to
// their size, so hi 0x25 reaches main word 5 at 0x114.
int64_t plix_offset(uint64_t port, uint8_t hi, uint8_t lo) {
  switch (port) {
    case PLIX_WORD: return lo == 1 ? int64_t{PLIX_CONTROL} : -1;
    case PLIX_BUFSEL: return lo == 0 ? int64_t{PLIX_MAIN_BUF} : lo == 4 ? int64_t{PLIX_OVL_BUF} : -1;
    case PLIX_MAIN_MODE: return PLIX_MAIN_FILE + 4 * (hi & 0x1f);
    default: return PLIX_OVL_FILE + 4 * (hi & 7);
  }
}

}  // namespace

uint32_t Tavri::plix_read(uint64_t off) {
  const uint8_t sel = reg8(PLIX_SELECT);
  // Select 1 reads PLIX 0, and an even select 2n reads PLIX n, so select 6 reads PLIX 3.
  const unsigned n = sel == 1 ? 0 : sel / 2u;
  // Other odd selects, and PLIXes that are not present, read all ones.
  if ((sel != 1 && (sel & 1)) || n >= plix_present_) return 0xffffffff;
  // The identification words are the chip's, not cells.
  if (off == PLIX_WORD && plix_lo_ == 4) return plix_revision_;
  if (off == PLIX_WORD && plix_lo_ == 8) return plix_capacity_;
  const int64_t at = plix_offset(off, plix_hi_, plix_lo_);
  return at < 0 ? 0 : static_cast<uint32_t>(plix_[n]->read_at(static_cast<uint64_t>(at)));
}

void Tavri::plix_write(uint64_t off, uint32_t value) {
  const uint8_t sel = reg8(PLIX_SELECT);
  const int64_t at = plix_offset(off, plix_hi_, plix_lo_);
  if (at < 0) return;
  // Select 1 writes every present PLIX; an even select writes only its own PLIX, if present; an
  // odd select other than 1 writes none.
  for (unsigned n = 0; n < plix_present_; ++n)
    if (sel == 1 || sel == 2 * n) plix_[n]->write_at(static_cast<uint64_t>(at), value);
}

// ---- Jorl3 ---------------------------------------------------------------------------------

void Tavri::jorl3_index(uint32_t word) {
  // The command is bits 31..24 and its data bits 23..8.
  const unsigned cmd = word >> 24, data = (word >> 8) & 0xffff;
  if (cmd < JORL3_REGS) {
    jorl3_regs_.store(cmd, data);
    // Register 7 also loads the SRAM pointer, so later SRAM port accesses start there.
    if (cmd == 7) sram_ptr_ = data;
  } else if (cmd == 0x1f) {
    // Data bit 0 set stops the timing; clear, it runs.
    timing_running_ = !(data & 1);
  } else if (cmd == 0x1e) {
    // Command 0x1e clears the flags; commands the branches do not name change nothing.
    jorl3_flags_ = 0;
  }
}

uint16_t Tavri::jorl3_data() {
  const uint8_t sel = reg8(JORL3_SELECT);
  if (sel < JORL3_REGS) return static_cast<uint16_t>(jorl3_regs_.load(sel));
  // Select 0x1f reads the configuration word with the flags ORed in; other unnamed selects read 0.
  if (sel == 0x1f) return static_cast<uint16_t>(jorl3_config_ | jorl3_flags_);
  return 0;
}

// ---- Faults ----------------------------------------------------------------------------------

namespace {

Tavri& board_of(const FaultSpec& entry, const DeviceSet& devices) {
  // A missing slot defaults to -1, which no board's slot equals, so the error names slot -1.
  const int64_t slot = entry.integer("slot", -1);
  for (Tavri* b : devices.all<Tavri>("tavri"))
    if (static_cast<int64_t>(b->slot()) == slot && !b->brevik()) return *b;
  throw entry.error("slot", "no Tavri board sits in slot " + std::to_string(slot));
}

// The board's kinds that name a RAM or a DAC register are the old spellings of the generic
// ram.* and reg.* kinds, kept for the machine files that use them: the slot becomes the instance.
void apply_as(const FaultSpec& entry, FaultTargets& to, const char* kind, std::vector<FaultField> extra) {
  FaultSpec generic = entry;
  generic.kind = kind;
  // The fields are rebuilt: the kind field is dropped and slot is renamed instance, which is how
  // the generic kinds pick the board.
  generic.fields.clear();
  for (const FaultField& f : entry.fields) {
    if (f.key == "kind") continue;
    generic.fields.push_back(f);
    if (f.key == "slot") generic.fields.back().key = "instance";
  }
  // The added fields take the entry's line number, as if they had been written on it.
  for (FaultField& f : extra) f.line = entry.line, generic.fields.push_back(std::move(f));
  apply_fault(generic, to);
}

void apply(const FaultSpec& entry, FaultTargets& to) {
  // Looked up first, so every gfx kind, the RAM ones included, fails when no Tavri board sits in
  // the slot.
  Tavri& b = board_of(entry, *to.devices);
  const std::string& k = entry.kind;
  if (k == "gfx.ram_stuck") {
    apply_as(entry, to, "ram.stuck", {});
  } else if (k == "gfx.ram_address") {
    apply_as(entry, to, "ram.address", {});
  } else if (k == "gfx.dac_register") {
    // The DAC register kind keeps its index field, which names the register by its offset in the
    // DAC file; the mask defaults to all eight bits.
    apply_as(entry, to, "reg.ignore_writes", {{"block", std::string("DAC")}, {"mask", entry.integer("mask", 0xff)}});
  } else if (k == "gfx.dac_address") {
    apply_as(entry, to, "reg.ignore_writes",
             {{"block", std::string("DAC")}, {"register", std::string("DAC_ADDRESS")}, {"mask", entry.integer("mask", 0xffff)}});
  } else {  // gfx.ident
    if (!b.set_identity(entry.text("field"), static_cast<uint32_t>(entry.integer("value"))))
      throw entry.error("field", "unknown field");
  }
}

}  // namespace

// Each graphics board in its crossbar port, its window around its 1-Wire master (a Brevik
// stand-in has none), with its register files and RAMs.
void build_tavri(DeviceBuild& b) {
  for (const GraphicsDesc& g : b.desc.graphics) {
    // The 1-Wire master sits at a fixed offset in the board's port and is 4 bytes wide.
    const uint64_t base = vexa::port_base(g.slot), wire = base + onewire::GRAPHICS_OFFSET;
    const bool brevik = g.board == "Brevik";
    if (!brevik) populate_graphics_wire(add_wire(b, "NIC_TAVRI", wire, 4), g.slot, g.board);
    // The crossbar must already be in the device set, since the board keeps a reference to it for
    // its connection check.
    Tavri& t = b.devices.add("tavri", g.slot, std::make_unique<Tavri>(g, *b.devices.find<Vexa>("vexa")));
    if (brevik) b.bus.map(base, tavri::WINDOW, &t);
    else b.bus.map_around(base, tavri::WINDOW, wire, 4, &t);
    b.devices.add_registers(t);
    // A Brevik board has no register files or RAMs to register.
    if (brevik) continue;
    for (RegBlock* f : t.register_files()) b.devices.add_registers(*f);
    for (Ram* r : t.rams()) b.devices.add_ram(*r);
  }
}

const FaultArea& graphics_faults() {
  using T = FieldType;
  const FaultKeyInfo slot = fault_int("slot", true, 9, 14, "a crossbar slot"), ram{"ram", T::Text, true};
  // Built on the first call and returned by reference; apply handles every kind in it.
  static const FaultArea area{{
      {"gfx.ram_stuck", "a data bit stuck at 0 or 1 in a board RAM's cells (ram.stuck with the slot as instance)",
       {slot, ram, {"bit", T::Integer, true}, fault_01("value"), {"index", T::Integer, false},
        {"count", T::Integer, false}}},
      {"gfx.ram_address", "a board RAM's address line stuck or shorted (ram.address with the slot as instance)",
       {slot, ram, {"line", T::Integer, true}, fault_01("value", false), {"short_with", T::Integer, false},
        fault_name("wiring", false, {"and", "or"})}},
      {"gfx.dac_register", "DAC control register bits that do not store (reg.ignore_writes on block DAC, by index)",
       {slot, fault_int("index", true, 0, 0xffff, "a DAC register index"), fault_int("mask", false, 1, 0xff, "a mask")}},
      {"gfx.dac_address", "DAC address register bits that do not store (reg.ignore_writes on DAC_ADDRESS)",
       {slot, fault_int("mask", false, 1, 0xffff, "a mask")}},
      {"gfx.ident", "a board identity value read wrong: a revision, id, configuration word, strap or PLIX count",
       {slot, fault_name("field", true, {"tull0_rev", "tull1_rev", "dac_id", "dac_rev", "jorl3_config", "bdver0",
                                         "bdver1", "plix_revision", "plix_capacity", "plix_present"}),
        fault_int("value", true, 0, 0xffffffff)}},
  }, apply};
  return area;
}

}  // namespace sim
