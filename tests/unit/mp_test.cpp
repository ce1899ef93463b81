// The per-processor data that start-up builds: the processor counts from the Corlan, the global
// information, the PDAs, and what start-up shows of them at the higher report levels.
#include <gtest/gtest.h>

#include <string>

#include "diag/msg.h"
#include "mp/mp.h"
#include "mp/sets.h"
#include "runtime/owner.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

class MpTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    owner_set_master();  // the slaves kav_mp_init launches leave the console to this thread
  }
  void TearDown() override {
    msg_bind_report(nullptr);
    MachineTest::TearDown();
  }
  // kav_mp_init's output at report level `level`, on a machine just powered on.
  std::string init_at(int64_t level) {
    boot();
    report_ = level;
    msg_bind_report(&report_);
    testing::internal::CaptureStdout();
    kav_mp_init();
    std::string out = testing::internal::GetCapturedStdout();
    std::erase(out, '\r');  // the console ends its lines with CR LF
    return out;
  }
  int64_t report_ = 2;
};

constexpr char kOneCpu[] = "image_seed = 0x4B415600\n[processors]\ncount = 1\n[memory]\nbanks = [32, 32]\n";
constexpr char kSecondDisabled[] =
    "image_seed = 0x4B415600\n[processors]\ncount = 2\ndisabled = [1]\n[memory]\nbanks = [32, 32]\n";

TEST_F(MpTest, CountsGlobalInformationAndTheActiveSetFollowTheMachine) {
  struct Case {
    const char* name;
    const char* machine;
    int v_cnt, v_max;
    uint64_t active;
    int64_t ismp;
    uint64_t waiting;  // the slaves launched and booted
    const char* active_line;
  };
  const Case cases[] = {
      {"two processors", kM64, 2, 1, 0xC000000000000000ull, 1, 0x4000000000000000ull, "  2 active processors: { 0,1 }\n"},
      {"one processor", kOneCpu, 1, 0, 0x8000000000000000ull, 0, 0, "  1 active processor: { 0 }\n"},
      // A disabled processor is not enabled but still present, so still active.
      {"second disabled", kSecondDisabled, 1, 1, 0xC000000000000000ull, 0, 0x4000000000000000ull, "  1 active processor: { 0,1 }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boot("", c.machine);
    report_ = 4;
    msg_bind_report(&report_);
    testing::internal::CaptureStdout();
    kav_mp_init();
    const std::string out = testing::internal::GetCapturedStdout();
    const GlobalInfo& info = global_info();
    EXPECT_EQ(info.magic.load(), 0xDEADEDDEu);
    EXPECT_EQ(info.v_cnt, c.v_cnt);
    EXPECT_EQ(info.v_max, c.v_max);
    EXPECT_EQ(info.active_set, c.active);
    EXPECT_EQ(active_vids(), c.active);
    EXPECT_EQ(info.master_vid, 0);
    EXPECT_EQ(info.talking_vid, 0);
    EXPECT_EQ(info.waiting_set.load(), c.waiting);
    EXPECT_EQ(kav_ismp(), c.ismp);
    EXPECT_EQ(kav_slavecpu(), 1);
    EXPECT_NE(out.find(c.active_line), std::string::npos) << out;
  }
}

TEST_F(MpTest, ThePdasNameTheMasterAndTheSlaveWaitsForItsNextCommand) {
  init_at(2);
  const struct {
    int vid;
    int32_t mode;
    uint64_t init_sp, fault_sp;
  } cases[] = {
      {0, PDA_MASTER, 0, 0},
      {1, PDA_SLAVE, 0xA800000020DF1FF0ull, 0xA800000020DF2FF0ull},  // as the slave found its stack
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vid);
    const kav_pda_t& p = kav_pda(c.vid);
    EXPECT_EQ(p.magic.load(), 0xDBADBDu);
    EXPECT_EQ(p.mode.load(), c.mode);
    EXPECT_EQ(p.cmd.load(), CMD_GO_HOME);
    EXPECT_EQ(p.fn.load(), nullptr);
    EXPECT_EQ(p.argc.load(), 0);
    EXPECT_EQ(p.retval.load(), 0);
    EXPECT_EQ(gen_pda(c.vid).vid, static_cast<uint64_t>(c.vid));
    EXPECT_EQ(gen_pda(c.vid).init_sp, c.init_sp);
    EXPECT_EQ(gen_pda(c.vid).fault_sp, c.fault_sp);
  }
  EXPECT_EQ(kav_pda(0).status.load(), ST_PENDING);
  EXPECT_EQ(kav_pda(1).status.load(), ST_DONE);  // the booted slave waits in its command loop
  EXPECT_TRUE(kav_is_master());
}

// Start-up shows only the slave's banner at the default level; from level 4 up it shows the
// global information and the data areas, and level 11 adds the sizes and counts.
TEST_F(MpTest, StartUpShowsItsDataByReportLevel) {
  EXPECT_EQ(init_at(2), "    KAV CPU 1 [slave]\n");
  EXPECT_EQ(init_at(4),
            " -initialize PDAs- &slave stacks[0] 0xa800000020df0000, length 0x4000 (end 0xa800000020df4000)\n"
            "\n  kav_master 0; talking vid 0\n"
            "  2 active processors: { 0,1 }\n"
            "  no waiting slaves\n"
            "  KAV is operating in <non-coherent> mode;  message level is 4 (0x4)"
            " -launch slaves-\n"
            "    KAV CPU 1 [slave]\n"
            "  Addresses and lengths of major data structs:\n"
            "    MAXCPU 2, NREGS 93;  sizeof gpda 0x200, kav_pda 0x200\n"
            "    &gen_pda_tab 0xa800000020380000, len 0x400 (end 0xa800000020380400)\n"
            "    &excep_regs 0xa800000020380400, length 0x5d0 (end 0xa8000000203809d0)\n"
            "    &kav_pda_tab 0xa800000020380a00, length 0x400 (end 0xa800000020380e00)\n"
            "    &slave_stacks 0xa800000020df0000, length 0x4000 (end 0xa800000020df4000)\n"
            "    &private_putbuf 0xa800000020380e00, length 0x400 (end 0xa800000020381200)\n"
            "    &slave_jbufs 0xa800000020381200, length 0xd0\n"
            "    &wakeup_jbufs 0xa800000020381300 length 0xd0\n"
            "    &argv_str_tab 0xa800000020381400 length 0xe00\n"
            "    &environ_str_tab 0xa800000020382200 length 0xe00\n");
  const std::string all = init_at(11);
  EXPECT_NE(all.find("  >kav_initpdas: sizeof(kav_pda_t) 512, KAV_PDASIZE 512\n"), std::string::npos) << all;
  EXPECT_NE(all.find("    v_cnt 2, v_max 1  magic 0xdeadedde\n"), std::string::npos) << all;
}

}  // namespace
}  // namespace kavtest
