// Fault entries of a machine description, kept generic: a kind and its fields, each with the
// line it came from, so that a model refusing a value can still name the file, line and key.
// Each area of the model (memory, processors, the register blocks) registers its kinds as a
// FaultArea, and the machine applies every entry through the area that owns its kind.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sim {

class Memory;
class RegBlock;
class Ram;
class DeviceSet;
struct ProcessorFaultPlan;

// An error in a machine description or a fault option; main prints it as one line.
struct DescError {
  std::string where;  // "FILE:LINE" or "--fault" / "--speed" ...
  std::string key;    // dotted key, may be empty
  std::string message;
  std::string text() const;
};

using FaultValue = std::variant<int64_t, std::string, bool>;

struct FaultField {
  std::string key;
  FaultValue value;
  int line = 0;
};

struct FaultSpec {
  std::string kind;
  std::string origin;  // file name or "--fault"
  int line = 0;
  std::vector<FaultField> fields;

  const FaultField* find(const std::string& key) const;
  bool has(const std::string& key) const { return find(key) != nullptr; }
  int64_t integer(const std::string& key, int64_t fallback = 0) const;
  std::string text(const std::string& key, const std::string& fallback = "") const;
  // An error naming this entry's origin and the line of `key` (or of the entry).
  DescError error(const std::string& key, const std::string& message) const;
  // "mem.stuck address=0x21000000 bit=3 value=1"
  std::string summary() const;
};

enum class FieldType { Integer, Text, Boolean };

// One key of a fault kind. What the declaration says is checked before the kind's apply
// function runs, so an apply function checks only what depends on the machine (a bit of a
// register's width, a bank of this machine, a processor it has).
struct FaultKeyInfo {
  const char* key;
  FieldType type;
  bool required;
  int64_t lo = 0, hi = -1;              // an integer's range, when lo <= hi
  const char* noun = "";                // "a bit number": "must be a bit number from 0 to 7"
  std::vector<const char*> names = {};  // a text's allowed values, when given
};

struct FaultKindInfo {
  const char* kind;
  const char* summary;
  std::vector<FaultKeyInfo> keys;
};

// Declaration helpers for the common keys.
inline FaultKeyInfo fault_int(const char* key, bool required, int64_t lo, int64_t hi, const char* noun = "") {
  return {key, FieldType::Integer, required, lo, hi, noun};
}
inline FaultKeyInfo fault_bit(const char* key, int64_t bits) { return fault_int(key, true, 0, bits - 1, "a bit number"); }
inline FaultKeyInfo fault_01(const char* key, bool required = true) { return fault_int(key, required, 0, 1); }
inline FaultKeyInfo fault_name(const char* key, bool required, std::vector<const char*> names) {
  return {key, FieldType::Text, required, 0, -1, "", std::move(names)};
}

// The parts of a machine being built that fault entries reach.
struct FaultTargets {
  Memory& memory;
  ProcessorFaultPlan& processors;
  unsigned cpus;
  std::span<RegBlock* const> registers;  // every register block; reg.* faults find theirs by address or name
  std::span<Ram* const> rams = {};       // ram.* faults: every device RAM, by name and instance
  const DeviceSet* devices = nullptr;    // a device's own kinds find their model by kind and instance
};

// One area of the model that takes faults: its kinds, and the function that turns a checked
// entry of any of them into a fault of the machine (throwing DescError for a value it refuses).
struct FaultArea {
  std::vector<FaultKindInfo> kinds;
  void (*apply)(const FaultSpec& entry, FaultTargets& to);
};

// Every area's kinds, in the order --list-faults prints them.
const std::vector<FaultKindInfo>& fault_kinds();
const FaultKindInfo* find_fault_kind(const std::string& kind);
// Checks kind, keys, value types, and the ranges and names the kind declares; throws DescError.
void validate_fault(const FaultSpec& entry);
// "a bit number from 0 to 7", "0 or 1", "one of \"I\", \"D\", \"S\"": what a key's declaration allows.
std::string range_text(const FaultKeyInfo& key);
std::string names_text(const FaultKeyInfo& key);
// Applies one entry through the area of its kind; throws DescError.
void apply_fault(const FaultSpec& entry, FaultTargets& to);

// "0x1f600040", for the messages of fault areas.
std::string hex(uint64_t v);

}  // namespace sim
