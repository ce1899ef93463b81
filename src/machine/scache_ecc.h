// The secondary cache's SEC-DED check code, shared by the model and the cache diagnostics.
#pragma once
#include "sim/scache_ecc.h"

using sim::scache_ecc;
using sim::SCACHE_ECC_COLUMNS;
using sim::SCACHE_ECC_MASK;
