/*
 * Checks a max-heap of fixed capacity, holding priority and value pairs, through its public
 * functions. A test creates a heap, inserts into it and compares what comes out, with drain
 * emptying a string heap into a vector in extraction order. Inserting into a full heap or reading
 * from an empty one must throw InvalidArgument, and a heap of capacity zero is both at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap.h"

namespace {

// Empties the caller's own heap, so the same heap can be filled again afterwards, as TieOrder
// does.
std::vector<std::string> drain(Heap::heap<std::string>& h) {
  std::vector<std::string> out;
  while (!Heap::is_empty(h)) out.push_back(Heap::extract_max(h).second);
  return out;
}

TEST(Heap, ZeroCapacityIsEmptyAndFull) {
  auto h = Heap::create<int>(0);
  EXPECT_TRUE(Heap::is_empty(h));
  EXPECT_TRUE(Heap::is_full(h));
  try {
    Heap::insert(h, 1, 1);
    FAIL();
  } catch (const Errormsg::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Heap.insert");
  }
  try {
    Heap::extract_max(h);
    FAIL();
  } catch (const Errormsg::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Heap.extract_max");
  }
  try {
    Heap::examine_max(h);
    FAIL();
  } catch (const Errormsg::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Heap.examine_max");
  }
}

TEST(Heap, ExtractsInPriorityOrder) {
  auto h = Heap::create<std::string>(10);
  Heap::insert(h, 5, std::string("five"));
  Heap::insert(h, 9, std::string("nine"));
  Heap::insert(h, 7, std::string("seven"));
  Heap::insert(h, Heap::kSentinelPriority, std::string("top"));
  EXPECT_EQ(Heap::examine_max(h).first, Heap::kSentinelPriority);
  EXPECT_EQ(Heap::examine_max(h).second, "top");
  EXPECT_EQ(h.size, 4);
  EXPECT_EQ(drain(h), (std::vector<std::string>{"top", "nine", "seven", "five"}));
}

// Ties: a new item stays below equal ancestors, and the left child wins a
// tie when the last item sinks.
TEST(Heap, TieOrder) {
  auto h = Heap::create<std::string>(5);
  for (const char* s : {"a", "b", "c"}) Heap::insert(h, 3, std::string(s));
  // Once a has left, c as the last item takes the root, and b, being equal, does not displace it.
  EXPECT_EQ(drain(h), (std::vector<std::string>{"a", "c", "b"}));
  for (const char* s : {"x", "y"}) Heap::insert(h, 1, std::string(s));
  EXPECT_EQ(drain(h), (std::vector<std::string>{"x", "y"}));
}

TEST(Heap, ClearThenRefillToCapacity) {
  auto h = Heap::create<int>(3);
  for (int i = 0; i < 3; i++) Heap::insert(h, i, i);
  EXPECT_THROW(Heap::insert(h, 9, 9), Errormsg::InvalidArgument);
  Heap::clear(h);
  EXPECT_TRUE(Heap::is_empty(h));
  // Priorities now fall as values rise (0, -1, -2), so the value 0 must come out first.
  for (int i = 0; i < 3; i++) Heap::insert(h, -i, i);
  EXPECT_TRUE(Heap::is_full(h));
  EXPECT_EQ(Heap::extract_max(h).second, 0);
}

// A larger random-ish workload against a sorted reference.
TEST(Heap, MatchesSortedOrder) {
  auto h = Heap::create<int>(1000);
  std::vector<int> prios;
  unsigned x = 12345;
  for (int i = 0; i < 1000; i++) {
    x = x * 1103515245u + 12345u;
    // Gives -100 to 99, which is 200 priorities for 1000 items, so ties are certain and only
    // priorities are compared.
    int p = static_cast<int>((x >> 8) % 200) - 100;
    prios.push_back(p);
    Heap::insert(h, p, i);
  }
  std::sort(prios.rbegin(), prios.rend());
  for (int p : prios) EXPECT_EQ(Heap::extract_max(h).first, p);
}

}  // namespace
