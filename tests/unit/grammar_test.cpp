// The grammar: the trees that statements become, precedence, raw-mode arguments, and what
// happens to statements with errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/node.h"
#include "interp/parser.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp_fixture.h"
#include "runtime/signals.h"

namespace {

// A global, because the runner is a capture-free lambda passed as a plain function pointer.
std::vector<std::string> g_trees;

// Renders a symbol as text. Null is "-", a parameter is "$n", and a permanent symbol such as a
// variable or command is its name. An int is shown in decimal, and a range as
// range_start:range_count, so the word 1:5 shows as 1:4. A string shows as "-x" for a command
// flag, "w:" for an undefined word, and quoted otherwise.
std::string sym_text(const symt* s) {
  if (!s) return "-";
  if (s->sym_type == SYM_PARAM) return "$" + std::to_string(s->sym_param);
  if (s->sflags & SF_PERM) return s->sym_name;
  switch (s->btype) {
    case SYMB_INT: return std::to_string(s->sym_i);
    case SYMB_RANGE: return std::to_string(range_start(s)) + ":" + std::to_string(range_count(s));
    case SYMB_STR:
      if (s->sym_type == SYM_CMDFLAG) return std::string("-") + sym_s(s);
      if (s->sym_type == SYM_UNDEFINED) return std::string("w:") + sym_s(s);
      return "\"" + std::string(sym_s(s)) + "\"";
    default: return "?";
  }
}

std::string tree_text(const parse_node* n) {
  // The names are indexed by node code; "?" marks codes that get no name here.
  static const char* const names[] = {
      "PAIR",   "VAR",     "ADD",      "SUB",      "?",       "MUL",     "DIV",     "MOD",    "OR",     "AND",
      "XOR",    "COMPL",   "NOT",      "ANDAND",   "OROR",    "LT",      "LE",      "GT",     "GE",     "EQ",
      "NE",     "PREDEC",  "PREINC",   "POSTDEC",  "POSTINC", "LSHIFT",  "RSHIFT",  "ASS",    "ADDASS", "SUBASS",
      "MULASS", "DIVASS",  "MODASS",   "LSHASS",   "RSHASS",  "ANDASS",  "ORASS",   "XORASS", "RETURN", "CONTINUE",
      "BREAK",  "DOWHILE", "SWITCH",   "CASELIST", "CASE",    "CALL",    "SEQ",     "IF",     "ELSE",   "?",
      "ARGLIST", "PRINT",  "WHILE",    "FOR",      "REPEAT",
  };
  if (!n) return "-";
  // A variable node prints only its symbol, with no parentheses.
  if (n->code == OP_VAR) return sym_text(n->left.s);
  // Every other node prints as (NAME left right). Its left side is a symbol or a subtree,
  // depending on the code.
  std::string left = node_left_is_sym(n->code) ? sym_text(n->left.s) : tree_text(n->left.n);
  return std::string("(") + names[n->code] + " " + left + " " + tree_text(n->right.n) + ")";
}

// Counts the nodes in a tree, the symbols its nodes point to that are not permanent, and how many
// of those hold strings.
struct Held {
  int nodes = 0, syms = 0, strings = 0;
  void add(const parse_node* n) {
    if (!n) return;
    ++nodes;
    if (node_left_is_sym(n->code)) {
      const symt* s = n->left.s;
      // Permanent symbols are left out; TearDown expects only the tree-held ones above the pools'
      // prev count.
      if (s && !(s->sflags & SF_PERM)) {
        ++syms;
        strings += s->btype == SYMB_STR;
      }
    } else {
      add(n->left.n);
    }
    add(n->right.n);
  }
};

// What the bodies of script-defined commands hold.
Held held_by_definitions() {
  Held h;
  // Walks every bucket's chain and counts the bodies of script-defined commands, since those are
  // the only trees that outlive a statement.
  for (int b = 0; b < HASH_BUCKETS; ++b)
    for (const symt* s = hash_bucket(b); s; s = s->next)
      if (s->sflags & SF_UDEF) h.add(s->body);
  return h;
}

class GrammarTest : public kavtest::InterpTest {
protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_trees.clear();
    // Parsed statements are recorded rather than evaluated, which is why the expected outputs hold
    // no printed values.
    parser_set_runner(ps_, [](parse_node* tree) { g_trees.push_back(tree_text(tree)); });
  }
  void TearDown() override {
    // Whatever was parsed, the pools hold only what permanent symbols own.
    const PoolStats& st = pool_stats();
    const Held h = held_by_definitions();
    // The nodes in use must equal those held by definitions exactly, so every other tree was
    // freed, whether it was run or dropped on an error.
    EXPECT_EQ(st.nodes.cur, h.nodes);
    EXPECT_EQ(st.syms.cur, st.syms.prev + h.syms);
    EXPECT_EQ(st.strings.cur, st.strings.prev + h.strings);
    InterpTest::TearDown();
  }
  std::vector<std::string> parse(const std::string& text) {
    g_trees.clear();
    // The prompt and any error messages from this text are kept for the checks.
    output_ = run_script(text);
    return g_trees;
  }
  std::string output_;
};

using Trees = std::vector<std::string>;

TEST_F(GrammarTest, StatementTrees) {
  struct Case {
    const char* text;
    Trees expect;
  };
  // Statement and case lists show the newest first: "print 1; print 2" becomes (SEQ (PRINT - 2)
  // (PRINT - 1)). A repeat with no count, and forever, get count 0, and $$ becomes $33. "x = 2"
  // parses only because $x = 1 has already made x a variable.
  const Case cases[] = {
      {"print 2 * 7 / 2\n", {"(PRINT - (MUL 2 (DIV 7 2)))"}},
      {"$a = 1; $b = 2; $c = 3; $a ^ $b | $c\n", {"(ASS a 1)", "(ASS b 2)", "(ASS c 3)", "(XOR a (OR b c))"}},
      {"1 + 2 - 3; 1 - 2 + 3\n", {"(ADD 1 (SUB 2 3))", "(ADD (SUB 1 2) 3)"}},
      {"1 < 2 == 3 >= 4; 1 || 2 && 3; 1 << 2 + 3\n",
       {"(EQ (LT 1 2) (GE 3 4))", "(OROR 1 (ANDAND 2 3))", "(LSHIFT 1 (ADD 2 3))"}},
      {"!1 + ~2\n", {"(ADD (NOT - 1) (COMPL - 2))"}},
      {"$x = $y = 3; $x += 2 * 3; $x++ + ++$y; $x--; --$y\n",
       {"(ASS x (ASS y 3))", "(ADDASS x (MUL 2 3))", "(ADD (POSTINC x -) (PREINC y -))", "(POSTDEC x -)",
        "(PREDEC y -)"}},
      {"$x = 1\nx = 2\nx <<= 1; x >>= 1; x -= 1; x *= 2; x /= 2; x %= 2; x &= 1; x |= 1; x ^= 1\n",
       {"(ASS x 1)", "(ASS x 2)", "(LSHASS x 1)", "(RSHASS x 1)", "(SUBASS x 1)", "(MULASS x 2)", "(DIVASS x 2)",
        "(MODASS x 2)", "(ANDASS x 1)", "(ORASS x 1)", "(XORASS x 1)"}},
      {"$i = 0\nwhile ($i < 3)\n$i++\n", {"(ASS i 0)", "(WHILE (LT i 3) (POSTINC i -))"}},
      {"for ($i = 0; $i < 3; $i++) print $i\nfor (;;) break\n",
       {"(FOR (PAIR (ASS i 0) (LT i 3)) (PAIR (POSTINC i -) (PRINT - i)))", "(FOR (PAIR - -) (PAIR - (BREAK - -)))"}},
      {"do\n$i++\nwhile ($i < 3)\n", {"(DOWHILE (LT i 3) (POSTINC i -))"}},
      {"repeat 3 print 1\nrepeat print 2\nforever print 3\nrepeat 4;\n",
       {"(REPEAT 3 (PRINT - 1))", "(REPEAT 0 (PRINT - 2))", "(REPEAT 0 (PRINT - 3))", "(REPEAT 4 -)"}},
      {"switch ($i)\n{\ncase 1: print 1\ncase 2: print 2\nbreak\ndefault: print 3\n}\n",
       {"(SWITCH i (CASELIST (CASE - (PRINT - 3)) (CASELIST (CASE 2 (SEQ (BREAK - -) (PRINT - 2))) (CASE 1 (PRINT - "
        "1)))))"}},
      {"switch (1) { case 1:}\n", {"(SWITCH 1 (CASE 1 -))"}},
      {"if ($i) print 1\nelse\nprint 2\n", {"(IF i (ELSE (PRINT - 1) (PRINT - 2)))"}},
      {"if ($i) print 1\nfi\n", {"(IF i (PRINT - 1))"}},
      {"{\n\nprint 1; print 2;\n\n;\n}\n", {"(SEQ (PRINT - 2) (PRINT - 1))"}},
      {"return 5\nreturn\ncontinue_me = 1\n", {"(RETURN - 5)", "(RETURN - -)"}},
      {"print \"%d items\" 5\nprint \"plain\"\n", {"(PRINT \"%d items\" 5)", "(PRINT - \"plain\")"}},
      {"$1; $32; $$\n", {"$1", "$32", "$33"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expect) << c.text << output_;
}

TEST_F(GrammarTest, CommandCalls) {
  struct Case {
    const char* text;
    Trees expect;
  };
  // Words after echo are parsed as expressions: a is an undefined word, -b a flag, and the
  // backquotes hold an expression. After source they stay raw strings, and a "#" word no longer
  // starts a comment. Only $1 becomes a parameter; "$$" and the unknown $nosuch stay text.
  // Defining foo yields no tree, while calls to foo do.
  const Case cases[] = {
      {"echo 1 * 3\n", {"(MUL (CALL echo (ARGLIST 1 -)) 3)"}},
      {"echo(1, \"two\")\n", {"(CALL echo (ARGLIST \"two\" (ARGLIST 1 -)))"}},
      {"echo a -b 1:5 `1 + 2` $x # 3\n",
       {"(CALL echo (ARGLIST x (ARGLIST (ADD 1 2) (ARGLIST 1:4 (ARGLIST -b (ARGLIST w:a -))))))"}},
      {"echo\n", {"(CALL echo -)"}},
      {"source -f x #y {z} $1 $$ $nosuch\n",
       {"(CALL source (ARGLIST \"$nosuch\" (ARGLIST \"$$\" (ARGLIST $1 (ARGLIST \"{z}\" (ARGLIST \"#y\" (ARGLIST "
        "\"x\" (ARGLIST \"-f\" -))))))))"}},
      {"(source -f x ) * 3\n", {"(MUL (CALL source (ARGLIST \"x\" (ARGLIST \"-f\" -))) 3)"}},
      {"(source x) * 3\n", {}},  // ")" inside a raw word is part of it
      {"foo {\nprint 1\n}\nfoo\nfoo 2\n", {"(CALL foo -)", "(CALL foo (ARGLIST 2 -))"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expect) << c.text << output_;
  symt* foo = findsym("foo");
  ASSERT_NE(foo, nullptr);
  // Defining foo leaves it permanent and script-defined, and its body is kept for TearDown to
  // count.
  EXPECT_EQ(foo->sflags, SF_PERM | SF_UDEF);
  EXPECT_EQ(tree_text(foo->body), "(PRINT - 1)");
}

TEST_F(GrammarTest, ARawWordNamingAVariableIsResolvedWhenParsed) {
  // This first parse creates i and s as variables; their values are filled in by hand below.
  parse("$i; $s\n");
  symt* i = findsym("i");
  i->btype = SYMB_INT;
  i->sym_i = 7;
  symt* s = findsym("s");
  s->btype = SYMB_STR;
  set_sym_s(s, makestr("text"));
  // When parsed, the int variable $i becomes the string "7", while the string variable $s stays a
  // reference to s.
  EXPECT_EQ(parse("while (1) source $i $s\n"), Trees{"(WHILE 1 (CALL source (ARGLIST s (ARGLIST \"7\" -))))"});
  // The string is freed and the type reset so that TearDown's string and symbol counts balance.
  destroystr(sym_s_mut(s));  // as the evaluator would have owned it
  s->btype = SYMB_BADVAL;
}

TEST_F(GrammarTest, StatementsWithErrorsAreNotRun) {
  struct Case {
    const char* text;
    Trees expect;
    const char* output;
  };
  // A statement with an error is dropped whole and parsing resumes after it. Assignment to a name
  // that is not yet a variable is an unknown command. $33 is out of range even though $$ gives 33.
  // break and continue are accepted only inside loops, and break also inside a switch.
  const Case cases[] = {
      {"x = 5\nprint 1\n", {"(PRINT - 1)"}, "unknown command \"x\"\n"},
      {"y = echo 1\n", {}, "unknown command \"y\"\n"},
      {"switch (1) {\ncase 1: print 1\ndefault:\n}\nprint 0\n", {"(PRINT - 0)"}, "Syntax error\n"},
      {"{ }\nfoo { }\nprint 2\n", {"(PRINT - 2)"}, "Syntax error\nSyntax error\n"},
      {"while (1)\n\nprint 3\n", {"(PRINT - 3)"}, "Syntax error\n"},
      {"{\nprint (\nprint 4\n{ print 5; }\n}\nprint 6\n", {"(PRINT - 6)"}, "Syntax error\n"},
      {"switch (1) {\ncase 1: print 1;\ncase 2: print 2\n}\nprint 7\n", {"(PRINT - 7)"}, "Syntax error\n"},
      {"$33\n$-1\nprint 8\n", {"(PRINT - 8)"}, "parameter out of range\nparameter out of range\n"},
      {"break\ncontinue\nwhile (1) { break; continue; }\n", {"(WHILE 1 (SEQ (CONTINUE - -) (BREAK - -)))"},
       "break outside of loop or switch\ncontinue outside of loop\n"},
      {"switch (1) { case 1: break\n}\n", {"(SWITCH 1 (CASE 1 (BREAK - -)))"}, ""},
      {"echo 5 - 3\nprint 9\n", {"(PRINT - 9)"}, "Syntax error\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), c.expect) << c.text;
    // Every run ends with the prompt after any messages.
    EXPECT_EQ(output_, std::string(c.output) + "kav>> ") << c.text;
  }
}

// A global, so the capture-free signal handler can count calls.
int g_interrupts;

TEST_F(GrammarTest, AnUnknownCommandInsideBracesRaisesTheInterrupt) {
  g_interrupts = 0;
  signal_install(SIGNAL_INTR, [](int) { ++g_interrupts; });
  // Inside braces the unknown command drops the whole block. It prints a different message from
  // the top-level "unknown command" and raises SIGNAL_INTR exactly once.
  EXPECT_EQ(parse("{\nnosuch 1 2\nprint 1\n}\nprint 2\n"), Trees{"(PRINT - 2)"});
  EXPECT_EQ(output_, "\nERROR: bad cmd \"nosuch\"\nkav>> ");
  EXPECT_EQ(g_interrupts, 1);
}

TEST_F(GrammarTest, ANameCannotBeDefinedTwice) {
  // Defining a name a second time is a syntax error, and the first body stays in place.
  EXPECT_EQ(parse("foo {\nprint 1\n}\nfoo {\nprint 2\n}\nprint 3\n"), Trees{"(PRINT - 3)"});
  EXPECT_EQ(output_, "Syntax error\nkav>> ");
  EXPECT_EQ(tree_text(findsym("foo")->body), "(PRINT - 1)");
}

}  // namespace
