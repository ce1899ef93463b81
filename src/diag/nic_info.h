// The identification lines of a field-replaceable unit, from the serial-number memories on its
// wire, as the failure report prints them.
#pragma once
#include <string_view>

// Units: 0 processor module, 1 system board, 2 front plane, 5 the graphics board in crossbar
// `slot` (9..13); the others have no wire and print nothing. Result that of nic_read_all, 0
// when nothing was read.
int print_nic_info(int unit, int slot);
// "Part number info:", the Part, Name, Serial and Revision fields of `text` four to a line, and
// a newline.
void print_nic_text(std::string_view text);
