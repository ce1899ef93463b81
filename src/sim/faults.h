// Fault entries of a machine description, kept generic: a kind and its fields, each with the
// line it came from, so that a model refusing a value can still name the file, line and key.
// Each area of the model declares its kinds in the kind table and turns entries into its own
// fault records at power-on.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sim {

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

struct FaultKeyInfo {
  const char* key;
  FieldType type;
  bool required;
};

struct FaultKindInfo {
  const char* kind;
  const char* summary;
  std::vector<FaultKeyInfo> keys;
};

const std::vector<FaultKindInfo>& fault_kinds();
const FaultKindInfo* find_fault_kind(const std::string& kind);
// Checks kind, keys and value types; throws DescError.
void validate_fault(const FaultSpec& entry);

}  // namespace sim
