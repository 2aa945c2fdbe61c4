#include "frontend/cabs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zop/base.h"

namespace Cabs {

Nodes::Arena& arena() {
  // Never destroyed; the driver releases its chunks file by file.
  static Nodes::Arena* a = new Nodes::Arena();
  return *a;
}

void* arenaAllocate(std::size_t size, std::size_t align) { return arena().allocate(size, align); }

std::size_t parensMade = 0;
std::size_t labelsMade = 0;
std::size_t bodiesMade = 0;

namespace {
// Names by number; number 0 is the empty name. The names are views from the
// run's one table of interned names, the one the intermediate language's
// locations keep too.
struct FileTable {
  std::vector<std::string_view> names{std::string_view()};
  std::unordered_map<std::string_view, uint32_t> numbers{{std::string_view(), 0}};
  uint32_t last = 0;  // most tokens of a file share one name
};
FileTable& fileTable() {
  static auto* t = new FileTable();
  return *t;
}
}  // namespace

fileName::fileName(std::string_view name) {
  FileTable& t = fileTable();
  if (t.names[t.last] == name) {
    index_ = t.last;
    return;
  }
  auto it = t.numbers.find(name);
  if (it == t.numbers.end()) {
    t.names.push_back(Zop::internString(name));
    it = t.numbers.emplace(t.names.back(), uint32_t(t.names.size() - 1)).first;
  }
  index_ = t.last = it->second;
}

std::string_view fileName::view() const { return fileTable().names[index_]; }

std::string_view arenaText(std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(arenaAllocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return std::string_view(p, s.size());
}

// The shared empty nodes outlive every file, so they are not in the arena.
const expression* nothing() {
  static const NOTHING* n = new NOTHING();
  return n;
}

const init_expression* noInit() {
  static const NO_INIT* n = new NO_INIT();
  return n;
}

const initwhat* nextInit() {
  static const NEXT_INIT* n = new NEXT_INIT();
  return n;
}

const decl_type* justBase() {
  static const JUSTBASE* n = new JUSTBASE();
  return n;
}

}  // namespace Cabs
