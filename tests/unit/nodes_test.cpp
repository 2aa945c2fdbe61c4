// The bump arena's chunks: numbered in allocation order, released oldest
// first with the destructors of what they hold, the chunk being filled kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodes.h"

namespace {

// Big enough that a few fill a chunk; records its destruction.
struct Tracked {
  explicit Tracked(std::vector<int>* log, int n) : log(log), n(n), text(1000, 'x') {}
  ~Tracked() { log->push_back(n); }
  std::vector<int>* log;
  int n;
  std::string text;  // owns heap memory, freed by the destructor
  char room[250000];
};

TEST(ArenaTest, ReleaseRunsTheDestructorsOfOlderChunksOnly) {
  Nodes::Arena a;
  std::vector<int> log;
  std::vector<Tracked*> objs;
  std::vector<std::size_t> chunk;
  for (int i = 0; i < 40; ++i) {
    objs.push_back(a.makeReleasable<Tracked>(&log, i));
    chunk.push_back(a.chunkOf(objs.back()));
  }
  ASSERT_GE(a.chunkCount(), 3u);
  for (std::size_t i = 1; i < chunk.size(); ++i) EXPECT_LE(chunk[i - 1], chunk[i]);
  EXPECT_EQ(chunk.back(), a.chunkCount() - 1);
  // Trivially destructible objects need no record.
  int* plain = a.makeReleasable<int>(7);
  EXPECT_EQ(*plain, 7);

  a.release(2);
  std::vector<int> gone;
  for (int i = 0; i < 40; ++i)
    if (chunk[static_cast<std::size_t>(i)] < 2) gone.push_back(i);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, gone);
  EXPECT_EQ(a.chunkOf(objs.front()), a.chunkCount());  // no live chunk holds it

  // The chunk being filled stays, whatever is asked.
  log.clear();
  a.release(a.chunkCount() + 5);
  for (int v : log) EXPECT_LT(chunk[static_cast<std::size_t>(v)], a.chunkCount() - 1);
  EXPECT_EQ(objs.back()->n, 39);

  a.releaseAll();
  EXPECT_EQ(log.size() + gone.size(), 40u);
  // The arena goes on with a new chunk.
  int* after = a.make<int>(3);
  EXPECT_EQ(a.chunkOf(after), a.chunkCount() - 1);
}

}  // namespace
