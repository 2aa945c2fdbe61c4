#include "frontend/cabs.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Cabs {

void* arenaAllocate(std::size_t size, std::size_t align) {
  // Never destroyed: parsed syntax lives until the end of the run.
  static Nodes::Arena* a = new Nodes::Arena();
  return a->allocate(size, align);
}

std::string_view arenaText(std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(arenaAllocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return std::string_view(p, s.size());
}

const expression* nothing() {
  static const NOTHING* n = mk<NOTHING>();
  return n;
}

const init_expression* noInit() {
  static const NO_INIT* n = mk<NO_INIT>();
  return n;
}

const initwhat* nextInit() {
  static const NEXT_INIT* n = mk<NEXT_INIT>();
  return n;
}

const decl_type* justBase() {
  static const JUSTBASE* n = mk<JUSTBASE>();
  return n;
}

}  // namespace Cabs
