/*
 * Names the bits and fields of the processor's Status and Cause registers for the %R and %r
 * formats. Each reg_desc entry holds a mask, a second number, a name, an optional format and an
 * optional value table. Every table, of descriptors or of values, ends with an entry whose name is
 * null.
 */
#include "runtime/regdesc.h"

namespace {

// Values are given as they sit under their descriptor's mask (here 0xFF00), not shifted down; the
// list ends at the null name.
const reg_value_name ipl_values[] = {{0x0000, "8"}, {0x8000, "7"}, {0xC000, "6"}, {0xE000, "5"},
                                     {0xF000, "4"}, {0xF800, "3"}, {0xFC00, "2"}, {0xFE00, "1"},
                                     {0xFF00, "0"}, {0, nullptr}};

// Values lie within the MODE mask 0x18, as they sit in the register.
const reg_value_name mode_values[] = {{0x10, "USER"}, {0x08, "SPRVSR"}, {0x00, "KERNEL"}, {0, nullptr}};

// Values lie within the EXC mask 0x7C and are multiples of four; a code with no entry here has no
// name.
const reg_value_name exc_values[] = {
    {0x00, "INT"},  {0x04, "MOD"},     {0x08, "RMISS"}, {0x0C, "WMISS"}, {0x10, "RADE"}, {0x14, "WADE"},
    {0x18, "IBE"},  {0x1C, "DBE"},     {0x20, "SYSCALL"}, {0x24, "BREAK"}, {0x28, "II"}, {0x2C, "CPU"},
    {0x30, "OV"},   {0x34, "TRAP"},    {0x3C, "FPE"},   {0x5C, "WATCH"}, {0, nullptr},
};

}  // namespace

// IM8..IM1 and the IPL field cover the same bits 0xFF00, so a Status value is described both bit
// by bit and as one IPL name.
const reg_desc status_desc[] = {
    {0x80000000, 0, "XX", nullptr, nullptr},  {0x40000000, 0, "CU2", nullptr, nullptr},
    {0x20000000, 0, "CU1", nullptr, nullptr}, {0x10000000, 0, "CU0", nullptr, nullptr},
    {0x04000000, 0, "FR", nullptr, nullptr},  {0x02000000, 0, "RE", nullptr, nullptr},
    {0x00400000, 0, "BEV", nullptr, nullptr}, {0x00200000, 0, "TS", nullptr, nullptr},
    {0x00100000, 0, "SR", nullptr, nullptr},  {0x00080000, 0, "NMI", nullptr, nullptr},
    {0x00040000, 0, "CH", nullptr, nullptr},  {0x00010000, 0, "DE", nullptr, nullptr},
    {0x8000, 0, "IM8", nullptr, nullptr},     {0x4000, 0, "IM7", nullptr, nullptr},
    {0x2000, 0, "IM6", nullptr, nullptr},     {0x1000, 0, "IM5", nullptr, nullptr},
    {0x0800, 0, "IM4", nullptr, nullptr},     {0x0400, 0, "IM3", nullptr, nullptr},
    {0x0200, 0, "IM2", nullptr, nullptr},     {0x0100, 0, "IM1", nullptr, nullptr},
    {0xFF00, 0, "IPL", nullptr, ipl_values},  {0x80, 0, "KX", nullptr, nullptr},
    {0x40, 0, "SX", nullptr, nullptr},        {0x20, 0, "UX", nullptr, nullptr},
    {0x18, 0, "MODE", nullptr, mode_values},  {0x04, 0, "ERL", nullptr, nullptr},
    {0x02, 0, "EXL", nullptr, nullptr},       {0x01, 0, "IE", nullptr, nullptr},
    {0, 0, nullptr, nullptr, nullptr},
};

// CE is the only entry with a nonzero second field and a format; its mask 0x30000000 sits 28 bits
// up, matching the -28.
const reg_desc cause_desc[] = {
    {0x80000000, 0, "BD", nullptr, nullptr}, {0x30000000, -28, "CE", "%d", nullptr},
    {0x8000, 0, "IP8", nullptr, nullptr},    {0x4000, 0, "IP7", nullptr, nullptr},
    {0x2000, 0, "IP6", nullptr, nullptr},    {0x1000, 0, "IP5", nullptr, nullptr},
    {0x0800, 0, "IP4", nullptr, nullptr},    {0x0400, 0, "IP3", nullptr, nullptr},
    {0x0200, 0, "SW2", nullptr, nullptr},    {0x0100, 0, "SW1", nullptr, nullptr},
    {0x7C, 0, "EXC", nullptr, exc_values},   {0, 0, nullptr, nullptr, nullptr},
};
