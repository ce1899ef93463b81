// The CPU-set commands and the set symbols: sets are permanent variables holding a mask
// (mp/sets.h has the masks' algebra and text forms); the conversions between a set and its
// set string; help sets.
#pragma once
#include "interp/cmdtable.h"
#include "interp/options.h"
#include "interp/symbols.h"

// A set string as a new set temporary (the input released), a set returned as it is; anything
// else, or a string that is not a list of vids, comes back unchanged after a message.
symt* pro_set(symt* s);
// A set as a new set-string temporary (the input released), a set string returned as it is;
// anything else comes back unchanged after a message.
symt* pro_setstr(symt* s);

// The set symbol named `name`, or none: unless quiet, a message says whether the name is unknown
// or not a set; *err (if given) becomes -227 or -228 then.
symt* set_exists(const char* name, bool quiet, int* err);

// What a command's options -s and -v name, checked as the set commands check them.
constexpr int SETS_SOME = 31;  // a wanted count of one or more
struct SetPick {
  int sets;
  uint64_t masks[30];
  const char* names[30];
  int vids;
  int vid[30];
};
// `want_sets` sets of option s and `want_vids` vids of option v (0: none wanted; SETS_SOME: one
// or more): 0, or -21 (sets) / -22 (vids) after the set commands' messages.
int set_pick(const optlist& options, int want_sets, int want_vids, SetPick* pick);

// The sets one option's values name, each checked as an existing set (the names of those that
// are not are shown): 0 when all were sets, else -1. The sets found fill `pick`.
int set_check_list(const option_rec& rec, SetPick* pick);

// help sets: the set functions that are builtins, with their help texts.
void help_sets();

extern const cmd_entry row_create_set, row_copy_set, row_display_set, row_add_cpu, row_del_cpu, row_set_union,
    row_set_differ, row_set_inter, row_set_equal, row_set_inequal, row_set_inclusion, row_cpu_in, row_set_empty,
    row_set_exists, row_pro_set, row_pro_setstr;
