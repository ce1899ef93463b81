#include "interp/textbuf.h"

namespace {

struct Room {
  char* at;
  char* end;  // the last character's place; the NUL goes at most here
};

void put_bounded(void* ctx, char c) {
  auto* r = static_cast<Room*>(ctx);
  if (r->at < r->end) *r->at++ = c;
}

}  // namespace

void text_vappend(char* buf, size_t cap, size_t* len, const char* format, const FmtArg* args, size_t nargs) {
  Room r{buf + *len, buf + cap - 1};
  emit_format(FmtSink{put_bounded, &r}, format, args, nargs);
  *r.at = '\0';
  *len = static_cast<size_t>(r.at - buf);
}
