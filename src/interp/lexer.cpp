/*
 * Turns the text in the input line buffer into grammar tokens, with their values in the parser's
 * semantic type. next_char serves a single pushed-back character first, then the line buffer, then
 * input_fill; each reader stops on the first character that is not its own and pushes it back.
 * lex_token chooses the reader by the first character, while yylex goes through lex_skipped
 * instead while a statement in error is being skipped.
 */
#include "interp/lexer.h"

#include <cctype>
#include <cstring>

#include "interp/frame.h"
#include "interp/grammar.hpp"
#include "interp/input.h"
#include "interp/parser.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/values.h"
#include "runtime/numbers.h"
#include "runtime/print.h"

namespace {

using tok = kav::Parser::token;

struct Keyword {
  const char* word;
  int token;
};

// Sorted: looked up by halving.
const Keyword kKeywords[] = {
    {"break", tok::BREAK},   {"case", tok::CASE},       {"continue", tok::CONTINUE}, {"default", tok::DEFAULT},
    {"do", tok::DO},         {"else", tok::ELSE},       {"fi", tok::FI},             {"for", tok::FOR},
    {"forever", tok::FOREVER}, {"if", tok::IF},         {"print", tok::PRINT},       {"repeat", tok::REPEAT},
    {"return", tok::RETURN}, {"switch", tok::SWITCH},   {"while", tok::WHILE},
};

// Binary search over kKeywords, so the table must stay in strcmp order. A result of 0 means the
// word is no keyword, and lex_identifier then looks it up as a symbol.
int keyword(const char* word) {
  int lo = 0, hi = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = std::strcmp(word, kKeywords[mid].word);
    if (c == 0) return kKeywords[mid].token;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

// Once read_pos reaches fill_len, the buffer is refilled; input_fill returns the new first
// character itself and sets read_pos past it.
int getc_raw(ParseState& ps) {
  InputState& in = ps.input;
  if (in.read_pos < in.fill_len) return static_cast<unsigned char>(in.line_buf[in.read_pos++]);
  return input_fill(ps);
}

// The next character; a NUL in the input counts as a blank.
int next_char(ParseState& ps) {
  int c;
  if (ps.lex.pushback != LexState::NO_PUSHBACK) {
    c = ps.lex.pushback;
    ps.lex.pushback = LexState::NO_PUSHBACK;
    return c;
  }
  c = getc_raw(ps);
  if (c == 0) {
    con_puts("unexpected null in input\n");
    c = ' ';
  }
  return c;
}

void push_back(ParseState& ps, int c) { ps.lex.pushback = c; }

int lex_number(ParseState& ps, int c, bool negative, kav::Parser::semantic_type* lval) {
  unsigned base = 10;
  // A leading 0 picks the base: 0x gives hex, 0b binary, and anything else octal, so a lone "0" is
  // octal zero.
  if (c == '0') {
    c = next_char(ps);
    if (c == 'x' || c == 'X') {
      base = 16;
      c = next_char(ps);
    } else if (c == 'b' || c == 'B') {
      base = 2;
      c = next_char(ps);
    } else {
      base = 8;
    }
  }
  uint32_t v = 0;
  bool overflow = false;
  for (int d; (d = num_digit(c, base)) >= 0; c = next_char(ps)) overflow |= num_push_digit(v, base, d);
  push_back(ps, c);
  if (overflow) num_overflow_warning();  // the literal keeps its wrapped value
  // A negative literal is negated in unsigned arithmetic: "-5" gives 0u - 5 = 0xFFFFFFFB, which
  // converts to -5.
  lval->emplace<int32_t>(static_cast<int32_t>(negative ? 0u - v : v));
  return tok::NUMBER;
}

// Reads a word while `part` holds for its characters. A word longer than IDENT_MAX is refused
// whole (the statement is discarded), never cut into two: its head is kept so that parsing goes on.
static_assert(IDENT_MAX == 48, "the refusal below names the limit");
template <typename Part>
size_t lex_word(ParseState& ps, int c, Part&& part, char (&word)[IDENT_MAX + 1]) {
  size_t n = 0;
  bool too_long = false;
  for (; part(c); c = next_char(ps)) {
    if (n < IDENT_MAX) word[n++] = static_cast<char>(c);
    else too_long = true;
  }
  push_back(ps, c);
  word[n] = 0;
  if (too_long) yyerror(ps, "word longer than 48 characters");
  return n;
}

int lex_raw_word(ParseState& ps, int c, kav::Parser::semantic_type* lval) {
  char word[IDENT_MAX + 1];
  // A raw word runs to a blank, tab, line end, ";" or end of input, so quotes, parentheses and
  // braces inside it stay part of it.
  const auto part = [](int d) { return d != ' ' && d != '\t' && d != '\n' && d != ';' && d != -1; };
  const size_t n = lex_word(ps, c, part, word);
  lval->emplace<StrP>(makestr_n(word, n));
  return tok::STRING;
}

int lex_identifier(ParseState& ps, int c, kav::Parser::semantic_type* lval) {
  char word[IDENT_MAX + 1];
  const size_t n = lex_word(ps, c, [](int d) { return (std::isalnum(d) || d == '_') && d < 0x80; }, word);
  // Keywords win over symbols of the same name. An unknown word becomes a NAME carrying a pool
  // copy; a variable or global becomes a VAR, and a command a CMD, both carrying the symbol.
  if (int k = keyword(word)) return k;
  symt* s = findsym(word);
  if (!s) {
    lval->emplace<StrP>(makestr_n(word, n));
    return tok::NAME;
  }
  switch (s->sym_type) {
    case SYM_VAR:
    case SYM_GLOBAL:
      lval->emplace<symt*>(s);
      return tok::VAR;
    case SYM_CMD:
      lval->emplace<symt*>(s);
      return tok::CMD;
    default:
      con_printf("internal error, lex: bad sym type (%d)\n", s->sym_type);
      yyerror(ps, "");
      return tok::YYEOF;
  }
}

// A "..." literal. The pool holds at most 254 characters: a longer literal is refused (the
// statement is discarded) and its head kept so that parsing goes on.
int lex_string(ParseState& ps, kav::Parser::semantic_type* lval) {
  char text[STR_MAX + 1];
  size_t n = 0;
  bool too_long = false;
  for (;;) {
    int c = next_char(ps);
    if (c == '"') break;
    if (c == -1) {
      if (!input_abandoned(ps.input)) yyerror(ps, "unterminated string");
      break;
    }
    // Supported escapes are \n, \r, \b and up to three octal digits; any other escaped character
    // stands for itself, as in \" or \\. A line end inside the quotes stays in the text.
    if (c == '\\') {
      c = next_char(ps);
      if (c == -1) continue;
      if (c == 'n') c = '\n';
      else if (c == 'r') c = '\r';
      else if (c == 'b') c = '\b';
      else if (c >= '0' && c <= '7') {
        // Example: \101 reads 1, 0 and 1 into v = 1*64 + 0*8 + 1 = 65. The character after the
        // digits is pushed back, and v is cut to one byte.
        int v = 0;
        for (int i = 0; i < 3 && c >= '0' && c <= '7'; ++i) {
          v = v * 8 + (c - '0');
          c = next_char(ps);
        }
        push_back(ps, c);
        c = v & 0xFF;
      }
    }
    if (n < STR_MAX) text[n++] = static_cast<char>(c);
    else too_long = true;
  }
  if (too_long) yyerror(ps, "string literal longer than 254 characters");
  lval->emplace<StrP>(makestr_n(text, n));
  return tok::STRING;
}

int lex_comment_block(ParseState& ps) {
  int c = next_char(ps);
  for (;;) {
    if (c == -1) return '\n';
    if (c == '\n') ++ps.lex.line;
    if (c == '*') {
      c = next_char(ps);
      if (c == '/') return '\n';
      continue;
    }
    c = next_char(ps);
  }
}

// An operator of one to three characters, longest match.
int lex_operator(ParseState& ps, int c) {
  struct Op {
    char first, second;
    int two, three;  // with the second character; with a further "="
  };
  static const Op ops[] = {
      {'!', '=', tok::NE, 0},        {'<', '=', tok::LE, 0},        {'>', '=', tok::GE, 0},
      {'=', '=', tok::EQ, 0},        {'|', '|', tok::OROR, 0},      {'|', '=', tok::ORASS, 0},
      {'&', '&', tok::ANDAND, 0},    {'&', '=', tok::ANDASS, 0},    {'^', '=', tok::XORASS, 0},
      {'+', '+', tok::INC, 0},       {'+', '=', tok::ADDASS, 0},    {'-', '-', tok::DEC, 0},
      {'-', '=', tok::SUBASS, 0},    {'*', '=', tok::MULASS, 0},    {'/', '=', tok::DIVASS, 0},
      {'%', '=', tok::MODASS, 0},    {'<', '<', tok::LSHIFT, tok::LSHASS}, {'>', '>', tok::RSHIFT, tok::RSHASS},
  };
  // A character that starts no operator is its own token, as "{", ";" and "(" are.
  bool known = false;
  for (const Op& op : ops) known |= op.first == c;
  if (!known) return c;
  int c2 = next_char(ps);
  for (const Op& op : ops) {
    if (op.first != c || op.second != c2) continue;
    if (!op.three) return op.two;
    // Only "<<" and ">>" have a third form: "<<=" gives LSHASS, while "<<x" gives LSHIFT with x
    // pushed back.
    int c3 = next_char(ps);
    if (c3 == '=') return op.three;
    push_back(ps, c3);
    return op.two;
  }
  push_back(ps, c2);
  return c;
}

int lex_token(ParseState& ps, kav::Parser::semantic_type* lval) {
  int c;
  do c = next_char(ps);
  while (c == ' ' || c == '\t');

  if (c == '\n') {
    ++ps.lex.line;
    return '\n';
  }
  // End of input after an abandoned file ends only this parse; any other end of input sets
  // exit_flag.
  if (c == -1 && input_abandoned(ps.input)) {
    lex_reset(ps.lex);  // nothing of the abandoned text carries over
    return tok::YYEOF;
  }
  if (c == -1) {
    ps.exit_flag = 1;
    return tok::YYEOF;
  }
  // Raw mode is tested before comments, numbers and operators, so there "#", "-" and digits begin
  // raw words.
  if (ps.lex.raw_mode == 1 && c != ';' && c != '"' && c != ')' && c != '`') return lex_raw_word(ps, c, lval);
  if (c == '#') {
    do c = next_char(ps);
    while (c != '\n' && c != -1);
    if (c == '\n') ++ps.lex.line;
    return '\n';
  }
  if (c == '/') {
    int c2 = next_char(ps);
    if (c2 == '*') return lex_comment_block(ps);
    push_back(ps, c2);
    return lex_operator(ps, c);
  }
  if (c >= '0' && c <= '9') return lex_number(ps, c, false, lval);
  if (c == '-') {
    int c2 = next_char(ps);
    if (c2 >= '0' && c2 <= '9') return lex_number(ps, c2, true, lval);
    push_back(ps, c2);
    return lex_operator(ps, c);
  }
  if (c < 0x80 && std::isalpha(c)) return lex_identifier(ps, c, lval);
  if (c == '"') return lex_string(ps, lval);
  // Backquotes alternate: the opening one is returned as "`", the closing one as BQ_CLOSE.
  if (c == '`') {
    ps.lex.in_backquote = !ps.lex.in_backquote;
    return ps.lex.in_backquote ? int{'`'} : int{tok::BQ_CLOSE};
  }
  return lex_operator(ps, c);
}

// Releases a token's value.
void discard(int t, kav::Parser::semantic_type* lval) {
  switch (t) {
    case tok::NUMBER: lval->destroy<int32_t>(); break;
    case tok::STRING:
    case tok::NAME: lval->destroy<StrP>(); break;
    case tok::VAR:
    case tok::CMD: lval->destroy<symt*>(); break;
    default: break;
  }
}

// Skips tokens to the end of the statement in error: the first line end outside the braces
// that were open.
int lex_skipped(ParseState& ps, kav::Parser::semantic_type* lval) {
  for (;;) {
    int t = lex_token(ps, lval);
    discard(t, lval);
    if (t == tok::YYEOF) {
      ps.lex.skipping = false;
      return t;
    }
    // Braces are counted so that line ends inside a skipped block do not end the skipping before
    // its "}" brings the count to 0.
    if (t == '{') ++ps.lex.skip_braces;
    else if (t == '}') --ps.lex.skip_braces;
    else if (t == '\n' && ps.lex.skip_braces <= 0) {
      ps.lex.skipping = false;
      return t;
    }
  }
}

}  // namespace

int yylex(kav::Parser::semantic_type* lval, ParseState& ps) {
  ps.lex.last_token = ps.lex.skipping ? lex_skipped(ps, lval) : lex_token(ps, lval);
  return ps.lex.last_token;
}

int lex_last_token(const LexState& ls) { return ls.last_token; }

bool lex_skipping_block(const LexState& ls) { return ls.skipping && ls.skip_braces > 0; }

void lex_skip_statement(LexState& ls, int open_braces) {
  // The lookahead that showed the error has already been read, so its brace counts. If it is
  // itself the statement's end, nothing is skipped; with open_braces 0, a lookahead "{" starts
  // skipping with skip_braces 1.
  if (ls.last_token == '{') ++open_braces;
  else if (ls.last_token == '}') --open_braces;
  if (ls.last_token == tok::YYEOF || (ls.last_token == '\n' && open_braces <= 0)) return;
  ls.raw_mode = 0;  // braces count as braces while skipping
  ls.skipping = true;
  ls.skip_braces = open_braces;
}

void lex_statement_done(LexState& ls) { ls.in_backquote = false; }

void lex_reset(LexState& ls) {
  ls.pushback = LexState::NO_PUSHBACK;
  ls.in_backquote = false;
  ls.raw_mode = 0;
  ls.skipping = false;
  ls.last_token = '\n';
}

symt* makessym(const LexState& ls, char* str) {
  // Only in raw mode: "$" with a digit becomes a parameter for that one digit, and "$" with a
  // variable or global name goes through pro_str; both free str. Any other word keeps it, as a
  // string symbol.
  if (ls.raw_mode == 1 && str[0] == '$') {
    if (str[1] >= '0' && str[1] <= '9') {
      symt* p = makesym();
      p->sym_type = SYM_PARAM;
      p->sym_param = str[1] - '0';
      destroystr(str);
      return p;
    }
    symt* v = findsym(str + 1);
    if (v && (v->sym_type == SYM_VAR || v->sym_type == SYM_GLOBAL)) {
      destroystr(str);
      return pro_str(v);
    }
  }
  return make_strsym(str);
}
