// The message state shared by msg_printf and the message commands.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

enum : uint16_t { MSG_BUFFERING = 0x1, MSG_BUFF_OFF = 0x2, MSG_LOG = 0x4, MSG_LOG_OVERFLOW = 0x8, MSG_ECHO = 0x10 };

struct MsgState {
  uint16_t flags = 0;
  char buffer[3072] = {};
  uint32_t fill = 0;
  uint32_t log_fill = 0;
  std::string log;  // the message log's storage once started; its size is the log size
};

extern MsgState g_msg;
extern std::recursive_mutex g_msg_lock;  // appends to the shared buffer and log
