// A set of a handful of values in a vector: the keys held down, the entries with an action
// pending. std::set's tree code would cost the program on the disc more than these sets hold.
#pragma once

#include <algorithm>
#include <vector>

namespace platform {

template <class T>
class SmallSet {
 public:
  // False when the value was in the set already.
  bool insert(T value) {
    if (contains(value)) return false;
    items_.push_back(value);
    return true;
  }
  // False when the value was not in the set.
  bool erase(T value) {
    const auto it = std::find(items_.begin(), items_.end(), value);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  bool contains(T value) const {
    return std::find(items_.begin(), items_.end(), value) != items_.end();
  }
  void assign(const std::vector<T>& values) {
    items_.clear();
    for (T value : values) insert(value);
  }

 private:
  std::vector<T> items_;
};

}  // namespace platform
