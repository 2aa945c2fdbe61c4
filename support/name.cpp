#include "name.h"

#include <cstring>
#include <deque>
#include <vector>

namespace Util {

namespace {

// Open addressing over the records, linear probing; the table stays at most
// half full. A slot keeps its record's hash beside the pointer, so a probe
// that misses reads no record. Records sit in a deque, which never moves
// them, and are never freed: a name lives for the whole run.
struct Slot {
  std::size_t hash = 0;
  const Name::Record* record = nullptr;
};
struct Table {
  std::deque<Name::Record> records;
  std::vector<const Name::Record*> byNumber{nullptr};  // number 0: the empty name
  std::vector<Slot> slots = std::vector<Slot>(1024);
  std::size_t mask = 1023;

  // A new record for the text in the free slot i (kept out of the look-up,
  // which almost always finds the name).
  [[gnu::noinline]] const Name::Record* add(std::string_view text, std::size_t h, std::size_t i) {
    const Name::Record* r = &records.emplace_back(Name::Record{std::string(text), h, uint32_t(byNumber.size())});
    byNumber.push_back(r);
    slots[i] = Slot{h, r};
    if (byNumber.size() * 2 > slots.size()) grow();
    return r;
  }

  void grow() {
    std::vector<Slot> bigger(slots.size() * 2);
    std::size_t m = bigger.size() - 1;
    for (const Slot& s : slots) {
      if (!s.record) continue;
      std::size_t i = s.hash & m;
      while (bigger[i].record) i = (i + 1) & m;
      bigger[i] = s;
    }
    slots.swap(bigger);
    mask = m;
  }
};

// Made at the first name (no work before main).
Table* theTable = nullptr;
inline Table& table() {
  if (!theTable) [[unlikely]] theTable = new Table();
  return *theTable;
}

// Most names are short words, hashed once per token of the input: eight
// bytes at a time with a multiply-and-fold mix, the tail read as two
// overlapping loads, never beyond the text. The table masks the low bits,
// which the final mix spreads over the whole word.
inline uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::size_t hashText(const char* p, std::size_t n) {
  constexpr uint64_t k = 0x9e3779b97f4a7c15ull;
  uint64_t h = n * k;
  while (n > 8) {
    h = (h ^ load8(p)) * k;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t tail;
  if (n >= 4)
    tail = load4(p) | load4(p + n - 4) << 32;
  else if (n > 0)
    tail = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
  else
    tail = 0;
  h = (h ^ tail) * 0xbf58476d1ce4e5b9ull;
  h ^= h >> 31;
  h *= 0x94d049bb133111ebull;
  return std::size_t(h ^ (h >> 29));
}

// Equal texts, compared with the same overlapping loads.
inline bool sameText(const std::string& a, std::string_view b) {
  std::size_t n = b.size();
  if (a.size() != n) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (; n > 8; n -= 8, x += 8, y += 8)
      if (load8(x) != load8(y)) return false;
    return load8(x + n - 8) == load8(y + n - 8);
  }
  if (n >= 4) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

}  // namespace

const Name::Record* Name::intern(std::string_view text) {
  if (text.empty()) return nullptr;
  Table& t = table();
  std::size_t h = hashText(text.data(), text.size());
  for (std::size_t i = h & t.mask;; i = (i + 1) & t.mask) {
    const Slot& s = t.slots[i];
    if (!s.record) return t.add(text, h, i);
    if (s.hash == h && sameText(s.record->text, text)) return s.record;
  }
}

Name Name::byNumber(uint32_t n) { return Name(table().byNumber[n]); }

uint32_t Name::count() { return uint32_t(table().byNumber.size() - 1); }

const std::string& Name::emptyText() {
  static const std::string* e = new std::string();
  return *e;
}

}  // namespace Util
