#pragma once
#include "machine/machine.h"
#include "sim/fpu.h"
