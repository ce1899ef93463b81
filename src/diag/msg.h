// The one message call. The level decides whether a message shows (against `report`), whether
// the failure banner and the amber LED come with it, whether it carries the processor tag, and
// whether it goes to the flash store's log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/format.h"

constexpr int32_t ALWAYS = INT32_MIN;
constexpr int32_t BASIC = 0;
constexpr int32_t SUM = 1;
constexpr int32_t ERROR = 2;
constexpr int32_t DETAIL = 3;
constexpr int32_t VERBOSE = 4;
constexpr int32_t TRACE = 5;
constexpr int32_t USER_ERR = 0x1000;
constexpr int32_t KAV_ERR = 0x2000;

void msg_vprintf(int32_t level, const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
void msg_printf(int32_t level, const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  msg_vprintf(level, format, a, sizeof...(A));
}

// msg_printf reads `report` through this pointer; until start-up binds the builtin variable it
// designates a private word holding 3.
void msg_bind_report(const int64_t* report);
int64_t msg_report();

// The processor number that tags messages.
unsigned kav_cpuid();

// Front-panel LED: 0 off, 1 green, anything else amber.
void set_led(int colour);
// The activity indicator long tests call between phases: on = 1 while work goes on, 0 at its end.
void busy(int on);
bool msg_error_seen();
void msg_clear_error_seen();
