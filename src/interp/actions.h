// The grammar's actions: building nodes from owned operands, and the actions that do more.
#pragma once
#include <cstdint>

#include "interp/owned.h"

struct ParseState;

NodeP node(int32_t code, NodeP left, NodeP right);
NodeP node_sym(int32_t code, SymP left, NodeP right);
SymP int_sym(int64_t n);
// The symbol of a STRING token (raw-mode rules), and a string temporary of the given kind.
SymP string_sym(const ParseState& ps, StrP text);
SymP word_sym(StrP text, int16_t sym_type);

// A top-level statement is complete: run it unless badflag says discard, then free it.
void act_statement_done(ParseState& ps, NodeP tree);
// Two statements in sequence; an empty side yields the other.
NodeP act_seq(NodeP first, NodeP second);
// A script-defined command: a permanent symbol whose value is the body.
void act_define(StrP name, NodeP body);
NodeP act_if(NodeP cond, NodeP then_part, NodeP else_node);
NodeP act_else(NodeP else_part);
// $NAME of a name not yet known: a new permanent variable with an invalid value.
SymP act_new_var(StrP name);
SymP act_param(int32_t n);
SymP act_range(int32_t start, uint32_t count);
// A name that is no command, with its arguments: reported and released; inside braces an
// interrupt as if the operator had pressed the key.
void act_unknown_command(ParseState& ps, StrP name, NodeP args);
void act_syntax_error(ParseState& ps);
