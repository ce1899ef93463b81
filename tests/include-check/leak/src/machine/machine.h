#pragma once
#include "sim/fastview.h"
