// A started interpreter on a small powered-on machine, with the console reading from a pipe the
// test writes (end of input once it is closed).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "diag/msg.h"
#include "interp/frame.h"
#include "interp/input.h"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "interp/parsestate.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "mp/mp.h"
#include "runtime/console.h"
#include "runtime/fault.h"
#include "runtime/owner.h"
#include "runtime/signals.h"
#include "firmware/firmware.h"
#include "sim_fixture.h"

namespace kavtest {

class InterpTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    fault_entry_install();  // KAV's own exception entry, as kav_main installs it
    boot();
    console_input("");
    pools_reset();
    input_reset(ps_.input);
    lex_reset(ps_.lex);
    parser_reset_counters(ps_);
    parser_set_runner(ps_, nullptr);
    kav_initialized = 0;
    ps_.exit_flag = 0;
    // Commands run through the dispatcher's launch, which needs this processor's PDA.
    owner_set_master();
    testing::internal::CaptureStdout();
    kav_mp_init();
    testing::internal::GetCapturedStdout();
    char arg0[] = "kav";
    char* argv[] = {arg0, nullptr};
    kav_init(1, argv);
  }
  void TearDown() override {
    parser_set_runner(ps_, nullptr);
    signal_install(SIGNAL_INTR, nullptr);
    msg_bind_report(nullptr);
    console_use_input(-1);
    if (console_fd_ >= 0) close(console_fd_);
    console_fd_ = -1;
    MachineTest::TearDown();
  }

  // The interpreter's parse state, which the tests hand to the parser as its command loop does.
  ParseState& ps_ = kav_parse_state();

  // The console's whole input from now on.
  void console_input(const std::string& text) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(p[1]);
    if (console_fd_ >= 0) close(console_fd_);
    console_fd_ = p[0];
    console_use_input(console_fd_);
  }

  // Feeds `text` as the embedded script and parses until the input ends; returns the output.
  std::string run_script(const std::string& text) {
    script_ = text;
    input_set_script(ps_.input, script_.c_str());
    ps_.exit_flag = 0;
    testing::internal::CaptureStdout();
    try {
      while (!ps_.exit_flag) kav_yyparse(ps_);
    } catch (...) {
      testing::internal::GetCapturedStdout();  // the capture ends whatever leaves the parser
      throw;
    }
    return without_cr(testing::internal::GetCapturedStdout());
  }

  // Console output with its carriage returns dropped.
  static std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
  }

  // Runs f, which must end in a panic; returns everything printed.
  std::string panic_output(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      f();
    } catch (const firmware::Exit& h) {
      status = h.status;
    }
    std::string out = without_cr(testing::internal::GetCapturedStdout());
    EXPECT_EQ(status, 3) << out;
    return out;
  }

private:
  int console_fd_ = -1;
  std::string script_;
};

}  // namespace kavtest
