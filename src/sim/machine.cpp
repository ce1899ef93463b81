#include "sim/machine.h"

#include <atomic>
#include <stdexcept>

#include "sim/translate.h"

namespace sim {

namespace {
std::atomic<Machine*> g_current{nullptr};
thread_local unsigned t_cpu = 0;
}  // namespace

unsigned current_cpu() { return t_cpu; }
void set_current_cpu(unsigned cpu) { t_cpu = cpu; }

Machine::Machine(const MachineDesc& desc) : desc_(desc), clock_(desc.speed), env_(desc.environment) {
  memory_ = std::make_unique<Memory>(desc_.banks, desc_.image_seed, desc_.cpus);
  corlan_ = std::make_unique<Corlan>(desc_, *memory_);
  memory_->set_error_sink(corlan_.get());
  bus_.map(corlan::LOCAL_BASE, corlan::LOCAL_SIZE, corlan_.get());
  bus_.map(corlan::WIDGET_BASE, corlan::WIDGET_SIZE, corlan_.get());
  bus_.map(kelt3::MISC_BASE, kelt3::MISC_SIZE, &kelt3_);
  for (const FaultSpec& f : desc_.faults) {
    if (f.kind.rfind("mem.", 0) == 0)
      memory_->add_fault(f);
    else
      throw f.error("kind", "no model of this machine takes a " + f.kind + " fault");
  }
}

Machine::~Machine() {
  Machine* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

void Machine::power_on() {
  memory_->publish_fast_view();
  g_current.store(this);
}

Machine* Machine::current() { return g_current.load(); }

bool Machine::env_get(const std::string& name, std::string& value) const {
  std::lock_guard<std::mutex> hold(env_lock_);
  for (const auto& [n, v] : env_)
    if (n == name) {
      value = v;
      return true;
    }
  return false;
}

void Machine::env_set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> hold(env_lock_);
  for (auto& [n, v] : env_)
    if (n == name) {
      v = value;
      return;
    }
  env_.emplace_back(name, value);
}

bool Machine::env_unset(const std::string& name) {
  std::lock_guard<std::mutex> hold(env_lock_);
  for (auto it = env_.begin(); it != env_.end(); ++it)
    if (it->first == name) {
      env_.erase(it);
      return true;
    }
  return false;
}

std::vector<std::pair<std::string, std::string>> Machine::env_list() const {
  std::lock_guard<std::mutex> hold(env_lock_);
  return env_;
}

bool Machine::resolve(uint64_t va, unsigned width, bool store, uint64_t& pa, Exception& exc) {
  exc = Exception{};
  exc.badvaddr = va;
  exc.store = store;
  exc.width = width;
  if (va & (width - 1)) {
    exc.code = store ? EXC_ADES : EXC_ADEL;
    return false;
  }
  Translation t = translate(va, this_cpu().status, store);
  if (!t.ok) {
    exc.code = t.code;
    exc.kind = t.kind;
    return false;
  }
  pa = exc.pa = t.pa;
  // Only memory can be cached; a cached access anywhere else is a bus error.
  if (t.cached && !(pa < LOW_ALIAS_SIZE || pa >= MEM_BASE)) {
    exc.code = EXC_DBE;
    return false;
  }
  return true;
}

bool Machine::load(uint64_t va, unsigned width, uint64_t& value, Exception& exc) {
  uint64_t pa;
  if (!resolve(va, width, false, pa, exc)) return false;
  if (pa == corlan::SYNC) {  // read at every step of the walking-bit test
    value = 0;
    return true;
  }
  bool ok = Memory::claims(pa) ? memory_->read(pa, width, value, current_cpu()) : bus_.read(pa, width, value);
  if (!ok) exc.code = EXC_DBE;
  return ok;
}

bool Machine::store(uint64_t va, unsigned width, uint64_t value, Exception& exc) {
  uint64_t pa;
  if (!resolve(va, width, true, pa, exc)) return false;
  value &= width_mask(width);
  bool ok = Memory::claims(pa) ? memory_->write(pa, width, value, current_cpu()) : bus_.write(pa, width, value);
  if (!ok) exc.code = EXC_DBE;
  return ok;
}

bool Machine::modify(uint64_t va, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old,
                     Exception& exc) {
  uint64_t pa;
  if (!resolve(va, width, false, pa, exc)) return false;
  if (!Memory::claims(pa)) {
    if (bus_.modify(pa, width, change, old)) return true;
    exc.code = EXC_DBE;
    return false;
  }
  if (!memory_->read(pa, width, old, current_cpu()) ||
      !memory_->write(pa, width, change(old) & width_mask(width), current_cpu())) {
    exc.code = EXC_DBE;
    return false;
  }
  return true;
}

}  // namespace sim
