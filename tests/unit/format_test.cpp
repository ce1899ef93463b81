// The formatting engine: conversions, flags, widths, modifiers and register decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/format.h"
#include "runtime/print.h"
#include "runtime/regdesc.h"
#include "sim_fixture.h"

namespace {

// A nullptr name ends the table.
const reg_value_name kExc[] = {{0x00, "INT"}, {0x1C, "DBE"}, {0, nullptr}};
const reg_desc kBoth[] = {{0xFF0, -4, "F", "%x", kExc}, {0, 0, nullptr, nullptr, nullptr}};

struct Case {
  const char* format;
  std::vector<FmtArg> args;
  const char* expect;
};

TEST(Format, ConversionsFlagsAndWidths) {
  // The cases pin down this engine's own rules. Zero padding goes before the sign (-5 in "%05d"
  // gives "000-5"), "%-05d" pads zeros on the right, precision cuts hex digits (0x1234 in "%.2x"
  // gives "12"), a missing argument reads as 0, and an unknown conversion prints nothing.
  const Case cases[] = {
      {"%x", {-1}, "ffffffffffffffff"},
      {"%w32x", {-1}, "ffffffff"},
      {"%05d", {-5}, "000-5"},
      {"%-5d|", {3}, "3    |"},
      {"%-05d", {3}, "30000"},
      {"%w32d", {-1}, "4294967295"},
      {"%d", {INT64_MIN}, "-9223372036854775808"},
      {"%hd", {1}, "d"},
      {"%#06x", {0x1f}, "0x00001f"},
      {"%.2x", {0x1234}, "12"},
      {"%.0s", {"whole"}, "whole"},
      {"%.3s|%5s|%-5s|", {"abcdef", "ab", "ab"}, "abc|   ab|ab   |"},
      {"%X %p %#p", {0xab, 0x10, 0x10}, "ab 10 0x10"},
      {"%o %#o", {8, 8}, "10 010"},
      {"%u", {-1}, "18446744073709551615"},
      {"%ld %lld %Lx %Ix", {1, 2, 0x1f, 0x2e}, "1 2 1f 2e"},
      {"%s", {static_cast<const char*>(nullptr)}, "<NULL>"},
      {"%s", {0}, "<NULL>"},
      {"%y|", {1}, "|"},
      {"%w|", {1}, "|"},
      {"50%", {}, "50"},
      {"%3c|%-3c|", {'a', 'b'}, "  a|b  |"},
      {"%c", {0x141}, "A"},
      {"%5%|", {}, "    %|"},
      {"%*d|%-*d|", {4, 7, 3, 1}, "   7|1  |"},
      {"%*d|", {-3, 7}, "7  |"},
      {"%.*s", {2, "abc"}, "ab"},
      {"%d %d", {1}, "1 0"},
      {"%.99999999999s|", {"ab"}, "ab|"},
      {"%H %M %6M|", {0x10007, 0x20008, 12}, "module/7 8     12|"},
      {"%b", {0x5, "\020\001ONE\002TWO\003THREE"}, "5<ONE,THREE>"},
      {"%b", {0, "\012\001ONE"}, "0"},
      {"%b", {10, "\010\002B2\004B4"}, "12<B2,B4>"},
      {"%R", {0x34000001, status_desc}, "0x34000001<CU1,CU0,FR,IPL=8,MODE=KERNEL,IE>"},
      {"%R", {0, status_desc}, "0x0"},
      {"%r", {0, cause_desc}, "<CE=0,EXC=INT>"},
      {"%r", {0x8000001C | 0x20000000, cause_desc}, "<BD,CE=2,EXC=DBE>"},
      {"%r", {0x40, cause_desc}, "<CE=0,EXC=?\?\?>"},
      {"%R", {0x10, kBoth}, "0x10<F=1:?\?\?>"},
      {"%R", {0x1C0, kBoth}, "0x1c0<F=1c:DBE>"},
      {"%f %.2f %e %g", {1.5, 2.0, 1234.5, 0.25}, "1.500000 2.00 1.234500e+03 0.25"},
      {"%lf|%8.3f|", {-0.125, 3.14159}, "-0.125000|   3.142|"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_string(c.format, c.args.data(), c.args.size()), c.expect) << c.format;
}

TEST(Format, HugeWidthsAreCutToAConsoleLine) {
  // The padding of one conversion stops at 1024 characters: a width of 2000 followed by "|" gives
  // 1025.
  EXPECT_EQ(strfmt("%99999999999999999999d", 1).size(), 1024u);
  EXPECT_EQ(strfmt("%*d", INT32_MIN, 1).size(), 1024u);
  EXPECT_EQ(strfmt("%-*d|", 2000, 1).size(), 1025u);
}

TEST(Format, ProcessorRegisterTables) {
  EXPECT_EQ(strfmt("%R", 0x24005081, status_desc), "0x24005081<CU1,FR,IM7,IM5,IPL=?\?\?,KX,MODE=KERNEL,IE>");
  EXPECT_EQ(strfmt("%R", 0x1000001C, cause_desc), "0x1000001c<CE=1,EXC=DBE>");
  EXPECT_EQ(strfmt("%r", 0x40, cause_desc), "<CE=0,EXC=?\?\?>");
}

TEST(Format, BufPrintfEndsWithNulAndReturnsTheLength) {
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  // 19 is the length without the NUL; the 'x' fill makes EXPECT_STREQ fail unless a terminator was
  // written.
  EXPECT_EQ(buf_printf(buf, "KAV CPU %d [%s]\n", 0, "master"), 19);
  EXPECT_STREQ(buf, "KAV CPU 0 [master]\n");
}

using FormatMachineTest = kavtest::MachineTest;

// A number given to %s is a simulated address: a string in memory is read, anything else is
// refused without touching the host.
TEST_F(FormatMachineTest, StringArgumentsAreSimulatedAddresses) {
  boot();
  const char text[] = "hello";
  // Stores the string, NUL included, byte by byte into simulated RAM at 0x21000100.
  for (size_t i = 0; i < sizeof text; ++i) reg_write8(kavtest::U(0x21000100 + i), static_cast<uint8_t>(text[i]));
  EXPECT_EQ(strfmt("%s|", kavtest::U(0x21000100)), "hello|");
  EXPECT_EQ(strfmt("%s|", kavtest::C(0x21000102)), "llo|");
  // A raw 0x1A000000 is refused: the output reports it as a bad address.
  EXPECT_EQ(strfmt("%s", 0x1A000000), "<BAD ADDR 0x1a000000>");
  EXPECT_EQ(strfmt("%s", kavtest::U(0x1A000000)), "<BAD ADDR 0x900000001a000000>");
  EXPECT_EQ(strfmt("%s", kavtest::U(0x30000000)), "<BAD ADDR 0x9000000030000000>");
  EXPECT_EQ(machine->corlan().peek(0x0FF10040), 0u) << "resolving a string latched nothing";
  for (int i = 0; i < 300; ++i) reg_write8(kavtest::U(0x21001000 + i), 'a');
  // With 300 'a's and no NUL, the string conversion stops at 255 characters.
  EXPECT_EQ(strfmt("%s", kavtest::U(0x21001000)).size(), 255u);
}

}  // namespace
