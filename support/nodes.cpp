#include "nodes.h"

#include <cstdint>

namespace Nodes {

namespace {
constexpr std::size_t chunkSize = 1 << 20;
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  auto p = reinterpret_cast<std::uintptr_t>(pos_);
  std::uintptr_t aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
  if (pos_ == nullptr || aligned + size > reinterpret_cast<std::uintptr_t>(end_)) {
    // The old chunk's tail is abandoned; chunks are never returned.
    std::size_t n = size + align > chunkSize ? size + align : chunkSize;
    pos_ = static_cast<char*>(::operator new(n));
    end_ = pos_ + n;
    p = reinterpret_cast<std::uintptr_t>(pos_);
    aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
  }
  pos_ = reinterpret_cast<char*>(aligned + size);
  used_ += size;
  return reinterpret_cast<void*>(aligned);
}

}  // namespace Nodes
