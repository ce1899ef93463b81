/*
 * Holds the parser's entry and the semantic actions the generated parser calls. Values pass
 * between actions as owning handles. Each action releases its handles into the node or symbol it
 * builds, so ownership moves into the tree, and whatever is left on the parser's stack after an
 * error goes back to the pools. A finished top-level statement goes to act_statement_done, which
 * runs it, frees its tree and clears the nesting depths.
 */
#include "interp/parser.h"

#include <cstdio>

#include "interp/actions.h"
#include "interp/eval.h"
#include "interp/grammar.hpp"
#include "interp/input.h"
#include "interp/lexer.h"
#include "interp/node.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "runtime/print.h"
#include "runtime/signals.h"

void parser_set_runner(ParseState& ps, StatementRunner run) { ps.runner = run; }

void yyerror(ParseState& ps, const char* text) {
  con_printf("%s\n", text);
  ps.badflag = 1;
}

int kav_yyparse(ParseState& ps) {
  input_clear_abandoned(ps.input);  // a parse that an abandoned file ended left nothing behind
  kav::Parser parser(ps);
  return parser.parse();
}

bool parse_block_open(const ParseState& ps) {
  // Any non-zero depth means a construct is still open.
  return ps.loop_depth || ps.brace_depth || ps.switch_depth || ps.if_depth;
}

// Unlike act_statement_done, this also clears badflag, so a pending discard is dropped as well.
void parser_reset_counters(ParseState& ps) {
  ps.loop_depth = ps.brace_depth = ps.switch_depth = ps.if_depth = 0;
  ps.badflag = 0;
  lex_statement_done(ps.lex);
}

NodeP node(int32_t code, NodeP left, NodeP right) { return NodeP(mknode(code, left.release(), right.release())); }

NodeP node_sym(int32_t code, SymP left, NodeP right) {
  return NodeP(mknode_sym(code, left.release(), right.release()));
}

SymP int_sym(int64_t n) { return SymP(makeisym(n)); }

SymP string_sym(const ParseState& ps, StrP text) { return SymP(makessym(ps.lex, text.release())); }

SymP word_sym(StrP text, int16_t sym_type) { return SymP(make_strsym(text.release(), sym_type)); }

// A statement with a parse error is discarded, and so is the one after an evaluation error:
// badflag is cleared when it is consulted, and what the run sets stays for the next statement.
void act_statement_done(ParseState& ps, NodeP tree) {
  if (ps.badflag) ps.badflag = 0;
  else if (tree) (ps.runner ? ps.runner : eval_run_toplevel)(tree.get());
  // The tree is freed right after the run, so a runner must not keep pointers into it.
  tree.reset();
  ps.loop_depth = ps.brace_depth = ps.switch_depth = ps.if_depth = 0;
  lex_statement_done(ps.lex);
}

NodeP act_seq(NodeP first, NodeP second) {
  if (!first) return second;
  if (!second) return first;
  // The later statement goes in the left operand and the earlier one in the right, so free_tree's
  // loop walks the earlier statements along the right chain.
  return node(OP_SEQ, std::move(second), std::move(first));
}

// The SF_UDEF flag marks the command as user-defined, which exec's function check refuses.
void act_define(StrP name, NodeP body) {
  symt* s = makesym();
  s->sym_type = SYM_CMD;
  s->btype = SYMB_UNDEFINED;
  s->sflags = SF_UDEF;
  s->sym_name = name.release();
  s->body = body.release();
  addsym(s);
}

NodeP act_if(NodeP cond, NodeP then_part, NodeP else_node) {
  if (!else_node) return node(OP_IF, std::move(cond), std::move(then_part));
  // The OP_ELSE node from act_else has an empty left operand, which now takes the then part, so
  // the if's right operand holds both branches.
  else_node->left.n = then_part.release();
  return node(OP_IF, std::move(cond), std::move(else_node));
}

NodeP act_else(NodeP else_part) { return node(OP_ELSE, NodeP(), std::move(else_part)); }

SymP act_new_var(StrP name) {
  symt* s = makesym();
  s->sym_type = SYM_VAR;
  s->sym_name = name.release();
  addsym(s);
  return SymP(s);
}

SymP act_param(int32_t n) {
  symt* s = makesym();
  s->sym_type = SYM_PARAM;
  s->sym_param = n;
  return SymP(s);
}

SymP act_range(int32_t start, uint32_t count) {
  symt* s = makesym();
  s->sym_type = SYM_CON;
  s->btype = SYMB_RANGE;
  s->sym_i = range_value(static_cast<uint32_t>(start), count);
  return SymP(s);
}

void act_unknown_command(ParseState& ps, StrP name, NodeP args) {
  const bool in_braces = ps.brace_depth > 0;
  char text[IDENT_MAX + 32];
  // The message text is formatted before the name is released, since it prints that name.
  std::snprintf(text, sizeof text, in_braces ? "\nERROR: bad cmd \"%s\"" : "unknown command \"%s\"", name.get());
  name.reset();
  args.reset();
  yyerror(ps, text);
  // Tokens are skipped to the statement's end, taking the open braces and switches into account.
  lex_skip_statement(ps.lex, ps.brace_depth + ps.switch_depth);
  if (in_braces) {
    // Inside braces, an interrupt is raised and delivered at once, whereas at top level only the
    // statement is marked bad.
    signal_raise(SIGNAL_INTR);
    signal_deliver();
  }
}

void act_syntax_error(ParseState& ps) {
  if (input_abandoned(ps.input)) return;  // the end of an abandoned file's statement is no error of its own
  yyerror(ps, "Syntax error");
  lex_skip_statement(ps.lex, ps.brace_depth + ps.switch_depth);  // a switch has one brace open
}
