/*
 * Names the master thread once and keeps a per-thread stop flag that each slave sets, reads and
 * clears for itself.
 */
#include "runtime/owner.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> g_named{false};
std::atomic<std::thread::id> g_master;
thread_local bool t_stop;

}  // namespace

void owner_set_master() {
  g_master.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // Stored after g_master with release ordering, so a thread that acquires true also sees the id.
  g_named.store(true, std::memory_order_release);
}

bool owner_is_master() {
  return !g_named.load(std::memory_order_acquire) || g_master.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void stop_request_set() { t_stop = true; }
bool stop_requested() { return t_stop; }
void stop_request_clear() { t_stop = false; }
