// CPU sets: a set of vids is a 64-bit mask in which vid v is bit 63 - v (vid 0 the top bit).
// Here are the plain-value halves of the set commands: the algebra, the two text forms, vid
// words, the set-function names and their extra usage lines, and the active processors. The
// symbols that hold sets are the interpreter's.
#pragma once
#include <cstdint>

constexpr int SET_VIDS = 64;  // vids 0 to 63

constexpr uint64_t vid_bit(int vid) { return uint64_t{1} << (63 - vid); }
constexpr bool set_has(uint64_t set, int vid) { return (set & vid_bit(vid)) != 0; }
constexpr uint64_t set_union(uint64_t a, uint64_t b) { return a | b; }
constexpr uint64_t set_differ(uint64_t a, uint64_t b) { return a & ~b; }
constexpr uint64_t set_inter(uint64_t a, uint64_t b) { return a & b; }
constexpr bool set_includes(uint64_t super, uint64_t sub) { return (sub & ~super) == 0; }

// The processors that are running, "all" of the set commands: global_info's active set.
uint64_t active_vids();

// The display form, "{ 0,1 }" ("{ }" when empty), into buf (at least 256 bytes); its length.
int sprintf_cset(char* buf, uint64_t mask);
// The set-string form, "0,1" ("" when empty), into buf (at least 256 bytes); its length.
int sprintf_setstr(char* buf, uint64_t mask);

// One word as a vid: 0 and the vid, or -1 after saying why (USER_ERR).
int check_vid(const char* word, int* vid);

// The set-function indexes: help sets lists the names, usage lines are chosen by index.
enum SetFn : int {
  SETFN_CREATE = 0,
  SETFN_COPY = 1,
  SETFN_DISPLAY = 3,
  SETFN_ADD_CPU = 4,
  SETFN_DEL_CPU = 5,
  SETFN_CPU_INFO = 6,
  SETFN_UNION = 11,
  SETFN_DIFFER = 12,
  SETFN_INTER = 13,
  SETFN_EQUAL = 14,
  SETFN_INEQUAL = 15,
  SETFN_INCLUSION = 16,
  SETFN_CPU_IN = 17,
  SETFN_EMPTY = 18,
  SETFN_EXISTS = 19,
};
constexpr int SETFN_COUNT = 21;
extern const char* const setfn_names[SETFN_COUNT];

// The extra usage lines of a set function after its command's usage line; false for an index
// that names no function (the caller panics).
bool set_usage_extra(int index);
