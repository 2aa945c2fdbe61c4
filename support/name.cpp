#include "name.h"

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

Table& table() {
  static auto* t = new Table();
  return *t;
}

}  // namespace

const Name::Record* Name::intern(std::string_view text) {
  if (text.empty()) return nullptr;
  Table& t = table();
  std::size_t h = std::hash<std::string_view>()(text);
  std::size_t i = h & t.mask;
  while (const Record* r = t.slots[i]) {
    if (r->hash == h && r->text == text) return r;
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
