// The system's error state after an unexpected exception: the error registers of the Corlan, the
// crossbar, the base I/O Pelmo, the KELT3 and every further widget with a pending interrupt,
// shown decoded on the console and cleared; and the memory-error decode these reports, the
// correctable-error handler and the ECC test share. Nothing is printed for a healthy machine.
#pragma once
#include <cstdint>

#include "runtime/format.h"

// The whole report; leaves the power-switch interrupt armed and Status at 0x34005081.
void show_error_state();

// The name of the memory module a memory error record (CORLAN_MEM_ERR) points at, with the bit
// a correctable syndrome names: "DIMM S4, DB5". One buffer per thread, overwritten by each call.
const char* mem_module_text(uint64_t record);

// An ECC syndrome's class: its index (0 "OK", 1 "DB", 2 "CB", 3 "2 Bit", 4 "3 Bit", 5 "4 Bit",
// 6 "Fatal"), name, and the data or check bit of a DB or CB (0 otherwise).
struct EccClass {
  int index;
  const char* name;
  int bit;
};
EccClass ecc_syndrome_class(uint8_t syndrome);

// The memory error record's descriptor table (SRC, TYPE, SYNDROME, ADDR).
extern const reg_desc mem_err_desc[];

// The errors an unexpected exception may go on after, each reported and cleared: a correctable
// memory error (the only error the Corlan shows; the failing word is written back corrected) and
// a store into the flash PROM window of the base Pelmo (said once for each new address, PC and
// RA). true when one of them was found.
bool tolerate_error(uint64_t pc, uint64_t ra);
