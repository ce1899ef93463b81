// Firmware signals. The host's SIGINT and the console's interrupt characters only mark a signal
// pending; the runtime delivers pending signals at its poll points (between statements, in
// console reads and long waits) on the thread that polls, so an interrupt never cuts an
// operation in half and never kills the process.
#pragma once

constexpr int SIGNAL_HUP = 1;
constexpr int SIGNAL_INTR = 2;  // the operator's interrupt
constexpr int SIGNAL_MAX = 31;

using SignalHandler = void (*)(int sig);

// Installs a handler; nullptr restores the default, which drops the signal. Delivery disarms
// the handler first (it installs itself again when it wants the next one).
void signal_install(int sig, SignalHandler handler);
// Marks a signal pending. Safe in a host signal handler.
void signal_raise(int sig);
bool signal_pending(int sig);
// Runs the handlers of the pending signals; a handler may leave by an exception.
void signal_deliver();
// Holds the host's SIGINT back until signal_host_init: called first in the process, before any
// thread starts (threads keep it held, so that it always reaches the console's thread).
void signal_host_hold();
// Routes the host's SIGINT to signal 2 (without restarting interrupted reads) and lets a held one
// through: it is delivered at the first poll point.
void signal_host_init();

// The poll point between statements: every 16th call looks at the console for interrupt
// characters and delivers pending signals.
void rt_poll();
// Bounds a run: every `polls` poll points (statement boundaries and the steps of long work) the
// operator's interrupt is raised, as if typed (the fuzzing target ends loops and long
// diagnostics so). 0, the default, lifts the bound.
void rt_set_poll_budget(unsigned polls);
// The same at once, for long waits and console reads.
void rt_poll_now();
// A poll point inside long work (an activity tick, a step of a long computation): as
// rt_poll_now, and it spends the poll budget. Long waits and console reads do not: how often they
// poll depends on time.
void rt_poll_work();
// A slave takes the operator's interrupt only while it runs a posted function: its poll points
// then call this processor's taker (which leaves by an exception) and leave the signal pending
// for the master. nullptr disarms.
using SlaveTake = void (*)();
void slave_take_arm(SlaveTake take);
// The master gives up on the function it posted to processor `cpu` (an interrupt or a time-out
// left the call behind): that processor's poll points take the request as the operator's
// interrupt while the function runs; an idle processor has nothing to stop. The master clears the
// request once the processor has answered, before it posts the next call.
void stop_post(int cpu);
void stop_clear(int cpu);
