/*
 * Converts interpreter symbols between integer and string form. pro_int and pro_str switch on the
 * symbol's btype. A value already in the wanted form comes back as is, after a sym_type check that
 * only logs. Any other value becomes a fresh symbol and the input is freed. Sets turn into strings
 * through pro_setstr, and set strings turn back into sets through pro_set. An unknown btype yields
 * INT32_MIN from pro_int, while pro_str marks the parse state bad and returns a SYM_BADVAL symbol.
 */
#include "interp/values.h"

#include <cstdio>

#include "diag/msg.h"
#include "interp/parsestate.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "interp/setcmds.h"
#include "runtime/numbers.h"

namespace {

// Stored in sym_i of the SYM_BADVAL symbol that pro_str returns for an unknown btype.
constexpr int64_t BADVAL_MARK = 0xDEADBEEF;

// Parameters get no name in the messages below: nullptr for SYM_PARAM, sym_name for every other
// type.
const char* name_of(const symt* s) { return s->sym_type == SYM_PARAM ? nullptr : s->sym_name; }

// A whole string as a number: 0x/0X hexadecimal, 0b/0B binary, a leading 0 octal, else decimal;
// no sign, no blanks; 32 bits, sign-extended. Anything left over makes it 0.
int64_t string_value(const char* p) {
  const unsigned base = num_base(p);
  uint32_t v = 0;
  for (; *p; ++p) {
    const int d = num_digit(static_cast<unsigned char>(*p), base);
    if (d < 0) return 0;
    // Accumulates in 32 bits, so overflow wraps; "0xFFFFFFFF" leaves v = 0xFFFFFFFF, which the
    // signed cast below turns into -1.
    v = v * base + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

// Converted integers are fresh symbols marked as variables.
symt* int_var(int64_t v) {
  symt* r = makeisym(v);
  r->sym_type = SYM_VAR;
  return r;
}

}  // namespace

symt* pro_int(symt* s) {
  switch (s->btype) {
    case SYMB_INT:
      // An INT symbol of another sym_type is only reported and is still returned unchanged.
      if (s->sym_type != SYM_UNDEFINED && s->sym_type != SYM_VAR && s->sym_type != SYM_CON) {
        msg_printf(KAV_ERR, "pro_int (0x%x=\"%s\"): btype INT, bad type %d\n  ", sym_addr(s), name_of(s), s->sym_type);
        msg_printf(ALWAYS, " val 0x%x or \"%s\"\n", s->sym_i, s->sym_i);
      }
      return s;
    case SYMB_STR: {
      // The string's text is read before the input is freed; text with any character outside its
      // base, such as "12a", gives 0.
      symt* r = int_var(string_value(sym_s(s)));
      freesym(s);
      return r;
    }
    case SYMB_RANGE:
      if (s->sym_type != SYM_VAR && s->sym_type != SYM_CON)
        msg_printf(KAV_ERR, "pro_int RANGE (%d): type %d, not VAR or CON\n", s->btype, s->sym_type);
      return s;
    case SYMB_SET:
      // A set is returned unchanged: this message is printed on every call, the next one only when
      // the type is not SYM_VAR, and types outside sym_tstrs print as "?".
      msg_printf(ALWAYS, "  pro_int, symname \"%s\": btype SYMB_SET, type %d (%s)\n", name_of(s), s->sym_type,
                 s->sym_type >= 0 && s->sym_type < sym_tstrs_count ? sym_tstrs[s->sym_type] : "?");
      if (s->sym_type != SYM_VAR)
        msg_printf(KAV_ERR, "!pro_int 0x%x=\"%s\", SET: type %d not VAR (%d)\n", sym_addr(s), name_of(s), s->sym_type,
                   SYM_VAR);
      return s;
    case SYMB_SETSTR: {
      // A set string that pro_set turns into a set is returned as that set; any other result is
      // freed and replaced by INT32_MIN as a variable.
      symt* r = pro_set(s);
      if (r->btype == SYMB_SET) return r;
      freesym(r);  // not a list of vids: said so
      return int_var(INT32_MIN);
    }
    default:
      // Unknown btypes fall back to INT32_MIN, so the caller still gets an integer symbol.
      msg_printf(KAV_ERR, "!!pro_int, default: \"%s\": bad btype %d, type %d\n", name_of(s), s->btype, s->sym_type);
      freesym(s);
      return int_var(INT32_MIN);
  }
}

symt* pro_str(symt* s) {
  switch (s->btype) {
    case SYMB_INT: {
      // 24 bytes hold any 64-bit value in decimal: at most 19 digits, a sign and the terminator.
      char text[24];
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s->sym_i));
      symt* r = make_strsym(makestr(text));
      freesym(s);
      return r;
    }
    case SYMB_STR:
    case SYMB_SETSTR:
      // Strings and set strings are already strings, so they are returned without conversion.
      if (s->sym_type != SYM_VAR && s->sym_type != SYM_CON && s->sym_type != SYM_PARAM)
        msg_printf(KAV_ERR, "  ??bt %d: type %d, not CON, VAR, or PARAM\n", s->btype, s->sym_type);
      return s;
    case SYMB_RANGE:
      // A range has no string form: it is returned unconverted, after the message.
      msg_printf(KAV_ERR, "??btype RANGE(%d), type %d: pro_str not applicable\n", s->btype, s->sym_type);
      return s;
    case SYMB_SET: return pro_setstr(s);  // a set always has its set string
    default: {
      msg_printf(USER_ERR, " invalid symbol \"%s\", restart\n", name_of(s));
      msg_printf(ALWAYS, "!!->pro_str, sym \"%s\": bad btype %d\n", name_of(s), s->btype);
      msg_printf(ALWAYS, "    _i 0x%x, type %d, flags 0x%x\n", s->sym_i, s->sym_type, s->sflags);
      kav_parse_state().badflag = 1;  // the next statement is discarded
      // The input is freed and a fresh SYM_BADVAL symbol carrying BADVAL_MARK is returned in its
      // place.
      freesym(s);
      symt* bad = makesym();
      bad->sym_type = SYM_BADVAL;
      bad->sym_i = BADVAL_MARK;
      return bad;
    }
  }
}
