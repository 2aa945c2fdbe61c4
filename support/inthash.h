#pragma once
// A chained hash table from int keys to values. A key may have several
// bindings: the most recent one is current and shadows the older ones.
//
// Chains are immutable and shared, so a copy of the bucket array is a full,
// independent copy of the table. Iteration order is fixed by the bucket
// layout (ascending bucket index, each chain from its front), never by a
// library's hashing, because some output follows it.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "errormsg.h"

namespace Inthash {

// The largest bucket count (the largest array of the 32-bit build).
inline constexpr int kMaxBuckets = 4194303;

template <class V>
struct Cell {
  int key;
  V value;
  std::shared_ptr<const Cell> rest;
};
template <class V>
using bucketList = std::shared_ptr<const Cell<V>>;

template <class V>
struct inthash {
  int size = 0;
  // Held through a pointer so that a walk keeps the array it started on even
  // when its callback makes the table resize.
  std::shared_ptr<std::vector<bucketList<V>>> data;
};

// The key with the sign bit of the 31-bit int range cleared: a negative key k
// hashes to k + 2^30. Masking gives that for every key in range and keeps any
// other int from producing a negative bucket index.
inline int hash(int key) { return key & 0x3FFFFFFF; }

namespace detail {
template <class V>
int bucketIndex(const inthash<V>& h, int key) {
  return hash(key) % static_cast<int>(h.data->size());
}

// Rebuilds the part of a chain in front of its first binding of the key,
// with that binding dropped (or given a new value).
template <class V>
bucketList<V> without(const bucketList<V>& chain, int key, bool& found,
                      const V* replacement) {
  std::vector<const Cell<V>*> before;
  const Cell<V>* c = chain.get();
  bucketList<V> tail = chain;
  while (c && c->key != key) {
    before.push_back(c);
    tail = c->rest;
    c = c->rest.get();
  }
  if (!c) {
    found = false;
    return chain;
  }
  found = true;
  bucketList<V> result =
      replacement ? std::make_shared<const Cell<V>>(Cell<V>{key, *replacement, c->rest}) : c->rest;
  for (auto it = before.rbegin(); it != before.rend(); ++it)
    result = std::make_shared<const Cell<V>>(Cell<V>{(*it)->key, (*it)->value, result});
  return result;
}

template <class V>
void resizeIfNeeded(inthash<V>& h);
}  // namespace detail

template <class V>
inthash<V> create(int wished) {
  inthash<V> h;
  int n = std::clamp(wished, 1, kMaxBuckets);
  h.data = std::make_shared<std::vector<bucketList<V>>>(static_cast<std::size_t>(n));
  return h;
}

template <class V>
void clear(inthash<V>& h) {
  h.data = std::make_shared<std::vector<bucketList<V>>>(h.data->size());
  h.size = 0;
}

template <class V>
int length(const inthash<V>& h) {
  return h.size;
}

template <class V>
inthash<V> copy(const inthash<V>& h) {
  inthash<V> c;
  c.size = h.size;
  c.data = std::make_shared<std::vector<bucketList<V>>>(*h.data);
  return c;
}

template <class V>
void copy_into(const inthash<V>& src, inthash<V>& dst) {
  if (&src == &dst) return;
  dst.size = src.size;
  dst.data = std::make_shared<std::vector<bucketList<V>>>(*src.data);
}

// Grows the bucket array to 2n + 1 buckets (capped), moving every bucket's
// bindings from the last of its chain to the first, so the bindings of one
// key keep their order.
template <class V>
void resize(inthash<V>& h) {
  int old = static_cast<int>(h.data->size());
  int n = static_cast<int>(std::min<long>(2L * old + 1, kMaxBuckets));
  if (n == old) return;
  auto fresh = std::make_shared<std::vector<bucketList<V>>>(static_cast<std::size_t>(n));
  std::vector<const Cell<V>*> chain;
  for (const bucketList<V>& b : *h.data) {
    chain.clear();
    for (const Cell<V>* c = b.get(); c; c = c->rest.get()) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      bucketList<V>& slot = (*fresh)[hash((*it)->key) % n];
      slot = std::make_shared<const Cell<V>>(Cell<V>{(*it)->key, (*it)->value, slot});
    }
  }
  h.data = std::move(fresh);
}

template <class V>
void detail::resizeIfNeeded(inthash<V>& h) {
  if (h.size > 2 * static_cast<long>(h.data->size())) resize(h);
}

template <class V>
void add(inthash<V>& h, int key, V value) {
  bucketList<V>& slot = (*h.data)[detail::bucketIndex(h, key)];
  slot = std::make_shared<const Cell<V>>(Cell<V>{key, std::move(value), slot});
  h.size++;
  detail::resizeIfNeeded(h);
}

template <class V>
void replace(inthash<V>& h, int key, V value) {
  bucketList<V>& slot = (*h.data)[detail::bucketIndex(h, key)];
  bool found;
  bucketList<V> chain = detail::without(slot, key, found, &value);
  if (found)
    slot = std::move(chain);
  else
    add(h, key, std::move(value));
}

template <class V>
void remove(inthash<V>& h, int key) {
  bucketList<V>& slot = (*h.data)[detail::bucketIndex(h, key)];
  bool found;
  bucketList<V> chain = detail::without<V>(slot, key, found, nullptr);
  if (found) {
    slot = std::move(chain);
    h.size--;
  }
}

template <class V>
void remove_all(inthash<V>& h, int key) {
  bucketList<V>& slot = (*h.data)[detail::bucketIndex(h, key)];
  std::vector<const Cell<V>*> kept;
  int removed = 0;
  for (const Cell<V>* c = slot.get(); c; c = c->rest.get()) {
    if (c->key == key)
      removed++;
    else
      kept.push_back(c);
  }
  if (removed == 0) return;
  bucketList<V> result;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    result = std::make_shared<const Cell<V>>(Cell<V>{(*it)->key, (*it)->value, result});
  slot = std::move(result);
  h.size -= removed;
}

template <class V>
const V* findPtr(const inthash<V>& h, int key) {
  for (const Cell<V>* c = (*h.data)[detail::bucketIndex(h, key)].get(); c; c = c->rest.get())
    if (c->key == key) return &c->value;
  return nullptr;
}

template <class V>
bool mem(const inthash<V>& h, int key) {
  return findPtr(h, key) != nullptr;
}

// Raises Errormsg::NotFound when the key has no binding.
template <class V>
V find(const inthash<V>& h, int key) {
  if (const V* v = findPtr(h, key)) return *v;
  throw Errormsg::NotFound();
}

template <class V>
std::vector<V> find_all(const inthash<V>& h, int key) {
  std::vector<V> r;
  for (const Cell<V>* c = (*h.data)[detail::bucketIndex(h, key)].get(); c; c = c->rest.get())
    if (c->key == key) r.push_back(c->value);
  return r;
}

template <class V>
std::optional<V> tryfind(const inthash<V>& h, int key) {
  if (const V* v = findPtr(h, key)) return *v;
  return std::nullopt;
}

// Visits every binding: buckets in ascending order, each chain from its
// front. Each bucket is read when the walk reaches it, from the array the
// table held when the walk started.
template <class V, class F>
void iter(F&& f, const inthash<V>& h) {
  auto data = h.data;
  for (std::size_t i = 0; i < data->size(); i++) {
    bucketList<V> chain = (*data)[i];
    for (const Cell<V>* c = chain.get(); c; c = c->rest.get()) f(c->key, c->value);
  }
}

template <class V, class A, class F>
A fold(F&& f, const inthash<V>& h, A acc) {
  iter([&](int k, const V& v) { acc = f(k, v, std::move(acc)); }, h);
  return acc;
}

// The current value of the key, computed by f and added when there is none.
// f may itself add to the table (and make it resize): the bucket is looked up
// again after f returns, so the new binding always lands in its key's bucket.
template <class V, class F>
V memoize(inthash<V>& h, int key, F&& f) {
  if (const V* v = findPtr(h, key)) return *v;
  V value = f(key);
  bucketList<V>& slot = (*h.data)[detail::bucketIndex(h, key)];
  slot = std::make_shared<const Cell<V>>(Cell<V>{key, value, slot});
  h.size++;
  detail::resizeIfNeeded(h);
  return value;
}

// Every binding, the last visited by iter first.
template <class V>
std::vector<std::pair<int, V>> tolist(const inthash<V>& h) {
  std::vector<std::pair<int, V>> r;
  r.reserve(static_cast<std::size_t>(h.size));
  iter([&](int k, const V& v) { r.emplace_back(k, v); }, h);
  std::reverse(r.begin(), r.end());
  return r;
}

// Number of buckets, for tests and statistics.
template <class V>
int bucketCount(const inthash<V>& h) {
  return static_cast<int>(h.data->size());
}

}  // namespace Inthash
