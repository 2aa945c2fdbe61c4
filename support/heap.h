#pragma once
// A max-priority queue of fixed capacity: a binary heap in one array, with
// int priorities and a sentinel of the largest priority in slot 0 that stops
// every climb at the root.

#include <optional>
#include <utility>
#include <vector>

#include "errormsg.h"

namespace Heap {

// The largest priority of the system's 31-bit ints; no priority exceeds it.
inline constexpr int kSentinelPriority = 1073741823;

template <class T>
struct heap {
  // Slot 0 holds the sentinel; slots 1 .. size hold the heap.
  std::vector<std::pair<int, std::optional<T>>> elements;
  int size = 0;
  int capacity = 0;
};

template <class T>
heap<T> create(int capacity) {
  if (capacity < 0) throw Errormsg::InvalidArgument("Heap.create");
  heap<T> h;
  h.capacity = capacity;
  h.elements.assign(static_cast<std::size_t>(capacity) + 1, {kSentinelPriority, std::nullopt});
  return h;
}

// Forgets every element; the slots keep what they hold and are never read.
template <class T>
void clear(heap<T>& h) {
  h.size = 0;
}

template <class T>
bool is_full(const heap<T>& h) {
  return h.size == h.capacity;
}

template <class T>
bool is_empty(const heap<T>& h) {
  return h.size == 0;
}

// A new item climbs only past ancestors of strictly smaller priority, so it
// stays below every equal one.
template <class T>
void insert(heap<T>& h, int prio, T value) {
  if (h.size == h.capacity) throw Errormsg::InvalidArgument("Heap.insert");
  int i = ++h.size;
  // The sentinel ends the climb for every priority in range; the i > 1 test
  // only keeps an out-of-range priority from climbing past slot 1.
  while (i > 1 && h.elements[i / 2].first < prio) {
    h.elements[i] = std::move(h.elements[i / 2]);
    i /= 2;
  }
  h.elements[i] = {prio, std::move(value)};
}

template <class T>
std::pair<int, T> examine_max(const heap<T>& h) {
  if (h.size == 0) throw Errormsg::InvalidArgument("Heap.examine_max");
  return {h.elements[1].first, *h.elements[1].second};
}

// On equal priorities the left child moves up, and the last item sinks only
// below strictly larger children.
template <class T>
std::pair<int, T> extract_max(heap<T>& h) {
  if (h.size == 0) throw Errormsg::InvalidArgument("Heap.extract_max");
  std::pair<int, T> result{h.elements[1].first, *h.elements[1].second};
  auto last = h.elements[h.size];
  h.size--;
  int i = 1;
  while (2 * i <= h.size) {
    int c = 2 * i;
    if (c + 1 <= h.size && h.elements[c + 1].first > h.elements[c].first) c++;
    if (last.first < h.elements[c].first) {
      h.elements[i] = std::move(h.elements[c]);
      i = c;
    } else {
      break;
    }
  }
  h.elements[i] = std::move(last);
  return result;
}

}  // namespace Heap
