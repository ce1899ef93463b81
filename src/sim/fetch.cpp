// The fetch interpreter count_ticks runs its timing loop in: the handful of instructions the
// loop uses, each fetched through the instruction cache (or uncached from memory) and its data
// accesses through the normal path, so the Count it takes comes from real hits and misses.
#include "sim/code_registry.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint64_t INSTRUCTION_BUDGET = 1'000'000;  // a corrupted routine stops here
constexpr uint64_t RETURNED = 1;                    // RA's value: jr there ends the run

int64_t sext16(uint32_t insn) { return static_cast<int16_t>(insn & 0xFFFF); }
uint64_t sext32(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

}  // namespace

uint32_t Machine::count_ticks(uint64_t routine) {
  Cpu& cpu = this_cpu();
  const uint32_t start = cpu.count();
  uint64_t r[32] = {};
  r[29] = cpu.sp;
  r[31] = RETURNED;
  CodeFrame frame(cpu, routine);
  uint64_t pc = routine, npc = routine + 4;
  auto data = [&](uint64_t va, unsigned width, bool is_store, uint64_t value) {
    return retrying([&](uint64_t& v, Exception& e) {
      if (is_store) return this->store(va, width, value, e);
      return this->load(va, width, v, e);
    });
  };
  for (uint64_t n = 0; n < INSTRUCTION_BUDGET && pc != RETURNED; ++n) {
    cpu.pc = pc;
    const uint32_t insn = static_cast<uint32_t>(retrying([&](uint64_t& v, Exception& e) {
      uint32_t word;
      if (!fetch(pc, word, e)) return false;
      v = word;
      return true;
    }));
    const unsigned rs = insn >> 21 & 31, rt = insn >> 16 & 31, rd = insn >> 11 & 31;
    const uint64_t ea = r[rs] + static_cast<uint64_t>(sext16(insn));
    uint64_t next = npc + 4;
    bool reserved = false;
    switch (insn >> 26) {
      case 0x00:  // SPECIAL
        if ((insn & 0x3F) == 0x00 && !rs)  // sll
          r[rd] = sext32(static_cast<uint32_t>(r[rt]) << (insn >> 6 & 31));
        else if ((insn & 0x3F) == 0x08 && !rt && !rd)  // jr
          next = r[rs];
        else
          reserved = true;
        break;
      case 0x04: if (r[rs] == r[rt]) next = npc + (static_cast<uint64_t>(sext16(insn)) << 2); break;  // beq
      case 0x05: if (r[rs] != r[rt]) next = npc + (static_cast<uint64_t>(sext16(insn)) << 2); break;  // bne
      case 0x09: r[rt] = sext32(r[rs] + static_cast<uint64_t>(sext16(insn))); break;  // addiu
      case 0x19: r[rt] = r[rs] + static_cast<uint64_t>(sext16(insn)); break;          // daddiu
      case 0x23: r[rt] = sext32(data(ea, 4, false, 0)); break;                        // lw
      case 0x37: r[rt] = data(ea, 8, false, 0); break;                                // ld
      case 0x2B: data(ea, 4, true, r[rt] & 0xFFFFFFFF); break;                        // sw
      case 0x3F: data(ea, 8, true, r[rt]); break;                                     // sd
      default: reserved = true; break;
    }
    if (reserved)  // returns only when the processor misses the exception: then it acts as a nop
      retrying([&](uint64_t&, Exception& e) {
        e.code = EXC_RI;
        return false;
      });
    r[0] = 0;
    pc = npc;
    npc = next;
  }
  return cpu.count() - start;
}

}  // namespace sim
