// Fixed places in the simulated machine's memory that KAV and the firmware agree on.
#pragma once
#include <cstdint>

namespace layout {

constexpr uint64_t MEM_BASE = 0x20000000;         // main memory starts here
constexpr uint64_t LOW_ALIAS_SIZE = 0x4000;       // physical 0..0x3FFF = 0x20000000..0x20003FFF
constexpr uint64_t KAV_CODE = 0x20800000;         // KAV's code window (synthetic code addresses)
constexpr uint64_t KAV_CODE_END = 0x20DF0000;
constexpr uint64_t STACK_BASE = 0x20DF0000;       // stacks: slaves from here, 8 KB each
constexpr uint64_t MASTER_SP = 0x20DFFFF0;
constexpr uint64_t SLAVE_STACK_SIZE = 0x2000;   // vid v: init_sp = STACK_BASE + 8 KB * v
constexpr uint64_t SLAVE_STACKS_END = 0x20DF4000;  // 16 KB: two slaves
constexpr uint64_t FAULT_STACK_OFFSET = 0x1000;    // each slave's fault stack lies 4 KB above init_sp
constexpr uint64_t DMA_ARENA = 0x20400000;        // 4 MB for device DMA buffers
constexpr uint64_t DMA_ARENA_END = 0x20800000;
constexpr uint64_t KAV_END = 0x21000000;          // KAV owns the first 16 MB
constexpr uint64_t SCRATCH = 0x21000000;          // the low tests' 6 MB scratch area
constexpr uint64_t LAUNCH_BLOCK = 0x600;          // per processor, 0x80 apart, read cached
constexpr uint64_t LAUNCH_BLOCK_STRIDE = 0x80;
constexpr uint64_t COUNT_ROUTINE = 0x20E00000;    // the loop count_ticks times

constexpr uint64_t slave_init_sp(unsigned vid) { return STACK_BASE + SLAVE_STACK_SIZE * vid; }
constexpr uint64_t slave_fault_sp(unsigned vid) { return slave_init_sp(vid) + FAULT_STACK_OFFSET; }

}  // namespace layout
