#pragma once
#include "sim/cp0.h"
