/*
 * Implements the symbols and dump_sym commands and holds the rows of the symbol-listing commands.
 * symbols acts only on its first option: -l prints the kind words, -k lists names starting with a
 * key, -t chooses a kKinds entry by prefix and lists what its predicate accepts. Listing walks
 * every bucket through hash_bucket and prints each match with dumpsym.
 */
#include "interp/symcmds.h"

#include <cstring>

#include "diag/msg.h"
#include "firmware/firmware.h"
#include "interp/builtins.h"
#include "interp/debugcmds.h"
#include "interp/dumpsym.h"
#include "interp/options.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp/textbuf.h"
#include "mp/mp.h"

namespace {

// Commands carrying either flag are left out of the builtin-command kind.
constexpr uint32_t NOT_USER_CMD = SF_UDEF | SF_DIAG;

// The kinds that symbols -t lists: a word matches a key in its first `letters` characters.
struct SymbolKind {
  const char* key;
  size_t letters;
  const char* title;
  bool (*match)(const symt* s);
};

// Entries are tried in order and the first whose leading `letters` characters match wins, so
// "setops" fails "sets" ("seto" against "sets") and matches the next entry; longer words such as
// "variables" still match "va".
const SymbolKind kKinds[] = {
    {"cmds", 2, "KAV Builtin Commands", [](const symt* s) { return s->sym_type == SYM_CMD && !(s->sflags & NOT_USER_CMD); }},
    {"udef", 2, "Script-Defined Commands", [](const symt* s) { return (s->sflags & SF_UDEF) != 0; }},
    {"diags", 2, "%s Diagnostics", [](const symt* s) { return (s->sflags & SF_DIAG) != 0; }},
    {"vars", 2, "Variables", [](const symt* s) { return s->sym_type == SYM_VAR; }},
    {"globals", 2, "Globals", [](const symt* s) { return s->sym_type == SYM_GLOBAL; }},
    {"ints", 2, "Integers", [](const symt* s) { return s->btype == SYMB_INT; }},
    {"strs", 3, "Strings", [](const symt* s) { return s->btype == SYMB_STR; }},
    {"sets", 4, "CPU Sets", [](const symt* s) { return s->btype == SYMB_SET || s->btype == SYMB_SETSTR; }},
    {"setops", 4, "CPU-Set Commands", [](const symt* s) { return (s->sflags & SF_SETCMD) != 0; }},
    {"debug", 3, "KAV Debugging Commands", [](const symt* s) { return (s->sflags & SF_DEBUG) != 0; }},
    {"all", 2, "Permanent Symbols", [](const symt*) { return true; }},
};

const char kKindWords[] = "cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|all";

const SymbolKind* find_kind(const char* word) {
  for (const SymbolKind& k : kKinds)
    if (std::strncmp(word, k.key, k.letters) == 0) return &k;
  return nullptr;
}

// Lists the symbols of the hash table that `match` picks, bucket by bucket; returns how many.
template <typename Match>
int64_t list_symbols(const char* title, Match&& match) {
  int64_t listed = 0;
  for (int b = 0; b < HASH_BUCKETS; ++b)
    for (const symt* s = hash_bucket(b); s; s = s->next) {
      if (!match(s)) continue;
      if (!listed) msg_printf(ALWAYS, "\n-->> List all %s\n\n", title);
      dumpsym(s, ALWAYS);
      ++listed;
    }
  if (!listed) msg_printf(ALWAYS, "\n  -- No %s found\n", title);
  return listed;
}

// Returns 11 when there are no arguments, -2 after -l, a negative code for each usage error, and
// otherwise the count listed.
int64_t do_symbols(int argc, char** argv) {
  if (argc < 2) {
    cmd_usage("symbols");
    return 11;
  }
  if ((msg_report() & 0xFFFF) > 4) {
    msg_printf(TRACE, "  %s[==_dosymbols](v%d): ", argv[0], cpuid());
    print_arg_listing(TRACE, argc, argv);
  }
  optlist options;
  // Only options[0] is used; further options are ignored.
  if (get_options(argc, argv, "lk:t:", &options) != 0 || options.count == 0) {
    cmd_usage("symbols");
    return -1;
  }
  const option_rec& o = options.options[0];
  TextBuf<320> title;
  if (o.letter == 'l') {
    msg_printf(ALWAYS, "%s", kKindWords);
    return -2;
  }
  if (o.letter == 'k') {
    if (o.count < 1) {
      cmd_usage("symbols");
      return -3;
    }
    const char* key = o.values[0];
    const size_t n = std::strlen(key);
    title.printf("symbols matching %d-letter key `%s'", n, key);
    return list_symbols(title.c_str(), [&](const symt* s) { return std::strncmp(s->sym_name, key, n) == 0; });
  }
  if (o.count < 1) {
    cmd_usage("symbols");
    return -5;
  }
  const SymbolKind* kind = find_kind(o.values[0]);
  if (!kind) {
    msg_printf(ALWAYS, "%s\n%s: ??Unknown type `%s'\n", "", argv[0], o.values[0]);
    cmd_usage("symbols");
    return -6;
  }
  // Only the diagnostics title has a %s, filled with the system name or left empty.
  const char* system = firmware::system_name();
  title.printf(kind->title, system ? system : "");
  return list_symbols(title.c_str(), kind->match);
}

// Returns 0 whether or not the symbol is found.
int64_t do_dump_sym(int argc, char** argv) {
  if (argc < 2) return cmd_usage("dump_sym");
  const symt* s = findsym(argv[1]);
  if (!s) {
    msg_printf(USER_ERR, "%s: symbol `%s' not found\n", argv[0], argv[1]);
    return 0;
  }
  dumpsym(s, ALWAYS);
  return 0;
}

}  // namespace

// symbols and dump_sym are marked master-only.
constinit const cmd_entry row_symbols =
    str_row("symbols", do_symbols, CT_STRCMD,
            "symbols [ -l | -k KEY | -t {cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|all} ]",
            CMD_MASTER_ONLY);
constinit const cmd_entry row_stat = sym_row("stat", showmstats, CT_DEBUG_SYM, "showmstats");
constinit const cmd_entry row_dump_sym =
    str_row("dump_sym", do_dump_sym, CT_DEBUG_STR, "dumpsym SYMBOLNAME", CMD_MASTER_ONLY);
constinit const cmd_entry row_dump_hashtab =
    str_row("dump_hashtab", do_dump_hashtab, CT_DEBUG_STR, "", CMD_MASTER_ONLY);
