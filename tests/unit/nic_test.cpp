// The serial-number memories: the model's wires and contents, and KAV's 1-Wire layer on them
// through the machine interface, healthy and with each nic.* fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "diag/nic_info.h"
#include "runtime/nic.h"
#include "sim/onewire.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// Adds a KX20 graphics board in slot 9; it provides the fourth wire read in
// EveryWireReadsItsIdentification.
const std::string kGraphics = "[[graphics]]\nslot = 9\nboard = \"KX20\"\n";

std::string captured() {
  std::string out = testing::internal::GetCapturedStdout();
  // Carriage returns are stripped, so expected output is written with plain newlines.
  std::erase(out, '\r');
  return out;
}

class NicTest : public MachineTest {
protected:
  // at() throws std::out_of_range when n is past the wire's device count.
  sim::NicDevice& device(uint64_t wire, size_t n) { return machine->wire(wire)->devices().at(n); }
};

// Both sides' CRCs against the vectors the parts publish.
TEST(NicCrc, KnownVectors) {
  const std::vector<uint8_t> status_block = {0xAA, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> later_block(8, 0xFF);
  const std::vector<uint8_t> record = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x56, 0x41, 0x4B, 0x02, 0x29, 0x5B};
  struct Crc8Case {
    std::vector<uint8_t> bytes;
    uint8_t crc;
  };
  // The last row appends the previous row's CRC (0x4C) to its bytes and gets 0, the residue of a
  // correct block.
  const Crc8Case crc8_cases[] = {
      {{0xF0, 0x00, 0x00}, 0x8D},
      {{0x0B, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16}, 0x12},
      {{0x0B, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26}, 0x7E},
      {{0x0B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36}, 0x5A},
      {{0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x4C},
      {{0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x4C}, 0x00},
  };
  // KAV's CRC and the model's must agree on every vector, or the two sides would disagree on every
  // read.
  for (const Crc8Case& c : crc8_cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(nic_crc8(c.bytes.data(), c.bytes.size()), c.crc);
    EXPECT_EQ(sim::onewire::crc8(c.bytes), c.crc);
  }
  struct Crc16Case {
    const char* what;
    // A reference member: the rows refer to the named vectors declared above, which outlive the
    // array.
    const std::vector<uint8_t>& bytes;
    uint16_t crc;
  };
  // The expected status CRCs are stored inverted, cast back to 16 bits; the ethernet record with
  // its own CRC appended leaves the residue 0xB001.
  const Crc16Case crc16_cases[] = {
      {"the first status block of an all-0xFF map, inverted", status_block, static_cast<uint16_t>(~0x3190)},
      {"a later status block, inverted", later_block, static_cast<uint16_t>(~0x7BBE)},
      {"the ethernet address record leaves the residue", record, 0xB001},
  };
  for (const Crc16Case& c : crc16_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nic_crc16(c.bytes.data(), c.bytes.size()), c.crc);
    EXPECT_EQ(sim::onewire::crc16(c.bytes), c.crc);
  }
}

TEST_F(NicTest, HealthyContents) {
  boot();
  // Bytes 30–31 and 62–63 are the offsets passed to seal in FieldTextsAndTheirWalk.
  const std::vector<uint8_t>& fp = device(NIC_FRONT_PLANE, 0).memory();
  EXPECT_EQ(fp[30], 0x87);
  EXPECT_EQ(fp[31], 0x3A);
  EXPECT_EQ(fp[62], 0xE5);
  EXPECT_EQ(fp[63], 0xEC);
  const std::vector<uint8_t>& mac = device(NIC_FRONT_PLANE, 1).memory();
  // The record from the CRC test, followed by an erased 0xFF byte.
  const std::vector<uint8_t> record = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x56, 0x41, 0x4B, 0x02, 0x29, 0x5B, 0xFF};
  EXPECT_TRUE(std::equal(record.begin(), record.end(), mac.begin()));
}

TEST_F(NicTest, EveryWireReadsItsIdentification) {
  boot(kGraphics);
  struct Case {
    uint64_t reg;
    const char* text;
  };
  const Case cases[] = {
      {NIC_CPU_MODULE, "Part:SIMPM-0001;Name:CPUMODULE;Serial:KAV0000002;Revision:A;Group:01;Capability:00000000;"
                       "Variety:00;Laser:161514131211;"},
      {NIC_SYSTEM_BOARD, "Part:SIMSB-0001;Name:VORSK;Serial:KAV0000003;Revision:A;Group:01;Capability:00000000;"
                         "Variety:00;Laser:262524232221;"},
      {NIC_FRONT_PLANE, "Part:SIMFP-0001;Name:FRONTPLANE;Serial:KAV0000001;Revision:A;Group:01;"
                        "Capability:00000000;Variety:00;Laser:363534333231;"},
      {nic_graphics_register(9), "Part:TV-KX20-0001;Name:KX20;Serial:TV00000901;Revision:B;Group:01;"
                                 "Capability:00000000;Variety:00;Laser:000000000901;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset, so the check proves that nic_read_all replaces the text rather than appending to it.
    std::string text = "left over";
    // A complete read ends with NIC_NO_MORE, not NIC_OK.
    EXPECT_EQ(nic_read_all(c.reg, text), NIC_NO_MORE);
    EXPECT_EQ(text, c.text);
  }
  uint8_t eaddr[6] = {};
  EXPECT_EQ(nic_eaddr(mcr_cycle, NIC_FRONT_PLANE, eaddr), NIC_OK);
  // The address is record bytes 5 to 10 in reverse order: 0x01 0x00 0x56 0x41 0x4B 0x02 becomes 02
  // 4B 41 56 00 01.
  EXPECT_EQ(std::vector<uint8_t>(eaddr, eaddr + 6), (std::vector<uint8_t>{0x02, 0x4B, 0x41, 0x56, 0x00, 0x01}));
}

TEST_F(NicTest, SearchFindsEachDeviceOnceThenNoMore) {
  boot();
  // A third part whose ROM differs from the front plane's first at its lowest bits and late.
  std::vector<sim::NicDevice>& wire = machine->wire(NIC_FRONT_PLANE)->devices();
  wire.push_back(sim::NicDevice::nic({0x30, 0x32, 0x33, 0x34, 0x35, 0xB6}, {"X", "Y", "Z", "1"}));
  std::set<std::array<uint8_t, 8>> expected, found;
  // Built from each device's 8-byte ROM, so the search must find exactly these ROMs.
  for (sim::NicDevice& d : wire) expected.insert(d.rom());
  NicState s;
  ASSERT_EQ(nic_begin(s, mcr_cycle, NIC_FRONT_PLANE), 0);
  int rc, calls = 0;
  std::array<uint8_t, 8> rom{};
  uint8_t serial[6];
  // Each step returns the family byte, six serial bytes and the last ROM byte; the serial is
  // reversed into rom[1..6]. The ++calls bound stops a search that never ends after three finds,
  // leaving rc at NIC_OK so the check below fails.
  while ((rc = nic_search_next(s, serial, rom[0], rom[7])) == NIC_OK && ++calls <= 3) {
    std::reverse_copy(serial, serial + 6, rom.begin() + 1);
    EXPECT_TRUE(found.insert(rom).second) << "found twice";
  }
  EXPECT_EQ(rc, NIC_NO_MORE);
  EXPECT_EQ(found, expected);
}

// Each fault of the wires, as KAV's layer reports it: result, identification text and console lines.
TEST_F(NicTest, FaultsGiveTheirMessageAndResult) {
  // Only READ_ALL fills text; GET_EADDR rows expect it to stay empty.
  enum Call { READ_ALL, GET_EADDR };
  struct Case {
    const char* fault;
    Call call;
    uint64_t reg;
    int rc;
    const char* text;  // READ_ALL
    const char* out;
  };
  // A row's fault address picks its wire, pairing with reg: 0x1F0000B4 the system board,
  // 0x0FF000BC the CPU module, 0x1F600030 the front plane. A stuck register bit or a controller
  // that never finishes gives -1 with no text and no console line.
  const Case cases[] = {
      {"kind = \"nic.empty\"\naddress = 0x1F0000B4\n", READ_ALL, NIC_SYSTEM_BOARD, NIC_NOT_PRESENT,
       "NIC:Not present on interface;Laser:unreadable;", ""},
      {"kind = \"nic.missing\"\naddress = 0x0FF000BC\n", READ_ALL, NIC_CPU_MODULE, NIC_NOT_PRESENT,
       "NIC:Not present on interface;Laser:unreadable;", ""},
      {"kind = \"nic.rom_crc\"\naddress = 0x0FF000BC\n", READ_ALL, NIC_CPU_MODULE, NIC_CRC_FAIL,
       "NIC:CRC failure reading interface;Laser:unreadable;", ""},
      {"kind = \"nic.page_crc\"\naddress = 0x1F0000B4\npage = 1\n", READ_ALL, NIC_SYSTEM_BOARD, NIC_NO_MORE,
       "NIC: data not available;;Laser:262524232221;", ""},
      {"kind = \"nic.status_crc\"\naddress = 0x0FF000BC\n", READ_ALL, NIC_CPU_MODULE, NIC_NO_MORE,
       "NIC: data not available;;Laser:161514131211;",
       "nic_read_mfg: invalid crc16 reading redirection map page 0\n"},
      {"kind = \"nic.loop\"\naddress = 0x1F600030\n", READ_ALL, NIC_FRONT_PLANE, NIC_NO_MORE,
       "NIC: data not available;;Laser:363534333231;", "nic_read_one_page: loop in NIC redirection map\n"},
      {"kind = \"nic.page_a_invalid\"\naddress = 0x1F600030\n", READ_ALL, NIC_FRONT_PLANE, NIC_NO_MORE,
       "NIC: page A data not available;Laser:363534333231;", ""},
      {"kind = \"nic.fields\"\naddress = 0x0FF000BC\nname = \"OTHER\"\nrevision = \"C\"\n", READ_ALL, NIC_CPU_MODULE,
       NIC_NO_MORE,
       "Part:SIMPM-0001;Name:OTHER;Serial:KAV0000002;Revision:C;Group:01;Capability:00000000;Variety:00;"
       "Laser:161514131211;",
       ""},
      {"kind = \"reg.stuck\"\naddress = 0x1F0000B4\nbit = 1\nvalue = 0\n", READ_ALL, NIC_SYSTEM_BOARD, -1, "", ""},
      {"kind = \"nic.never_done\"\naddress = 0x1F0000B4\n", READ_ALL, NIC_SYSTEM_BOARD, -1, "", ""},
      {"kind = \"nic.record_crc\"\naddress = 0x1F600030\n", GET_EADDR, NIC_FRONT_PLANE, NIC_NO_MORE, "",
       "nic_get_eaddr: bypassing gpcr_s enable in kelt3\nnic_eaddr: Failed to find readable MAC NIC, rc 1\n"},
      {"kind = \"nic.missing\"\naddress = 0x1F600030\ndevice = 1\n", GET_EADDR, NIC_FRONT_PLANE, NIC_NO_MORE, "",
       "nic_get_eaddr: bypassing gpcr_s enable in kelt3\nnic_eaddr: Failed to find readable MAC NIC, rc 1\n"},
      {"kind = \"nic.empty\"\naddress = 0x1F600030\n", GET_EADDR, NIC_FRONT_PLANE, NIC_NOT_PRESENT, "",
       "nic_get_eaddr: bypassing gpcr_s enable in kelt3\n"
       "nic_eaddr: No presence pulse from NIC\nnic_eaddr: (check for an empty NIC socket)\n"
       "nic_eaddr: No presence pulse from NIC\nnic_eaddr: (check for an empty NIC socket)\n"
       "nic_eaddr: Failed to find readable MAC NIC, rc 4\n"},
      {"kind = \"nic.never_done\"\naddress = 0x1F600030\n", GET_EADDR, NIC_FRONT_PLANE, -1, "",
       "nic_get_eaddr: bypassing gpcr_s enable in kelt3\nnic_eaddr: Failed to find readable MAC NIC, rc -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each row boots a fresh machine with only its own fault.
    boot("[[fault]]\n" + std::string(c.fault));
    std::string text;
    uint8_t eaddr[6] = {};
    testing::internal::CaptureStdout();
    const int rc = c.call == READ_ALL ? nic_read_all(c.reg, text) : nic_get_eaddr(c.reg, 0, eaddr);
    EXPECT_EQ(captured(), c.out);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(NicTest, FaultsRefuseWhatNoWireHas) {
  struct Case {
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {"kind = \"nic.empty\"\naddress = 0x1F600040\n", "address: no 1-Wire bus master at 0x1f600040"},
      {"kind = \"nic.rom_crc\"\naddress = 0x1F600030\ndevice = 2\n", "device: the wire has 2 device(s)"},
      {"kind = \"nic.loop\"\naddress = 0x1F600030\ndevice = 1\n", "device: is not a family-0x0B part"},
      {"kind = \"nic.record_crc\"\naddress = 0x0FF000BC\n", "device: is not a family-0x09 part"},
      {"kind = \"nic.page_crc\"\naddress = 0x0FF000BC\npage = 64\n", "page: must be a page from 0 to 63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string error;
    try {
      // boot throws sim::DescError for a fault no wire can take; if it boots anyway, error stays
      // empty and the find fails.
      boot("[[fault]]\n" + std::string(c.fault));
    } catch (const sim::DescError& e) {
      error = e.text();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(NicTest, FieldTextsAndTheirWalk) {
  boot();
  // A name with separators and control bytes, an erased serial.
  sim::NicDevice& d = device(NIC_FRONT_PLANE, 0);
  std::vector<uint8_t>& m = d.memory();
  const uint8_t name[] = {'A', ':', 'B', ';', ' ', 0x01, 0x80, 'C'};
  // The name area is erased to 0xFF before the 8 name bytes go in, so nothing of the old name
  // follows them.
  std::fill(m.begin() + 48, m.begin() + 62, 0xFF);
  std::copy(std::begin(name), std::end(name), m.begin() + 48);
  std::fill(m.begin() + 1, m.begin() + 11, 0xFF);
  // The edits are sealed before the read, which then completes with NIC_NO_MORE and the edited
  // text.
  d.seal(30);
  d.seal(62, 32);
  std::string text;
  ASSERT_EQ(nic_read_all(NIC_FRONT_PLANE, text), NIC_NO_MORE);
  // The separators ':' and ';' in the name come out as '?', so the text can still be split on
  // them; the erased serial gives a single space.
  EXPECT_EQ(text, "Part:SIMFP-0001;Name:A?B?..C;Serial: ;Revision:A;Group:01;Capability:00000000;Variety:00;"
                  "Laser:363534333231;");

  struct Find {
    const char* key;
    size_t length;
    const char* value;
  };
  // The result is the value's length: a missing key (Group) and a key with an empty value (Laser)
  // both give 0 and an empty view.
  const Find finds[] = {{"Name:", 4, "KX20"}, {"Part:", 12, "TV-KX20-0001"}, {"Group:", 0, ""}, {"Laser:", 0, ""}};
  const std::string card = "Part:TV-KX20-0001;Name:KX20;Laser:;";
  for (const Find& f : finds) {
    SCOPED_TRACE(f.key);
    std::string_view value;
    EXPECT_EQ(nic_find_field(card, f.key, value), f.length);
    EXPECT_EQ(value, f.value);
  }

  struct Walk {
    const char* text;
    const char* out;
  };
  // Only Part, Name, Serial and Revision are printed, in padded columns; the second row shows a
  // repeated Name printed again and the line wrapping, and empty text prints just the heading.
  const Walk walks[] = {
      {"Part:SIMFP-0001;Name:FRONTPLANE;Serial:KAV0000001;Revision:A;Group:01;Capability:00000000;Variety:00;"
       "Laser:363534333231;",
       "Part number info:\n      Part: SIMFP-0001  Name: FRONTPLANE  Serial: KAV0000001  Revision: A          \n"},
      {"NIC: data not available;;Laser:363534333231;Part:P;Group:01;Name:N;Serial:S;Revision:R;Name:M;",
       "Part number info:      \n      Part: P    Name: N  Serial: S  \n         Revision: R  Name: M  \n"},
      {"", "Part number info:\n"},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.text);
    testing::internal::CaptureStdout();
    print_nic_text(w.text);
    EXPECT_EQ(captured(), w.out);
  }
}

}  // namespace
}  // namespace kavtest
