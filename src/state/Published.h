#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kadenzo {

// Identifies one subscription; 0 is never handed out.
using SubscriptionToken = std::uint64_t;

// Listeners called with `Args`, in the order they subscribed. A listener may subscribe or
// unsubscribe others (or itself) while it is being called: one that is unsubscribed before its turn
// is not called, one that subscribes during a notification is first called by the next one.
//
// Threads: not synchronised; the owner's thread only.
template <class... Args>
class ObserverList {
 public:
  using Listener = std::function<void(const Args&...)>;

  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  SubscriptionToken subscribe(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{nextToken_++, std::move(listener), true});
    entries_.push_back(entry);
    return entry->token;
  }

  // Unknown or already removed tokens are ignored.
  void unsubscribe(SubscriptionToken token) {
    std::erase_if(entries_, [token](const std::shared_ptr<Entry>& e) {
      if (e->token != token) return false;
      e->active = false;
      return true;
    });
  }

  void notify(const Args&... args) const {
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
      if (entry->active) entry->listener(args...);
    }
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    SubscriptionToken token;
    Listener listener;
    bool active;
  };

  std::vector<std::shared_ptr<Entry>> entries_;
  SubscriptionToken nextToken_ = 1;
};

// "Something in this object is about to change", without saying what.
using ChangeSignal = ObserverList<>;

// One published property of an observable object (the application state).
//
// Every assignment, also of a value equal to the current one, first tells this property's
// subscribers the new value and then the owner's object-wide signal, while get() still returns the
// old value; then it stores the value and runs the owner's observer, if the owner installed one.
// The owner installs its observers once it is constructed, so that the assignments made while it
// is built run none. A view subscribes to the properties it reads, or to the object-wide signal.
//
// Threads: the owner's thread only (the main thread for the application state).
template <class T, class Owner>
class Published {
 public:
  using Listener = typename ObserverList<T>::Listener;

  Published(T initial, ChangeSignal& objectWillChange)
      : value_(std::move(initial)), objectWillChange_(objectWillChange) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  [[nodiscard]] const T& get() const { return value_; }
  [[nodiscard]] const T& operator*() const { return value_; }
  [[nodiscard]] const T* operator->() const { return &value_; }

  void set(T value) {
    willChange_.notify(value);
    objectWillChange_.notify();
    value_ = std::move(value);
    if (observer_) observer_();
  }
  Published& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // `listener` receives each new value before it is stored.
  SubscriptionToken subscribe(Listener listener) { return willChange_.subscribe(std::move(listener)); }
  void unsubscribe(SubscriptionToken token) { willChange_.unsubscribe(token); }

 private:
  friend Owner;

  // Runs after every later assignment (the owner persists and applies the setting there).
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  T value_;
  ChangeSignal& objectWillChange_;
  ObserverList<T> willChange_;
  std::function<void()> observer_;
};

}  // namespace kadenzo
