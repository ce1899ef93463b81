// The interpreter's three fixed pools, its only memory: 3000 symbol records, 9800 parse nodes
// and 1984 string slots in five size classes. Exhausting one stops KAV with a panic.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/node.h"
#include "interp/symbols.h"

constexpr int NSYMS = 3000;
constexpr int NNODES = 9800;
constexpr int STR_CLASSES = 5;
constexpr size_t STR_CLASS_BYTES = 16384;
constexpr int NSTRINGS = 1984;
// The longest string the pool holds.
constexpr size_t STR_MAX = 254;

// Pool strings live at these addresses of KAV's data in the simulated machine; a string value
// is its address, and %s of such an address finds the string again.
constexpr uint64_t STR_POOL_BASE = 0xA800000020C00000ull;

// Symbol records.
symt* pool_makesym();
void pool_freesym(symt* s);
// Returns every symbol record to the free state.
void pool_free_all_symbols();

parse_node* makenode();
void freenode(parse_node* n);

// At least `size` bytes (the NUL counted) in the string pool, after the slot's class marker.
char* talloc(size_t size);
// A pool copy of text (an empty string for none).
char* makestr(const char* text);
char* makestr_n(const char* text, size_t n);
void destroystr(char* s);
// The class (1 to 5) of a pool string, 0 for any other string.
int str_class(const char* s);
uint64_t str_addr(const char* s);
// The pool string at a simulated address, or none: only addresses inside a slot in use.
char* str_at(uint64_t address);

// Addresses of records in KAV's data, for listings.
uint64_t sym_addr(const symt* s);
uint64_t node_addr(const parse_node* n);

struct PoolCount {
  int32_t cur;
  int32_t prev;
};

struct PoolStats {
  PoolCount syms, nodes, strings;
  PoolCount str_class[STR_CLASSES];
  int32_t new_symc, new_nodec;
  // What the builtins required at start-up.
  int32_t startup_syms, startup_strings, startup_nodes;
};
const PoolStats& pool_stats();
// The current counts become the baselines and the start-up requirement.
void pool_mark_startup();
// The builtin stat: prints the counts against the baselines, which then move up.
int64_t showmstats(int argc, symt** argv);
// bumpmstats' adjustments.
void pool_bump_prev_sym();
void pool_bump_prev_string(int cls);

// A fresh interpreter as at power-on: every pool empty and every statistic zero.
void pools_reset();
