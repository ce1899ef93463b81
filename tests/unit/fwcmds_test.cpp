// The firmware's commands: inventory, environment, folder listings, boot and reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/msg.h"
#include "firmware/firmware.h"
#include "machine/machine.h"
#include "runtime/fwcmds.h"
#include "sim_fixture.h"

namespace {

class FwCmdsTest : public kavtest::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    boot();
    // The process id in the folder name keeps test binaries running at the same time from sharing,
    // and then deleting, one another's files.
    dir_ = std::filesystem::temp_directory_path() / ("kav-fwcmds-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  // The folder is removed before the base teardown, so its files are gone whatever the test left
  // in it.
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    MachineTest::TearDown();
  }
  // Runs a command with these words; its output, and its result in `result`.
  std::string cmd(int64_t (*fn)(int, char**), std::vector<std::string> words, int64_t* result = nullptr) {
    // The pointers point into `words`, which is taken by value and lives until `fn` returns;
    // `data()` gives the non-const `char*` a C-style argv needs.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // The argv ends with a null pointer, as a C main's does, and argc counts only the words, so
    // `{"hinv"}` passes argc 1.
    argv.push_back(nullptr);
    // Capture must start before the call and end with GetCapturedStdout before another capture can
    // begin.
    testing::internal::CaptureStdout();
    const int64_t r = fn(static_cast<int>(words.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    // Carriage returns are dropped so expectations need only '\n'. The reset test does not go
    // through here and sees its "\n\r" unchanged.
    std::erase(out, '\r');
    if (result) *result = r;
    return out;
  }
  std::filesystem::path dir_;
};

// With no error reported the LED reads off. One ERROR message alone turns it amber, which is all
// that differs between the two listings.
TEST_F(FwCmdsTest, HinvDescribesTheMachineAndItsLed) {
  const std::string expected_head =
      "System: Marlune\n"
      "Processor 0: MIPS R10000, revision 2.6 (PRId 0x00000926), 32 KB instruction cache, 32 KB data cache\n"
      "Processor 1: MIPS R10000, revision 2.6 (PRId 0x00000926), 32 KB instruction cache, 32 KB data cache\n"
      "Secondary cache: 1 MB\n"
      "Main memory: 64 MB\n"
      "  Bank 0: 32 MB at 0x20000000\n"
      "  Bank 1: 32 MB at 0x22000000\n"
      "SCSI controller 0: QLogic ISP (base PCI device 0)\n"
      "SCSI controller 1: QLogic ISP (base PCI device 1)\n"
      "Audio: Mirel audio processor (base PCI device 3)\n";
  int64_t r = -1;
  EXPECT_EQ(cmd(fw_hinv, {"hinv"}, &r), expected_head + "Graphics: none\nFront-panel LED: off\n");
  EXPECT_EQ(r, 0);
  // The capture only swallows the ERROR message's own output so it stays out of the test log; its
  // text is not checked.
  testing::internal::CaptureStdout();
  msg_printf(ERROR, "a failure\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cmd(fw_hinv, {"hinv"}), expected_head + "Graphics: none\nFront-panel LED: amber\n");
}

TEST_F(FwCmdsTest, HinvListsDisabledProcessorsExpansionAudioAndGraphicsBySlot) {
  // The first argument is added to the second, which is the base description. Here processor 1 is
  // disabled, the secondary cache is off, audio sits in expansion slot 2, and two boards are given
  // in slots 9 and 11.
  boot("[processors]\ncount = 2\ndisabled = [1]\nsecondary_cache = false\n"
       "[audio]\nexpansion_slots = [2]\n"
       "[[graphics]]\nslot = 9\nboard = \"KX10\"\n[[graphics]]\nslot = 11\nboard = \"Brevik\"\n",
       "image_seed = 1\n[memory]\nbanks = [32]\n");
  // Each line is searched for rather than matched as a whole listing, because the memory lines
  // here differ from the default machine's and are not checked.
  const std::string out = cmd(fw_hinv, {"hinv"});
  EXPECT_NE(out.find("Processor 1: MIPS R10000, revision 2.6 (PRId 0x00000926), 32 KB instruction cache, 32 KB data "
                     "cache, disabled\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Secondary cache: none\n"), std::string::npos);
  EXPECT_NE(out.find("Audio: Mirel audio processor (expansion chassis slot 2)\n"), std::string::npos);
  // A KX10 shows its maker's name and one raster subsystem, while a Brevik shows only its name.
  // Both boards come out in slot order on consecutive lines.
  EXPECT_NE(out.find("Graphics: slot 9: Tavri KX10, 1 raster subsystem\nGraphics: slot 11: Brevik\n"), std::string::npos);
}

TEST_F(FwCmdsTest, EnvironmentCommandsShareTheOneNonVolatileStore) {
  int64_t r = -1;
  EXPECT_EQ(cmd(fw_setenv, {"setenv", "console", "g"}, &r), "");
  EXPECT_EQ(r, 0);
  std::string seen;
  // setenv and nv_get reach the same store, so a value set by the command is what readers of the
  // store see at once.
  EXPECT_TRUE(firmware::nv_get("console", seen));  // what the message layer reads
  EXPECT_EQ(seen, "g");
  cmd(fw_setenv, {"setenv", "VERBOSE", "3"});
  // console comes before VERBOSE, so the listing is not in byte order: 'V' sorts before 'c'.
  EXPECT_EQ(cmd(fw_printenv, {"printenv"}), "console=g\nVERBOSE=3\n");
  // With names given, each set one is printed and each unset one is reported. A single missing
  // name makes the result 1 even though VERBOSE was printed.
  EXPECT_EQ(cmd(fw_printenv, {"printenv", "VERBOSE", "nothing"}, &r), "VERBOSE=3\nprintenv: nothing is not set\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cmd(fw_unsetenv, {"unsetenv", "console"}, &r), "");
  EXPECT_EQ(r, 0);
  // A second unset of the same name fails with result 1 instead of doing nothing quietly.
  EXPECT_EQ(cmd(fw_unsetenv, {"unsetenv", "console"}, &r), "unsetenv: console is not set\n");
  EXPECT_EQ(r, 1);
  // A name that contains '=' gets the usage line, result 1, and nothing is stored, as the final
  // listing shows.
  EXPECT_EQ(cmd(fw_setenv, {"setenv", "a=b", "c"}, &r), "usage: setenv ENV_VAR STRING\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cmd(fw_setenv, {"setenv", "x"}, &r), "usage: setenv ENV_VAR STRING\n");
  EXPECT_EQ(cmd(fw_unsetenv, {"unsetenv"}, &r), "usage: unsetenv ENV_VAR\n");
  // Only VERBOSE is left: console was unset, and neither rejected setenv added an entry.
  EXPECT_EQ(cmd(fw_printenv, {"printenv"}), "VERBOSE=3\n");
}

TEST_F(FwCmdsTest, LsListsAHostFolderSorted) {
  // Each temporary stream is flushed and closed at the end of its statement, before ls runs. b.kav
  // is written first, so its place in the output shows sorting rather than creation order.
  std::ofstream(dir_ / "b.kav") << "x";
  std::ofstream(dir_ / "a.kav") << "x";
  std::filesystem::create_directory(dir_ / "sub");
  int64_t r = -1;
  // A subfolder is marked with a trailing '/', and it sorts among the files by name.
  EXPECT_EQ(cmd(fw_ls, {"ls", dir_.string()}, &r), "a.kav\nb.kav\nsub/\n");
  EXPECT_EQ(r, 0);
  const std::string missing = (dir_ / "missing").string();
  const std::string out = cmd(fw_ls, {"ls", missing}, &r);
  // rfind from position 0 checks only the prefix, since the system's reason follows the colon and
  // its wording varies.
  EXPECT_EQ(out.rfind("ls: cannot list " + missing + ": ", 0), 0u) << out;
  EXPECT_EQ(r, 1);
}

// A big-endian MIPS ELF image built field by field.
class Elf {
public:
  // `wide` picks ELF64, with a 64-byte header and 56-byte program headers, or ELF32, with 52 and
  // 32. `data` is the byte-order byte: 2 is big-endian and 1 is little. `machine` 8 is EM_MIPS.
  // The ident also sets the class byte and version 1.
  Elf(bool wide, uint16_t machine = 8, uint8_t data = 2) : wide_(wide) {
    bytes_.assign(wide ? 64 : 52, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(wide ? 2 : 1), data, 1};
    std::memcpy(bytes_.data(), ident, sizeof ident);
    put(16, 2, 2);  // e_type: ET_EXEC
    // e_machine sits at offset 18 in both classes; 62 (EM_X86_64) is used to build a non-MIPS
    // case.
    put(18, 2, machine);
    // e_version, always 1 here.
    put(20, 4, 1);
    put(wide ? 52 : 40, 2, wide ? 64 : 52);  // e_ehsize
    put(wide ? 54 : 42, 2, wide ? 56 : 32);  // e_phentsize
  }
  // e_entry is at offset 24 in both classes and is 8 bytes wide in ELF64 and 4 in ELF32.
  void entry(uint64_t e) { put(24, wide_ ? 8 : 4, e); }
  // One loadable segment whose file bytes follow the headers.
  void segment(uint64_t vaddr, const std::vector<uint8_t>& data, uint64_t memsz, uint64_t offset_bias = 0) {
    // Only recorded here. File offsets and the program header table are laid out by bytes().
    segs_.push_back({vaddr, data, memsz, offset_bias});
  }
  // Works on a copy of the header, so it can be called more than once. The program headers follow
  // the ELF header and the segment bytes follow them in order. For example, ELF64 with one segment
  // gives a table at 64 and data at 64 + 56 = 120.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> b = bytes_;
    const size_t ph = b.size(), phsize = wide_ ? 56 : 32;
    size_t data_at = ph + phsize * segs_.size();
    b.resize(data_at);
    // Writes n bytes most significant first, which is big-endian whatever the ident's data byte
    // says.
    auto put_at = [&](size_t at, int n, uint64_t v) {
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    };
    put_at(wide_ ? 32 : 28, wide_ ? 8 : 4, ph);  // e_phoff
    put_at(wide_ ? 56 : 44, 2, segs_.size());    // e_phnum
    for (size_t i = 0; i < segs_.size(); ++i) {
      const Seg& s = segs_[i];
      const size_t h = ph + i * phsize;
      // p_type PT_LOAD. In ELF64, p_flags at h+4 stays zero.
      put_at(h, 4, 1);  // PT_LOAD
      if (wide_) {
        // ELF64 offsets are p_offset at 8, p_vaddr at 16, p_paddr at 24, p_filesz at 32 and
        // p_memsz at 40. A bias moves only the recorded offset: bias 100 on a 4-byte segment at
        // 120 points at 220, past the file's 124 bytes.
        put_at(h + 8, 8, data_at + s.offset_bias);
        put_at(h + 16, 8, s.vaddr);
        put_at(h + 24, 8, s.vaddr);
        put_at(h + 32, 8, s.data.size());
        put_at(h + 40, 8, s.memsz);
      } else {
        // The ELF32 layout puts p_offset before p_vaddr, at 4, then p_vaddr 8, p_paddr 12,
        // p_filesz 16 and p_memsz 20.
        put_at(h + 4, 4, data_at + s.offset_bias);
        put_at(h + 8, 4, s.vaddr);
        put_at(h + 12, 4, s.vaddr);
        put_at(h + 16, 4, s.data.size());
        put_at(h + 20, 4, s.memsz);
      }
      // The data is appended at the running offset whatever the bias, so the file's size never
      // includes the bias.
      b.insert(b.end(), s.data.begin(), s.data.end());
      data_at += s.data.size();
    }
    return b;
  }

private:
  struct Seg {
    uint64_t vaddr;
    std::vector<uint8_t> data;
    uint64_t memsz, offset_bias;
  };
  // Writes only into the fixed header, so `at + n` must stay within the 52 or 64 bytes that the
  // constructor allocated.
  void put(size_t at, int n, uint64_t v) {
    for (int i = 0; i < n; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  }
  bool wide_;
  std::vector<uint8_t> bytes_;
  std::vector<Seg> segs_;
};

class BootTest : public FwCmdsTest {
protected:
  // Writes the image into the test's folder and returns its full path, ready for `boot -f`.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // boot opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(BootTest, LoadsTheSegmentsIntoMemoryAndSaysItCannotRunThem) {
  constexpr uint64_t TEXT = 0xA800000021000003ull;  // cached window, physical 0x21000003
  const std::vector<uint8_t> text = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  // The 32 bytes around the target are set to 0xEE through the uncached alias of the same physical
  // addresses, so untouched bytes can be told apart from loaded ones.
  for (uint64_t i = 0; i < 32; ++i) reg_write8(PHYS_TO_UNCACHED(0x21000000 + i), 0xEE);
  Elf elf(true);
  elf.entry(TEXT);
  // 13 file bytes and memsz 20, so the loader must zero the 7 bytes after the file data.
  elf.segment(TEXT, text, 20);
  const std::string path = write("prog", elf.bytes());
  int64_t r = -1;
  EXPECT_EQ(cmd(fw_boot, {"boot", "-n", "-f", path}, &r),
            "boot: " + path + ": big-endian MIPS ELF64 executable, entry 0xa800000021000003\n"
            "  segment 0: 20 bytes at 0xa800000021000003 (physical 0x21000003), 13 from the file\n"
            "boot: " + path + " is loaded (-n: not started)\n");
  // With -n the image is loaded but not started, and the result is 0.
  EXPECT_EQ(r, 0);
  for (uint64_t i = 0; i < 32; ++i) {
    // Physical bytes 0–2 stay 0xEE. Bytes 3–15 hold file bytes 1–13, since i - 2 gives 1 at i = 3
    // and 13 at i = 15. Bytes 16–22 are the zero fill, because 3 + 20 = 23. Bytes 23–31 stay 0xEE.
    const uint8_t want = i < 3 ? 0xEE : i < 16 ? static_cast<uint8_t>(i - 2) : i < 23 ? 0 : 0xEE;
    EXPECT_EQ(reg_read8(PHYS_TO_UNCACHED(0x21000000 + i)), want) << i;
  }
  // Without -n the file still loads, the extra word "arg" is accepted, and the result is 1 because
  // nothing can be started.
  const std::string out = cmd(fw_boot, {"boot", "-f", path, "arg"}, &r);
  EXPECT_NE(out.find("boot: " + path + " is loaded, but the simulated machine cannot run MIPS code: not started\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(r, 1);
}

TEST_F(BootTest, RefusesWhatIsNotABigEndianMipsExecutableForFreeMemory) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  // The Elf is taken by value, so every case builds from its own copy. Each segment carries 4 file
  // bytes.
  auto with_segment = [](Elf e, uint64_t vaddr, uint64_t memsz, uint64_t bias = 0) {
    e.segment(vaddr, {1, 2, 3, 4}, memsz, bias);
    return e.bytes();
  };
  // "top" starts at physical 0x23FFFFFE and ends 4 bytes later at 0x24000002, past the 0x24000000
  // end of bank 1. "huge" has memsz 2^64 − 1, printed in decimal. "kseg0" maps to physical
  // 0x00020000, below bank 0. "empty" has no program headers at all.
  const Case cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o'}, "is not an ELF file"},
      {"little", with_segment(Elf(true, 8, 1), 0xA800000021000000ull, 4), "is not big-endian"},
      {"x86", with_segment(Elf(true, 62), 0xA800000021000000ull, 4), "is not a MIPS program (machine 62)"},
      {"kav", with_segment(Elf(true), 0xA800000020800000ull, 4), "lies outside the memory free for programs"},
      {"top", with_segment(Elf(true), 0x9000000023FFFFFEull, 4), "lies outside the memory free for programs"},
      {"huge", with_segment(Elf(true), 0xA800000021000000ull, ~0ull),
       "segment 0 (physical 0x21000000, 18446744073709551615 bytes) lies outside the memory free for programs"},
      {"mapped", with_segment(Elf(true), 0x0000000000400000ull, 4), "is not in an unmapped window"},
      {"kseg0", with_segment(Elf(false), 0x80020000ull, 4), "lies outside the memory free for programs"},
      {"beyond", with_segment(Elf(true), 0xA800000021000000ull, 4, 100), "lies outside the file"},
      {"empty", Elf(true).bytes(), "bad program headers"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.bytes);
    int64_t r = 0;
    const std::string out = cmd(fw_boot, {"boot", "-f", path}, &r);
    EXPECT_EQ(r, 1) << c.name;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
    // Every refusal must also come before anything is reported as loaded.
    EXPECT_EQ(out.find("is loaded"), std::string::npos) << c.name;
  }
  int64_t r = 0;
  // Without -f there is no file to boot and no default device, so the usage line is printed with
  // result 1.
  EXPECT_EQ(cmd(fw_boot, {"boot", "-n"}, &r),
            "usage: boot [-f FILE] [-n] [ARGS]  (FILE is required: there is no default boot device)\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cmd(fw_boot, {"boot", "-f", (dir_ / "none").string()}, &r), "boot: can't open " + (dir_ / "none").string() + "\n");
}

TEST_F(FwCmdsTest, ResetEndsKavWithTheResetStatus) {
  testing::internal::CaptureStdout();
  // If nothing is thrown, status keeps -1 and the check against RESET_EXIT_STATUS fails instead of
  // the test ending.
  int status = -1;
  // A writable array, because argv needs non-const `char*` pointers.
  char name[] = "reset";
  char* argv[] = {name, nullptr};
  try {
    // reset does not return; it throws firmware::Exit with the status KAV ends with, and the test
    // catches that here.
    fw_reset(1, argv);
  } catch (const firmware::Exit& h) {
    status = h.status;
  }
  // Captured directly rather than through cmd, so the trailing "\n\r" is kept exactly.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "reset: the machine resets; KAV ends\n\r");
  EXPECT_EQ(status, firmware::RESET_EXIT_STATUS);
}

}  // namespace
