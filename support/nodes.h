#pragma once
// What the node hierarchies of the parsed syntax (`Cabs`) and of the
// intermediate language (`Zop`) have in common: the kind-test helpers and
// the bump arena their nodes come from.
//
// A variant is a base struct holding `kind` and one derived struct per
// constructor whose `Tag` names its kind; `isa<T>`, `cast<T>` and
// `dyn_cast<T>` take such a variant apart. Both units bring these names into
// their own namespace, so `Zop::cast` and `Cabs::cast` are the same template.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Nodes {

template <class T, class B>
bool isa(const B* b) {
  return b->kind == T::Tag;
}
template <class T, class B>
const T* cast(const B* b) {
  assert(b && b->kind == T::Tag);
  return static_cast<const T*>(b);
}
template <class T, class B>
const T* dyn_cast(const B* b) {
  return (b && b->kind == T::Tag) ? static_cast<const T*>(b) : nullptr;
}

// Bump allocation in large chunks. Nodes are never freed one by one: the
// intermediate language's live until the end of the run, and the parsed
// syntax is dropped in whole chunks once elaborated. The chunks are numbered
// in allocation order; `release` frees the oldest ones and `releaseAll`
// every one, after running the finalisers registered for objects in them.
class Arena {
 public:
  // The common case inline: a node is made every few instructions in the
  // passes that build them.
  void* allocate(std::size_t size, std::size_t align) {
    const auto p = reinterpret_cast<std::uintptr_t>(pos_);
    const std::uintptr_t aligned = (p + align - 1) & ~(std::uintptr_t(align) - 1);
    if (pos_ == nullptr || aligned + size > reinterpret_cast<std::uintptr_t>(end_)) return allocateInNewChunk(size, align);
    pos_ = reinterpret_cast<char*>(aligned + size);
    used_ += size;
    return reinterpret_cast<void*>(aligned);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Like `make`, for an arena whose chunks may be released: the object's
  // destructor runs when its chunk goes, so what it owns goes too. Its
  // finaliser's record sits right before it in the same chunk, linked to
  // the chunk's previous one: a parsed file registers hundreds of thousands,
  // and a list kept beside the chunk would hold up to as much room again
  // unused while it grows.
  template <class T, class... Args>
  T* makeReleasable(Args&&... args) {
    if constexpr (std::is_trivially_destructible_v<T>) {
      return make<T>(std::forward<Args>(args)...);
    } else {
      constexpr std::size_t offset = (sizeof(Finaliser) + alignof(T) - 1) / alignof(T) * alignof(T);
      constexpr std::size_t align = alignof(T) > alignof(Finaliser) ? alignof(T) : alignof(Finaliser);
      char* at = static_cast<char*>(allocate(offset + sizeof(T), align));
      T* p = new (at + offset) T(std::forward<Args>(args)...);
      Chunk& c = chunks_.back();
      c.finalisers = new (at) Finaliser{[](Finaliser* f) { reinterpret_cast<T*>(reinterpret_cast<char*>(f) + offset)->~T(); },
                                        c.finalisers};
      return p;
    }
  }

  // Total bytes handed out so far (for statistics and tests).
  std::size_t bytesUsed() const { return used_; }

  // The number of chunks made so far; the newest is number chunkCount() - 1.
  std::size_t chunkCount() const { return chunks_.size(); }
  // The number of the live chunk that holds p (searched from the newest),
  // or chunkCount() when none does.
  std::size_t chunkOf(const void* p) const;
  // Frees every live chunk numbered below `upTo`, the newest excepted: the
  // objects in them must not be reached again.
  void release(std::size_t upTo);
  // Frees every chunk; the next allocation starts a new one.
  void releaseAll();

 private:
  // Runs the destructor of the object that follows it.
  struct Finaliser {
    void (*run)(Finaliser*);
    Finaliser* prev;  // the chunk's one registered before, or nullptr
  };
  struct Chunk {
    char* base = nullptr;  // nullptr once released
    std::size_t size = 0;
    Finaliser* finalisers = nullptr;  // the newest first
    bool mapped = false;              // mapped by the arena itself, not the allocator
  };
  void drop(Chunk& c);
  void* allocateInNewChunk(std::size_t size, std::size_t align);

  char* pos_ = nullptr;
  char* end_ = nullptr;
  std::size_t used_ = 0;
  std::vector<Chunk> chunks_;
  std::size_t firstLive_ = 0;  // chunks below it are released
};

}  // namespace Nodes
