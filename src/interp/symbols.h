// The symbol record and the name table. Everything the interpreter names or computes is a
// symbol: commands, variables, constants, parameters and every intermediate value.
#pragma once
#include <cstdint>

struct parse_node;
struct symt;

// Base types: what the value holds.
enum : int16_t {
  SYMB_UNDEFINED = 0,
  SYMB_INT = 1,
  SYMB_STR = 2,
  SYMB_RANGE = 3,
  SYMB_SET = 4,
  SYMB_SETSTR = 5,
  SYMB_FREE = 6,
  SYMB_BADVAL = 7,
};

// Kinds of symbol.
enum : int16_t {
  SYM_UNDEFINED = 8,
  SYM_VAR = 9,
  SYM_CON = 10,
  SYM_CMD = 11,
  SYM_CMDFLAG = 12,
  SYM_PARAM = 13,
  SYM_GLOBAL = 14,
  SYM_FREE = 15,
  SYM_BADVAL = 16,
};

enum : uint32_t {
  SF_PERM = 0x01,      // in the hash table, never released
  SF_UDEF = 0x02,      // defined by a script; the value is its body
  SF_CHARSTAR = 0x04,  // takes string arguments and runs through the dispatcher
  SF_DIAG = 0x08,      // diagnostic, with a result-log record
  SF_SETCMD = 0x10,    // CPU-set command
  SF_DEBUG = 0x20,     // debugging command
};

// A command takes an argument count and a vector (strings, or symbols with its own symbol
// first) and returns its result.
using StrCmd = int64_t (*)(int argc, char** argv);
using SymCmd = int64_t (*)(int argc, symt** argv);

struct symt {
  symt* next;  // hash chain or free list
  union {
    const char* sym_name;  // a pool string or a command table's name; none for temporaries
    int32_t sym_param;     // SYM_PARAM: the parameter number
  };
  int16_t btype;
  int16_t sym_type;
  int16_t logidx;  // result-log index; -1 free, -2 fresh temporary
  uint32_t sflags;
  union {
    int64_t sym_i;  // integers, sets (the mask), ranges (start in the high half, count in the
                    // low half) and strings (the pool string's address)
    StrCmd str_cmd;
    SymCmd sym_cmd;
    parse_node* body;  // a script-defined command
  };
};

constexpr int HASH_BUCKETS = 101;
constexpr int32_t PARAM_ARGC = 33;  // $$: the argument count

symt* findsym(const char* name);
// Inserts at the head of the name's chain and makes the symbol permanent.
void addsym(symt* s);
unsigned sym_hash(const char* name);
symt* hash_bucket(int i);
// Clears the buckets and marks the table initialised.
void hash_clear();
bool hash_initialized();

// A fresh temporary: SYMB_BADVAL, SYM_UNDEFINED, logidx -2, no flags, value 0.
symt* makesym();
// Releases a temporary with its string; a permanent symbol is left alone.
void freesym(symt* s);
symt* makeisym(int64_t n);
// A string constant owning the pool string `str` (no raw-mode rules; see makessym).
symt* make_strsym(char* str, int16_t sym_type = SYM_CON);

// String values: the pool string a symbol holds, and storing one (the symbol owns it).
inline bool holds_string(const symt* s) { return s->btype == SYMB_STR || s->btype == SYMB_SETSTR; }
const char* sym_s(const symt* s);
char* sym_s_mut(const symt* s);
void set_sym_s(symt* s, char* pool_string);

inline uint32_t range_start(const symt* s) { return static_cast<uint32_t>(static_cast<uint64_t>(s->sym_i) >> 32); }
inline uint32_t range_count(const symt* s) { return static_cast<uint32_t>(s->sym_i); }
inline int64_t range_value(uint32_t start, uint32_t count) {
  return static_cast<int64_t>(static_cast<uint64_t>(start) << 32 | count);
}

// Display names of base types and kinds (17, indexed by value), and of the flag bits (6).
extern const char* const sym_tstrs[];
extern const int sym_tstrs_count;
extern const char* const sflag_names[];
extern const int sflag_names_count;

// Keeps the statistics baselines in step when a symbol becomes permanent after start-up.
int bumpmstats(const symt* s);
