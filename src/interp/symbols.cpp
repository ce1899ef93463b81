/*
 * Keeps the interpreter's permanent symbols in a chained hash table of 101 buckets, with display
 * names for the type and flag values. addsym puts a symbol at the head of its bucket's chain and
 * marks it permanent; after start-up it also bumps the pool statistics baselines. Temporaries come
 * from the pool and freesym releases them with any string they own.
 */
#include "interp/symbols.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/pools.h"
#include "interp/startup.h"

namespace {

symt* g_bucket[HASH_BUCKETS];
int32_t g_hash_initialized;

}  // namespace

const char* const sym_tstrs[] = {
    " (bt)-UNDEFINED", " (bt)-INT-     ", " (bt)-STR -    ", " (bt)-RANGE-   ", " (bt)-SET-     ",
    " (bt)-SETSTR - ", " (bt)-FREE-    ", " (bt)-BADVAL-  ", "type UNDEFINED", "type `VAR'    ",
    "type `CONST'  ", "type `CMD'",      "type `CMDFLAG'", "type `PARAM'  ", "type `GLOBAL' ",
    "type `FREE'   ", "type `BADVAL' ",
};
const int sym_tstrs_count = sizeof sym_tstrs / sizeof sym_tstrs[0];

const char* const sflag_names[] = {"perm", "udef", "char*", "diag", "setcmd", "debug"};
const int sflag_names_count = sizeof sflag_names / sizeof sflag_names[0];

// Doubles and adds each byte, wrapping at 32 bits: "ab" gives 2*97+98 = 292, bucket 292 % 101 =
// 90.
unsigned sym_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = 2 * h + *p;
  return h % HASH_BUCKETS;
}

symt* hash_bucket(int i) { return g_bucket[i]; }

void hash_clear() {
  for (symt*& b : g_bucket) b = nullptr;
  g_hash_initialized = 1;
}

bool hash_initialized() { return g_hash_initialized != 0; }

// The first-character test skips most strcmp calls; chains run newest first, so the latest symbol
// of a name is found.
symt* findsym(const char* name) {
  for (symt* s = g_bucket[sym_hash(name)]; s; s = s->next)
    if (s->sym_name[0] == name[0] && std::strcmp(s->sym_name, name) == 0) return s;
  return nullptr;
}

void addsym(symt* s) {
  symt*& head = g_bucket[sym_hash(s->sym_name)];
  s->next = head;
  head = s;
  s->sflags |= SF_PERM;
  if (kav_initialized == KAV_INIT_DONE) bumpmstats(s);
}

symt* makesym() { return pool_makesym(); }

// Null and permanent symbols are ignored, so hash-table entries are never released here.
void freesym(symt* s) {
  if (!s || (s->sflags & SF_PERM)) return;
  if (holds_string(s)) destroystr(sym_s_mut(s));
  pool_freesym(s);
}

symt* makeisym(int64_t n) {
  symt* s = makesym();
  s->sym_type = SYM_CON;
  s->btype = SYMB_INT;
  s->sym_i = n;
  return s;
}

symt* make_strsym(char* str, int16_t sym_type) {
  symt* s = makesym();
  s->sym_type = sym_type;
  s->btype = SYMB_STR;
  set_sym_s(s, str);
  return s;
}

// Returns 0, -1 before initialisation or when the name is not a pool string, and -2 when the held
// string is not one, overriding -1.
int bumpmstats(const symt* s) {
  msg_printf(TRACE, "    <bumpmstats: psym 0x%x>\n", sym_addr(s));
  if (kav_initialized != KAV_INIT_DONE) {
    msg_printf(KAV_ERR, "!!--> bad bumpmstats() call (!kav_initialized)\n");
    return -1;
  }
  int result = 0;
  pool_bump_prev_sym();
  if (int cls = str_class(s->sym_name)) {
    pool_bump_prev_string(cls);
  } else {
    msg_printf(KAV_ERR, "    !!namestr (0x%x) not from pool; idx %d\n", str_addr(s->sym_name), cls);
    result = -1;
  }
  if (holds_string(s)) {
    if (int cls = str_class(sym_s(s))) {
      pool_bump_prev_string(cls);
    } else {
      msg_printf(KAV_ERR, "    !!sym_s (0x%x) not from pool; idx %d\n", s->sym_i, cls);
      result = -2;
    }
  }
  return result;
}
