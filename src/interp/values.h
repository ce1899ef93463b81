// Conversions of values: any symbol to an integer or to a string. Both release their input when
// they return a new symbol, and return the input itself when no conversion is needed.
#pragma once

struct symt;

symt* pro_int(symt* s);
symt* pro_str(symt* s);
