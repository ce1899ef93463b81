// Owning handles for the parser's values: a tree, a symbol or a pool string that is released
// when its handle dies unless it was handed on. The parser's stack holds these, so whatever an
// error, a discarded statement or an interrupt leaves on it goes back to the pools.
#pragma once
#include <utility>

#include "interp/node.h"
#include "interp/pools.h"
#include "interp/symbols.h"

template <typename T, void (*Release)(T*)>
class Owned {
public:
  Owned() = default;
  explicit Owned(T* p) : p_(p) {}
  Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) Release(p);
  }

private:
  T* p_ = nullptr;
};

inline void release_string(char* s) { destroystr(s); }

using NodeP = Owned<parse_node, free_tree>;
using SymP = Owned<symt, freesym>;
using StrP = Owned<char, release_string>;
