#pragma once

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kadenzo::ui {

// The values a view model shows, each cached in a member of the model together with the function
// that computes it and the NOTIFY signal that announces it. refresh() recomputes every value and
// emits the signal of each one that differs from its cached copy, after all caches hold their new
// values, so a listener reading another property sees the same refresh. Values that did not change
// Q_EMIT nothing: a periodic refresh of an unchanged state repaints nothing.
//
// Threads: the owner's thread (the main thread).
class TrackedProperties {
 public:
  // `member` is the cache read by the property's READ function; `signal` its NOTIFY signal.
  template <class Owner, class T, class Compute>
  void add(Owner* owner, T Owner::*member, void (Owner::*signal)(), Compute compute) {
    entries_.push_back([owner, member, signal, compute = std::move(compute)](std::vector<std::function<void()>>& emits) {
      T value = compute();
      if (same(owner->*member, value)) return;
      owner->*member = std::move(value);
      emits.push_back([owner, signal] { (owner->*signal)(); });
    });
  }

  // Recomputes every value; returns how many changed.
  int refresh() {
    std::vector<std::function<void()>> emits;
    for (auto& entry : entries_) entry(emits);
    for (auto& notify : emits) notify();
    return static_cast<int>(emits.size());
  }

 private:
  template <class T>
  static bool same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(a) && std::isnan(b)) return true;
    }
    return a == b;
  }

  std::vector<std::function<void(std::vector<std::function<void()>>&)>> entries_;
};

}  // namespace kadenzo::ui
