#include "runtime/dmamem.h"

#include <algorithm>

#include "firmware/layout.h"

namespace {

// Owned by whichever processor runs the diagnostic that reset it; diagnostics using DMA run one
// at a time.
uint64_t g_end = layout::DMA_ARENA, g_next = layout::DMA_ARENA;

}  // namespace

void dma_arena_reset(uint64_t bytes) {
  g_end = layout::DMA_ARENA + std::min(bytes, layout::DMA_ARENA_END - layout::DMA_ARENA);
  g_next = layout::DMA_ARENA;
}

uint64_t dma_alloc(uint64_t size, uint64_t align) {
  const uint64_t at = (g_next + align - 1) & ~(align - 1);
  if (at + size > g_end || at + size < at) return 0;
  g_next = at + size;
  return at;
}

void dma_free(uint64_t) {}

uint64_t dma_arena_used() { return g_next - layout::DMA_ARENA; }
