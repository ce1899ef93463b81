// The low-memory layout that the boot firmware, KAV and the tests agree on: where the firmware
// loads KAV's image, where the stacks and the DMA arena lie, and the launch blocks through which
// a processor waiting in the firmware's slave loop is started. Physical addresses. Nothing else
// writes these numbers down.
#pragma once
#include <cstdint>

namespace layout {

constexpr uint64_t MEM_BASE = 0x20000000;          // main memory starts here
constexpr uint64_t LOW_ALIAS_SIZE = 0x4000;        // physical 0..0x3FFF = 0x20000000..0x20003FFF

// Exception vectors: eight 128-byte stubs from the start of memory, each jumping into the image.
constexpr uint64_t VECTORS = MEM_BASE;
constexpr unsigned VECTOR_COUNT = 8;
constexpr uint64_t VECTOR_STRIDE = 0x80;

// The launch blocks, one per processor, reached cached through the low alias.
constexpr uint64_t LAUNCH_BLOCK = 0x600;
constexpr uint64_t LAUNCH_BLOCK_STRIDE = 0x80;
constexpr unsigned LAUNCH_BLOCKS = 2;
constexpr uint32_t LAUNCH_MAGIC = 0xBADDEED2;
// Fields of a launch block (byte offsets): magic and vid are 32-bit, idle is 32-bit, the rest 64.
enum LaunchField : uint64_t {
  LB_MAGIC = 0x00, LB_VID = 0x0C, LB_LAUNCH = 0x18, LB_RENDEZVOUS = 0x20, LB_STACK = 0x40, LB_ARG = 0x48,
  LB_RENDEZVOUS_ARG = 0x50, LB_IDLE = 0x58,
};
constexpr uint64_t launch_block(unsigned vid) { return LAUNCH_BLOCK + LAUNCH_BLOCK_STRIDE * vid; }

constexpr uint64_t DMA_ARENA = 0x20400000;         // 4 MB for device DMA buffers
constexpr uint64_t DMA_ARENA_END = 0x20800000;

// KAV's image: its code window (synthetic code addresses of host functions live here).
constexpr uint64_t KAV_CODE = 0x20800000;
constexpr uint64_t KAV_CODE_END = 0x20DF0000;

// Stacks: the slaves' from STACK_BASE, 8 KB each, each with a fault stack 4 KB above its
// initial SP; the master's top below 0x20E00000; the firmware's own stacks 16 KB apart below it.
constexpr uint64_t STACK_BASE = 0x20DF0000;
constexpr uint64_t SLAVE_STACK_SIZE = 0x2000;      // vid v: init_sp = STACK_BASE + 8 KB * v
constexpr uint64_t SLAVE_STACKS_END = 0x20DF4000;  // two slaves
constexpr uint64_t FAULT_STACK_OFFSET = 0x1000;
constexpr uint64_t MASTER_SP = 0x20DFFFF0;
constexpr uint64_t FIRMWARE_STACK_STRIDE = 0x4000;

// The routine count_ticks times: a 10000-iteration load/decrement/store loop.
constexpr uint64_t COUNT_ROUTINE = 0x20E00000;

constexpr uint64_t KAV_END = 0x21000000;           // KAV owns the first 16 MB
constexpr uint64_t SCRATCH = 0x21000000;           // the low tests' 6 MB scratch area

constexpr uint64_t slave_init_sp(unsigned vid) { return STACK_BASE + SLAVE_STACK_SIZE * vid; }
constexpr uint64_t slave_fault_sp(unsigned vid) { return slave_init_sp(vid) + FAULT_STACK_OFFSET; }
constexpr uint64_t firmware_sp(unsigned cpu) { return MASTER_SP - FIRMWARE_STACK_STRIDE * cpu; }

}  // namespace layout
