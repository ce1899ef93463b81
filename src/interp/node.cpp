/*
 * Builds parse-tree nodes from the node pool and frees whole trees. node_left_is_sym tells which
 * member of the left operand union is in use, and free_tree relies on it to choose between freeing
 * a symbol and freeing a subtree.
 */
#include "interp/node.h"

#include "interp/pools.h"
#include "interp/symbols.h"

bool node_left_is_sym(int32_t code) {
  switch (code) {
    case OP_VAR:
    case OP_PREDEC:
    case OP_PREINC:
    case OP_POSTDEC:
    case OP_POSTINC:
    case OP_CALL:
    case OP_CASE:
    case OP_PRINT:
    case OP_REPEAT:
      return true;
    default:
      // The assignment codes OP_ASS (27) to OP_XORASS (37) are contiguous, so one range test
      // covers all eleven.
      return code >= OP_ASS && code <= OP_XORASS;
  }
}

parse_node* mknode(int32_t code, parse_node* left, parse_node* right) {
  parse_node* n = makenode();
  n->code = code;
  n->left.n = left;
  n->right.n = right;
  return n;
}

parse_node* mknode_sym(int32_t code, symt* left, parse_node* right) {
  parse_node* n = mknode(code, nullptr, right);
  // Written after mknode so the symbol overwrites the null node pointer placed in the same union.
  n->left.s = left;
  return n;
}

void free_tree(parse_node* root) {
  // Statement sequences and argument lists chain through the right operand: follow it in a loop.
  while (root) {
    if (node_left_is_sym(root->code)) freesym(root->left.s);
    else free_tree(root->left.n);
    parse_node* next = root->right.n;
    freenode(root);
    root = next;
  }
}
