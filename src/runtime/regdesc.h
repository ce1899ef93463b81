// Register descriptor tables for %R and %r: the processor's Status and Cause registers.
#pragma once
#include "runtime/format.h"

extern const reg_desc status_desc[];
extern const reg_desc cause_desc[];
