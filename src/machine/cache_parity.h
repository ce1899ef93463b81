// The primary caches' parity rules, shared by the model and the cache diagnostics.
#pragma once
#include "sim/cache_parity.h"

using sim::dcache_word_parity;
using sim::icache_word_parity;
using sim::primary_tag_parity;
