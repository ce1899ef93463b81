// The firmware's own commands, which KAV binds as builtins: the hardware inventory, the
// environment of the non-volatile store, host folder listings, loading a program, and reset.
// Each takes an argument count and a vector of strings and returns 0 on success.
#pragma once
#include <cstdint>

// hinv: the simulated machine's processors, memory, caches, SCSI, audio, graphics and LED.
int64_t fw_hinv(int argc, char** argv);
// printenv [NAME...], setenv NAME VALUE, unsetenv NAME.
int64_t fw_printenv(int argc, char** argv);
int64_t fw_setenv(int argc, char** argv);
int64_t fw_unsetenv(int argc, char** argv);
// ls [FOLDER...]: the entries of host folders (the current one by default), sorted.
int64_t fw_ls(int argc, char** argv);
// boot -f FILE [-n] [ARGS]: loads a big-endian MIPS ELF executable into main memory above KAV's
// first 16 MB after checking it. The simulated machine cannot run MIPS code, so the program is
// never started: 0 with -n (load only), 1 otherwise.
int64_t fw_boot(int argc, char** argv);
// reset: the machine resets and KAV ends, as the firmware's reset leaves it.
int64_t fw_reset(int argc, char** argv);
