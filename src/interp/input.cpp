#include "interp/input.h"

#include "interp/cmdtable.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "runtime/console.h"
#include "runtime/files.h"

namespace {

// The name of the source while a chunk of the embedded script is lexed.
const char SCRIPT_SOURCE[] = "startup script";

void stop_sourcing(SourceFile& src) {
  file_close(src.handle);
  src.sourcing = 0;
  src.valid = 0;
  src.pos = 0;
}

// Whether the next byte can be had; refills the read buffer when it is used up. A read error or
// the end of the file ends the sourcing.
bool source_byte(SourceFile& src, char& c) {
  if (src.pos >= static_cast<size_t>(src.valid)) {
    long n = file_read(src.handle, src.buf, sizeof src.buf);
    if (n < 0) msg_printf(KAV_ERR, "*** error on read\n");
    if (n <= 0) {
      stop_sourcing(src);
      return false;
    }
    src.valid = n;
    src.pos = 0;
  }
  c = src.buf[src.pos++];
  return true;
}

// The next line of the sourced file, with its newline, into the line buffer; its length (0 when
// the file has ended). A last line without a newline gets one. A line longer than 255 characters
// is refused whole, leaving a line end and a discarded statement. A NUL byte ends the sourcing of
// what cannot be a script and abandons what was read of it (0).
int64_t read_source_line(ParseState& ps) {
  InputState& in = ps.input;
  int64_t n = 0;
  bool too_long = false;
  char c;
  while (in.src.sourcing && source_byte(in.src, c)) {
    if (c == 0) {
      stop_sourcing(in.src);
      yyerror(ps, "source: binary data in the file, sourcing stopped");
      in.abandoned = true;
      return 0;
    }
    if (c == '\n') {
      if (too_long) break;
      in.line_buf[n++] = c;
      return n;
    }
    if (n < static_cast<int64_t>(SOURCE_LINE_MAX)) in.line_buf[n++] = c;
    else too_long = true;
  }
  if (too_long) {
    yyerror(ps, "source: line longer than 255 characters ignored");
    in.line_buf[0] = '\n';
    return 1;
  }
  if (n) in.line_buf[n++] = '\n';  // the file's last line had none: it still ends its statement
  return n;
}

const char* prompt(const ParseState& ps) {
  if (parse_block_open(ps) || lex_skipping_block(ps.lex)) {
    symt* ps2 = findsym("PS2");
    return ps2 ? sym_s(ps2) : "> ";
  }
  symt* ps1 = findsym("PS1");
  return ps1 ? sym_s(ps1) : "! ";
}

}  // namespace

int input_fill(ParseState& ps) {
  InputState& in = ps.input;
  if (in.abandoned) {
    in.fill_len = 0;
    in.read_pos = 0;
    return -1;
  }
  if (!in.script_done && *in.script) {
    in.src_name = SCRIPT_SOURCE;
    size_t n = strnlen(in.script, SCRIPT_CHUNK + 1);
    if (n > SCRIPT_CHUNK) n = SCRIPT_CHUNK;
    std::memcpy(in.line_buf, in.script, n);
    in.fill_len = static_cast<int64_t>(n);
    in.script += n;
  } else if (int64_t n = in.src.sourcing ? read_source_line(ps) : 0) {
    in.src_name = nullptr;
    in.fill_len = n;
  } else if (in.abandoned) {
    in.fill_len = 0;
    in.read_pos = 0;
    return -1;
  } else {
    in.src_name = nullptr;
    console_fresh_line();
    msg_printf(ALWAYS, "%s", prompt(ps));
    char line[CONSOLE_LINE_MAX + 1];
    int len = console_read_line(line, sizeof line);
    if (len < 0) return -1;
    std::memcpy(in.line_buf, line, static_cast<size_t>(len));
    in.line_buf[len] = '\n';
    in.fill_len = len + 1;
  }
  in.line_buf[in.fill_len] = 0;
  in.read_pos = 1;
  return static_cast<unsigned char>(in.line_buf[0]);
}

void input_discard(InputState& in) { in.fill_len = 0; }

void input_end_script(InputState& in) {
  if (in.src_name == SCRIPT_SOURCE) input_discard(in);
  in.script_done = 1;
}

void input_set_script(InputState& in, const char* text) { in.script = text ? text : ""; }

bool input_sourcing(const InputState& in) { return in.src.sourcing != 0; }

bool input_abandoned(const InputState& in) { return in.abandoned; }

void input_clear_abandoned(InputState& in) { in.abandoned = false; }

void input_reset(InputState& in) {
  if (in.src.sourcing) stop_sourcing(in.src);
  in.script = "";
  in.script_done = 0;
  in.abandoned = false;
  in.fill_len = 0;
  in.read_pos = 0;
  in.src_name = nullptr;
}

int64_t do_source(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "-f") != 0) {
    msg_printf(USER_ERR, "usage: source -f FILESPEC\n");
    return 1;
  }
  SourceFile& src = kav_parse_state().input.src;
  if (src.sourcing) {
    if (src.pos != 0 && src.pos != static_cast<size_t>(src.valid))
      msg_printf(USER_ERR, "WARNING: sourcing a new file before the end of old\n");
    file_close(src.handle);
    src.pos = 0;
    src.valid = 0;
  }
  src.handle = file_open(argv[2]);
  if (src.handle < 0) {
    msg_printf(USER_ERR, "can't open %s\n", argv[2]);
    src.sourcing = 0;
    return 1;
  }
  src.sourcing = 1;
  return 0;
}

constinit const cmd_entry row_source = str_row("source", do_source, CT_STRCMD, "source SOURCE_PATH", CMD_MASTER_ONLY);
