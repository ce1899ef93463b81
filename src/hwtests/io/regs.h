// The register read/write diagnostics of the chipset: each walks its chip's register table,
// writes patterns under each register's mask, reads them back, restores the register and ends
// with the pass/fail line. Result 0 for a pass, -1 for a failure (pl_regs: 1 when the port
// has no Pelmo).
#pragma once
#include <cstdint>

int64_t cr_regs(int argc, char** argv);
int64_t v_regs(int argc, char** argv);
// pl_regs [PORT]: the Pelmo at crossbar port PORT (9..15; the built-in one at 15 by default).
int64_t pl_regs(int argc, char** argv);
int64_t kelt3_regs(int argc, char** argv);
int64_t duart_regs(int argc, char** argv);
// rtc_regs [-w]: the clock RAM's scratch byte; with -w the time registers too.
int64_t rtc_regs(int argc, char** argv);
