// The failure report of a field-replaceable unit: which unit failed, and its identification
// from the serial-number memories on its wire.
#pragma once
#include <cstdint>

// emfail FRU [SLOT]: result 0, or 1 for a bad use.
int64_t emfail(int argc, char** argv);
