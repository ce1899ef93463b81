#pragma once
#include "sim/machine.h"
