#include "interp/dumpsym.h"

#include <cctype>
#include <string>

#include "diag/msg.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "runtime/format.h"

namespace {

void pad(std::string& column, size_t width) {
  if (column.size() < width) column.append(width - column.size(), ' ');
}

bool printable_name(const symt* s) {
  if (s->sym_type == SYM_PARAM || !s->sym_name || !*s->sym_name) return false;
  for (const char* p = s->sym_name; *p; ++p)
    if (!std::isprint(static_cast<unsigned char>(*p))) return false;
  return true;
}

const char* type_name(const symt* s) {
  return s->sym_type >= 0 && s->sym_type < sym_tstrs_count ? sym_tstrs[s->sym_type] : "type ??";
}

std::string type_column(const symt* s) {
  if (s->sflags & SF_DIAG) {
    if (s->logidx >= 0 && s->logidx < 600) return strfmt("%s(idx#%d)", type_name(s), s->logidx);
    return strfmt("%s (bad idx %d=0x%x) ", type_name(s), s->logidx, s->logidx);
  }
  switch (s->sym_type) {
    case SYM_CMDFLAG:
    case SYM_PARAM: return strfmt("-- (%s) ", type_name(s));
    case SYM_GLOBAL: return strfmt("(%s) ", type_name(s));
    default: return strfmt("%s ", type_name(s));
  }
}

std::string value_column(const symt* s) {
  if (s->sym_type == SYM_CMD) return "        ";
  switch (s->btype) {
    case SYMB_INT: return strfmt(" INT: %d or 0x%x ", s->sym_i, s->sym_i);
    case SYMB_STR: return strfmt(" STR=\"%s\" ", sym_s(s));
    case SYMB_RANGE: return strfmt(" RANGE: start 0x%x:cnt 0x%x ", range_start(s), range_count(s));
    case SYMB_SET: return strfmt(" SET 0Lx%Lx", s->sym_i);
    case SYMB_SETSTR: return strfmt(" SETSTR= \"%s\" ", sym_s(s));
    default: return "        ";
  }
}

std::string flags_column(const symt* s) {
  std::string text = strfmt(" 0x%x:<", s->sflags);
  bool first = true;
  for (int i = 0; i < sflag_names_count; ++i) {
    if (!(s->sflags & (1u << i))) continue;
    if (!first) text += "|";
    text += sflag_names[i];
    first = false;
  }
  return text + ">";
}

}  // namespace

void dumpsym(const symt* s, int32_t level, const char* anon) {
  if (!s) {
    msg_printf(ALWAYS, "\n        ERROR, _dumpsym: NULL psym!\n");
    kav_panic("_dumpsym");
  }
  const bool perm = s->sflags & SF_PERM;
  const bool named = printable_name(s);
  if (s->logidx >= 0 && !(s->sflags & SF_DIAG)) {
    if (s->sym_type != SYM_FREE)
      msg_printf(KAV_ERR, "\n!!-> logidx %d (0x%x) on allocated, non-diag sym (\"%s\")!", s->logidx, s->logidx,
                 named ? s->sym_name : "");
    else
      msg_printf(KAV_ERR, "  !! logidx %d (0x%x) on non-diag sym (\"%s\")!!\n", s->logidx, s->logidx,
                 named ? s->sym_name : "");
  }
  std::string name = std::string(perm ? "perm>" : "temp>") + (named ? strfmt("\"%s\": ", s->sym_name) : std::string(anon));
  std::string type = type_column(s), value = value_column(s), flags = flags_column(s);
  const size_t widths[] = {name.size(), type.size(), value.size(), flags.size()};
  pad(name, 20);
  pad(type, 13);
  pad(value, 8);
  std::string line = (named && !perm ? "temp!!-> " : "") + name + type + value + flags;
  if ((msg_report() & 0xFFFF) >= 6)
    line += strfmt(" (%d:%d:%d:%d)\n", widths[0], widths[1], widths[2], widths[3]);
  else
    line += "\n";
  msg_printf(level, "%s", line.c_str());
}

int64_t do_dump_hashtab(int, char**) {
  for (int b = 0; b < HASH_BUCKETS; ++b)
    for (const symt* s = hash_bucket(b); s; s = s->next) dumpsym(s, ALWAYS, "       ------       ");
  return 0;
}
