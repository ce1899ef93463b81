// The Mirel audio processor's PCI function: a configuration space with the standard header in
// slot 3 of the built-in Pelmo (the Bask edition's built-in one) and in the configured slots of
// the expansion chassis, and a memory window that reads 0. No audio engine is modelled yet.
#pragma once
#include <cstdint>

#include "sim/bus.h"
#include "sim/pci.h"

namespace sim {

namespace mirel {
constexpr uint32_t ID = 0x000510A9;
constexpr uint32_t CLASS_BUILTIN = 0x000000C0, CLASS_CARD = 0x000000D0;
constexpr unsigned BUILTIN_SLOT = 3;
}  // namespace mirel

// The memory window: reads 0, writes ignored.
class MirelWindow final : public Device {
public:
  const char* name() const override { return "Mirel window"; }
  bool read(uint64_t, unsigned, uint64_t& value) override {
    value = 0;
    return true;
  }
  bool write(uint64_t, unsigned, uint64_t) override { return true; }
  bool read_fixed(uint64_t, unsigned, uint64_t& value) const override {
    value = 0;
    return true;
  }
};

struct DeviceBuild;
void build_mirel(DeviceBuild& b);

}  // namespace sim
