// Parse-tree nodes: an operation code and two operands. "right" is the first operand field.
#pragma once
#include <cstdint>

struct symt;
struct parse_node;

enum : int32_t {
  OP_PAIR = 0,  // the two halves of a for statement's head
  OP_VAR = 1,
  OP_ADD = 2,
  OP_SUB = 3,
  OP_MUL = 5,
  OP_DIV = 6,
  OP_MOD = 7,
  OP_OR = 8,
  OP_AND = 9,
  OP_XOR = 10,
  OP_COMPL = 11,
  OP_NOT = 12,
  OP_ANDAND = 13,
  OP_OROR = 14,
  OP_LT = 15,
  OP_LE = 16,
  OP_GT = 17,
  OP_GE = 18,
  OP_EQ = 19,
  OP_NE = 20,
  OP_PREDEC = 21,
  OP_PREINC = 22,
  OP_POSTDEC = 23,
  OP_POSTINC = 24,
  OP_LSHIFT = 25,
  OP_RSHIFT = 26,
  OP_ASS = 27,
  OP_ADDASS = 28,
  OP_SUBASS = 29,
  OP_MULASS = 30,
  OP_DIVASS = 31,
  OP_MODASS = 32,
  OP_LSHASS = 33,
  OP_RSHASS = 34,
  OP_ANDASS = 35,
  OP_ORASS = 36,
  OP_XORASS = 37,
  OP_RETURN = 38,
  OP_CONTINUE = 39,
  OP_BREAK = 40,
  OP_DOWHILE = 41,
  OP_SWITCH = 42,
  OP_CASELIST = 43,
  OP_CASE = 44,
  OP_CALL = 45,
  OP_SEQ = 46,
  OP_IF = 47,
  OP_ELSE = 48,
  OP_ARGLIST = 50,
  OP_PRINT = 51,
  OP_WHILE = 52,
  OP_FOR = 53,
  OP_REPEAT = 54,
};

union operand {
  parse_node* n;
  symt* s;
};

struct parse_node {
  int32_t code;
  operand right;
  operand left;
};

// Whether a node's left operand is a symbol (otherwise it is a node or none).
bool node_left_is_sym(int32_t code);

// A node of the pool with its operands set.
parse_node* mknode(int32_t code, parse_node* left, parse_node* right);
parse_node* mknode_sym(int32_t code, symt* left, parse_node* right);
// Releases a statement tree: its nodes and the temporary symbols it holds.
void free_tree(parse_node* root);
