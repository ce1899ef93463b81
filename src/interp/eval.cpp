#include "interp/eval.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/builtins.h"
#include "interp/diagtab.h"
#include "interp/dispatch.h"
#include "interp/dumpsym.h"
#include "interp/input.h"
#include "interp/node.h"
#include "interp/owned.h"
#include "interp/parsestate.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "interp/values.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mp/sets.h"
#include "runtime/owner.h"
#include "runtime/signals.h"

namespace {

constexpr int32_t TRACE_EVAL = 0x40009;
constexpr int64_t TRACE_EVAL_BIT = 0x40000;
constexpr int64_t DIV_BY_ZERO = 2147483647;
constexpr int64_t BADVAL_MARK = 0xDEADBEEF;

// Pacing. Each node's pause is owed and spent at once when a hundred are owed (a second of
// machine time), and always before a command runs, before print output and at the end of a
// top-level statement: machine time and the order of everything observable are as if each node
// had waited on its own, without a call into the machine per node.
constexpr uint64_t PACE_SETTLE_US = 100 * PACE_US;
uint64_t g_pace_owed;
int g_call_depth;

inline void pace() {
  g_pace_owed += PACE_US;
  if (g_pace_owed >= PACE_SETTLE_US) eval_settle_pacing();
}

inline bool tracing() { return msg_report() & TRACE_EVAL_BIT; }

// A command argument that has no string (an invalid value): an empty one.
char g_no_string[1];

symt* temp_int(int64_t v, int16_t sym_type = SYM_UNDEFINED) {
  symt* s = makeisym(v);
  s->sym_type = sym_type;
  return s;
}

symt* temp_badval() {
  symt* s = makesym();
  s->sym_type = SYM_BADVAL;
  s->sym_i = BADVAL_MARK;
  return s;
}

void drop_string(symt* v) {
  if (!holds_string(v)) return;
  destroystr(sym_s_mut(v));
  v->sym_i = 0;
}

// A copy of a value: strings get their own pool copy.
symt* copy_value(const symt* s, int16_t sym_type) {
  symt* r = makesym();
  r->sym_type = sym_type;
  r->btype = s->btype;
  if (holds_string(s)) set_sym_s(r, makestr(sym_s(s)));
  else r->sym_i = s->sym_i;
  return r;
}

int64_t int_of(symt* s) {
  symt* r = pro_int(s);
  int64_t v = r->sym_i;
  freesym(r);
  return v;
}

int64_t eval_int(call_frame* f, parse_node* n) { return int_of(eval(f, n)); }

// 64-bit arithmetic that wraps; a zero divisor gives 2147483647.
int64_t arith(int32_t op, int64_t a, int64_t b) {
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case OP_ADD: return static_cast<int64_t>(ua + ub);
    case OP_SUB: return static_cast<int64_t>(ua - ub);
    case OP_MUL: return static_cast<int64_t>(ua * ub);
    case OP_DIV:
      if (b == 0) return DIV_BY_ZERO;
      return b == -1 ? static_cast<int64_t>(0 - ua) : a / b;  // INT64_MIN / -1 wraps, as the rest does
    case OP_MOD:
      if (b == 0) return DIV_BY_ZERO;
      return b == -1 ? 0 : a % b;
    case OP_OR: return a | b;
    case OP_AND: return a & b;
    case OP_XOR: return a ^ b;
    case OP_LSHIFT: return static_cast<int64_t>(ua << (ub & 63));
    case OP_RSHIFT: return a >> (ub & 63);
    default: return 0;
  }
}

// The operator of a compound assignment.
int32_t assign_op(int32_t code) {
  static const int32_t ops[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT, OP_AND, OP_OR, OP_XOR};
  return ops[code - OP_ADDASS];
}

// Where a command lives on the machine: a builtin's code address, a script command's tree in
// the node pool. (Its record holds a host pointer, which is never shown.)
uint64_t command_address(const symt* s) {
  if (s->sflags & SF_UDEF) return node_addr(s->body);
  return (s->sflags & SF_CHARSTAR) ? code_address(s->str_cmd) : code_address(s->sym_cmd);
}

symt* eval_var(call_frame* f, symt* s) {
  if (s->sym_type == SYM_PARAM) {
    if (s->sym_param == PARAM_ARGC) return temp_int(f->argc, SYM_VAR);
    if (s->sym_param >= f->argc) return make_strsym(makestr(""), SYM_VAR);
    s = f->args[s->sym_param];
  }
  switch (s->btype) {
    case SYMB_INT:
    case SYMB_STR:
    case SYMB_RANGE:
    case SYMB_SET:
    case SYMB_SETSTR: return copy_value(s, SYM_VAR);
    default:
      msg_printf(KAV_ERR, "!! >XXX 77 eval OP_VAR: bad lsym b-type (%d)\n", s->btype);
      if (s->sym_type == SYM_CMD)
        msg_printf(ALWAYS, "    >X88 lsym type %d, val 0x%x or \"%s\"\n", s->sym_type, command_address(s), s->sym_name);
      else
        msg_printf(ALWAYS, "    >X88 lsym type %d, val 0x%x or \"%s\"\n", s->sym_type, s->sym_i, s->sym_i);
      msg_printf(ALWAYS, ">!!! SET BADFLAG, default case of OP_VAR\n");
      kav_parse_state().badflag = 1;  // the next statement is discarded
      return temp_badval();
  }
}

symt* eval_add(call_frame* f, parse_node* n) {
  SymP a(eval(f, n->left.n)), b(eval(f, n->right.n));
  if (a->btype != SYMB_STR || b->btype != SYMB_STR) return temp_int(arith(OP_ADD, int_of(a.release()), int_of(b.release())));
  char text[2 * STR_MAX + 1];
  size_t la = std::strlen(sym_s(a.get())), lb = std::strlen(sym_s(b.get()));
  std::memcpy(text, sym_s(a.get()), la);
  std::memcpy(text + la, sym_s(b.get()), lb);
  size_t len = la + lb;
  if (len > STR_MAX) {
    // The pool holds no longer string: the sum is cut rather than stopping KAV.
    msg_printf(USER_ERR, "eval OP_ADD: string of %d characters cut to 254\n", len);
    len = STR_MAX;
  }
  return make_strsym(makestr_n(text, len), SYM_UNDEFINED);
}

symt* eval_compare(call_frame* f, parse_node* n) {
  SymP a(eval(f, n->left.n)), b(eval(f, n->right.n));
  int d;
  if (a->btype == SYMB_STR && b->btype == SYMB_STR) {
    d = std::strcmp(sym_s(a.get()), sym_s(b.get()));
  } else {
    // Compared as numbers, not by the sign of a wrapped difference, which is wrong for far-apart values.
    int64_t x = int_of(a.release()), y = int_of(b.release());
    d = x < y ? -1 : x > y;
  }
  bool r = false;
  switch (n->code) {
    case OP_LT: r = d < 0; break;
    case OP_LE: r = d <= 0; break;
    case OP_GT: r = d > 0; break;
    case OP_GE: r = d >= 0; break;
    case OP_EQ: r = d == 0; break;
    case OP_NE: r = d != 0; break;
  }
  return temp_int(r);
}

symt* eval_step(parse_node* n) {
  symt* v = n->left.s;
  drop_string(v);
  v->btype = SYMB_INT;
  const int64_t old = v->sym_i;
  const bool up = n->code == OP_PREINC || n->code == OP_POSTINC;
  v->sym_i = arith(up ? OP_ADD : OP_SUB, old, 1);
  return temp_int(n->code == OP_PREINC || n->code == OP_PREDEC ? v->sym_i : old);
}

symt* eval_assign(call_frame* f, parse_node* n) {
  symt* v = n->left.s;
  if (tracing()) msg_printf(TRACE_EVAL, " ***OP_ASS TOP: nodetype %d:\n", n->code);
  SymP r(eval(f, n->right.n));
  if (v->sym_type == SYM_GLOBAL) return copy_value(v, v->sym_type);  // globals do not change in this version
  drop_string(v);
  switch (r->btype) {
    case SYMB_INT:
    case SYMB_SET:
      v->btype = r->btype;
      v->sym_i = r->sym_i;
      break;
    case SYMB_STR:
    case SYMB_SETSTR:  // the value's string moves into the variable
      v->btype = r->btype;
      v->sym_i = r->sym_i;
      r->btype = SYMB_BADVAL;
      break;
    default:
      msg_printf(KAV_ERR, "eval OP_ASS: bad rsym btype %d:\n", r->btype);
      dumpsym(r.get(), ALWAYS);
      v->btype = SYMB_BADVAL;  // never left naming the released string
      v->sym_i = 0;
      break;
  }
  if (tracing()) {
    msg_printf(TRACE_EVAL, " ***OP_ASS END: ");
    dumpsym(v, TRACE_EVAL);
  }
  return copy_value(v, v->sym_type);
}

symt* eval_compound(call_frame* f, parse_node* n) {
  symt* v = n->left.s;
  const int64_t operand = eval_int(f, n->right.n);
  drop_string(v);
  v->btype = SYMB_INT;
  v->sym_i = arith(assign_op(n->code), v->sym_i, operand);
  return temp_int(v->sym_i);
}

symt* eval_node(call_frame* f, parse_node* n) {
  switch (n->code) {
    case OP_VAR: return eval_var(f, n->left.s);
    case OP_ADD: return eval_add(f, n);
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_OR:
    case OP_AND:
    case OP_XOR:
    case OP_LSHIFT:
    case OP_RSHIFT: {
      const int64_t a = eval_int(f, n->left.n);
      return temp_int(arith(n->code, a, eval_int(f, n->right.n)));
    }
    case OP_COMPL: return temp_int(~eval_int(f, n->right.n));
    case OP_NOT: return temp_int(eval_int(f, n->right.n) == 0);
    case OP_ANDAND: return temp_int(eval_int(f, n->left.n) != 0 && eval_int(f, n->right.n) != 0);
    case OP_OROR: return temp_int(eval_int(f, n->left.n) != 0 || eval_int(f, n->right.n) != 0);
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE: return eval_compare(f, n);
    case OP_PREDEC:
    case OP_PREINC:
    case OP_POSTDEC:
    case OP_POSTINC: return eval_step(n);
    case OP_ASS: return eval_assign(f, n);
    case OP_CALL: return do_cmd(f, n);
    default:
      if (n->code >= OP_ADDASS && n->code <= OP_XORASS) return eval_compound(f, n);
      msg_printf(KAV_ERR, "eval default: bad node type %d\n", n->code);
      return temp_badval();
  }
}

// Calls fn on each case of a switch in the order written, until it returns true.
template <typename F>
bool each_case(parse_node* list, F&& fn) {
  if (list->code == OP_CASELIST) return each_case(list->right.n, fn) || fn(list->left.n);
  return fn(list);
}

// The one place a break or continue lands: the innermost loop or switch (or the top-level
// statement). The unwind's code, or 0 when `run` ended normally.
template <typename Run>
int breakable(Run&& run) {
  try {
    run();
  } catch (const LoopUnwind& u) {
    return u.code;
  }
  return 0;
}

// The one place a return lands: the command call (or the top-level statement). Its value.
template <typename Run>
int64_t returnable(Run&& run) {
  try {
    run();
  } catch (const ReturnUnwind& r) {
    return r.value;
  }
  return 0;
}

void exec_switch(call_frame* f, parse_node* n) {
  const int64_t v = eval_int(f, n->left.n);
  parse_node* list = n->right.n;
  parse_node* match = nullptr;
  each_case(list, [&](parse_node* c) {
    if (c->left.s && c->left.s->sym_i == v) match = c;
    return match != nullptr;
  });
  if (!match) each_case(list, [&](parse_node* c) {
    if (!c->left.s) match = c;
    return match != nullptr;
  });
  if (!match) return;
  // break and continue both end the switch
  breakable([&] {
    bool running = false;
    each_case(list, [&](parse_node* c) {
      running = running || c == match;
      if (running) exec_stmt(f, c->right.n);
      return false;
    });
  });
}

void exec_print(call_frame* f, parse_node* n) {
  SymP x(eval(f, n->right.n));
  eval_settle_pacing();
  if (const symt* format = n->left.s) {
    const FmtArg arg = FmtArg::bits(static_cast<uint64_t>(x->sym_i));
    msg_vprintf(ALWAYS, sym_s(format), &arg, 1);
    return;
  }
  switch (x->btype) {
    case SYMB_INT: msg_printf(ALWAYS, "INT value = %d\n", x->sym_i); break;
    case SYMB_STR: msg_printf(ALWAYS, "STRing = \"%s\"\n", sym_s(x.get())); break;
    case SYMB_RANGE: msg_printf(ALWAYS, "range: start 0x%x, count 0x%x\n", range_start(x.get()), range_count(x.get())); break;
    case SYMB_SET: {
      char text[256];
      sprintf_cset(text, static_cast<uint64_t>(x->sym_i));
      dumpsym(x.get(), ALWAYS);
      msg_printf(ALWAYS, "SET = lx%Lx: (%s)\n", x->sym_i, text);
      break;
    }
    case SYMB_SETSTR: msg_printf(ALWAYS, "SETSTR = \"%s\"\n", sym_s(x.get())); break;
    case SYMB_UNDEFINED: msg_printf(ALWAYS, "symbol is allocated, but basetype is undefined\n"); break;
    case SYMB_FREE: msg_printf(ALWAYS, "symbol is unallocated\n"); break;
    case SYMB_BADVAL: msg_printf(ALWAYS, "symbol basetype was flagged as invalid\n"); break;
    default: msg_printf(KAV_ERR, "doprint, bad basetype %d=0x%x, (type %d)\n", x->btype, x->btype, x->sym_type); break;
  }
}

// Runs a loop body; false when a break ended the loop.
bool loop_body(call_frame* f, parse_node* body) {
  return breakable([&] { exec_stmt(f, body); }) != UNWIND_BREAK;
}

void exec_for(call_frame* f, parse_node* n) {
  parse_node *init = n->left.n->left.n, *cond = n->left.n->right.n;
  parse_node *step = n->right.n->left.n, *body = n->right.n->right.n;
  if (init) freesym(eval(f, init));
  for (;;) {
    if (cond && eval_int(f, cond) == 0) return;
    if (!loop_body(f, body)) return;
    if (step) freesym(eval(f, step));
  }
}

}  // namespace

void eval_settle_pacing() {
  if (!g_pace_owed) return;
  const uint64_t owed = g_pace_owed;
  g_pace_owed = 0;
  machine::spend_us(owed);
}

symt* eval(call_frame* f, parse_node* n) {
  pace();
  if (tracing()) msg_printf(TRACE_EVAL, "begin eval: nodetype %d:\n", n->code);
  symt* r = eval_node(f, n);
  if (tracing()) {
    msg_printf(TRACE_EVAL, "end eval: nodetype %d: ", n->code);
    dumpsym(r, TRACE_EVAL);
  }
  return r;
}

int eval_args(call_frame* f, parse_node* list, call_frame* into) {
  // The list runs from the last argument to the first; the first 31 are evaluated, in order.
  int total = 0;
  for (parse_node* p = list; p; p = p->right.n) ++total;
  const int room = MAXARGS - into->argc;
  const int n = total < room ? total : room;
  parse_node* items[MAXARGS];
  parse_node* p = list;
  for (int skip = total - n; skip > 0; --skip) p = p->right.n;
  for (int i = n - 1; i >= 0; --i, p = p->right.n) items[i] = p->left.n;
  for (int i = 0; i < n; ++i) into->args[into->argc++] = eval(f, items[i]);
  return n;
}

symt* do_cmd(call_frame* f, parse_node* n) {
  KAV_ASSERT_MASTER("the evaluator");
  symt* c = n->left.s;
  // The call's own frame; its argument symbols are released however the call ends.
  struct Call {
    call_frame frame;
    ~Call() {
      for (int i = 1; i < frame.argc; ++i) freesym(frame.args[i]);
    }
  } call;
  call.frame.args[0] = c;
  call.frame.argc = 1;
  eval_args(f, n->right.n, &call.frame);
  const int argc = call.frame.argc;
  int64_t result = 0;
  if (c->sflags & SF_UDEF) {
    if (g_call_depth >= MAX_CALL_DEPTH) {
      msg_printf(USER_ERR, "%s: commands nested more than %d deep, statement abandoned\n", c->sym_name, MAX_CALL_DEPTH);
      throw CallDepthUnwind{};
    }
    struct Depth {
      Depth() { ++g_call_depth; }
      ~Depth() { --g_call_depth; }
    } depth;
    result = returnable([&] { exec_stmt(&call.frame, c->body); });
  } else if (c->sflags & SF_CHARSTAR) {
    char* argv[MAXARGS + 1];
    argv[0] = const_cast<char*>(c->sym_name);
    for (int i = 1; i < argc; ++i) {
      symt* s = call.frame.args[i] = pro_str(call.frame.args[i]);
      argv[i] = holds_string(s) ? sym_s_mut(s) : g_no_string;
    }
    argv[argc] = nullptr;
    eval_settle_pacing();
    result = kav_dispatch(c->str_cmd, argc, argv);
  } else {
    eval_settle_pacing();
    result = c->sym_cmd(argc, call.frame.args);
  }
  return temp_int(result, SYM_CON);
}

void exec_stmt(call_frame* f, parse_node* n) {
  rt_poll();
  if (!n) return;
  switch (n->code) {
    case OP_SEQ:
      exec_stmt(f, n->right.n);
      exec_stmt(f, n->left.n);
      return;
    case OP_IF: {
      const bool c = eval_int(f, n->left.n) != 0;
      pace();
      parse_node* r = n->right.n;
      if (r && r->code == OP_ELSE) exec_stmt(f, c ? r->left.n : r->right.n);
      else if (c) exec_stmt(f, r);
      return;
    }
    case OP_WHILE:
      while (eval_int(f, n->left.n) != 0)
        if (!loop_body(f, n->right.n)) return;
      return;
    case OP_DOWHILE:
      do {
        if (!loop_body(f, n->right.n)) return;
      } while (eval_int(f, n->left.n) != 0);
      return;
    case OP_FOR: exec_for(f, n); return;
    case OP_REPEAT: {
      const uint64_t count = static_cast<uint64_t>(n->left.s->sym_i);
      if (count == 0)
        for (;;) exec_stmt(f, n->right.n);
      for (uint64_t i = count; i > 0; --i) exec_stmt(f, n->right.n);
      return;
    }
    case OP_SWITCH: exec_switch(f, n); return;
    case OP_BREAK: throw LoopUnwind{UNWIND_BREAK};
    case OP_CONTINUE: throw LoopUnwind{UNWIND_CONTINUE};
    case OP_RETURN: {
      const int64_t v = n->right.n ? eval_int(f, n->right.n) : 0;
      throw ReturnUnwind{static_cast<int32_t>(v)};
    }
    case OP_PRINT: exec_print(f, n); return;
    default: freesym(eval(f, n)); return;
  }
}

bool eval_in_command() { return g_call_depth > 0; }

void eval_run_toplevel(parse_node* tree) {
  KAV_ASSERT_MASTER("the evaluator");
  try {
    // A return, break or continue outside any command or loop ends the statement.
    returnable([&] { breakable([&] { exec_stmt(&top_frame, tree); }); });
  } catch (const CallDepthUnwind&) {
    // reported where the depth ran out
  } catch (const DiagMissing&) {
    // reported by the missing diagnostic; the start-up script ends with its statement
    input_end_script(kav_parse_state().input);
  }
  eval_settle_pacing();
}
