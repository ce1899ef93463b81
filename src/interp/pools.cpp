/*
 * Three fixed arrays back all of the interpreter's allocation. Symbol records and parse nodes come
 * first from an intrusive free list and otherwise from a high-water index kept in the statistics.
 * Strings go into 16384-byte classes of power-of-two slots, where a slot's first byte marks it in
 * use. Every pool string and record also has a simulated address in KAV's data, so a symbol's
 * string value is stored as a number in sym_i and found again by sym_s or str_at. The statistics
 * keep a current count and a baseline for each pool; showmstats reports both and then moves the
 * baseline.
 */
#include "interp/pools.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/startup.h"
#include "runtime/owner.h"
#include "runtime/print.h"

namespace {

// Where the records live in KAV's data, for the addresses that listings print.
constexpr uint64_t SYM_POOL_BASE = 0xA800000020C20000ull;
// Spaces the simulated addresses of consecutive records: g_syms[2] prints at SYM_POOL_BASE + 80.
constexpr uint64_t SYM_RECORD_BYTES = 40;
constexpr uint64_t NODE_POOL_BASE = 0xA800000020C40000ull;
constexpr uint64_t NODE_RECORD_BYTES = 24;

// Freed records are chained through symt::next, with g_sym_free at the head; null means no freed
// record is waiting to be reused.
symt g_syms[NSYMS];
symt* g_sym_free;
parse_node g_nodes[NNODES];
// Freed nodes are chained through right.n, the only field a node on this list keeps.
parse_node* g_node_free;

// Class k occupies bytes k*16384 up to (k+1)*16384, cut into slots of 16<<k bytes. A slot's first
// byte is 0 when it is free and '1'+k when it is in use, and the string starts one byte after it.
alignas(256) char g_str[STR_CLASSES * STR_CLASS_BYTES];
// For each class, the slot where the last allocation succeeded; the next search in that class
// begins there.
int g_rotor[STR_CLASSES];

PoolStats g_stats;

// Classes 0 to 4 have slots of 16, 32, 64, 128 and 256 bytes, which gives 1024, 512, 256, 128 and
// 64 slots: 1984 in all, NSTRINGS.
constexpr size_t slot_size(int k) { return size_t{16} << k; }
constexpr int slot_count(int k) { return static_cast<int>(STR_CLASS_BYTES / slot_size(k)); }
char* class_base(int k) { return g_str + static_cast<size_t>(k) * STR_CLASS_BYTES; }

// logidx is -1 here and -2 from pool_makesym, which tells a freed record from one that was handed
// out but not yet set.
void free_symbol_record(symt* s) {
  *s = symt{};
  s->btype = SYMB_FREE;
  s->sym_type = SYM_FREE;
  s->logidx = -1;
}

// Offset of a pool string's first character within the pool, or -1 when `s` is not the start of
// a string in a slot that is in use.
long pool_offset(const char* s) {
  auto p = reinterpret_cast<uintptr_t>(s);
  auto base = reinterpret_cast<uintptr_t>(g_str);
  // The strict lower bound leaves out the pool's first byte, which is a marker and never the start
  // of a string.
  if (p <= base || p >= base + sizeof g_str) return -1;
  size_t off = p - base;
  int k = static_cast<int>(off / STR_CLASS_BYTES);
  // Slot offsets are multiples of the slot size within the pool, so masking gives the slot start.
  // Offset 16384+33 is in class 1 (32-byte slots), so the start is 16384+32; with marker '2'
  // there, the string is accepted.
  size_t start = off & ~(slot_size(k) - 1);
  if (off != start + 1 || g_str[start] != '1' + k) return -1;
  return static_cast<long>(off);
}

symt*& sym_link(symt* s) { return s->next; }
parse_node*& node_link(parse_node* n) { return n->right.n; }

// A record of a fixed array: from the free list, else the next never handed out; none when
// every record is in use.
template <typename T, size_t N>
T* take_record(T (&records)[N], T*& free_list, T*& (*link)(T*), int32_t& handed_out) {
  // Freed records are reused last-in first-out, before any record that was never used.
  if (T* r = free_list) {
    free_list = link(r);
    return r;
  }
  // handed_out is the statistics' new_symc or new_nodec, so it holds the high-water mark, and
  // clearing those counts restarts allocation at record 0.
  if (static_cast<size_t>(handed_out) < N) return &records[handed_out++];
  return nullptr;
}

template <typename T>
void give_record(T* r, T*& free_list, T*& (*link)(T*)) {
  link(r) = free_list;
  free_list = r;
}

[[noreturn]] void exhausted(const char* report, const char* panic_text) {
  con_puts(report);
  showmstats(0, nullptr);
  kav_panic(panic_text);
}

}  // namespace

// A null record prints as address 0.
uint64_t sym_addr(const symt* s) { return s ? SYM_POOL_BASE + static_cast<uint64_t>(s - g_syms) * SYM_RECORD_BYTES : 0; }
uint64_t node_addr(const parse_node* n) {
  return n ? NODE_POOL_BASE + static_cast<uint64_t>(n - g_nodes) * NODE_RECORD_BYTES : 0;
}

// The counts go up only once a record is had, so that the exhaustion report shows the pool as it is.
symt* pool_makesym() {
  KAV_ASSERT_MASTER("the interpreter's pools");
  symt* s = take_record(g_syms, g_sym_free, sym_link, g_stats.new_symc);
  if (!s) exhausted("!!! makesym() fails, out of symbols.  Dump stats:\n", "Out of symbols\n");
  ++g_stats.syms.cur;
  *s = symt{};
  // The record is cleared first, so a reused record keeps nothing from its previous use.
  s->btype = SYMB_BADVAL;
  s->sym_type = SYM_UNDEFINED;
  s->logidx = -2;
  return s;
}

// The fields are reset before the record joins the free list, so a stale pointer to it sees
// SYMB_FREE.
void pool_freesym(symt* s) {
  --g_stats.syms.cur;
  free_symbol_record(s);
  give_record(s, g_sym_free, sym_link);
}

void pool_free_all_symbols() {
  // Every record returns to the free state but the free list stays empty; allocation starts again
  // from record 0 because new_symc is cleared.
  for (symt& s : g_syms) free_symbol_record(&s);
  g_sym_free = nullptr;
  g_stats.new_symc = 0;
  g_stats.syms.cur = 0;
}

parse_node* makenode() {
  KAV_ASSERT_MASTER("the interpreter's pools");
  parse_node* n = take_record(g_nodes, g_node_free, node_link, g_stats.new_nodec);
  if (!n) exhausted("!!! makenode() fails, out of nodes.  Dump stats:\n", "Out of nodes\n");
  ++g_stats.nodes.cur;
  *n = parse_node{};
  return n;
}

// The node is zeroed before it joins the free list, so afterwards its right.n holds nothing but
// the list link.
void freenode(parse_node* n) {
  --g_stats.nodes.cur;
  *n = parse_node{};
  give_record(n, g_node_free, node_link);
}

char* talloc(size_t size) {
  KAV_ASSERT_MASTER("the interpreter's pools");
  const size_t need = size + 1;  // the class marker
  // Classes are tried smallest first, and a class with no free slot falls through to the next
  // larger one. A 20-byte request (need 21) goes to a 32-byte slot, or to a 64-byte slot when all
  // 512 are taken. The largest request that fits is 255 bytes.
  for (int k = 0; k < STR_CLASSES; ++k) {
    if (need > slot_size(k)) continue;
    const int n = slot_count(k);
    char* base = class_base(k);
    for (int i = 0; i < n; ++i) {
      // The search wraps modulo the slot count, so each slot of the class is looked at once.
      int slot = (g_rotor[k] + i) % n;
      char* p = base + static_cast<size_t>(slot) * slot_size(k);
      if (*p) continue;
      *p = static_cast<char>('1' + k);
      // The rotor stays on the slot just taken; the next search skips it as in use and moves on.
      g_rotor[k] = slot;
      ++g_stats.str_class[k].cur;
      return p + 1;
    }
  }
  // Reached only when no class large enough has a free slot.
  con_printf("!!! talloc(%d) fails, out of string space\n", need);
  showmstats(0, nullptr);
  kav_panic("talloc out of string space");
}

char* makestr_n(const char* text, size_t n) {
  char* p = talloc(n + 1);
  // strings counts makestr copies; talloc has already counted the slot in its class.
  ++g_stats.strings.cur;
  if (n) std::memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// A null text gives an empty pool string.
char* makestr(const char* text) { return makestr_n(text, text ? std::strlen(text) : 0); }

void destroystr(char* s) {
  // Null is accepted and does nothing.
  if (!s) return;
  long off = pool_offset(s);
  // Anything other than the first character of a string in an in-use slot stops KAV; addresses
  // outside the pool print as 0.
  if (off < 0) {
    char text[64];
    buf_printf(text, "Bad call to destroystr, string addr 0x%x", str_addr(s));
    kav_panic(text);
  }
  int k = static_cast<int>(off / STR_CLASS_BYTES);
  --g_stats.str_class[k].cur;
  // Clearing the marker frees the slot; its characters stay until the slot is reused.
  s[-1] = 0;
  --g_stats.strings.cur;
}

int str_class(const char* s) {
  long off = pool_offset(s);
  return off < 0 ? 0 : static_cast<int>(off / STR_CLASS_BYTES) + 1;
}

uint64_t str_addr(const char* s) {
  auto p = reinterpret_cast<uintptr_t>(s);
  auto base = reinterpret_cast<uintptr_t>(g_str);
  // Unlike pool_offset, this check counts the pool's first byte as in range.
  if (p < base || p >= base + sizeof g_str) return 0;
  return STR_POOL_BASE + (p - base);
}

char* str_at(uint64_t address) {
  if (address < STR_POOL_BASE || address >= STR_POOL_BASE + sizeof g_str) return nullptr;
  size_t off = address - STR_POOL_BASE;
  int k = static_cast<int>(off / STR_CLASS_BYTES);
  size_t start = off & ~(slot_size(k) - 1);
  // Any character of an in-use slot after its marker is accepted, not only the string's start. It
  // is accepted only if a NUL follows it within the slot, so the result is terminated.
  if (off == start || g_str[start] != '1' + k) return nullptr;
  if (!std::memchr(g_str + off, 0, start + slot_size(k) - off)) return nullptr;
  return g_str + off;
}

const char* sym_s(const symt* s) {
  // Unsigned subtraction makes an address below the pool wrap to a huge offset, so one comparison
  // rejects both sides; such a symbol reads as an empty string.
  uint64_t off = static_cast<uint64_t>(s->sym_i) - STR_POOL_BASE;
  return off < sizeof g_str ? g_str + off : "";
}

char* sym_s_mut(const symt* s) {
  uint64_t off = static_cast<uint64_t>(s->sym_i) - STR_POOL_BASE;
  // The writable form gives null where sym_s gives the empty-string literal.
  return off < sizeof g_str ? g_str + off : nullptr;
}

// A string outside the pool stores address 0, which sym_s then reads as empty.
void set_sym_s(symt* s, char* pool_string) { s->sym_i = static_cast<int64_t>(str_addr(pool_string)); }

const PoolStats& pool_stats() { return g_stats; }

void pool_mark_startup() {
  g_stats.syms.prev = g_stats.syms.cur;
  g_stats.nodes.prev = g_stats.nodes.cur;
  g_stats.strings.prev = g_stats.strings.cur;
  for (PoolCount& c : g_stats.str_class) c.prev = c.cur;
  // The counts are also copied into the startup fields, which later baseline moves leave alone;
  // showmstats prints them at level 10.
  g_stats.startup_syms = g_stats.syms.cur;
  g_stats.startup_strings = g_stats.strings.cur;
  g_stats.startup_nodes = g_stats.nodes.cur;
}

void pool_bump_prev_sym() { ++g_stats.syms.prev; }

void pool_bump_prev_string(int cls) {
  // cls is the 1-based class that str_class returns, so it must be 1 to 5.
  ++g_stats.str_class[cls - 1].prev;
  ++g_stats.strings.prev;
}

// The arguments are ignored.
int64_t showmstats(int, symt**) {
  PoolStats& s = g_stats;
  const PoolCount* c = s.str_class;
  msg_printf(ALWAYS, "\n  NODES: %d of %d used (prev %d):  %d free\n", s.nodes.cur, NNODES, s.nodes.prev,
             NNODES - s.nodes.cur);
  msg_printf(ALWAYS, "  SYMBOLS: %d of %d used (prev %d): %d free\n", s.syms.cur, NSYMS, s.syms.prev,
             NSYMS - s.syms.cur);
  msg_printf(ALWAYS, "  STRINGS: %d of %d used (prev %d): %d free\n", s.strings.cur, NSTRINGS, s.strings.prev,
             NSTRINGS - s.strings.cur);
  msg_printf(ALWAYS, "    --> %d(prev %d) x %d, %d(%d) x %d, %d(%d) x %d\n", c[0].cur, c[0].prev, 16, c[1].cur,
             c[1].prev, 32, c[2].cur, c[2].prev, 64);
  msg_printf(ALWAYS, "        %d (%d) x %d, %d (%d) x %d\n\n", c[3].cur, c[3].prev, 128, c[4].cur, c[4].prev, 256);
  // Each report moves the baselines to the current counts, so the next report shows the change
  // since this one.
  s.syms.prev = s.syms.cur;
  s.nodes.prev = s.nodes.cur;
  s.strings.prev = s.strings.cur;
  for (PoolCount& k : s.str_class) k.prev = k.cur;
  msg_printf(10, "  Builtins required %d symbols and %d strings (%d nodes)\n\n", s.startup_syms, s.startup_strings,
             s.startup_nodes);
  msg_printf(11, "  freesym 0x%x, new_symc %d; freenode 0x%x, new_nodec %d\n\n", sym_addr(g_sym_free), s.new_symc,
             node_addr(g_node_free), s.new_nodec);
  return 0;
}

void pools_reset() {
  pool_free_all_symbols();
  // Node memory is zeroed whole, and clearing g_str clears every slot marker, which frees every
  // string.
  std::memset(g_nodes, 0, sizeof g_nodes);
  g_node_free = nullptr;
  std::memset(g_str, 0, sizeof g_str);
  for (int& r : g_rotor) r = 0;
  g_stats = PoolStats{};
}
