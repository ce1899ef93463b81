// Device buffers in simulated memory: the runtime allocator's DMA arena. A diagnostic resets the
// arena to the free memory it needs (as the boot firmware's memory descriptors report it), then
// allocates by bumping a pointer; releases give nothing back before the next reset, so a run
// never sees the blocks of an earlier one. Physical addresses; 0 when the arena is exhausted.
#pragma once
#include <cstdint>

// [layout::DMA_ARENA, + bytes) becomes the new, empty arena (at most the whole DMA arena).
void dma_arena_reset(uint64_t bytes);
// `size` bytes at a multiple of `align` (a power of two).
uint64_t dma_alloc(uint64_t size, uint64_t align);
void dma_free(uint64_t pa);
// Bytes from the arena's start to the end of the last block handed out.
uint64_t dma_arena_used();
