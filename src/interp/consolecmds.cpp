#include "interp/consolecmds.h"

#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "diag/msg.h"
#include "interp/frame.h"
#include "interp/lexer.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp/textbuf.h"
#include "interp/values.h"
#include "mp/sets.h"
#include "runtime/console.h"
#include "runtime/format.h"
#include "runtime/numbers.h"
#include "runtime/print.h"

namespace {

constexpr size_t PRINTF_BUF = 512;

int64_t do_echo(int argc, symt** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i]->btype == SYMB_SET) {
      char text[256];
      sprintf_cset(text, static_cast<uint64_t>(argv[i]->sym_i));
      msg_printf(ALWAYS, "%s ", text);
      continue;
    }
    argv[i] = pro_str(argv[i]);
    msg_printf(ALWAYS, "%s ", holds_string(argv[i]) ? sym_s(argv[i]) : "");
  }
  msg_printf(ALWAYS, "\n");
  return 0;
}

template <size_t... I>
std::array<FmtArg, sizeof...(I)> no_args(std::index_sequence<I...>) {
  return {((void)I, FmtArg(0))...};
}

// The arguments after the format are passed as their raw values: integers as they are, strings
// as their addresses.
int64_t do_printf(int argc, symt** argv) {
  if (argc < 2) return 1;
  argv[1] = pro_str(argv[1]);
  const char* format = holds_string(argv[1]) ? sym_s(argv[1]) : "";
  auto args = no_args(std::make_index_sequence<MAXARGS>());
  size_t n = 0;
  for (int i = 2; i < argc; ++i) args[n++] = FmtArg::bits(static_cast<uint64_t>(argv[i]->sym_i));
  TextBuf<PRINTF_BUF> text;
  text.vprintf(format, args.data(), n);
  msg_printf(ALWAYS, "%s", text.c_str());
  return 0;
}

bool is_identifier(const char* s) {
  if (!*s || std::isdigit(static_cast<unsigned char>(*s)) || std::strlen(s) > static_cast<size_t>(IDENT_MAX))
    return false;
  for (; *s; ++s)
    if (!std::isalnum(static_cast<unsigned char>(*s)) && *s != '_') return false;
  return true;
}

// The variable an argument of read names: the argument's text is the name, without the dollar
// sign. The variable must be a variable already, or a name not yet in use (read creates it).
bool names_variable(const symt* arg, int index) {
  if (arg->btype != SYMB_STR || !is_identifier(sym_s(arg))) {
    msg_printf(USER_ERR, "read: argument %d is not a variable name\n", index);
    return false;
  }
  const symt* known = findsym(sym_s(arg));
  if (known && known->sym_type != SYM_VAR) {
    msg_printf(USER_ERR, "read: `%s' is not a variable\n", sym_s(arg));
    return false;
  }
  return true;
}

// A variable holding an integer takes the word's number; any other takes the word as a string.
void store_word(const char* name, const char* word, size_t n) {
  symt* v = findsym(name);
  if (!v) {
    v = makesym();
    v->sym_type = SYM_VAR;
    v->sym_name = makestr(name);
    addsym(v);
  }
  char text[CONSOLE_LINE_MAX + 1];
  std::memcpy(text, word, n);
  text[n] = '\0';
  if (v->btype == SYMB_INT) {
    int64_t value;
    const char* end = parse_num64(text, &value);
    if (n == 0 || *end) {
      msg_printf(USER_ERR, "read: `%s' is not a number; %s unchanged\n", text, name);
      return;
    }
    v->sym_i = value;
    return;
  }
  if (holds_string(v)) destroystr(sym_s_mut(v));
  v->btype = SYMB_STR;
  set_sym_s(v, makestr_n(text, n));
}

// Reads one console line; its words, split at blanks and tabs, go to the variables the
// arguments name, in order, the last one taking the rest of the line.
int64_t do_read(int argc, symt** argv) {
  for (int i = 1; i < argc; ++i)
    if (!names_variable(argv[i], i)) return 1;
  char line[CONSOLE_LINE_MAX + 4];
  if (con_gets(line) < 0) return -1;
  const char* p = line;
  for (int i = 1; i < argc; ++i) {
    p += std::strspn(p, " \t");
    if (!*p) break;
    const size_t n = i == argc - 1 ? std::strlen(p) : std::strcspn(p, " \t");
    store_word(sym_s(argv[i]), p, n);
    p += n;
  }
  return 0;
}

}  // namespace

constinit const cmd_entry row_echo = sym_row("echo", do_echo, CT_SYMCMD, "echo [\"STRING\"|VAL ...]");
constinit const cmd_entry row_printf = sym_row("printf", do_printf, CT_SYMCMD, "printf \"FORMAT\" [ARG1 ARG2...]");
constinit const cmd_entry row_read = sym_row("read", do_read, CT_SYMCMD, "");
