#include "name.h"

#include <cstring>
#include <deque>
#include <vector>

namespace Util {

namespace {

// Open addressing over the records, linear probing; the table stays at most
// half full. Records sit in a deque, which never moves them, and are never
// freed: a name lives for the whole run.
struct Table {
  std::deque<Name::Record> records;
  std::vector<const Name::Record*> byNumber{nullptr};  // number 0: the empty name
  std::vector<const Name::Record*> slots = std::vector<const Name::Record*>(1024, nullptr);
  std::size_t mask = 1023;

  void grow() {
    std::vector<const Name::Record*> bigger(slots.size() * 2, nullptr);
    std::size_t m = bigger.size() - 1;
    for (const Name::Record* r : slots) {
      if (!r) continue;
      std::size_t i = r->hash & m;
      while (bigger[i]) i = (i + 1) & m;
      bigger[i] = r;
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
  std::size_t i = h & t.mask;
  while (const Record* r = t.slots[i]) {
    if (r->hash == h && sameText(r->text, text)) return r;
    i = (i + 1) & t.mask;
  }
  const Record* r = &t.records.emplace_back(Record{std::string(text), h, uint32_t(t.byNumber.size())});
  t.byNumber.push_back(r);
  t.slots[i] = r;
  if (t.byNumber.size() * 2 > t.slots.size()) t.grow();
  return r;
}

Name Name::byNumber(uint32_t n) { return Name(table().byNumber[n]); }

uint32_t Name::count() { return uint32_t(table().byNumber.size() - 1); }

const std::string& Name::emptyText() {
  static const std::string* e = new std::string();
  return *e;
}

}  // namespace Util
