#pragma once
// An array made of chunks, each at most the largest array the 32-bit build
// allocates, so its length is not bounded by that limit. It never changes
// its length: growing means building a new one.

#include <algorithm>
#include <string>
#include <vector>

#include "errormsg.h"
#include "pretty.h"

namespace Longarray {

// Elements per chunk; every chunk but the last holds exactly this many.
inline constexpr int kChunk = 4194303;

template <class T>
struct longarray {
  std::vector<std::vector<T>> chunks;  // never empty
};

namespace detail {
// Length of the first chunk and of the rest.
inline std::pair<int, int> split(int n) { return n <= kChunk ? std::pair{n, 0} : std::pair{kChunk, n - kChunk}; }

inline void checkLength(int n) {
  if (n < 0) throw Errormsg::InvalidArgument("array length is negative");
}

// Builds the chunks of a length, the later ones before the earlier ones;
// make(k, len) builds chunk k of the given length.
template <class T, class Make>
longarray<T> build(int n, Make&& make) {
  checkLength(n);
  int count = n <= kChunk ? 1 : (n + kChunk - 1) / kChunk;
  longarray<T> a;
  a.chunks.resize(static_cast<std::size_t>(count));
  for (int k = count - 1; k >= 0; k--) {
    int len = std::min(kChunk, n - k * kChunk);
    a.chunks[k] = make(k, len);
  }
  return a;
}

template <class T>
std::vector<T>& chunkOf(longarray<T>& a, int& i, const char* op) {
  std::size_t k = 0;
  while (i >= kChunk) {
    i -= kChunk;
    if (++k >= a.chunks.size()) throw Errormsg::InvalidArgument(std::string("(") + op + ") index out of bounds");
  }
  std::vector<T>& c = a.chunks[k];
  if (i < 0 || i >= static_cast<int>(c.size())) throw Errormsg::InvalidArgument("index out of bounds");
  return c;
}
}  // namespace detail

template <class T>
longarray<T> create(int n, const T& value) {
  return detail::build<T>(n, [&](int, int len) { return std::vector<T>(static_cast<std::size_t>(len), value); });
}

// Element i is f(i). With several chunks the last chunk's elements are made
// first; within a chunk, in ascending order.
template <class T, class F>
longarray<T> init(int n, F&& f) {
  return detail::build<T>(n, [&](int k, int len) {
    std::vector<T> c;
    c.reserve(static_cast<std::size_t>(len));
    for (int j = 0; j < len; j++) c.push_back(f(k * kChunk + j));
    return c;
  });
}

template <class T>
int length(const longarray<T>& a) {
  long n = 0;
  for (const auto& c : a.chunks) n += static_cast<long>(c.size());
  return static_cast<int>(n);
}

template <class T>
T get(const longarray<T>& a, int i) {
  return detail::chunkOf(const_cast<longarray<T>&>(a), i, "get")[static_cast<std::size_t>(i)];
}

template <class T>
void set(longarray<T>& a, int i, T value) {
  detail::chunkOf(a, i, "set")[static_cast<std::size_t>(i)] = std::move(value);
}

// Copies elements 0 .. count - 1 of src onto the same positions of dst. Only
// a copy between the starts of both arrays is supported.
template <class T>
void blit(const longarray<T>& src, int srcOff, longarray<T>& dst, int dstOff, int count) {
  if (srcOff != 0 || dstOff != 0) {
    Errormsg::unimp("Longarray.blit with nonzero src/dst indices");
    Errormsg::s();
  }
  std::size_t k = 0;
  for (;;) {
    if (k >= src.chunks.size() || k >= dst.chunks.size()) throw Errormsg::InvalidArgument("Longarray.blit");
    auto [first, rest] = detail::split(count);
    const std::vector<T>& s = src.chunks[k];
    std::vector<T>& d = dst.chunks[k];
    if (first < 0 || first > static_cast<int>(s.size()) || first > static_cast<int>(d.size()))
      throw Errormsg::InvalidArgument("array copy out of bounds");
    std::copy(s.begin(), s.begin() + first, d.begin());
    if (rest <= 0) return;
    count = rest;
    k++;
  }
}

// Elements offset .. offset + count - 1 become the value.
template <class T>
void fill(longarray<T>& a, int offset, int count, const T& value) {
  std::size_t k = 0;
  for (;;) {
    while (offset >= kChunk) {
      offset -= kChunk;
      k++;
    }
    if (k >= a.chunks.size()) throw Errormsg::InvalidArgument("Longarray.fill");
    std::vector<T>& c = a.chunks[k];
    int here = offset + count > kChunk ? kChunk - offset : count;
    if (offset < 0 || here < 0 || offset + here > static_cast<int>(c.size()))
      throw Errormsg::InvalidArgument("array fill out of bounds");
    std::fill(c.begin() + offset, c.begin() + offset + here, value);
    if (here == count) return;
    count -= here;
    offset = 0;
    k++;
  }
}

template <class T>
longarray<T> copy(const longarray<T>& a) {
  return a;
}

// New chunks of f's results, the last chunk's first (as init).
template <class F, class T>
auto map(F&& f, const longarray<T>& a) {
  using U = std::decay_t<decltype(f(a.chunks[0][0]))>;
  longarray<U> r;
  r.chunks.resize(a.chunks.size());
  for (std::size_t k = a.chunks.size(); k-- > 0;) {
    r.chunks[k].reserve(a.chunks[k].size());
    for (const T& x : a.chunks[k]) r.chunks[k].push_back(f(x));
  }
  return r;
}

// The printer's documents (index, element) for every element in index
// order, each pair separated by the separator; an empty array gives Nil.
template <class T, class F>
Pretty::doc docArray(const Pretty::doc& sep, F&& f, const longarray<T>& a) {
  Pretty::doc acc = Pretty::nil;
  int i = 0;
  for (const auto& chunk : a.chunks)
    for (const T& x : chunk) {
      acc = i == 0 ? Pretty::doc(f(i, x)) : (acc + sep) + Pretty::doc(f(i, x));
      i++;
    }
  return acc;
}
template <class T, class F>
Pretty::doc docArray(F&& f, const longarray<T>& a) {
  return docArray(Pretty::text(","), f, a);
}

}  // namespace Longarray
