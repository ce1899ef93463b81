// The multiprocessor layer as far as this build has it: the truth about processor numbers, and
// nothing launched.
#include "mp/mp.h"

#include "diag/msg.h"
#include "machine/machine.h"

namespace {
constexpr uint64_t CORLAN_PROCESSOR_NUMBER = 0x0FF50000;
constexpr int MASTER_VID = 0;  // the boot firmware starts KAV on CPU 0
}  // namespace

void kav_mp_init() {}

int cpuid() { return static_cast<int>(reg_read64(PHYS_TO_UNCACHED(CORLAN_PROCESSOR_NUMBER))); }

bool kav_is_master() { return cpuid() == MASTER_VID; }

void dump_pda(int) { msg_printf(ALWAYS, "  (the per-processor data is not available in this build)\n"); }
