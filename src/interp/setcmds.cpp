/*
 * The CPU-set commands work on set symbols, whose sym_i holds a 64-bit vid mask. Each command
 * parses its options; do_setfnprep then checks the -s names against the symbol table through
 * set_exists and the -v vids through check_vid. It requires an exact count or at least one of each
 * before any mask is read or written in place. pro_set and pro_setstr convert between a set and
 * its text form and free the symbol they are given. set_pick and set_check_list pass the checked
 * sets on to other commands.
 */
#include "interp/setcmds.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/builtins.h"
#include "interp/debugcmds.h"
#include "interp/options.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "mp/sets.h"

namespace {

// set_exists reports these through err: -227 when the name has no symbol, -228 when the symbol is
// not a set.
constexpr int SETERR_NOT_FOUND = -227;
constexpr int SETERR_NOT_SET = -228;
constexpr int SETERR_SETS = -21;
constexpr int SETERR_VIDS = -22;
// Returned for any option parse failure, after the usage has been printed.
constexpr int SETERR_PARSE = -8;
// As a wanted count it means one or more, which is what count_fits tests.
constexpr int WANT_SOME = SETS_SOME;
// The size of the text buffer given to sprintf_cset and sprintf_setstr.
constexpr int SET_CSET_TEXT = 256;

const char* plural(int n) { return n == 1 ? "" : "s"; }

// A wanted count of sets or vids and what was found.
struct SetRequest {
  // 0 when the option is not consulted, otherwise a count to match exactly, or WANT_SOME.
  int want;
  int found;
  symt* sets[OPT_VALUES];
};
struct VidRequest {
  int want;
  int found;
  int vids[OPT_VALUES];
};

// The generic usage line comes first. set_usage_extra adds the command's own text and says whether
// index is known; an unknown index stops KAV.
void kav_set_usage(int index, const char* name) {
  cmd_usage(name);
  if (set_usage_extra(index)) return;
  msg_printf(KAV_ERR, "_kav_set_usage (from %s): bad fnindex (%d)\n", name, index);
  kav_panic("_kav_set_usage");
}

// Makes a variable symbol of set type, with the name copied into the string pool and the mask in
// sym_i, and adds it to the symbol table; callers check first that the name is unused.
symt* create_set_sym(const char* name, uint64_t mask) {
  msg_printf(10, "    _create_set: setname `%s'\n", name ? name : "!NULL SNAME!");
  symt* s = makesym();
  s->sym_type = SYM_VAR;
  s->btype = SYMB_SET;
  s->sym_name = makestr(name);
  s->sym_i = static_cast<int64_t>(mask);
  addsym(s);
  return s;
}

// The trace of a set check: how many were good, and at level 10 their names.
void trace_checked_sets(int good, int bad, const char* const* names, int count) {
  // Nothing is printed below report level 5; with a bad set the summary goes out at level 10,
  // otherwise at TRACE.
  if (msg_report() < 5) return;
  const int32_t level = bad ? 10 : TRACE;
  if (bad)
    msg_printf(level, "    (%d bad set%s:  verified %d set%s)", bad, plural(bad), good, plural(good));
  else
    msg_printf(level, "    verified %d set%s", good, plural(good));
  // Every name given is listed, good or bad.
  if (msg_report() >= 10)
    for (int i = 0; i < count; ++i) msg_printf(10, " `%s'", names[i]);
  msg_printf(level, "\n");
}

int check_sets(const option_rec& rec, SetRequest* req) {
  // An empty or overfull list stops KAV rather than being reported.
  if (rec.count < 1 || rec.count > OPT_VALUES) kav_panic("_check_sets: bad option list\n");
  int bad = 0;
  req->found = 0;
  for (int i = 0; i < rec.count; ++i) {
    int err = 0;
    // The lookup is not quiet, so set_exists reports each bad name. The good sets are still
    // collected, so found may be nonzero when -1 is returned.
    if (symt* s = set_exists(rec.values[i], false, &err))
      req->sets[req->found++] = s;
    else
      ++bad;
  }
  trace_checked_sets(req->found, bad, rec.values, rec.count);
  return bad ? -1 : 0;
}

int check_vpids(const option_rec& rec, VidRequest* req) {
  int bad = 0;
  req->found = 0;
  // Unlike check_sets, this does not check the count against OPT_VALUES.
  for (int i = 0; i < rec.count; ++i) {
    int vid = 0;
    if (check_vid(rec.values[i], &vid) == 0)
      req->vids[req->found++] = vid;
    else
      ++bad;
  }
  if (msg_report() >= 5) {
    if (bad)
      msg_printf(10, "    %d good vid%s (%d bad)\n", req->found, plural(req->found), bad);
    else
      msg_printf(TRACE, "    %d vid%s\n", req->found, plural(req->found));
  }
  return bad ? -1 : 0;
}

// With want 3, exactly three sets pass; with WANT_SOME, any number from one up passes.
bool count_fits(int want, int found) { return want == WANT_SOME ? found >= 1 : found == want; }

// The sets (option s) and vids (option v) a command names, checked against the wanted counts.
int do_setfnprep(const optlist& options, SetRequest* sets, VidRequest* vids, bool quiet) {
  // A wanted count outside 0 to WANT_SOME is a caller error and stops KAV.
  if (sets->want < 0 || sets->want > WANT_SOME) {
    msg_printf(KAV_ERR, " %s: bad `setcnt' (%d); no get_options?\n", "_do_setfnprep", sets->want);
    kav_panic("_do_setfnprep");
  }
  if (vids->want < 0 || vids->want > WANT_SOME) {
    msg_printf(KAV_ERR, " %s: invalid `vpcnt' (%d==0x%x)\n", "_do_setfnprep", vids->want, vids->want);
    kav_panic("_do_setfnprep");
  }
  // A want of 0 skips the option, so it is neither required nor checked.
  if (sets->want) {
    const int i = optlist_find('s', options.letters);
    if (i < 0) {
      // quiet silences only the missing-option message; the checks still report bad names and
      // vids.
      if (!quiet) msg_printf(USER_ERR, " set name required\n");
      return SETERR_SETS;
    }
    // Any bad name fails the whole request, even if the good ones meet the count.
    if (check_sets(options.options[i], sets) || !count_fits(sets->want, sets->found)) return SETERR_SETS;
  }
  if (vids->want) {
    const int i = optlist_find('v', options.letters);
    if (i < 0) {
      if (!quiet) msg_printf(USER_ERR, "virtual cpu-number(s) required\n");
      return SETERR_VIDS;
    }
    if (check_vpids(options.options[i], vids) || !count_fits(vids->want, vids->found)) return SETERR_VIDS;
  }
  return 0;
}

void trace_call(const char* indent, int argc, char** argv) {
  // indent is a format string that takes argv[0].
  if (msg_report() <= 4) return;
  msg_printf(TRACE, indent, argv[0]);
  print_arg_listing(TRACE, argc, argv);
}

// The option parse of a set command; on failure the message `bad_text` (if any), the usage.
bool parse_set_options(int argc, char** argv, const char* opts, optlist* options, int index, const char* bad_text) {
  // On failure the usage is printed and the caller returns SETERR_PARSE.
  if (get_options(argc, argv, opts, options) == 0) return true;
  if (bad_text) msg_printf(USER_ERR, bad_text, argv[0]);
  kav_set_usage(index, argv[0]);
  return false;
}

const option_rec* find_option(const optlist& options, int letter) {
  const int i = optlist_find(letter, options.letters);
  return i < 0 ? nullptr : &options.options[i];
}

int count_options(const optlist& options, const char* letters) {
  // Option records are counted, so a repeated letter counts each time it appears.
  int n = 0;
  for (int i = 0; i < options.count; ++i)
    if (std::strchr(letters, options.letters[i])) ++n;
  return n;
}

uint64_t mask_of(const symt* s) { return static_cast<uint64_t>(s->sym_i); }

int64_t do_create_set(int argc, char** argv) {
  trace_call("    %s: ", argc, argv);
  optlist options;
  if (!parse_set_options(argc, argv, "aefs:c:", &options, SETFN_CREATE, nullptr)) return SETERR_PARSE;
  if (count_options(options, "aec") > 1) {
    msg_printf(USER_ERR, "create_set: only one of {a,e,c} options allowed\n");
    kav_set_usage(SETFN_CREATE, argv[0]);
    return -50;
  }
  const int names = count_options(options, "s");
  if (names != 1) {
    msg_printf(USER_ERR, names ? "create_set: `-s' option repeated\n" : "create_set: setname (`-s' option) required\n");
    kav_set_usage(SETFN_CREATE, argv[0]);
    return names ? 2 : -51;
  }
  // Without -e or -c, including with -a, a new set holds active_vids().
  uint64_t mask = active_vids();
  if (find_option(options, 'e')) mask = 0;
  if (const option_rec* c = find_option(options, 'c')) {
    int err = 0;
    const symt* copy = set_exists(c->values[0], false, &err);
    // set_exists has already reported the name, and its error code (-227 or -228) becomes the
    // result.
    if (!copy) {
      msg_printf(USER_ERR, "create_set: invalid copy-set \"%s\"\n", c->values[0]);
      return err;
    }
    msg_printf(10, "      copy from set \"%s\"\n", c->values[0]);
    mask = mask_of(copy);
  }
  // Exactly one -s record exists here, as checked above.
  const option_rec& s = *find_option(options, 's');
  int existed = 0;
  for (int i = 0; i < s.count; ++i) {
    // An existing name of any kind is skipped with a message; the other names are still created,
    // and the result is 1.
    if (findsym(s.values[i])) {
      msg_printf(USER_ERR, " create_set: symbol \"%s\" already exists\n", s.values[i]);
      ++existed;
      continue;
    }
    create_set_sym(s.values[i], mask);
  }
  const int created = s.count - existed;
  // created leaves out skipped names: -s a,b with b already existing reports 1 set.
  if (msg_report() >= 5) msg_printf(TRACE, "    %s: created %d set%s\n", argv[0], created, plural(created));
  return existed ? 1 : 0;
}

constexpr const char* BAD_OPTION = "%s: bad option or argument\n";

// The -s option of a command that takes no other: its record, or none with the result (a parse
// failure, or no -s after the message `missing`).
const option_rec* sets_option(int argc, char** argv, int index, const char* missing, optlist* options,
                              int64_t* result) {
  // On a parse failure result is SETERR_PARSE, and with no -s it is SETERR_SETS; in both cases
  // null is returned.
  if (!parse_set_options(argc, argv, "s:", options, index, BAD_OPTION)) {
    *result = SETERR_PARSE;
    return nullptr;
  }
  const option_rec* s = find_option(*options, 's');
  if (!s) {
    msg_printf(USER_ERR, missing, argv[0]);
    kav_set_usage(index, argv[0]);
    *result = SETERR_SETS;
  }
  return s;
}

int64_t do_copy_set(int argc, char** argv) {
  trace_call("    %s: ", argc, argv);
  optlist options;
  int64_t result = 0;
  const option_rec* s = sets_option(argc, argv, SETFN_COPY, "copy_set: setname required\n", &options, &result);
  if (!s) return result;
  // The first name is the source; it is looked up quietly so that only this command's message
  // appears.
  const symt* src = set_exists(s->values[0], true, nullptr);
  if (!src) {
    msg_printf(USER_ERR, "%s: invalid source set \"%s\"\n", argv[0], s->values[0]);
    return 1;
  }
  int existed = 0;
  // Every further name becomes a new set with the source's mask; existing names are skipped and
  // make the result 1.
  for (int i = 1; i < s->count; ++i) {
    if (findsym(s->values[i])) {
      msg_printf(USER_ERR, "%s: symbol or set \"%s\" already exists\n", argv[0], s->values[i]);
      ++existed;
      continue;
    }
    const symt* made = create_set_sym(s->values[i], mask_of(src));
    char text[SET_CSET_TEXT];
    sprintf_cset(text, mask_of(made));
    msg_printf(TRACE, "  copy_set: new set \"%s\": %s\n", s->values[i], text);
  }
  return existed ? 1 : 0;
}

int64_t do_display_set(int argc, char** argv) {
  trace_call("    %s: ", argc, argv);
  optlist options;
  int64_t result = 0;
  const option_rec* s =
      sets_option(argc, argv, SETFN_DISPLAY, "display_set: set specification required\n", &options, &result);
  if (!s) return result;
  int invalid = 0;
  // Invalid names are reported but do not stop the other sets being shown.
  for (int i = 0; i < s->count; ++i) {
    if (const symt* set = set_exists(s->values[i], true, nullptr)) {
      char text[SET_CSET_TEXT];
      sprintf_cset(text, mask_of(set));
      msg_printf(ALWAYS, "  `%s':  %s\n", s->values[i], text);
    } else {
      msg_printf(USER_ERR, "%s: invalid set \"%s\"\n", argv[0], s->values[i]);
      ++invalid;
    }
  }
  return invalid ? 1 : 0;
}

// add_cpu and del_cpu: every listed vid into or out of every listed set.
int64_t change_members(int argc, char** argv, int index, bool add) {
  trace_call("  %s: ", argc, argv);
  optlist options;
  if (!parse_set_options(argc, argv, "s:v:", &options, index, BAD_OPTION)) return SETERR_PARSE;
  // Both lists need at least one entry; every vid is applied to every set.
  SetRequest sets{WANT_SOME, 0, {}};
  VidRequest vids{WANT_SOME, 0, {}};
  if (int r = do_setfnprep(options, &sets, &vids, false)) return r;
  for (int i = 0; i < sets.found; ++i) {
    uint64_t mask = mask_of(sets.sets[i]);
    for (int v = 0; v < vids.found; ++v) {
      const uint64_t bit = vid_bit(vids.vids[v]);
      mask = add ? set_union(mask, bit) : set_differ(mask, bit);
    }
    // The mask is written back into the set symbol itself.
    sets.sets[i]->sym_i = static_cast<int64_t>(mask);
  }
  return 0;
}

int64_t do_add_cpu(int argc, char** argv) { return change_members(argc, argv, SETFN_ADD_CPU, true); }
int64_t do_del_cpu(int argc, char** argv) { return change_members(argc, argv, SETFN_DEL_CPU, false); }

// The commands on named sets alone: their option parse, the sets (and vids) they take.
int set_operands(int argc, char** argv, int index, const char* opts, const char* bad_text, SetRequest* sets,
                 VidRequest* vids) {
  optlist options;
  if (!parse_set_options(argc, argv, opts, &options, index, bad_text)) return SETERR_PARSE;
  return do_setfnprep(options, sets, vids, false);
}

// Exactly three sets are needed, and all must exist. The third is overwritten with op applied to
// the first two, so set_union -s a,b,c needs c to have been created already.
int64_t three_set_op(int argc, char** argv, int index, uint64_t (*op)(uint64_t, uint64_t)) {
  SetRequest sets{3, 0, {}};
  VidRequest vids{0, 0, {}};
  if (int r = set_operands(argc, argv, index, "s:", BAD_OPTION, &sets, &vids)) return r;
  sets.sets[2]->sym_i = static_cast<int64_t>(op(mask_of(sets.sets[0]), mask_of(sets.sets[1])));
  return 0;
}

int64_t do_set_union(int argc, char** argv) { return three_set_op(argc, argv, SETFN_UNION, set_union); }
int64_t do_set_differ(int argc, char** argv) { return three_set_op(argc, argv, SETFN_DIFFER, set_differ); }
int64_t do_set_inter(int argc, char** argv) { return three_set_op(argc, argv, SETFN_INTER, set_inter); }

// set_equal, set_inequal, set_inclusion: a test of two sets.
int64_t two_set_test(int argc, char** argv, int index, bool (*test)(uint64_t, uint64_t)) {
  SetRequest sets{2, 0, {}};
  VidRequest vids{0, 0, {}};
  if (int r = set_operands(argc, argv, index, "s:", nullptr, &sets, &vids)) return r;
  // The command's result is the test itself: 1 when it holds.
  return test(mask_of(sets.sets[0]), mask_of(sets.sets[1])) ? 1 : 0;
}

int64_t do_set_equal(int argc, char** argv) {
  return two_set_test(argc, argv, SETFN_EQUAL, [](uint64_t a, uint64_t b) { return a == b; });
}
int64_t do_set_inequal(int argc, char** argv) {
  return two_set_test(argc, argv, SETFN_INEQUAL, [](uint64_t a, uint64_t b) { return a != b; });
}
// 0 means included.
int64_t do_set_inclusion(int argc, char** argv) {
  // set_includes takes the superset first, the reverse of the command's operand order.
  return two_set_test(argc, argv, SETFN_INCLUSION,
                      [](uint64_t sub, uint64_t super) { return !set_includes(super, sub); });
}

constexpr const char* BAD_OPTION_QUOTED = "`%s': bad option or argument\n";

int64_t do_cpu_in(int argc, char** argv) {
  SetRequest sets{1, 0, {}};
  VidRequest vids{1, 0, {}};
  // Exactly one set and one vid are needed; the result is 1 when the vid is a member.
  if (int r = set_operands(argc, argv, SETFN_CPU_IN, "s:v:", BAD_OPTION_QUOTED, &sets, &vids)) return r;
  return set_has(mask_of(sets.sets[0]), vids.vids[0]) ? 1 : 0;
}

int64_t do_set_empty(int argc, char** argv) {
  SetRequest sets{1, 0, {}};
  VidRequest vids{0, 0, {}};
  if (int r = set_operands(argc, argv, SETFN_EMPTY, "s:", BAD_OPTION_QUOTED, &sets, &vids)) return r;
  // The result is 1 for a set with no vids, 0 otherwise.
  return mask_of(sets.sets[0]) == 0 ? 1 : 0;
}

int64_t do_set_exists(int argc, char** argv) {
  optlist options;
  int64_t result = 0;
  const option_rec* s = sets_option(argc, argv, SETFN_EXISTS, "%s: setname required\n", &options, &result);
  if (!s) return result;
  // More than one name is refused with the usage.
  if (s->count > 1) {
    msg_printf(USER_ERR, "%s: only one setname allowed\n", argv[0]);
    kav_set_usage(SETFN_EXISTS, argv[0]);
    return -4;
  }
  // The lookup is quiet: the result is 1 when the name is a set-type symbol, 0 when it is absent
  // or of another type.
  return set_exists(s->values[0], true, nullptr) ? 1 : 0;
}

// Debugging: a set string (or a plain string) converted to a set, and a set to its string.
int64_t do_pro_set(int argc, symt** argv) {
  if (argc < 2) return cmd_usage("pro_set");
  // A plain string argument is retyped so that pro_set parses it as a set string.
  if (argv[1]->btype == SYMB_STR) argv[1]->btype = SYMB_SETSTR;
  // argv[1] takes the result, because pro_set frees the symbol it was given when it succeeds.
  symt* r = argv[1] = pro_set(argv[1]);
  // On failure pro_set returns its argument unchanged, so any type other than set means failure.
  if (r->btype != SYMB_SET) return 1;
  char text[SET_CSET_TEXT];
  sprintf_cset(text, mask_of(r));
  msg_printf(ALWAYS, "SET = lx%Lx: (%s)\n", r->sym_i, text);
  return 0;
}

int64_t do_pro_setstr(int argc, symt** argv) {
  if (argc < 2) return cmd_usage("pro_setstr");
  symt* r = argv[1] = pro_setstr(argv[1]);
  if (r->btype != SYMB_SETSTR) return 1;
  msg_printf(ALWAYS, "SETSTR = \"%s\"\n", sym_s(r));
  return 0;
}

const char* btype_name(const symt* s) {
  // A type outside sym_tstrs prints as "?".
  return s->btype >= 0 && s->btype < sym_tstrs_count ? sym_tstrs[s->btype] : "?";
}

void fill_pick_sets(const SetRequest& sets, SetPick* pick) {
  pick->sets = sets.found;
  for (int i = 0; i < sets.found; ++i) {
    pick->masks[i] = mask_of(sets.sets[i]);
    // The names point at the symbols' own strings; they are not copies.
    pick->names[i] = sets.sets[i]->sym_name;
  }
}

}  // namespace

int set_pick(const optlist& options, int want_sets, int want_vids, SetPick* pick) {
  // The pick's masks array must hold as many sets as an option may name.
  static_assert(sizeof pick->masks / sizeof pick->masks[0] == OPT_VALUES);
  SetRequest sets{want_sets, 0, {}};
  VidRequest vids{want_vids, 0, {}};
  // On failure the pick is left untouched.
  if (int r = do_setfnprep(options, &sets, &vids, false)) return r;
  fill_pick_sets(sets, pick);
  pick->vids = vids.found;
  for (int i = 0; i < vids.found; ++i) pick->vid[i] = vids.vids[i];
  return 0;
}

int set_check_list(const option_rec& rec, SetPick* pick) {
  SetRequest sets{SETS_SOME, 0, {}};
  // Only the names' validity is checked, not a count; the pick receives the good sets even when -1
  // reports a bad one.
  const int r = check_sets(rec, &sets);
  fill_pick_sets(sets, pick);
  return r;
}

symt* pro_set(symt* s) {
  // A set is returned as it is.
  if (s->btype == SYMB_SET) {
    msg_printf(TRACE, "pro_set: already btype %d; _set 0Lx%Lx\n", s->btype, s->sym_i);
    return s;
  }
  // Any type other than a set string is reported and returned unchanged; callers detect failure by
  // the unchanged type.
  if (s->btype != SYMB_SETSTR) {
    msg_printf(KAV_ERR, "pro_set, \"%s\":  bt %s(%d), _i %d, &_s 0x%x _s\"%s\"\n", s->sym_name, btype_name(s),
               s->btype, s->sym_i, s->sym_i, s->sym_i);
    return s;
  }
  // The words are cut in place: split a copy.
  char text[SET_CSET_TEXT];
  // Text longer than 255 characters is cut short by the copy.
  std::strncpy(text, sym_s(s), sizeof text - 1);
  text[sizeof text - 1] = '\0';
  option_rec words{};
  words.letter = 'v';  // the words are vids
  if (get_arglist(text, &words)) {
    msg_printf(KAV_ERR, "pro_set, SETSTR: %s failed get_arglist\n", sym_s(s));
    return s;
  }
  VidRequest vids{WANT_SOME, 0, {}};
  // Every word must be a valid vid, and at least one is needed.
  if (check_vpids(words, &vids)) {
    msg_printf(KAV_ERR, "pro_set, SETSTR: %s failed _check_vpids\n", sym_s(s));
    return s;
  }
  uint64_t mask = 0;
  for (int i = 0; i < vids.found; ++i) mask |= vid_bit(vids.vids[i]);
  // The result is a new constant symbol and the argument is freed, so the caller must replace its
  // pointer, as do_pro_set does.
  symt* r = makesym();
  r->sym_type = SYM_CON;
  r->btype = SYMB_SET;
  r->sym_i = static_cast<int64_t>(mask);
  freesym(s);
  return r;
}

symt* pro_setstr(symt* s) {
  if (s->btype == SYMB_SETSTR) return s;
  if (s->btype != SYMB_SET) {
    msg_printf(KAV_ERR, "pro_setstr, \"%s\": bt %s(%d), _i %d, _s 0x%x _s\"%s\"\n", s->sym_name, btype_name(s),
               s->btype, s->sym_i, s->sym_i, s->sym_i);
    return s;
  }
  char text[SET_CSET_TEXT];
  // The text form is written into the local buffer, then copied into the string pool by makestr.
  sprintf_setstr(text, mask_of(s));
  symt* r = make_strsym(makestr(text), SYM_CON);
  r->btype = SYMB_SETSTR;
  // As in pro_set, the argument is freed on success.
  freesym(s);
  return r;
}

symt* set_exists(const char* name, bool quiet, int* err) {
  // A null name is a caller error and stops KAV.
  if (!name) kav_panic("_set_exists: NULL setname\n");
  symt* s = findsym(name);
  if (s && s->btype == SYMB_SET) return s;
  if (!quiet) msg_printf(USER_ERR, "  setname \"%s\" %s\n", name, s ? "not set-type" : "not found");
  // err may be null; quiet silences only the message, not the error code.
  if (err) *err = s ? SETERR_NOT_SET : SETERR_NOT_FOUND;
  return nullptr;
}

void help_sets() {
  int listed = 0;
  // Names beginning "pad" are neither counted nor listed.
  for (const char* name : setfn_names)
    if (std::strncmp(name, "pad", 3) != 0) ++listed;
  msg_printf(ALWAYS, "KAV set-related commands (%d):\n", listed);
  for (const char* name : setfn_names) {
    if (std::strncmp(name, "pad", 3) == 0) continue;
    // A name with no builtin is counted above but not printed.
    if (const cmd_entry* e = builtin_find(name))
      msg_printf(ALWAYS, "    %s:  \"%s\"\n", e->name, e->help ? e->help : "NULL");
  }
}

// Set commands take string arguments, which each handler parses with get_options.
constinit const cmd_entry row_create_set =
    str_row("create_set", do_create_set, CT_SETCMD, "create_set -s SET[,SET,...] [-(a|e|c COPYSET)]");
constinit const cmd_entry row_copy_set =
    str_row("copy_set", do_copy_set, CT_SETCMD, "copy_set -s SRCSET,DESTSET1[,DESTSET2...]");
constinit const cmd_entry row_display_set =
    str_row("display_set", do_display_set, CT_SETCMD, "display_set -s SET[,SET,...]");
constinit const cmd_entry row_add_cpu =
    str_row("add_cpu", do_add_cpu, CT_SETCMD, "add_cpu -s SET[,SET,...] -v VID1[,VID2,...]");
constinit const cmd_entry row_del_cpu =
    str_row("del_cpu", do_del_cpu, CT_SETCMD, "del_cpu -s SET[,SET,...] -v VID1[,VID2,...]");
constinit const cmd_entry row_set_union =
    str_row("set_union", do_set_union, CT_SETCMD, "set_union -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_differ =
    str_row("set_differ", do_set_differ, CT_SETCMD, "set_differ -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_inter =
    str_row("set_inter", do_set_inter, CT_SETCMD, "set_inter -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_equal = str_row("set_equal", do_set_equal, CT_SETCMD, "set_equal -s SET,SET");
constinit const cmd_entry row_set_inequal = str_row("set_inequal", do_set_inequal, CT_SETCMD, "set_inequal -s SET,SET");
constinit const cmd_entry row_set_inclusion =
    str_row("set_inclusion", do_set_inclusion, CT_SETCMD, "set_inclusion -s SUBSET,SUPERSET");
constinit const cmd_entry row_cpu_in = str_row("cpu_in", do_cpu_in, CT_SETCMD, "cpu_in -s SET -v VID");
constinit const cmd_entry row_set_empty = str_row("set_empty", do_set_empty, CT_SETCMD, "set_empty -s SET");
constinit const cmd_entry row_set_exists = str_row("set_exists", do_set_exists, CT_SETCMD, "set_exists -s SET");
// The two debugging converters take symbol arguments, so they can replace argv[1] with the
// converted symbol.
constinit const cmd_entry row_pro_set = sym_row("pro_set", do_pro_set, CT_DEBUG_SYM, "pro_set SETSTRING");
constinit const cmd_entry row_pro_setstr = sym_row("pro_setstr", do_pro_setstr, CT_DEBUG_SYM, "pro_setstr SETNAME");
