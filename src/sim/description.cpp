/*
 * Turns a TOML machine description into a MachineDesc, checking every key as it goes and throwing
 * DescError with the origin, the line, the dotted key and a message. A Reader wraps the typed
 * lookups so that each check fails the same way. Each top-level key goes to its own section
 * reader, and cross_checks runs last for rules that span sections. Descriptions come from a file
 * (capped in size), from the compiled-in text, or from command-line amendments applied to an
 * already parsed description. describe renders the result, including the derived CORLAN_MEMCFG
 * values.
 */
#include "sim/description.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <set>
#include <toml++/toml.h>

#include "sim/memory.h"

namespace sim {

// Handed straight to parse_description as a string_view, so it must be NUL-terminated.
extern const char builtin_machine_toml[];  // generated from machines/default.toml

namespace {

// 1 MiB. load_description reads one byte past this to tell an oversized file from one that fits
// exactly.
constexpr size_t DESCRIPTION_MAX = 1 << 20;
// Pacing keeps machine time from running ahead of this many times host time; far below the
// lowest factor, one statement's pacing would last for ages of host time. 0 is "max": never waits.
constexpr double SPEED_MIN = 0.001;
constexpr double SPEED_MAX = 1e9;

// The only board names read_graphics accepts. Its error message lists them by hand, so a new board
// goes in both places.
const char* const kBoards[] = {"KX10", "KX20", "KX20-Lorfa", "Brevik"};

// Typed accessors over TOML nodes. Each checks the node's type, and range where one is given, and
// otherwise throws through fail. No accessor returns on bad input.
class Reader {
public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  // The line is appended only when the node carries a nonzero source line. A null node gives just
  // the origin.
  [[noreturn]] void fail(const toml::node* at, const std::string& key, const std::string& message) const {
    std::string where = origin_;
    if (at && at->source().begin.line) where += ":" + std::to_string(at->source().begin.line);
    throw DescError{where, key, message};
  }

  // Floats are rejected by is_integer before the range check. The range is inclusive: with lo 1
  // and hi 2, a value of 3 fails with "must be between 1 and 2".
  int64_t integer(const toml::node& n, const std::string& key, int64_t lo, int64_t hi) const {
    auto v = n.value<int64_t>();
    if (!n.is_integer() || !v) fail(&n, key, "must be an integer");
    if (*v < lo || *v > hi) fail(&n, key, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    return *v;
  }
  bool boolean(const toml::node& n, const std::string& key) const {
    if (!n.is_boolean()) fail(&n, key, "must be true or false");
    return *n.value<bool>();
  }
  std::string text(const toml::node& n, const std::string& key) const {
    if (!n.is_string()) fail(&n, key, "must be a string");
    return *n.value<std::string>();
  }
  // Integers are accepted too and come back converted to double.
  double number(const toml::node& n, const std::string& key) const {
    auto v = n.value<double>();
    if (!(n.is_integer() || n.is_floating_point()) || !v) fail(&n, key, "must be a number");
    return *v;
  }
  const toml::table& table(const toml::node& n, const std::string& key) const {
    if (!n.is_table()) fail(&n, key, "must be a table");
    return *n.as_table();
  }
  const toml::array& array(const toml::node& n, const std::string& key) const {
    if (!n.is_array()) fail(&n, key, "must be an array");
    return *n.as_array();
  }
  [[noreturn]] void unknown(const toml::node& n, const std::string& key) const { fail(&n, key, "unknown key"); }

  const std::string& origin() const { return origin_; }

private:
  std::string origin_;
};

// Written as a negated range test so that NaN, which fails every comparison, is rejected as well.
// 0 never passes here; it is reached only through the string "max".
void check_speed(double speed, const std::function<void(const std::string&)>& fail) {
  if (!(speed >= SPEED_MIN && speed <= SPEED_MAX))
    fail("must be \"max\" or a number from 0.001 to 1000000000 (1 = real time)");
}

// A "disabled" list replaces any earlier mask. Each entry, 0 or 1, sets its bit, so repeats are
// harmless. Whether those processors exist is checked in cross_checks, once count is known.
void read_processors(const Reader& r, const toml::table& t, MachineDesc& d) {
  for (auto&& [k, v] : t) {
    std::string key = "processors." + std::string(k.str());
    if (k == "count") {
      d.cpus = static_cast<unsigned>(r.integer(v, key, 1, 2));
    } else if (k == "disabled") {
      d.disabled_cpus = 0;
      for (const toml::node& e : r.array(v, key)) d.disabled_cpus |= 1u << r.integer(e, key, 0, 1);
    } else if (k == "secondary_cache") {
      d.secondary_cache = r.boolean(v, key);
    } else {
      r.unknown(v, key);
    }
  }
}

// Only "banks" is allowed, and unknown() throws, so the code after it only ever sees banks. An
// entry is either a plain size in MB or a table with size and an optional start. Each bank must
// begin where the previous one ended, starting from MEM_BASE. For sizes [512, 256], bank 0 sits at
// MEM_BASE and bank 1 at MEM_BASE + 512 MB.
void read_memory(const Reader& r, const toml::table& t, MachineDesc& d) {
  for (auto&& [k, v] : t) {
    std::string key = "memory." + std::string(k.str());
    if (k != "banks") r.unknown(v, key);
    const toml::array& banks = r.array(v, key);
    if (banks.empty() || banks.size() > MAX_BANKS)
      r.fail(&v, key, "must list 1 to " + std::to_string(MAX_BANKS) + " banks");
    d.banks.clear();
    uint64_t next = MEM_BASE;
    for (size_t i = 0; i < banks.size(); ++i) {
      const toml::node& e = banks[i];
      std::string bkey = key + "[" + std::to_string(i) + "]";
      int64_t size_mb = 0;
      uint64_t base = next;
      if (e.is_table()) {
        for (auto&& [bk, bv] : *e.as_table()) {
          if (bk == "size") size_mb = r.integer(bv, bkey + ".size", 1, 2048);
          else if (bk == "start") base = static_cast<uint64_t>(r.integer(bv, bkey + ".start", 0, (1ll << 40) - 1));
          else r.unknown(bv, bkey + "." + std::string(bk.str()));
        }
        // integer() never yields 0 here (its lower bound is 1), so 0 means the size key was
        // absent.
        if (!size_mb) r.fail(&e, bkey + ".size", "missing (size in MB)");
      } else {
        size_mb = r.integer(e, bkey, 1, 2048);
      }
      // Sizes must come in BANK_UNIT steps, which is what memcfg_field encodes.
      if (size_mb % 32) r.fail(&e, bkey, "bank size " + std::to_string(size_mb) + " MB is not a multiple of 32 MB");
      // start is accepted only when it equals the expected address, so gaps and overlaps are both
      // rejected.
      if (base != next) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "bank %zu starts at 0x%" PRIx64 ", but banks must follow each other from 0x20000000 "
                      "without gaps (expected 0x%" PRIx64 ")", i, base, next);
        r.fail(&e, bkey, buf);
      }
      d.banks.push_back({base, static_cast<uint64_t>(size_mb) * MB});
      next = base + static_cast<uint64_t>(size_mb) * MB;
    }
    if (d.memory_size() > MAX_MEMORY) r.fail(&v, key, "more than 8 GB of memory");
  }
}

void read_io(const Reader& r, const toml::table& t, MachineDesc& d) {
  for (auto&& [k, v] : t) {
    std::string key = "io." + std::string(k.str());
    if (k == "scsi_controllers") {
      d.scsi_controllers = static_cast<unsigned>(r.integer(v, key, 0, 2));
    } else if (k == "edition") {
      d.edition = r.text(v, key);
      if (d.edition != "Bask" && d.edition != "Tiv") r.fail(&v, key, "must be \"Bask\" or \"Tiv\"");
    } else {
      r.unknown(v, key);
    }
  }
}

// A listed array replaces earlier slots. Repeated slots are an error rather than being merged.
void read_audio(const Reader& r, const toml::table& t, MachineDesc& d) {
  for (auto&& [k, v] : t) {
    std::string key = "audio." + std::string(k.str());
    if (k == "builtin") {
      d.builtin_audio = r.boolean(v, key);
    } else if (k == "expansion_slots") {
      d.audio_expansion_slots.clear();
      for (const toml::node& e : r.array(v, key)) {
        unsigned slot = static_cast<unsigned>(r.integer(e, key, 0, 3));
        if (std::count(d.audio_expansion_slots.begin(), d.audio_expansion_slots.end(), slot))
          r.fail(&e, key, "slot " + std::to_string(slot) + " listed twice");
        d.audio_expansion_slots.push_back(slot);
      }
    } else {
      r.unknown(v, key);
    }
  }
}

// Each array element must be a table with a slot and a board. The table's source line is kept so
// cross_checks can point at it later.
void read_graphics(const Reader& r, const toml::array& a, MachineDesc& d) {
  d.graphics.clear();
  for (const toml::node& e : a) {
    const toml::table& t = r.table(e, "graphics");
    GraphicsDesc g{0, "", static_cast<int>(e.source().begin.line)};
    for (auto&& [k, v] : t) {
      std::string key = "graphics." + std::string(k.str());
      if (k == "slot") {
        g.slot = static_cast<unsigned>(r.integer(v, key, 9, 14));
      } else if (k == "board") {
        g.board = r.text(v, key);
        if (std::none_of(std::begin(kBoards), std::end(kBoards), [&](const char* b) { return g.board == b; }))
          r.fail(&v, key, "unknown board \"" + g.board + "\" (known: KX10, KX20, KX20-Lorfa, Brevik)");
      } else {
        r.unknown(v, key);
      }
    }
    // Slots are range-checked from 9 upward, so a slot of 0 can only mean the key was missing.
    if (!g.slot) r.fail(&e, "graphics.slot", "missing (crossbar port 9 to 14)");
    if (g.board.empty()) r.fail(&e, "graphics.board", "missing");
    for (const GraphicsDesc& o : d.graphics)
      if (o.slot == g.slot) r.fail(&e, "graphics.slot", "slot " + std::to_string(g.slot) + " holds two boards");
    d.graphics.push_back(g);
  }
}

// Accepts identifier-like names: a letter or underscore first, then letters, digits or
// underscores. The unsigned char casts keep <cctype> defined for bytes above 127.
bool valid_env_name(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Keeps variables in order of first appearance. A later assignment to the same name overwrites its
// value in place, which lets --env override the file.
void set_env(MachineDesc& d, const std::string& name, const std::string& value) {
  for (auto& [n, v] : d.environment)
    if (n == name) {
      v = value;
      return;
    }
  d.environment.emplace_back(name, value);
}

void read_environment(const Reader& r, const toml::table& t, MachineDesc& d) {
  for (auto&& [k, v] : t) {
    std::string name(k.str());
    if (!valid_env_name(name)) r.fail(&v, "environment." + name, "not a variable name");
    set_env(d, name, r.text(v, "environment." + name));
  }
}

// Keeps every key as a FaultField with its TOML-typed value. Only "kind" is interpreted here, and
// the rest is left to validate_fault. Command-line faults pass with_lines false, so their lines
// are 0 and describe prints the origin alone.
FaultSpec read_fault(const Reader& r, const toml::node& e, bool with_lines = true) {
  const toml::table& t = r.table(e, "fault");
  FaultSpec entry;
  entry.origin = r.origin();
  entry.line = with_lines ? static_cast<int>(e.source().begin.line) : 0;
  for (auto&& [k, v] : t) {
    FaultField f{std::string(k.str()), int64_t{0}, with_lines ? static_cast<int>(v.source().begin.line) : 0};
    if (v.is_integer()) f.value = *v.value<int64_t>();
    else if (v.is_string()) f.value = *v.value<std::string>();
    else if (v.is_boolean()) f.value = *v.value<bool>();
    else r.fail(&v, "fault." + f.key, "must be an integer, a string or a boolean");
    if (f.key == "kind") {
      if (!v.is_string()) r.fail(&v, "fault.kind", "must be a string");
      entry.kind = *v.value<std::string>();
    }
    entry.fields.push_back(std::move(f));
  }
  if (entry.kind.empty()) r.fail(&e, "fault.kind", "missing");
  validate_fault(entry);
  return entry;
}

// Runs after every section is read, because these rules span sections. A null root loses the node
// locations but keeps the checks.
void cross_checks(const Reader& r, const toml::table* root, MachineDesc& d) {
  auto at = [&](const char* key) -> const toml::node* { return root ? root->get(key) : nullptr; };
  if (d.banks.empty()) r.fail(nullptr, "memory.banks", "missing: a machine needs at least one memory bank");
  // Any bit at or above the processor count survives the shift. Example: count 1 and disabled [1]
  // give mask 2, and 2 >> 1 = 1 fails.
  if (d.disabled_cpus >> d.cpus) r.fail(at("processors"), "processors.disabled", "names a processor the machine does not have");
  if (d.edition == "Tiv" && d.builtin_audio) {
    const toml::node* edition = root ? root->at_path("io.edition").node() : nullptr;
    r.fail(edition, "io.edition", "the Tiv edition has no built-in audio processor; set audio.builtin = false");
  }
  if (!d.audio_expansion_slots.empty())
    for (const GraphicsDesc& g : d.graphics)
      if (g.slot == 13) {
        // Throws directly because a GraphicsDesc keeps only a line number, not a node that fail
        // could locate.
        std::string where = r.origin() + (g.line ? ":" + std::to_string(g.line) : "");
        throw DescError{where, "graphics.slot", "port 13 holds the PCI expansion chassis that audio.expansion_slots needs"};
      }
}

}  // namespace

uint64_t MachineDesc::memory_size() const {
  uint64_t total = 0;
  for (const BankDesc& b : banks) total += b.size;
  return total;
}

uint64_t MachineDesc::memory_top() const { return MEM_BASE + memory_size() - 1; }

// Bit 31 marks a present bank, bits 16 and up hold the size in BANK_UNITs minus one, and the low
// bits hold the offset from MEM_BASE in BANK_UNITs. Example: 256 MB at MEM_BASE + 512 MB gives
// 0x80000000 | 7 << 16 | 16 = 0x80070010.
uint32_t MachineDesc::memcfg_field(unsigned bank) const {
  if (bank >= banks.size()) return 0;
  const BankDesc& b = banks[bank];
  return 0x80000000u | static_cast<uint32_t>((b.size / BANK_UNIT - 1) << 16) |
         static_cast<uint32_t>((b.base - MEM_BASE) / BANK_UNIT);
}

// Register 0 packs bank 0 in its high half and bank 1 in its low half; register 1 packs banks 2
// and 3. Absent banks leave their half 0.
uint64_t MachineDesc::memcfg(unsigned reg) const {
  return static_cast<uint64_t>(memcfg_field(2 * reg)) << 32 | memcfg_field(2 * reg + 1);
}

// TOML syntax errors become DescError with the parser's line. Each section then overwrites the
// MachineDesc defaults, while fault entries accumulate.
MachineDesc parse_description(std::string_view toml_text, const std::string& origin) {
  Reader r(origin);
  toml::table root;
  try {
    root = toml::parse(toml_text, origin);
  } catch (const toml::parse_error& e) {
    std::string where = origin;
    if (e.source().begin.line) where += ":" + std::to_string(e.source().begin.line);
    throw DescError{where, "", "TOML syntax: " + std::string(e.description())};
  }
  MachineDesc d;
  d.origin = origin;
  for (auto&& [k, v] : root) {
    std::string key(k.str());
    if (key == "speed") {
      const toml::node* at = &v;  // clang before 16 cannot capture a structured binding
      const auto fail = [&](const std::string& m) { r.fail(at, key, m); };
      // Any string other than "max" is rejected.
      if (const auto* text = v.as_string()) {
        if (text->get() != "max") fail("must be \"max\" or a number from 0.001 to 1000000000 (1 = real time)");
        d.speed = 0;
      } else {
        d.speed = r.number(v, key);
        check_speed(d.speed, fail);
      }
    } else if (key == "image_seed") {
      d.image_seed = static_cast<uint64_t>(r.integer(v, key, 0, INT64_MAX));
    } else if (key == "processors") {
      read_processors(r, r.table(v, key), d);
    } else if (key == "memory") {
      read_memory(r, r.table(v, key), d);
    } else if (key == "io") {
      read_io(r, r.table(v, key), d);
    } else if (key == "audio") {
      read_audio(r, r.table(v, key), d);
    } else if (key == "graphics") {
      read_graphics(r, r.array(v, key), d);
    } else if (key == "environment") {
      read_environment(r, r.table(v, key), d);
    } else if (key == "fault") {
      for (const toml::node& e : r.array(v, key)) d.faults.push_back(read_fault(r, e));
    } else {
      r.unknown(v, key);
    }
  }
  cross_checks(r, &root, d);
  return d;
}

MachineDesc load_description(const std::string& path) {
  // A device or a pipe would be read for ever, and a folder reads as an empty description.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw DescError{path, "", "cannot open the machine description"};
  if (!std::filesystem::is_regular_file(path, ec)) throw DescError{path, "", "not a regular file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescError{path, "", "cannot open the machine description"};
  // Asks for one byte more than the limit. A gcount above the limit proves the file is too large;
  // otherwise the buffer shrinks to what was read.
  std::string text(DESCRIPTION_MAX + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts as an error, since a short file sets eof and fail as a matter of course.
  if (in.bad()) throw DescError{path, "", "cannot read the machine description"};
  if (in.gcount() > static_cast<std::streamsize>(DESCRIPTION_MAX))
    throw DescError{path, "", "larger than 1 MB, too large for a machine description"};
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_description(text, path);
}

const char* builtin_description_text() { return builtin_machine_toml; }

MachineDesc builtin_description() {
  MachineDesc d = parse_description(builtin_machine_toml, "built-in default");
  return d;
}

// Input not starting with a brace is wrapped, then parsed as the inline table "fault = { ... }".
// Example: `kind = "mem.stuck", bit = 3` becomes `fault = { kind = "mem.stuck", bit = 3 }`. Blank
// input becomes an empty table, which read_fault rejects for a missing kind.
void add_fault_option(MachineDesc& desc, const std::string& text) {
  std::string body = text;
  size_t first = body.find_first_not_of(" \t");
  if (first == std::string::npos || body[first] != '{') body = "{ " + body + " }";
  Reader r("--fault");
  toml::table t;
  try {
    t = toml::parse(std::string_view("fault = " + body), std::string_view("--fault"));
  } catch (const toml::parse_error& e) {
    throw DescError{"--fault", "", "not one fault entry (" + std::string(e.description()) +
                                       "); write it as: kind = \"mem.stuck\", address = 0x21000000, bit = 3, value = 1"};
  }
  desc.faults.push_back(read_fault(r, *t.get("fault"), false));
}

// Splits at the first '=', so the value may itself contain '='. "A=b=c" sets A to "b=c". An empty
// name fails valid_env_name.
void add_env_option(MachineDesc& desc, const std::string& assignment) {
  size_t eq = assignment.find('=');
  std::string name = assignment.substr(0, eq);
  if (eq == std::string::npos || !valid_env_name(name))
    throw DescError{"--env", "", "\"" + assignment + "\" is not NAME=VALUE"};
  set_env(desc, name, assignment.substr(eq + 1));
}

void set_speed_option(MachineDesc& desc, const std::string& text) {
  if (text == "max") {
    desc.speed = 0;
    return;
  }
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text; any trailing character leaves end on a nonzero byte.
  // Values such as "inf" or "nan" parse but then fail check_speed.
  if (text.empty() || *end) throw DescError{"--speed", "", "\"" + text + "\" is neither max nor a number"};
  check_speed(v, [&](const std::string& m) { throw DescError{"--speed", "", m}; });
  desc.speed = v;
}

std::string describe(const MachineDesc& d) {
  std::string out;
  // Formats in two passes: the first measures the length, the second writes into a buffer with
  // room for the terminator, which is then dropped.
  auto line = [&](const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string piece(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), fmt, args...);
    piece.pop_back();
    out += piece;
  };
  line("machine: %s\n", d.origin.c_str());
  if (d.speed == 0)
    line("clock: speed max (machine time never waits for the host)\n");
  else if (d.speed == 1)
    line("clock: speed 1 (machine time at most real time)\n");
  else
    line("clock: speed %g (machine time at most %g times host time)\n", d.speed, d.speed);
  std::string cpus;
  for (unsigned n = 0; n < d.cpus; ++n)
    cpus += (n ? ", CPU " : "CPU ") + std::to_string(n) + ((d.disabled_cpus >> n & 1) ? " (disabled)" : "");
  line("processors: %u (%s), PRId 0x00000926, Config 0x6c012003\n", d.cpus, cpus.c_str());
  if (d.secondary_cache)
    line("secondary cache: 1 MB, 128-byte lines, 2 ways\n");
  else
    line("secondary cache: none\n");
  line("memory: %" PRIu64 " MB in %zu bank%s, 0x20000000-0x%" PRIx64 "\n", d.memory_size() / MB, d.banks.size(),
       d.banks.size() == 1 ? "" : "s", d.memory_top());
  for (size_t i = 0; i < d.banks.size(); ++i) {
    const BankDesc& b = d.banks[i];
    // Bank i is listed with module names S(2i+1) and S(2i+2).
    line("  bank %zu: %5" PRIu64 " MB at 0x%08" PRIx64 "-0x%08" PRIx64 "  modules DIMM S%zu (even), DIMM S%zu (odd)\n", i,
         b.size / MB, b.base, b.base + b.size - 1, 2 * i + 1, 2 * i + 2);
  }
  line("  CORLAN_MEMCFG0 0x%016" PRIx64 "  CORLAN_MEMCFG1 0x%016" PRIx64 "\n", d.memcfg(0), d.memcfg(1));
  line("  low alias 0x00000000-0x00003fff = 0x20000000-0x20003fff; image seed 0x%" PRIx64 "\n", d.image_seed);
  line("edition: %s\n", d.edition.c_str());
  if (d.scsi_controllers)
    line("scsi: %u controller%s (base PCI device%s %s)\n", d.scsi_controllers, d.scsi_controllers == 1 ? "" : "s",
         d.scsi_controllers == 1 ? "" : "s", d.scsi_controllers == 1 ? "0" : "0 and 1");
  else
    line("scsi: none\n");
  std::string audio = d.builtin_audio ? "built-in Mirel (base PCI device 3)" : "no built-in Mirel";
  if (!d.audio_expansion_slots.empty()) {
    audio += "; expansion chassis slot";
    audio += d.audio_expansion_slots.size() == 1 ? " " : "s ";
    for (size_t i = 0; i < d.audio_expansion_slots.size(); ++i)
      audio += (i ? ", " : "") + std::to_string(d.audio_expansion_slots[i]);
  }
  line("audio: %s\n", audio.c_str());
  if (d.graphics.empty()) line("graphics: none\n");
  for (const GraphicsDesc& g : d.graphics) {
    if (g.board == "Brevik")
      line("graphics: slot %u: Brevik (another board family; identified, not tested)\n", g.slot);
    else
      line("graphics: slot %u: Tavri %s, %d raster subsystem%s\n", g.slot, g.board.c_str(), g.board == "KX10" ? 1 : 2,
           g.board == "KX10" ? "" : "s");
  }
  if (d.environment.empty()) line("environment: (empty)\n");
  for (const auto& [name, value] : d.environment) line("environment: %s=%s\n", name.c_str(), value.c_str());
  if (d.faults.empty()) line("faults: none\n");
  for (const FaultSpec& f : d.faults) {
    std::string where = f.origin + (f.line ? ":" + std::to_string(f.line) : "");
    line("fault: %s  (%s)\n", f.summary().c_str(), where.c_str());
  }
  return out;
}

}  // namespace sim
