#pragma once
#include <cstdint>
#include "machine/cpu.h"
