// Shared by the machine interface's own files; KAV never includes it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "sim/machine.h"

namespace machine {

// For static_assert: the interface's own numbers (first) are the model's (second), pair by pair.
template <typename Ours, typename Model>
constexpr bool same_values(std::initializer_list<std::pair<Ours, Model>> pairs) {
  for (auto [ours, model] : pairs)
    if (static_cast<uint64_t>(ours) != static_cast<uint64_t>(model)) return false;
  return true;
}

// The powered-on machine; using the interface before power-on halts with a message.
sim::Machine& the_machine();
inline sim::Cpu& processor() { return the_machine().this_cpu(); }

}  // namespace machine
