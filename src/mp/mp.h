// The multiprocessor layer: per-processor data, the slaves' launch and command loop, remote
// execution. This build runs KAV on the master alone: it launches no slave, and the master is
// the processor the boot firmware started KAV on, vid 0.
#pragma once

// Brings up the per-processor data and launches the slaves (none in this build).
void kav_mp_init();
// This processor's number (the Corlan's processor-number register): its vid.
int cpuid();
// Whether this processor is the master.
bool kav_is_master();
// Prints the per-processor data of `vid` (fp_dump, dump_pda).
void dump_pda(int vid);
