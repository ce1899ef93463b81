#pragma once
#include "sim/cp0.h"
#include "isa/timing.h"
