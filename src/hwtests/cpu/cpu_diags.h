// The processor diagnostics: caches, TLB and floating point of the processor that runs them.
#pragma once
#include <cstdint>

// 0 pass, 1 fail.
int64_t icache2(int argc, char** argv);
int64_t scache1(int argc, char** argv);
// The error count of the eight sub-tests.
int64_t tlb(int argc, char** argv);
// 0 pass, 1 fail.
int64_t utlb(int argc, char** argv);
// The number of failed sub-tests.
int64_t fpu(int argc, char** argv);
// 0 pass, 1 fail.
int64_t lpackd(int argc, char** argv);
