/*
 * Parses command options without allocating anything. get_options resets the thread-local scanner
 * and calls kav_getopt until the options end. get_arglist then cuts each option argument into
 * values with kav_strtok, and those values point into the argv words themselves. kav_strtok keeps
 * its position in a thread-local variable, so tokenizing one text must finish before another text
 * starts.
 */
#include "interp/options.h"

#include <cstring>

#include "diag/msg.h"

thread_local getopt_state kav_opt;

namespace {

constexpr int32_t TRACE_GETOPT = 0x20005;
constexpr int64_t TRACE_OPTIONS = 0x20000;
constexpr const char* ARG_DELIMS = ", ";

thread_local char* t_strtok_pos;

// Moves to the next character, or to the next word when this one is exhausted.
void advance(char** argv) {
  // When the character after the current one is the word's NUL, the scan moves to the next word at
  // index 1, just past its '-'.
  if (argv[kav_opt.optind][++kav_opt.sp] == '\0') {
    kav_opt.sp = 1;
    ++kav_opt.optind;
  }
}

}  // namespace

int kav_getopt(int argc, char** argv, const char* opts) {
  getopt_state& s = kav_opt;
  // sp of 1 means a new word. That word must start with '-' and be more than a lone "-", or the
  // options end.
  if (s.sp == 1) {
    if (s.optind >= argc || argv[s.optind][0] != '-' || argv[s.optind][1] == '\0') return OPT_END;
    if (std::strcmp(argv[s.optind], "--") == 0) {
      ++s.optind;
      msg_printf(TRACE_GETOPT, "\texit kav_getopt, case DBLDASH\n");
      return OPT_DBLDASH;
    }
  }
  const int c = static_cast<unsigned char>(argv[s.optind][s.sp]);
  s.optopt = c;
  // ':' is refused explicitly, because strchr would otherwise match the argument markers inside
  // opts.
  const char* letter_at = c == ':' ? nullptr : std::strchr(opts, c);
  if (!letter_at) {
    if (s.opterr) msg_printf(USER_ERR, "kav_getopt, %s:1:Illegal option -- %c\n", argv[0], c);
    advance(argv);
    return OPT_ERROR;
  }
  // The argument is either the rest of the same word ("-fname") or the whole next word ("-f
  // name").
  if (letter_at[1] == ':') {
    if (argv[s.optind][s.sp + 1] != '\0') {
      s.optarg = &argv[s.optind++][s.sp + 1];
    } else if (++s.optind >= argc) {
      if (s.opterr) msg_printf(USER_ERR, "%s: uxlibc:2:Option `%c' requires an argument\n", argv[0], c);
      s.sp = 1;
      return OPT_ERROR;
    } else {
      s.optarg = argv[s.optind++];
    }
    s.sp = 1;
  } else {
    s.optarg = nullptr;
    advance(argv);
  }
  if (msg_report() >= TRACE_OPTIONS) msg_printf(10, "\texiting kav_getopt normally:  c = `%c'\n", c);
  return c;
}

int get_options(int argc, char** argv, const char* opts, optlist* list) {
  if (!list) {
    msg_printf(KAV_ERR, "?? _get_options (via %s): NULL optlist ptr\n", argv ? argv[0] : "");
    return OPTERR_NULL_LIST;
  }
  if (argc <= 0) {
    msg_printf(KAV_ERR, "?? _get_options (via %s): invalid argc (%d)\n", argv ? argv[0] : "", argc);
    return OPTERR_BAD_ARGC;
  }
  int max = 0;
  // Counts option letters, skipping the ':' markers: "f:a:v:s:" gives 4.
  for (const char* p = opts; *p; ++p)
    if (*p != ':') ++max;
  // The letters and records hold OPT_LETTERS options, whatever the option string offers.
  list->max = max < OPT_LETTERS ? max : OPT_LETTERS;
  list->count = 0;
  std::memset(list->letters, 0, sizeof list->letters);
  // A fresh scanner starts at argv[1], so a previous command's position never carries over.
  kav_opt = getopt_state{};
  for (int c; (c = kav_getopt(argc, argv, opts)) != OPT_END;) {
    if (c == OPT_DBLDASH || c == OPT_ERROR) return c;
    // A repeated letter takes another record, so "-f a -f b" uses two of the max slots.
    if (list->count >= list->max) {
      msg_printf(USER_ERR, "%s: too many options (> %d)\n", argv[0], list->count);
      return OPTERR_TOO_MANY_OPTIONS;
    }
    option_rec& rec = list->options[list->count];
    list->letters[list->count] = static_cast<char>(c);
    rec.letter = c;
    rec.count = 0;
    rec.values[0] = nullptr;
    // An option without an argument keeps count 0 and a null values[0].
    if (kav_opt.optarg) {
      if (int r = get_arglist(kav_opt.optarg, &rec)) {
        msg_printf(TRACE, "_get_options: _get_arglist returned %d\n", r);
        return r;
      }
    }
    ++list->count;
  }
  // The NUL lets optlist_find use strchr, and a letter's index in letters is also its index in
  // options.
  list->letters[list->count] = '\0';
  return 0;
}

int optlist_find(int letter, const char* letters) {
  // Letter 0 is refused here because strchr would otherwise find the terminating NUL.
  const char* p = letter ? std::strchr(letters, letter) : nullptr;
  return p ? static_cast<int>(p - letters) : -1;
}

int get_arglist(char* text, option_rec* rec) {
  if (!rec) {
    msg_printf(KAV_ERR, "   _get_arglist: NULL optionp ptr\n");
    return OPTERR_NULL_RECORD;
  }
  const int64_t report = msg_report();
  const char letter = static_cast<char>(rec->letter);
  if ((report & TRACE_OPTIONS) || report > 9)
    msg_printf(ALWAYS, "  _get_arglist: argstr \"%s\", opt '%c', argc %d\n", text ? text : "", letter, rec->count);
  char* tok = kav_strtok(text, ARG_DELIMS);
  if (!tok) {
    msg_printf(6, "_get_arglist: _strtok returned NULL on 0'th call\n");
    return OPTERR_NO_VALUE;
  }
  int n = 0;
  for (; tok; tok = kav_strtok(nullptr, ARG_DELIMS)) {
    // The error comes when a 30th value arrives, after 29 are stored, so slot 29 is always free
    // for the null terminator.
    if (n == OPT_VALUES - 1) {
      if (letter) msg_printf(USER_ERR, "_get_arglist: '-%c' opt--too many args (%d)\n", letter, OPT_VALUES);
      else msg_printf(USER_ERR, "_get_arglist:  too many args (%d)\n", OPT_VALUES);
      return OPTERR_TOO_MANY_VALUES;
    }
    rec->values[n++] = tok;
  }
  rec->values[n] = nullptr;
  rec->count = n;
  if (report >= TRACE_OPTIONS) {
    msg_printf(10, "    _get_arglist: %d arg%s to '%c' opt: ", n, n == 1 ? "" : "s", letter);
    for (int i = 0; i < n; ++i) msg_printf(10, " \"%s\"", rec->values[i]);
    msg_printf(10, "\n");
  }
  return 0;
}

char* kav_strtok(char* text, const char* delims) {
  char* p = text ? text : t_strtok_pos;
  if (!p) {
    msg_printf(9, "_strtok: NULL string arg\n");
    return nullptr;
  }
  // Runs of delimiters are skipped, so "a,,b" yields just "a" and "b".
  p += std::strspn(p, delims);
  if (!*p) {
    t_strtok_pos = nullptr;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delims);
  // At the text's end the position stays on the NUL, so the next call returns none and clears the
  // position.
  if (*end) {
    *end = '\0';
    t_strtok_pos = end + 1;
  } else {
    t_strtok_pos = end;
  }
  return p;
}
