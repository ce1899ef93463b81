#include "sim/tavri.h"

#include <algorithm>
#include <string>

namespace sim {

using namespace tavri;

// ---- RAMs ----------------------------------------------------------------------------------

TavriRam::TavriRam(const char* name, unsigned cells, unsigned bits, uint32_t seed)
    : name_(name), bits_(bits), data_(cells) {
  // Power-up contents are whatever the cells settled to: a fixed pseudo-random fill.
  const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
  for (uint32_t& d : data_) {
    seed = seed * 1103515245u + 12345u;
    d = (seed >> 7) & mask;
  }
}

unsigned TavriRam::decode(unsigned index) const {
  unsigned a = (index & line_and_) | line_or_;
  for (const Short& s : shorts_) {
    const unsigned x = (a >> s.a) & 1, y = (a >> s.b) & 1, v = s.wired_or ? (x | y) : (x & y);
    a = (a & ~((1u << s.a) | (1u << s.b))) | (v << s.a) | (v << s.b);
  }
  return a % cells();
}

uint32_t TavriRam::through_faults(unsigned cell, uint32_t value) const {
  for (const Stuck& s : stuck_)
    if (cell >= s.first && cell - s.first < s.count) value = (value & s.and_mask) | s.or_mask;
  return value;
}

uint32_t TavriRam::load(unsigned index) const {
  const unsigned cell = decode(index);
  return through_faults(cell, data_[cell]);
}

void TavriRam::store(unsigned index, uint32_t value) {
  const unsigned cell = decode(index);
  const uint32_t mask = bits_ >= 32 ? ~0u : (1u << bits_) - 1;
  data_[cell] = through_faults(cell, value & mask);
}

void TavriRam::stick(unsigned first, unsigned count, unsigned bit, bool value) {
  stuck_.push_back({first, count, value ? ~0u : ~(1u << bit), value ? 1u << bit : 0u});
  for (unsigned i = first; i < first + count && i < cells(); ++i) data_[i] = through_faults(i, data_[i]);
}

void TavriRam::stick_line(unsigned line, bool value) {
  if (value) line_or_ |= 1u << line;
  else line_and_ &= ~(1u << line);
}

void TavriRam::short_lines(unsigned a, unsigned b, bool wired_or) { shorts_.push_back({a, b, wired_or}); }

// ---- The board window ----------------------------------------------------------------------

namespace {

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
  return KINDS[1];
}

constexpr uint64_t ALL = 0xffffffff;

}  // namespace

uint64_t Tavri::mirror(const RegBlock& block, unsigned reg, uint64_t) { return block.get(reg + 1); }

std::span<const RegInfo> Tavri::table(uint32_t id) {
  static constexpr RegHooks same_as_next{.value = mirror};
  static const std::vector<std::string> dcb_names = [] {
    std::vector<std::string> n;
    for (int k = 0; k < 16; ++k) n.push_back("TV_DCB_CONTROL(" + std::to_string(k) + ")");
    return n;
  }();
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
  static const std::vector<RegInfo> tavri = build(WIDGET_ID), brevik = build(BREVIK_ID);
  return id == BREVIK_ID ? std::span<const RegInfo>(brevik) : std::span<const RegInfo>(tavri);
}

Tavri::Tavri(const GraphicsDesc& board, const Vexa& crossbar)
    : RegBlock("Tavri", vexa::port_base(board.slot), table(board.board == "Brevik" ? BREVIK_ID : WIDGET_ID),
               RegLanes::Natural, RegUndefined::ReadsZero),
      slot_(board.slot), brevik_(board.board == "Brevik"), rasters_(kind_of(board.board).rasters), crossbar_(crossbar),
      tull_{TavriRam("tull0", 8192, 24, 0x7a110 + slot_), TavriRam("tull1", 8192, 24, 0x7a111 + slot_)},
      palette_("palette", 256, 30, 0x9a1e7 + slot_), sram_("jorl3_sram", 8192, 16, 0x5a4a3 + slot_),
      jorl3_regs_("jorl3_reg", JORL3_REGS, 16, 0x1e6 + slot_), dac_regs_(0x10000), dac_keep_(0x10000),
      plix_present_(2 * rasters_) {
  const auto row = [&](uint64_t off) { return static_cast<unsigned>(find(base() + off)); };
  alias(row(WID_CONTROL + 4), row(WID_CONTROL));
  set(row(WID_CONTROL), slot_ & 0xf);
  if (brevik_) return;
  const BoardKind& k = kind_of(board.board);
  set(row(BDVER0), k.bdver0);
  set(row(BDVER1), k.bdver1);
  set(row(TULL0_REV), tull_rev_[0]);
  set(row(TULL1_REV), tull_rev_[1]);
}

TavriRam* Tavri::ram(const std::string& name) {
  for (TavriRam* r : {&tull_[0], &tull_[1], &palette_, &sram_, &jorl3_regs_})
    if (name == r->name()) return r;
  return nullptr;
}

bool Tavri::set_identity(const std::string& field, uint32_t value) {
  const auto row = [&](uint64_t off) { return static_cast<unsigned>(find(base() + off)); };
  if (field == "tull0_rev" || field == "tull1_rev") set(row(field == "tull0_rev" ? TULL0_REV : TULL1_REV), value & 0xff);
  else if (field == "dac_id") dac_id_ = static_cast<uint8_t>(value);
  else if (field == "dac_rev") dac_rev_ = static_cast<uint8_t>(value);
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
  if (!crossbar_.connected(slot_)) return false;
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
  switch (off | uint64_t{width} << 32) {
    case TULL0_READ | 4ull << 32: value = uint64_t{tull_[0].load(tull_addr_)} << 8; return true;
    case TULL1_READ | 4ull << 32: value = uint64_t{tull_[1].load(tull_addr_)} << 8; return true;
    case DAC_ADDR | 2ull << 32: value = uint64_t{dac_lo_} << 8 | dac_hi_; return true;
    case DAC_DATA | 1ull << 32: {
      const unsigned i = dac_index();
      value = i == 3 ? dac_id_ : i == 0x0b ? dac_rev_ : dac_regs_[i];
      return true;
    }
    case PALETTE | 2ull << 32: {
      const uint32_t v = palette_channel(false, 0);
      value = ((v >> 2) << 8) | (v & 3);
      return true;
    }
    case PLIX_WORD | 4ull << 32:
    case PLIX_BUFSEL | 4ull << 32:
    case PLIX_MAIN_MODE | 4ull << 32:
    case PLIX_OVL_MODE | 4ull << 32: value = plix_read(off); return true;
    case JORL3_DATA | 2ull << 32: value = jorl3_data(); return true;
    case JORL3_SRAM | 2ull << 32: value = sram_.load(sram_ptr_++ & 0x1fff); return true;
    case JORL3_SRAM64 | 8ull << 32:
      value = 0;
      for (int w = 0; w < 4; ++w) value = value << 16 | sram_.load(sram_ptr_++ & 0x1fff);
      return true;
    default: return false;
  }
}

// ---- DCB ports: writes ---------------------------------------------------------------------

bool Tavri::port_write(uint64_t off, unsigned width, uint64_t value) {
  const auto v32 = static_cast<uint32_t>(value);
  switch (off | uint64_t{width} << 32) {
    case TULL_ADDR | 2ull << 32: tull_addr_ = __builtin_bswap16(static_cast<uint16_t>(value)) & 0x1fff; return true;
    case TULL_DATA | 4ull << 32:
      tull_[0].store(tull_addr_, v32 >> 8);
      tull_[1].store(tull_addr_, v32 >> 8);
      tull_addr_ = (tull_addr_ + 1) & 0x1fff;
      return true;
    case DAC_ADDR | 2ull << 32: {
      const uint16_t was = static_cast<uint16_t>(dac_index()), w = static_cast<uint16_t>((v32 & 0xff) << 8 | v32 >> 8);
      const uint16_t now = static_cast<uint16_t>((was & dac_addr_keep_) | (w & ~dac_addr_keep_));
      dac_hi_ = static_cast<uint8_t>(now >> 8);
      dac_lo_ = static_cast<uint8_t>(now);
      palette_channel_ = 0;
      return true;
    }
    case DAC_ADDR_LO | 1ull << 32:
      dac_lo_ = static_cast<uint8_t>((dac_lo_ & dac_addr_keep_) | (v32 & ~dac_addr_keep_ & 0xff));
      return true;
    case DAC_DATA | 1ull << 32: {
      const unsigned i = dac_index();
      dac_regs_[i] = static_cast<uint8_t>((dac_regs_[i] & dac_keep_[i]) | (v32 & ~dac_keep_[i] & 0xff));
      return true;
    }
    case PALETTE | 2ull << 32: palette_channel(true, ((v32 >> 8 & 0xff) << 2) | (v32 & 3)); return true;
    case PLIX_INDEX | 1ull << 32:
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
  const unsigned shift = 20 - 10 * palette_channel_;
  uint32_t v;
  if (write) {
    const uint32_t old = palette_.load(dac_lo_);
    palette_.store(dac_lo_, (old & ~(0x3ffu << shift)) | (value & 0x3ff) << shift);
    v = value;
  } else {
    v = (palette_.load(dac_lo_) >> shift) & 0x3ff;
  }
  if (++palette_channel_ == 3) {
    palette_channel_ = 0;
    dac_lo_ = static_cast<uint8_t>(dac_lo_ + 1);
  }
  return v;
}

// ---- PLIX ----------------------------------------------------------------------------------

uint32_t Tavri::plix_read(uint64_t off) {
  const uint8_t sel = reg8(PLIX_SELECT);
  const unsigned n = sel == 1 ? 0 : sel / 2u;
  if ((sel != 1 && (sel & 1)) || n >= plix_present_) return 0xffffffff;
  const Plix& p = plix_[n];
  switch (off) {
    case PLIX_WORD: return plix_lo_ == 1 ? p.control : plix_lo_ == 4 ? plix_revision_ : plix_lo_ == 8 ? plix_capacity_ : 0;
    case PLIX_BUFSEL: return plix_lo_ == 0 ? p.main_buf : plix_lo_ == 4 ? p.ovl_buf : 0;
    case PLIX_MAIN_MODE: return p.main_mode[plix_hi_ & 0x1f];
    default: return p.ovl_mode[plix_hi_ & 7];
  }
}

void Tavri::plix_write(uint64_t off, uint32_t value) {
  const uint8_t sel = reg8(PLIX_SELECT);
  for (unsigned n = 0; n < plix_present_; ++n) {
    if (sel != 1 && sel != 2 * n) continue;
    Plix& p = plix_[n];
    switch (off) {
      case PLIX_WORD:
        if (plix_lo_ == 1) p.control = value;
        break;
      case PLIX_BUFSEL:
        if (plix_lo_ == 0) p.main_buf = value;
        else if (plix_lo_ == 4) p.ovl_buf = value & 0xff;
        break;
      case PLIX_MAIN_MODE: p.main_mode[plix_hi_ & 0x1f] = value & 0x7fffff; break;
      default: p.ovl_mode[plix_hi_ & 7] = value & 0x3ff; break;
    }
  }
}

// ---- Jorl3 ---------------------------------------------------------------------------------

void Tavri::jorl3_index(uint32_t word) {
  const unsigned cmd = word >> 24, data = (word >> 8) & 0xffff;
  if (cmd < JORL3_REGS) {
    jorl3_regs_.store(cmd, data);
    if (cmd == 7) sram_ptr_ = data;
  } else if (cmd == 0x1f) {
    timing_running_ = !(data & 1);
  } else if (cmd == 0x1e) {
    jorl3_flags_ = 0;
  }
}

uint16_t Tavri::jorl3_data() {
  const uint8_t sel = reg8(JORL3_SELECT);
  if (sel < JORL3_REGS) return static_cast<uint16_t>(jorl3_regs_.load(sel));
  if (sel == 0x1f) return static_cast<uint16_t>(jorl3_config_ | jorl3_flags_);
  return 0;
}

// ---- Faults --------------------------------------------------------------------------------

namespace {

Tavri& board_of(const FaultSpec& entry, std::span<Tavri* const> boards) {
  const int64_t slot = entry.integer("slot", -1);
  for (Tavri* b : boards)
    if (static_cast<int64_t>(b->slot()) == slot && !b->brevik()) return *b;
  throw entry.error("slot", "no Tavri board sits in slot " + std::to_string(slot));
}

unsigned in_range(const FaultSpec& entry, const char* key, int64_t limit, const std::string& what) {
  const int64_t v = entry.integer(key, -1);
  if (v < 0 || v >= limit) throw entry.error(key, "must be " + what + " from 0 to " + std::to_string(limit - 1));
  return static_cast<unsigned>(v);
}

bool zero_or_one(const FaultSpec& entry, const char* key) {
  const int64_t v = entry.integer(key, -1);
  if (v != 0 && v != 1) throw entry.error(key, "must be 0 or 1");
  return v == 1;
}

TavriRam& ram_of(const FaultSpec& entry, Tavri& board) {
  TavriRam* r = board.ram(entry.text("ram"));
  if (!r) throw entry.error("ram", "unknown RAM (known: tull0, tull1, palette, jorl3_sram, jorl3_reg)");
  return *r;
}

unsigned address_lines(const TavriRam& r) { return static_cast<unsigned>(32 - __builtin_clz(r.cells() - 1)); }

void apply(const FaultSpec& entry, FaultTargets& to) {
  Tavri& b = board_of(entry, to.boards);
  const std::string& k = entry.kind;
  if (k == "gfx.ram_stuck") {
    TavriRam& r = ram_of(entry, b);
    const unsigned bit = in_range(entry, "bit", r.bits(), "a bit number");
    const bool value = zero_or_one(entry, "value");
    unsigned first = 0, count = r.cells();
    if (entry.has("index")) {
      first = in_range(entry, "index", r.cells(), "a cell");
      count = static_cast<unsigned>(entry.integer("count", 1));
      if (count < 1 || first + count > r.cells()) throw entry.error("count", "runs past the RAM's last cell");
    }
    r.stick(first, count, bit, value);
  } else if (k == "gfx.ram_address") {
    TavriRam& r = ram_of(entry, b);
    const unsigned lines = address_lines(r), line = in_range(entry, "line", lines, "an address line");
    if (entry.has("short_with")) {
      const unsigned other = in_range(entry, "short_with", lines, "an address line");
      const std::string wiring = entry.text("wiring", "or");
      if (other == line) throw entry.error("short_with", "is the line itself");
      if (wiring != "and" && wiring != "or") throw entry.error("wiring", "must be \"and\" or \"or\"");
      r.short_lines(line, other, wiring == "or");
    } else {
      r.stick_line(line, zero_or_one(entry, "value"));
    }
  } else if (k == "gfx.dac_register") {
    const unsigned index = in_range(entry, "index", 0x10000, "a DAC register index");
    const int64_t mask = entry.integer("mask", 0xff);
    if (mask <= 0 || mask > 0xff) throw entry.error("mask", "must name bits of an 8-bit register");
    b.dac_ignore_writes(index, static_cast<uint8_t>(mask));
  } else if (k == "gfx.dac_address") {
    const int64_t mask = entry.integer("mask", 0xffff);
    if (mask <= 0 || mask > 0xffff) throw entry.error("mask", "must name bits of the 16-bit index");
    b.dac_address_ignore_writes(static_cast<uint16_t>(mask));
  } else {  // gfx.ident
    const int64_t v = entry.integer("value");
    if (v < 0 || v > 0xffffffff) throw entry.error("value", "must fit 32 bits");
    if (!b.set_identity(entry.text("field"), static_cast<uint32_t>(v)))
      throw entry.error("field", "unknown field (known: tull0_rev, tull1_rev, dac_id, dac_rev, jorl3_config, bdver0, "
                                 "bdver1, plix_revision, plix_capacity, plix_present)");
  }
}

}  // namespace

const FaultArea& graphics_faults() {
  using T = FieldType;
  const FaultKeyInfo slot{"slot", T::Integer, true}, ram{"ram", T::Text, true};
  static const FaultArea area{{
      {"gfx.ram_stuck", "a data bit stuck at 0 or 1 in a board RAM's cells (all, or count cells from index)",
       {slot, ram, {"bit", T::Integer, true}, {"value", T::Integer, true}, {"index", T::Integer, false},
        {"count", T::Integer, false}}},
      {"gfx.ram_address", "a board RAM's address line stuck at 0 or 1, or shorted with another (wired and/or)",
       {slot, ram, {"line", T::Integer, true}, {"value", T::Integer, false}, {"short_with", T::Integer, false},
        {"wiring", T::Text, false}}},
      {"gfx.dac_register", "DAC control register bits (all unless a mask is given) that do not store",
       {slot, {"index", T::Integer, true}, {"mask", T::Integer, false}}},
      {"gfx.dac_address", "DAC address register bits (all unless a mask is given) that do not store",
       {slot, {"mask", T::Integer, false}}},
      {"gfx.ident", "a board identity value read wrong: a revision, id, configuration word, strap or PLIX count",
       {slot, {"field", T::Text, true}, {"value", T::Integer, true}}},
  }, apply};
  return area;
}

}  // namespace sim
