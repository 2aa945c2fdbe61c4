#include "nodes.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Nodes {

namespace {

// A chunk is one huge page where the system has them on request: the nodes
// of a large file fill tens of megabytes that every pass walks again, and
// with small pages the walks spend a good part of their time on page faults
// and address translation.
constexpr std::size_t chunkSize = std::size_t(2) << 20;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZOPLY_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZOPLY_LEAK_CHECKED 1
#endif

// The leak checker does not look into memory mapped by hand: what nodes
// there own (their vectors' buffers) would be reported as leaked, so a
// checked build takes its chunks from the allocator.
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(ZOPLY_LEAK_CHECKED)
// Chunks of exactly chunkSize are mapped aligned to their size, so that the
// kernel can back each with one huge page; larger ones (a node bigger than
// a chunk) come from the allocator like everything else.
char* mapChunk() {
  void* m = mmap(nullptr, 2 * chunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = (at + chunkSize - 1) & ~(chunkSize - 1);
  // The unaligned head and tail go back at once.
  if (aligned > at) munmap(m, aligned - at);
  const std::uintptr_t end = at + 2 * chunkSize;
  if (end > aligned + chunkSize) munmap(reinterpret_cast<void*>(aligned + chunkSize), end - aligned - chunkSize);
  madvise(reinterpret_cast<void*>(aligned), chunkSize, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}
void unmapChunk(char* p) { munmap(p, chunkSize); }
#else
char* mapChunk() { return nullptr; }
void unmapChunk(char*) {}
#endif

}  // namespace

void* Arena::allocateInNewChunk(std::size_t size, std::size_t align) {
  // The old chunk's tail is abandoned. An arena's first chunk is half the
  // size and the allocator's: a small file keeps a small footprint.
  const std::size_t want = chunks_.empty() ? chunkSize / 2 : chunkSize;
  std::size_t n = size + align > want ? size + align : want;
  char* mapped = n == chunkSize ? mapChunk() : nullptr;
  pos_ = mapped ? mapped : static_cast<char*>(::operator new(n));
  end_ = pos_ + n;
  chunks_.push_back({pos_, n, {}, mapped != nullptr});
  const auto p = reinterpret_cast<std::uintptr_t>(pos_);
  const std::uintptr_t aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
  pos_ = reinterpret_cast<char*>(aligned + size);
  used_ += size;
  return reinterpret_cast<void*>(aligned);
}

std::size_t Arena::chunkOf(const void* p) const {
  auto* c = static_cast<const char*>(p);
  for (std::size_t i = chunks_.size(); i-- > firstLive_;) {
    const Chunk& k = chunks_[i];
    if (k.base && c >= k.base && c < k.base + k.size) return i;
  }
  return chunks_.size();
}

void Arena::drop(Chunk& c) {
  if (!c.base) return;
  for (Finaliser* f = c.finalisers; f; f = f->prev) f->run(f);
  c.finalisers = nullptr;
  if (c.mapped)
    unmapChunk(c.base);
  else
    ::operator delete(c.base);
  c.base = nullptr;
}

void Arena::release(std::size_t upTo) {
  // The newest chunk is the one being filled.
  if (!chunks_.empty() && upTo > chunks_.size() - 1) upTo = chunks_.size() - 1;
  for (; firstLive_ < upTo; ++firstLive_) drop(chunks_[firstLive_]);
}

void Arena::releaseAll() {
  for (; firstLive_ < chunks_.size(); ++firstLive_) drop(chunks_[firstLive_]);
  pos_ = end_ = nullptr;
}

}  // namespace Nodes
