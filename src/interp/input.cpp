#include "interp/input.h"

#include "interp/cmdtable.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "interp/symbols.h"
#include "runtime/console.h"
#include "runtime/files.h"

char line_buf[LINE_BUF_SIZE];
int32_t read_pos;
int64_t fill_len;
int32_t script_done;
const char* src_name;

namespace {

const char* g_script = kav_field_script;
// A sourced file turned out to be binary: its statement in progress is abandoned.
bool g_abandoned;

struct SourceFile {
  int32_t sourcing;
  int handle;
  char buf[1024];
  int64_t valid;
  size_t pos;
};
SourceFile g_src;

void stop_sourcing() {
  file_close(g_src.handle);
  g_src.sourcing = 0;
  g_src.valid = 0;
  g_src.pos = 0;
}

// Whether the next byte can be had; refills the read buffer when it is used up. A read error or
// the end of the file ends the sourcing.
bool source_byte(char& c) {
  if (g_src.pos >= static_cast<size_t>(g_src.valid)) {
    long n = file_read(g_src.handle, g_src.buf, sizeof g_src.buf);
    if (n < 0) msg_printf(KAV_ERR, "*** error on read\n");
    if (n <= 0) {
      stop_sourcing();
      return false;
    }
    g_src.valid = n;
    g_src.pos = 0;
  }
  c = g_src.buf[g_src.pos++];
  return true;
}

// The next line of the sourced file, with its newline, into line_buf; its length (0 when the
// file has ended). A last line without a newline gets one. A line longer than 255 characters is
// refused whole, leaving a line end and a discarded statement. A NUL byte ends the sourcing of
// what cannot be a script and abandons what was read of it (0).
int64_t read_source_line() {
  int64_t n = 0;
  bool too_long = false;
  char c;
  while (g_src.sourcing && source_byte(c)) {
    if (c == 0) {
      stop_sourcing();
      yyerror("source: binary data in the file, sourcing stopped");
      g_abandoned = true;
      return 0;
    }
    if (c == '\n') {
      if (too_long) break;
      line_buf[n++] = c;
      return n;
    }
    if (n < static_cast<int64_t>(SOURCE_LINE_MAX)) line_buf[n++] = c;
    else too_long = true;
  }
  if (too_long) {
    yyerror("source: line longer than 255 characters ignored");
    line_buf[0] = '\n';
    return 1;
  }
  if (n) line_buf[n++] = '\n';  // the file's last line had none: it still ends its statement
  return n;
}

const char* prompt(const ParseState& ps) {
  if (parse_block_open() || lex_skipping_block(ps.lex)) {
    symt* ps2 = findsym("PS2");
    return ps2 ? sym_s(ps2) : "> ";
  }
  symt* ps1 = findsym("PS1");
  return ps1 ? sym_s(ps1) : "! ";
}

}  // namespace

int input_fill(ParseState& ps) {
  if (g_abandoned) {
    fill_len = 0;
    read_pos = 0;
    return -1;
  }
  if (!script_done && *g_script) {
    src_name = "startup script";
    size_t n = strnlen(g_script, SCRIPT_CHUNK + 1);
    if (n > SCRIPT_CHUNK) n = SCRIPT_CHUNK;
    std::memcpy(line_buf, g_script, n);
    fill_len = static_cast<int64_t>(n);
    g_script += n;
  } else if (int64_t n = g_src.sourcing ? read_source_line() : 0) {
    src_name = nullptr;
    fill_len = n;
  } else if (g_abandoned) {
    fill_len = 0;
    read_pos = 0;
    return -1;
  } else {
    src_name = nullptr;
    console_fresh_line();
    msg_printf(ALWAYS, "%s", prompt(ps));
    char line[CONSOLE_LINE_MAX + 1];
    int len = console_read_line(line, sizeof line);
    if (len < 0) return -1;
    std::memcpy(line_buf, line, static_cast<size_t>(len));
    line_buf[len] = '\n';
    fill_len = len + 1;
  }
  line_buf[fill_len] = 0;
  read_pos = 1;
  return static_cast<unsigned char>(line_buf[0]);
}

void input_discard() { fill_len = 0; }

void input_set_script(const char* text) { g_script = text ? text : ""; }

bool input_sourcing() { return g_src.sourcing != 0; }

bool input_abandoned() { return g_abandoned; }

void input_clear_abandoned() { g_abandoned = false; }

void input_reset() {
  if (g_src.sourcing) stop_sourcing();
  g_script = "";
  script_done = 0;
  g_abandoned = false;
  fill_len = 0;
  read_pos = 0;
  src_name = nullptr;
}

int64_t do_source(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "-f") != 0) {
    msg_printf(USER_ERR, "usage: source -f FILESPEC\n");
    return 1;
  }
  if (g_src.sourcing) {
    if (g_src.pos != 0 && g_src.pos != static_cast<size_t>(g_src.valid))
      msg_printf(USER_ERR, "WARNING: sourcing a new file before the end of old\n");
    file_close(g_src.handle);
    g_src.pos = 0;
    g_src.valid = 0;
  }
  g_src.handle = file_open(argv[2]);
  if (g_src.handle < 0) {
    msg_printf(USER_ERR, "can't open %s\n", argv[2]);
    g_src.sourcing = 0;
    return 1;
  }
  g_src.sourcing = 1;
  return 0;
}

constinit const cmd_entry row_source = str_row("source", do_source, CT_STRCMD, "source SOURCE_PATH");
