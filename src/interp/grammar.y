// The script language's grammar. Every complete top-level statement runs as soon as it has
// been reduced; a statement with an error is discarded unrun.
%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {kav}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.value.automove
%define parse.error custom
// The parser, the lexer and the input reader share the one parse state.
%param {ParseState& ps}

%code requires {
#include <cstdint>

#include "interp/owned.h"

struct ParseState;
}

%code provides {
int yylex(kav::Parser::semantic_type* lval, ParseState& ps);
}

%code {
#include "interp/actions.h"
#include "interp/help.h"
#include "interp/lexer.h"
#include "interp/parser.h"
}

%token <int32_t> NUMBER
%token <StrP> STRING NAME
%token <symt*> VAR CMD
%token BREAK CASE CONTINUE DEFAULT DO ELSE FI FOR FOREVER IF PRINT REPEAT RETURN SWITCH WHILE
// The closing backquote of a backquoted argument: backquotes do not nest.
%token BQ_CLOSE
%token OROR ANDAND LE GE EQ NE DEC INC LSHIFT RSHIFT
%token ADDASS SUBASS MULASS DIVASS MODASS LSHASS RSHASS ANDASS ORASS XORASS

%type <NodeP> stmt simple_stmt block_head expr opt_expr call word_args opt_paren_args paren_args arg
%type <NodeP> if_stmt else_part while_stmt do_stmt for_stmt repeat_stmt switch_stmt case_list case_item
%type <NodeP> case_label stmt_list return_stmt continue_stmt break_stmt
%type <SymP> lvalue dollar_ref range
%type <symt*> cmd_name

%precedence '=' ADDASS SUBASS MULASS DIVASS MODASS LSHASS RSHASS ANDASS XORASS ORASS
%left OROR
%left ANDAND
%left '^'
%left '|'
%left '&'
%left EQ NE
%left '<' LE '>' GE
%left LSHIFT RSHIFT
%left '+'
%left '-'
%left '*'
%left '/'
%left '%'
%precedence '!' '~'

// Optional newlines after if, else and loop heads are taken greedily, a "-" after a command's
// arguments starts an option word, "repeat N;" repeats the empty statement N times, and a nested
// if takes the else and fi that follow it.
%expect 7

%%

program
  : %empty                    { parser_reset_counters(ps); }
  | program stmt              { act_statement_done(ps, $2); }
  | program error '\n'        { parser_reset_counters(ps); ps.lex.raw_mode = 0; yyerrok; }
  | program definition
  | program '?'               { help_command_list(false); }
  | program '\n'
  ;

stmt
  : simple_stmt
  | block_head '}'            { --ps.brace_depth; $$ = $1; }
  ;

block_head
  : '{' { ++ps.brace_depth; } newlines stmt  { $$ = $4; }
  | block_head stmt           { $$ = act_seq($1, $2); }
  | block_head '\n'           { $$ = $1; }
  ;

newlines
  : %empty
  | newlines '\n'
  ;

opt_nl
  : %empty
  | '\n'
  ;

term
  : ';'
  | '\n'
  ;

definition
  : NAME block_head '}'       { --ps.brace_depth; act_define($1, $2); }
  ;

simple_stmt
  : ';'                       { }
  | expr term                 { $$ = $1; }
  | if_stmt
  | while_stmt
  | for_stmt
  | switch_stmt
  | repeat_stmt
  | do_stmt term              { $$ = $1; }
  | return_stmt term          { $$ = $1; }
  | continue_stmt term        { $$ = $1; }
  | break_stmt term           { $$ = $1; }
  | PRINT expr term           { $$ = node(OP_PRINT, NodeP(), $2); }
  | PRINT STRING expr term    { $$ = node_sym(OP_PRINT, string_sym(ps, $2), $3); }
  ;

return_stmt
  : RETURN expr               { $$ = node(OP_RETURN, NodeP(), $2); }
  | RETURN                    { $$ = node(OP_RETURN, NodeP(), NodeP()); }
  ;

continue_stmt
  : CONTINUE
      {
        if (ps.loop_depth == 0) yyerror(ps, "continue outside of loop");
        $$ = node(OP_CONTINUE, NodeP(), NodeP());
      }
  ;

break_stmt
  : BREAK
      {
        if (ps.loop_depth == 0 && ps.switch_depth == 0) yyerror(ps, "break outside of loop or switch");
        $$ = node(OP_BREAK, NodeP(), NodeP());
      }
  ;

while_stmt
  : WHILE '(' expr ')' { ++ps.loop_depth; } opt_nl stmt
      { $$ = node(OP_WHILE, $3, $7); --ps.loop_depth; }
  ;

do_stmt
  : DO { ++ps.loop_depth; } opt_nl stmt opt_nl WHILE '(' expr ')'
      { $$ = node(OP_DOWHILE, $8, $4); --ps.loop_depth; }
  ;

for_stmt
  : FOR '(' opt_expr ';' opt_expr ';' opt_expr ')' { ++ps.loop_depth; } opt_nl stmt
      { $$ = node(OP_FOR, node(OP_PAIR, $3, $5), node(OP_PAIR, $7, $11)); --ps.loop_depth; }
  ;

opt_expr
  : %empty                    { }
  | expr
  ;

repeat_stmt
  : REPEAT NUMBER stmt        { $$ = node_sym(OP_REPEAT, int_sym($2), $3); }
  | REPEAT stmt               { $$ = node_sym(OP_REPEAT, int_sym(0), $2); }
  | FOREVER stmt              { $$ = node_sym(OP_REPEAT, int_sym(0), $2); }
  ;

switch_stmt
  : SWITCH '(' expr ')' opt_nl case_list '}'
      { $$ = node(OP_SWITCH, $3, $6); --ps.switch_depth; }
  ;

case_list
  : { ++ps.switch_depth; } '{' opt_nl case_item  { $$ = $4; }
  | case_list case_item       { $$ = node(OP_CASELIST, $2, $1); }
  ;

case_item
  : case_label ':'            { $$ = $1; }
  | case_label ':' stmt_list  { $$ = $1; $$->right.n = $3.release(); }
  ;

case_label
  : CASE NUMBER               { $$ = node_sym(OP_CASE, int_sym($2), NodeP()); }
  | DEFAULT                   { $$ = node_sym(OP_CASE, SymP(), NodeP()); }
  ;

stmt_list
  : simple_stmt
  | stmt_list simple_stmt     { $$ = act_seq($1, $2); }
  ;

if_stmt
  : IF '(' expr ')' { ++ps.if_depth; } opt_nl stmt opt_nl else_part opt_fi
      { $$ = act_if($3, $7, $9); --ps.if_depth; }
  ;

else_part
  : %empty                    { }
  | ELSE opt_nl stmt opt_nl   { $$ = act_else($3); }
  ;

opt_fi
  : %empty
  | FI
  ;

expr
  : '(' expr ')'              { $$ = $2; }
  | lvalue '=' expr           { $$ = node_sym(OP_ASS, $1, $3); }
  | lvalue ADDASS expr        { $$ = node_sym(OP_ADDASS, $1, $3); }
  | lvalue SUBASS expr        { $$ = node_sym(OP_SUBASS, $1, $3); }
  | lvalue MULASS expr        { $$ = node_sym(OP_MULASS, $1, $3); }
  | lvalue DIVASS expr        { $$ = node_sym(OP_DIVASS, $1, $3); }
  | lvalue MODASS expr        { $$ = node_sym(OP_MODASS, $1, $3); }
  | lvalue LSHASS expr        { $$ = node_sym(OP_LSHASS, $1, $3); }
  | lvalue RSHASS expr        { $$ = node_sym(OP_RSHASS, $1, $3); }
  | lvalue ANDASS expr        { $$ = node_sym(OP_ANDASS, $1, $3); }
  | lvalue ORASS expr         { $$ = node_sym(OP_ORASS, $1, $3); }
  | lvalue XORASS expr        { $$ = node_sym(OP_XORASS, $1, $3); }
  | expr '+' expr             { $$ = node(OP_ADD, $1, $3); }
  | expr '-' expr             { $$ = node(OP_SUB, $1, $3); }
  | expr '*' expr             { $$ = node(OP_MUL, $1, $3); }
  | expr '/' expr             { $$ = node(OP_DIV, $1, $3); }
  | expr '%' expr             { $$ = node(OP_MOD, $1, $3); }
  | expr '|' expr             { $$ = node(OP_OR, $1, $3); }
  | expr '&' expr             { $$ = node(OP_AND, $1, $3); }
  | expr '^' expr             { $$ = node(OP_XOR, $1, $3); }
  | expr ANDAND expr          { $$ = node(OP_ANDAND, $1, $3); }
  | expr OROR expr            { $$ = node(OP_OROR, $1, $3); }
  | expr '<' expr             { $$ = node(OP_LT, $1, $3); }
  | expr LE expr              { $$ = node(OP_LE, $1, $3); }
  | expr '>' expr             { $$ = node(OP_GT, $1, $3); }
  | expr GE expr              { $$ = node(OP_GE, $1, $3); }
  | expr EQ expr              { $$ = node(OP_EQ, $1, $3); }
  | expr NE expr              { $$ = node(OP_NE, $1, $3); }
  | expr LSHIFT expr          { $$ = node(OP_LSHIFT, $1, $3); }
  | expr RSHIFT expr          { $$ = node(OP_RSHIFT, $1, $3); }
  | '~' expr                  { $$ = node(OP_COMPL, NodeP(), $2); }
  | '!' expr                  { $$ = node(OP_NOT, NodeP(), $2); }
  | NUMBER                    { $$ = node_sym(OP_VAR, int_sym($1), NodeP()); }
  | STRING                    { $$ = node_sym(OP_VAR, string_sym(ps, $1), NodeP()); }
  | lvalue                    { $$ = node_sym(OP_VAR, $1, NodeP()); }
  | lvalue DEC                { $$ = node_sym(OP_POSTDEC, $1, NodeP()); }
  | lvalue INC                { $$ = node_sym(OP_POSTINC, $1, NodeP()); }
  | DEC lvalue                { $$ = node_sym(OP_PREDEC, $2, NodeP()); }
  | INC lvalue                { $$ = node_sym(OP_PREINC, $2, NodeP()); }
  | call                      { ps.lex.raw_mode = 0; $$ = $1; }
  ;

lvalue
  : VAR                       { $$ = SymP($1); }
  | dollar_ref
  ;

dollar_ref
  : '$' VAR                   { $$ = SymP($2); }
  | '$' NAME                  { $$ = act_new_var($2); }
  | '$' '$'                   { $$ = act_param(PARAM_ARGC); }
  | '$' NUMBER
      {
        int32_t n = $2;
        if (n < 0 || n > 32) yyerror(ps, "parameter out of range");
        $$ = act_param(n);
      }
  ;

call
  : cmd_name word_args                  { $$ = node_sym(OP_CALL, SymP($1), $2); }
  | cmd_name '(' opt_paren_args ')'     { $$ = node_sym(OP_CALL, SymP($1), $3); }
  | NAME word_args
      {
        act_unknown_command(ps, $1, $2);
        YYERROR;
      }
  ;

cmd_name
  : CMD
      {
        symt* cmd = $1;
        if (cmd->sflags & SF_CHARSTAR) ps.lex.raw_mode = 1;
        $$ = cmd;
      }
  ;

word_args
  : %empty                    { }
  | word_args arg             { $$ = node(OP_ARGLIST, $2, $1); }
  ;

opt_paren_args
  : %empty                    { }
  | paren_args
  ;

paren_args
  : arg                       { $$ = node(OP_ARGLIST, $1, NodeP()); }
  | paren_args ',' arg        { $$ = node(OP_ARGLIST, $3, $1); }
  ;

arg
  : dollar_ref                { $$ = node_sym(OP_VAR, $1, NodeP()); }
  | NUMBER                    { $$ = node_sym(OP_VAR, int_sym($1), NodeP()); }
  | STRING                    { $$ = node_sym(OP_VAR, string_sym(ps, $1), NodeP()); }
  | range                     { $$ = node_sym(OP_VAR, $1, NodeP()); }
  | NAME                      { $$ = node_sym(OP_VAR, word_sym($1, SYM_UNDEFINED), NodeP()); }
  | '-' NAME                  { $$ = node_sym(OP_VAR, word_sym($2, SYM_CMDFLAG), NodeP()); }
  | '`' expr BQ_CLOSE         { $$ = $2; }
  ;

range
  : NUMBER ':' NUMBER
      {
        int32_t start = $1;
        $$ = act_range(start, static_cast<uint32_t>($3) - static_cast<uint32_t>(start));
      }
  | NUMBER '#' NUMBER         { $$ = act_range($1, static_cast<uint32_t>($3)); }
  ;

%%

void kav::Parser::report_syntax_error(const context&) const { act_syntax_error(ps); }

void kav::Parser::error(const std::string& text) { yyerror(ps, text.c_str()); }
