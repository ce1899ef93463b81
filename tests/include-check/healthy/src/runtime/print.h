#pragma once
#include <cstdint>
#include "machine/cpu.h"
#include "isa/timing.h"
