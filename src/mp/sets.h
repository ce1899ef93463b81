// CPU sets: named sets of vids, their conversions and display form. This build has none: the
// conversions report that and give no set; the display form is real.
#pragma once
#include <cstdint>

struct symt;

// A set string ("0,1") as a set symbol, and back; nullptr with a message in this build.
symt* pro_set(symt* setstr);
symt* pro_setstr(symt* set);
// The display form of a set, "{ 0,1 }", into buf (at least 256 bytes); its length.
int sprintf_cset(char* buf, uint64_t mask);
// help sets: the set-command list.
void help_sets();
