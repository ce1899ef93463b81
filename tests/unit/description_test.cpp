// Machine descriptions: what a file may say, and the one-line errors for what it may not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/description.h"

namespace {

// Returns the one-line text of the DescError thrown when `text` is parsed as a file named
// "m.toml", which is why every expected message below begins with that name. A description that
// parses gives "(no error)", which matches no expected message, so it shows up as a readable
// mismatch. Exceptions of any other type are not caught and fail the test on their own.
std::string error_of(const std::string& text) {
  try {
    // The parsed description is thrown away: only whether parsing fails, and with what text,
    // matters here.
    sim::parse_description(text, "m.toml");
  } catch (const sim::DescError& e) {
    return e.text();
  }
  return "(no error)";
}

TEST(Description, BadDescriptionsNameFileLineAndKey) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Messages read file, line, dotted key path (with an index for array elements), then the reason.
  // Where the key is absent, as with "speed = 100", no line is named. The count rule outranks
  // size: five 2048 MB banks report the count, not the range. For the gap case, bank 0 is 32 MB
  // (0x2000000 bytes) starting at 0x20000000, so bank 1 must start at 0x22000000. A duplicate slot
  // is reported at the second entry's line, 6.
  const Case cases[] = {
      {"[memory]\nbanks = [64, 48]\n", "m.toml:2: memory.banks[1]: bank size 48 MB is not a multiple of 32 MB"},
      {"[memory]\nbanks = []\n", "m.toml:2: memory.banks: must list 1 to 4 banks"},
      {"[memory]\nbanks = [32,32,32,32,32]\n", "m.toml:2: memory.banks: must list 1 to 4 banks"},
      {"[memory]\nbanks = [2048, 2048, 2048, 2048, 2048]\n", "m.toml:2: memory.banks: must list 1 to 4 banks"},
      {"[memory]\nbanks = [4096]\n", "m.toml:2: memory.banks[0]: must be between 1 and 2048"},
      {"[memory]\nbanks = [32, {size = 32, start = 0x24000000}]\n",
       "m.toml:2: memory.banks[1]: bank 1 starts at 0x24000000, but banks must follow each other from 0x20000000 "
       "without gaps (expected 0x22000000)"},
      {"speed = 100\n", "m.toml: memory.banks: missing: a machine needs at least one memory bank"},
      {"speed = 0\n[memory]\nbanks = [32]\n",
       "m.toml:1: speed: must be \"max\" or a number from 0.001 to 1000000000 (1 = real time)"},
      {"speed = \"fast\"\n", "m.toml:1: speed: must be \"max\" or a number from 0.001 to 1000000000 (1 = real time)"},
      {"[memory]\nbanks = [32]\nbogus = 1\n", "m.toml:3: memory.bogus: unknown key"},
      {"colour = 1\n", "m.toml:1: colour: unknown key"},
      {"[processors]\ncount = 3\n", "m.toml:2: processors.count: must be between 1 and 2"},
      {"[processors]\ncount = 1\ndisabled = [1]\n[memory]\nbanks = [32]\n",
       "m.toml:1: processors.disabled: names a processor the machine does not have"},
      {"[memory]\nbanks = [32]\n[[graphics]]\nslot = 8\nboard = \"KX20\"\n",
       "m.toml:4: graphics.slot: must be between 9 and 14"},
      {"[memory]\nbanks = [32]\n[[graphics]]\nslot = 9\nboard = \"KX30\"\n",
       "m.toml:5: graphics.board: unknown board \"KX30\" (known: KX10, KX20, KX20-Lorfa, Brevik)"},
      {"[memory]\nbanks = [32]\n[[graphics]]\nslot = 9\nboard = \"KX20\"\n[[graphics]]\nslot = 9\nboard = \"KX10\"\n",
       "m.toml:6: graphics.slot: slot 9 holds two boards"},
      {"[memory]\nbanks = [32]\n[io]\nedition = \"Tiv\"\n",
       "m.toml:4: io.edition: the Tiv edition has no built-in audio processor; set audio.builtin = false"},
      {"[memory]\nbanks = [32]\n[audio]\nexpansion_slots = [0]\n[[graphics]]\nslot = 13\nboard = \"KX20\"\n",
       "m.toml:5: graphics.slot: port 13 holds the PCI expansion chassis that audio.expansion_slots needs"},
      {"[environment]\n\"1x\" = \"a\"\n", "m.toml:2: environment.1x: not a variable name"},
      {"[memory]\nbanks = [32]\n[[fault]]\nkind = \"mem.stuk\"\n",
       "m.toml:4: fault.kind: unknown fault kind \"mem.stuk\" (known kinds: mem.stuck, mem.cell, mem.syndrome, "
       "mem.coupling, mem.alias, mem.read_alias, mem.address_line, mem.data_line)"},
      {"[memory]\nbanks = [32]\n[[fault]]\nkind = \"disk.full\"\n",
       "m.toml:4: fault.kind: unknown fault kind \"disk.full\" (known families: mem, cache, tlb, cp0, cpu, fpu, reg, ram, widget, rtc, nic, enet, gfx; "
       "kav --list-faults lists every kind)"},
      {"[memory]\nbanks = [32]\n[[fault]]\nkind = \"mem.stuck\"\naddress = 0x21000000\nbit = 3\n",
       "m.toml:3: fault.value: missing (a mem.stuck fault needs it)"},
      {"[memory]\nbanks = [32]\n[[fault]]\nkind = \"mem.stuck\"\nbit = \"three\"\nvalue = 1\n",
       "m.toml:5: fault.bit: must be an integer"},
      {"[memory]\nbanks = [32]\n[[fault]]\nkind = \"mem.stuck\"\nwidth = 3\n",
       "m.toml:5: fault.width: not a field of a mem.stuck fault"},
      {"speed = \n", "m.toml:1: TOML syntax: Error while parsing key-value pair: expected value, saw '\\n'"},
  };
  // EXPECT rather than ASSERT, so every case runs. The streamed text names the failing
  // description.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// The built-in description must be byte for byte the text of machines/default.toml under the
// source directory, so a change to one without the other fails here. The parsed fields are then
// checked against what that file sets.
TEST(Description, BuiltInDefaultIsTheDefaultFile) {
  std::ifstream in(std::string(KAV_SOURCE_DIR) + "/machines/default.toml");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), sim::builtin_description_text());
  sim::MachineDesc d = sim::builtin_description();
  EXPECT_EQ(d.cpus, 2u);
  EXPECT_EQ(d.memory_size(), 128 * sim::MB);
  EXPECT_TRUE(d.secondary_cache);
  EXPECT_EQ(d.scsi_controllers, 2u);
  EXPECT_TRUE(d.builtin_audio);
  // ASSERT so that a missing graphics entry stops the test before graphics[0] is indexed.
  ASSERT_EQ(d.graphics.size(), 1u);
  EXPECT_EQ(d.graphics[0].slot, 9u);
  EXPECT_EQ(d.graphics[0].board, "KX20");
}

// Command-line options amend an already parsed description in place: --fault appends one fault,
// --env sets a variable, --speed replaces the pacing.
TEST(Description, CommandLineAmendments) {
  sim::MachineDesc d = sim::builtin_description();
  // The same fault is accepted as a bare key list or as a braced inline table (next line); both
  // append to d.faults in order.
  sim::add_fault_option(d, "kind = \"mem.stuck\", address = 0x21000000, bit = 3, value = 1");
  sim::add_fault_option(d, "{ kind = \"mem.cell\", address = 0x21000008, check_bit = 3, value = 0 }");
  ASSERT_EQ(d.faults.size(), 2u);
  // summary() lists the kind, then each field as key=value, with the address in hex.
  EXPECT_EQ(d.faults[0].summary(), "mem.stuck address=0x21000000 bit=3 value=1");
  EXPECT_EQ(d.faults[1].kind, "mem.cell");
  sim::add_env_option(d, "console=d");
  sim::add_env_option(d, "VERBOSE=");
  // Setting an existing name again replaces its value in place rather than adding an entry. Three
  // calls leave two entries, console first with "g"; an empty value after '=' is kept as "".
  sim::add_env_option(d, "console=g");
  ASSERT_EQ(d.environment.size(), 2u);
  EXPECT_EQ(d.environment[0].second, "g");
  EXPECT_EQ(d.environment[1].second, "");
  sim::set_speed_option(d, "2.5");
  EXPECT_EQ(d.speed, 2.5);
  sim::set_speed_option(d, "max");
  // "max" is stored as speed 0, the value meaning no pacing.
  EXPECT_EQ(d.speed, 0) << "max never paces";

  // Each bad case is a closure over the same d amended above. The thrown text is compared, with
  // "(no error)" when nothing throws.
  struct Bad {
    std::function<void()> apply;
    const char* error;
  };
  // The --fault parse failure carries the TOML parser's own message plus an example of the
  // expected form. A missing required field reuses the description's "fault.<key>: missing" text
  // behind "--fault:". An empty name ("=x") is rejected like a missing '='. "10x" fails as not a
  // number, while "-1" parses and then fails the range check with the description's speed message.
  const Bad bad[] = {
      {[&] { sim::add_fault_option(d, "kind = mem.stuck"); },
       "--fault: not one fault entry (Error while parsing value: could not determine value type); write it as: kind = "
       "\"mem.stuck\", address = 0x21000000, bit = 3, value = 1"},
      {[&] { sim::add_fault_option(d, "kind = \"mem.alias\", address = 1"); },
       "--fault: fault.target: missing (a mem.alias fault needs it)"},
      {[&] { sim::add_env_option(d, "NOEQUALS"); }, "--env: \"NOEQUALS\" is not NAME=VALUE"},
      {[&] { sim::add_env_option(d, "=x"); }, "--env: \"=x\" is not NAME=VALUE"},
      {[&] { sim::set_speed_option(d, "10x"); }, "--speed: \"10x\" is neither max nor a number"},
      {[&] { sim::set_speed_option(d, "-1"); },
       "--speed: must be \"max\" or a number from 0.001 to 1000000000 (1 = real time)"},
  };
  for (const Bad& b : bad) {
    std::string got = "(no error)";
    try {
      b.apply();
    } catch (const sim::DescError& e) {
      got = e.text();
    }
    // Checked after every closure, so a call that wrongly succeeds still records a mismatch.
    EXPECT_EQ(got, b.error);
  }
}

}  // namespace
