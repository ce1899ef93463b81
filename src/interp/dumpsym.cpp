/*
 * Builds one line describing a symbol in four columns (perm/temp mark with name or the caller's
 * `anon` label, type, value by base type, hex flags with their names), pads each column to its
 * fixed width and prints the line at the caller's level. do_dump_hashtab walks each bucket's chain
 * through dumpsym. Before building the line, dumpsym warns when a symbol that is not a diagnostic
 * carries a result-log index.
 */
#include "interp/dumpsym.h"

#include <cctype>

#include "diag/msg.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "interp/textbuf.h"

namespace {

using Line = TextBuf<1024>;

// A parameter, a null or empty name, or any unprintable character makes the symbol anonymous, so
// column 0 shows `anon` instead of a quoted name.
bool printable_name(const symt* s) {
  if (s->sym_type == SYM_PARAM || !s->sym_name || !*s->sym_name) return false;
  for (const char* p = s->sym_name; *p; ++p)
    if (!std::isprint(static_cast<unsigned char>(*p))) return false;
  return true;
}

const char* type_name(const symt* s) {
  return s->sym_type >= 0 && s->sym_type < sym_tstrs_count ? sym_tstrs[s->sym_type] : "type ??";
}

void type_column(Line& line, const symt* s) {
  if (s->sflags & SF_DIAG) {
    // Only indices 0 through 599 print as idx#; any other is shown in decimal and hex as bad.
    if (s->logidx >= 0 && s->logidx < 600) line.printf("%s(idx#%d)", type_name(s), s->logidx);
    else line.printf("%s (bad idx %d=0x%x) ", type_name(s), s->logidx, s->logidx);
    return;
  }
  switch (s->sym_type) {
    case SYM_CMDFLAG:
    case SYM_PARAM: line.printf("-- (%s) ", type_name(s)); return;
    case SYM_GLOBAL: line.printf("(%s) ", type_name(s)); return;
    default: line.printf("%s ", type_name(s)); return;
  }
}

void value_column(Line& line, const symt* s) {
  if (s->sym_type == SYM_CMD) {
    line.printf("        ");
    return;
  }
  switch (s->btype) {
    case SYMB_INT: line.printf(" INT: %d or 0x%x ", s->sym_i, s->sym_i); return;
    case SYMB_STR: line.printf(" STR=\"%s\" ", sym_s(s)); return;
    case SYMB_RANGE: line.printf(" RANGE: start 0x%x:cnt 0x%x ", range_start(s), range_count(s)); return;
    case SYMB_SET: line.printf(" SET 0Lx%Lx", s->sym_i); return;
    case SYMB_SETSTR: line.printf(" SETSTR= \"%s\" ", sym_s(s)); return;
    default: line.printf("        "); return;
  }
}

void flags_column(Line& line, const symt* s) {
  line.printf(" 0x%x:<", s->sflags);
  bool first = true;
  for (int i = 0; i < sflag_names_count; ++i) {
    // Bit i of sflags names sflag_names[i]: sflags 0x5 prints "0x5:<name0|name2>"; set bits past
    // sflag_names_count appear only in the hex.
    if (!(s->sflags & (1u << i))) continue;
    line.printf(first ? "%s" : "|%s", sflag_names[i]);
    first = false;
  }
  line.printf(">");
}

}  // namespace

void dumpsym(const symt* s, int32_t level, const char* anon) {
  if (!s) {
    msg_printf(ALWAYS, "\n        ERROR, _dumpsym: NULL psym!\n");
    kav_panic("_dumpsym");
  }
  const bool perm = s->sflags & SF_PERM;
  const bool named = printable_name(s);
  // A log index of 0 or more belongs only to diagnostics; a free symbol gets the milder message.
  if (s->logidx >= 0 && !(s->sflags & SF_DIAG)) {
    if (s->sym_type != SYM_FREE)
      msg_printf(KAV_ERR, "\n!!-> logidx %d (0x%x) on allocated, non-diag sym (\"%s\")!", s->logidx, s->logidx,
                 named ? s->sym_name : "");
    else
      msg_printf(KAV_ERR, "  !! logidx %d (0x%x) on non-diag sym (\"%s\")!!\n", s->logidx, s->logidx,
                 named ? s->sym_name : "");
  }
  // The last column gets 0, so only the first three are padded; widths keeps each column's length
  // before padding.
  static const size_t pad_to[] = {20, 13, 8, 0};
  size_t widths[4];
  Line line;
  // A named symbol without SF_PERM is flagged in front of the columns.
  if (named && !perm) line.printf("temp!!-> ");
  for (int column = 0; column < 4; ++column) {
    const size_t from = line.size();
    switch (column) {
      case 0:
        line.printf("%s", perm ? "perm>" : "temp>");
        if (named) line.printf("\"%s\": ", s->sym_name);
        else line.printf("%s", anon);
        break;
      case 1: type_column(line, s); break;
      case 2: value_column(line, s); break;
      default: flags_column(line, s); break;
    }
    widths[column] = line.size() - from;
    line.pad_from(from, pad_to[column]);
  }
  // Only the low 16 bits of the report level decide whether the column widths are printed.
  if ((msg_report() & 0xFFFF) >= 6) line.printf(" (%d:%d:%d:%d)\n", widths[0], widths[1], widths[2], widths[3]);
  else line.printf("\n");
  msg_printf(level, "%s", line.c_str());
}

int64_t do_dump_hashtab(int, char**) {
  for (int b = 0; b < HASH_BUCKETS; ++b)
    for (const symt* s = hash_bucket(b); s; s = s->next) dumpsym(s, ALWAYS, "       ------       ");
  return 0;
}
