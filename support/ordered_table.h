#pragma once
// A hash table that remembers the order in which bindings were made and may
// hold several bindings of one key. Lookups go through a hash index; every
// walk over the table goes in insertion order, so no output order ever
// depends on hashing. A new binding of a key hides the older ones without
// removing them (`find` gives the newest, `findAll` all of them, newest
// first).

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Util {

// Hash of a pair, for keys such as (file index, name).
struct PairHash {
  template <class A, class B>
  std::size_t operator()(const std::pair<A, B>& p) const {
    std::size_t h = std::hash<A>{}(p.first);
    return h ^ (std::hash<B>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

template <class K, class V, class H = std::hash<K>>
class OrderedMultiTable {
 public:
  struct Binding {
    K key;
    V value;
  };

  void add(const K& k, V v) {
    index_[k].push_back(bindings_.size());
    bindings_.push_back(Binding{k, std::move(v)});
  }
  // The newest binding of k, or null.
  V* find(const K& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &bindings_[it->second.back()].value;
  }
  const V* find(const K& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &bindings_[it->second.back()].value;
  }
  bool contains(const K& k) const { return index_.count(k) != 0; }
  // Every binding of k, newest first.
  std::vector<V> findAll(const K& k) const {
    std::vector<V> out;
    auto it = index_.find(k);
    if (it == index_.end()) return out;
    for (std::size_t i = it->second.size(); i-- > 0;) out.push_back(bindings_[it->second[i]].value);
    return out;
  }
  // All bindings, oldest first.
  const std::vector<Binding>& bindings() const { return bindings_; }
  std::vector<Binding>& bindings() { return bindings_; }
  std::size_t size() const { return bindings_.size(); }
  void clear() {
    bindings_.clear();
    index_.clear();
  }

 private:
  std::vector<Binding> bindings_;
  std::unordered_map<K, std::vector<std::size_t>, H> index_;
};

}  // namespace Util
