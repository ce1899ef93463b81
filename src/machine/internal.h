// Shared by the machine interface's own files; KAV never includes it.
#pragma once
#include "sim/machine.h"

namespace machine {

// The powered-on machine; using the interface before power-on halts with a message.
sim::Machine& the_machine();
inline sim::Cpu& processor() { return the_machine().this_cpu(); }

}  // namespace machine
