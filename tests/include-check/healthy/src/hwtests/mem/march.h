#pragma once
#include "hwtests/cpu/tlb.h"
#include "machine/machine.h"
