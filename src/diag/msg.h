// The one message call. The level decides whether a message shows (against `report`), whether
// the failure banner and the amber LED come with it, whether it carries the processor tag, and
// whether it goes to the flash store's log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mp/mp.h"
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
const int64_t* msg_report_binding();


// Front-panel LED: 0 off, 1 green, anything else amber.
void set_led(int colour);
// The activity indicator long tests call between phases: on = 1 while work goes on, 0 at its end.
// busy(1) is a poll point: a pending operator interrupt is taken there (and leaves by its
// exception).
void busy(int on);
bool msg_error_seen();
void msg_clear_error_seen();

// The graphics console test: until a graphics console driver exists, the firmware variable
// "console" beginning with "g" or "G" says the console is graphical.
bool tv_gfxconsole();
// The same as a command: non-zero on a graphics console.
int64_t tv_gfxconsole_cmd(int argc, char** argv);
// 1 while buffering is on: the graphics console draws no text then.
extern int gfx_hold;

// Paged listing: line by line at ALWAYS, a line cut at 255 characters, and after every
// (screen lines - 2) lines a pause for Enter.
void page_out(const char* text);
void msg_set_screen_lines(int lines);

// The message commands (argument count and vector of strings; 0 is success).
int64_t buffon(int argc, char** argv);
int64_t buffoff(int argc, char** argv);
int64_t ttyprint(int argc, char** argv);
int64_t led(int argc, char** argv);
int64_t kav_wait(int argc, char** argv);
int64_t resetcons(int argc, char** argv);
int64_t msg_test(int argc, char** argv);
int64_t msglog_start(int argc, char** argv);
int64_t msglog_status();
int64_t msglog_dump();
