// Main memory's bank geometry, as the Corlan's bank registers (CORLAN_MEMCFG0/1) describe it.
#pragma once
#include <cstdint>

// A bank's size (0 when absent), the bank holding a main memory offset (or physical address at
// or above 0x20000000), or -1.
uint64_t mem_bank_size(int bank);
int mem_bank_of(uint64_t offset);
