// Machine descriptions: what the simulated Marlune is made of, read from TOML (or the built-in
// default, which is machines/default.toml compiled in), amended by command-line options.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/faults.h"

namespace sim {

constexpr uint64_t MB = 1ull << 20;
constexpr uint64_t BANK_UNIT = 32 * MB;
constexpr unsigned MAX_BANKS = 4;
constexpr uint64_t MAX_MEMORY = 8ull << 30;

struct BankDesc {
  uint64_t base;  // physical
  uint64_t size;  // bytes
};

struct GraphicsDesc {
  unsigned slot;      // crossbar port 9..14
  std::string board;  // "KX10", "KX20", "KX20-Lorfa", "Brevik"
  int line = 0;
};

struct MachineDesc {
  std::string origin;  // the file, or "built-in default"
  double speed = 0;  // pacing: at most this many times host time; 0 never waits ("max")
  uint64_t image_seed = 0;
  unsigned cpus = 2;
  uint32_t disabled_cpus = 0;  // bit n: CPU n disabled (CORLAN_MODE bit 60 + n)
  bool secondary_cache = true;
  std::vector<BankDesc> banks;
  unsigned scsi_controllers = 2;
  std::string edition = "Bask";
  bool builtin_audio = true;
  std::vector<unsigned> audio_expansion_slots;
  std::vector<GraphicsDesc> graphics;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<FaultSpec> faults;

  uint64_t memory_size() const;
  uint64_t memory_top() const;  // last byte of main memory (physical)
  // The CORLAN_MEMCFG field of bank n (0 when absent) and the two register values.
  uint32_t memcfg_field(unsigned bank) const;
  uint64_t memcfg(unsigned reg) const;
};

// All of these throw DescError.
MachineDesc parse_description(std::string_view toml_text, const std::string& origin);
MachineDesc load_description(const std::string& path);
MachineDesc builtin_description();
const char* builtin_description_text();

// Command-line amendments: "--fault" takes the fields of one fault entry, with or without
// braces ("kind = \"mem.stuck\", address = 0x21000000, bit = 3, value = 1"); "--env" a NAME=VALUE.
void add_fault_option(MachineDesc& desc, const std::string& text);
void add_env_option(MachineDesc& desc, const std::string& assignment);
void set_speed_option(MachineDesc& desc, const std::string& text);

// The machine as understood, for --describe.
std::string describe(const MachineDesc& desc);

}  // namespace sim
