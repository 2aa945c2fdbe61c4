/*
 * Carves node storage out of large blocks held by one static arena, moving a pointer forward for
 * each request.
 */
#include "clist.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Clist {

namespace {
struct Arena {
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* cur = nullptr;
  std::size_t left = 0;
};
Arena& arena() {
  static Arena a;
  return a;
}
}  // namespace

void* allocate(std::size_t size, std::size_t align) {
  Arena& a = arena();
  // The outer modulo turns a full align into 0 when cur is already aligned.
  std::size_t pad = a.cur ? (align - reinterpret_cast<std::uintptr_t>(a.cur) % align) % align : 0;
  if (!a.cur || pad + size > a.left) {
    // The extra align leaves room for padding in an oversized request; the old block's tail is
    // abandoned.
    std::size_t n = std::max(Arena::kBlock, size + align);
    a.blocks.push_back(std::make_unique<char[]>(n));
    a.cur = a.blocks.back().get();
    a.left = n;
    pad = (align - reinterpret_cast<std::uintptr_t>(a.cur) % align) % align;
  }
  char* p = a.cur + pad;
  a.cur = p + size;
  a.left -= pad + size;
  return p;
}

}  // namespace Clist
