// The device registry. Every device model of the machine (beyond memory and the processors) is
// one row of the table in devices.cpp: its kind, the function that builds its instances from the
// machine description (mapping their windows on the bus and naming what faults and waits
// reach), and its fault kinds. The machine builds the rows in order; faults find their target
// by kind and instance; every wait ends with every registered catch-up.
#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/faults.h"

namespace sim {

class Memory;
class RegBlock;
class Ram;

// The machine's devices, by kind and instance, with their register blocks, RAMs and catch-ups.
class DeviceSet {
public:
  // Takes a model under its kind and instance (the port of a bridge, the slot of a board).
  template <class T>
  T& add(const char* kind, unsigned instance, std::unique_ptr<T> model) {
    T& m = *model;
    entries_.push_back({kind, instance, std::shared_ptr<void>(std::move(model))});
    return m;
  }
  // The model of `kind` at `instance` (any instance when -1), or null. A kind is one type.
  template <class T>
  T* find(const char* kind, int instance = -1) const {
    for (const Entry& e : entries_)
      if (e.kind == kind && (instance < 0 || e.instance == static_cast<unsigned>(instance))) return static_cast<T*>(e.model.get());
    return nullptr;
  }
  template <class T>
  std::vector<T*> all(const char* kind) const {
    std::vector<T*> v;
    for (const Entry& e : entries_)
      if (e.kind == kind) v.push_back(static_cast<T*>(e.model.get()));
    return v;
  }

  // reg.* faults reach the block; a block's 1-Wire master or other overlay comes before it.
  void add_registers(RegBlock& block) { registers_.push_back(&block); }
  void add_ram(Ram& ram) { rams_.push_back(&ram); }
  // Something the device must do with no access (DMA writing memory): run at the end of every wait.
  void add_catch_up(std::function<void()> catch_up) { catch_ups_.push_back(std::move(catch_up)); }

  std::span<RegBlock* const> registers() const { return registers_; }
  std::span<Ram* const> rams() const { return rams_; }
  // Every registered catch-up, under the bus lock (as an access would be).
  void catch_up(Bus& bus) const;

private:
  struct Entry {
    std::string kind;
    unsigned instance;
    std::shared_ptr<void> model;
  };
  std::vector<Entry> entries_;
  std::vector<RegBlock*> registers_;
  std::vector<Ram*> rams_;
  std::vector<std::function<void()>> catch_ups_;
};

// What a row's build function gets.
struct DeviceBuild {
  const MachineDesc& desc;
  Clock& clock;
  Memory& memory;
  Bus& bus;
  DeviceSet& devices;
};

struct DeviceRow {
  const char* kind;
  void (*build)(DeviceBuild& b);
  const FaultArea& (*faults)();  // null: the device takes only the generic reg.* and ram.* faults
};

// The rows, in build order: a row may use the devices of the rows before it.
std::span<const DeviceRow> device_rows();

}  // namespace sim
