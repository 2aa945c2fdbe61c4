#include "frontend/cabs.h"

#include <cstdlib>
#include <memory>

namespace Cabs {

namespace {
// Chunks are never returned: parsed syntax lives until the end of the run.
constexpr std::size_t chunkSize = 1 << 20;
char* chunkPos = nullptr;
char* chunkEnd = nullptr;
}  // namespace

void* arenaAllocate(std::size_t size, std::size_t align) {
  auto p = reinterpret_cast<std::uintptr_t>(chunkPos);
  std::uintptr_t aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
  if (chunkPos == nullptr || aligned + size > reinterpret_cast<std::uintptr_t>(chunkEnd)) {
    std::size_t n = size + align > chunkSize ? size + align : chunkSize;
    chunkPos = static_cast<char*>(::operator new(n));
    chunkEnd = chunkPos + n;
    p = reinterpret_cast<std::uintptr_t>(chunkPos);
    aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
  }
  chunkPos = reinterpret_cast<char*>(aligned + size);
  return reinterpret_cast<void*>(aligned);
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
