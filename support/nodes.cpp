#include "nodes.h"

#include <cstdint>

namespace Nodes {

namespace {
constexpr std::size_t chunkSize = 1 << 20;
}

void* Arena::allocateInNewChunk(std::size_t size, std::size_t align) {
  // The old chunk's tail is abandoned.
  std::size_t n = size + align > chunkSize ? size + align : chunkSize;
  pos_ = static_cast<char*>(::operator new(n));
  end_ = pos_ + n;
  chunks_.push_back({pos_, n, {}});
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
