/*
 * Exercises a hash table from int keys to values in which adding a key again hides the earlier
 * binding instead of overwriting it. Bindings sit in buckets, newest first, and the bucket count
 * grows as bindings are added; several expectations rest on that layout. The walk helper records
 * the order in which iter visits, so tests can compare order as well as content. Copies and
 * memoized functions are checked for keeping their bindings while another table, or the same one,
 * changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "inthash.h"

namespace {

using Table = Inthash::inthash<std::string>;
using Bindings = std::vector<std::pair<int, std::string>>;

Bindings walk(const Table& h) {
  Bindings r;
  Inthash::iter([&](int k, const std::string& v) { r.emplace_back(k, v); }, h);
  return r;
}

TEST(Inthash, CreateClampsBucketCount) {
  struct Case {
    int wished, buckets;
  };
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{10, 10}, Case{10000000, Inthash::kMaxBuckets}})
    EXPECT_EQ(Inthash::bucketCount(Inthash::create<int>(c.wished)), c.buckets) << c.wished;
}

TEST(Inthash, ResizesPastTwiceTheBucketCount) {
  auto h = Inthash::create<int>(1);
  std::vector<int> countAfter;
  for (int i = 1; i <= 15; i++) {
    Inthash::add(h, i, i);
    countAfter.push_back(Inthash::bucketCount(h));
  }
  // countAfter[i - 1] is the count after i bindings. The table grows once the bindings exceed
  // twice the buckets, to twice the count plus one: 3 > 2 gives 3, 7 > 6 gives 7, 15 > 14 gives
  // 15.
  EXPECT_EQ(countAfter[1], 1);   // two bindings fit one bucket
  EXPECT_EQ(countAfter[2], 3);   // the third resizes
  EXPECT_EQ(countAfter[5], 3);
  EXPECT_EQ(countAfter[6], 7);   // the seventh
  EXPECT_EQ(countAfter[14], 15); // the fifteenth
  for (int i = 1; i <= 15; i++) EXPECT_EQ(Inthash::find(h, i), i);
}

TEST(Inthash, ShadowingReplaceAndRemove) {
  auto h = Inthash::create<std::string>(4);
  Inthash::add(h, 7, std::string("a"));
  Inthash::add(h, 7, std::string("b"));
  EXPECT_EQ(Inthash::find(h, 7), "b");
  EXPECT_EQ(Inthash::find_all(h, 7), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Inthash::length(h), 2);

  auto replaced = Inthash::copy(h);
  // Just the newest binding is replaced, so "a" stays beneath "c" and the length stays 2; an
  // absent key such as 8 is added.
  Inthash::replace(replaced, 7, std::string("c"));
  EXPECT_EQ(Inthash::find_all(replaced, 7), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(Inthash::length(replaced), 2);
  Inthash::replace(replaced, 8, std::string("new"));
  EXPECT_EQ(Inthash::length(replaced), 3);

  Inthash::remove(h, 7);
  EXPECT_EQ(Inthash::find(h, 7), "a");
  EXPECT_EQ(Inthash::length(h), 1);
  Inthash::add(h, 7, std::string("z"));
  Inthash::remove_all(h, 7);
  EXPECT_FALSE(Inthash::mem(h, 7));
  EXPECT_EQ(Inthash::length(h), 0);
  EXPECT_THROW(Inthash::find(h, 7), Errormsg::NotFound);
  EXPECT_FALSE(Inthash::tryfind(h, 7).has_value());
  EXPECT_TRUE(Inthash::find_all(h, 7).empty());

  // Absent keys change nothing.
  Inthash::remove(h, 99);
  Inthash::remove_all(h, 99);
  EXPECT_EQ(Inthash::length(h), 0);
  // The copy taken earlier kept its own bindings throughout.
  EXPECT_EQ(Inthash::find(replaced, 7), "c");
}

TEST(Inthash, NegativeKeysHashIntoTheUpperRange) {
  // These values match keeping the low 30 bits of the key. 1073741823 modulo 15 is 3, which puts
  // -1 beside key 3 below.
  EXPECT_EQ(Inthash::hash(-1), 1073741823);
  EXPECT_EQ(Inthash::hash(-1073741824), 0);
  EXPECT_EQ(Inthash::hash(5), 5);
  auto h = Inthash::create<std::string>(15);
  Inthash::add(h, 3, std::string("three"));
  Inthash::add(h, -1, std::string("minus one"));
  // Both land in bucket 3, the newer first.
  EXPECT_EQ(walk(h), (Bindings{{-1, "minus one"}, {3, "three"}}));
  // Ints outside the 31-bit range still find a bucket.
  Inthash::add(h, -2147483647 - 1, std::string("min"));
  EXPECT_EQ(Inthash::find(h, -2147483647 - 1), "min");
}

TEST(Inthash, IterationAndListOrder) {
  auto h = Inthash::create<std::string>(3);
  Inthash::add(h, 1, std::string("a"));
  Inthash::add(h, 4, std::string("b"));
  Inthash::add(h, 2, std::string("c"));
  // With three buckets, 1 and 4 share bucket 1 and 2 is alone in bucket 2. tolist gives the
  // reverse of the visiting order, while fold follows it and builds 4, 41, 412.
  EXPECT_EQ(walk(h), (Bindings{{4, "b"}, {1, "a"}, {2, "c"}}));
  EXPECT_EQ(Inthash::tolist(h), (Bindings{{2, "c"}, {1, "a"}, {4, "b"}}));
  int sum = Inthash::fold([](int k, const std::string&, int acc) { return acc * 10 + k; }, h, 0);
  EXPECT_EQ(sum, 412);
}

TEST(Inthash, ResizeKeepsOrderOfOneKey) {
  auto h = Inthash::create<int>(1);
  for (int i = 0; i < 50; i++) Inthash::add(h, i % 3, i);
  EXPECT_GT(Inthash::bucketCount(h), 1);
  auto all = Inthash::find_all(h, 1);
  ASSERT_FALSE(all.empty());
  // Key 1 received 1, 4, 7 and so on up to 49, so newest first means strictly falling values, even
  // across resizes.
  for (std::size_t i = 1; i < all.size(); i++) EXPECT_GT(all[i - 1], all[i]);
}

TEST(Inthash, MemoizeComputesOnce) {
  auto h = Inthash::create<int>(2);
  int calls = 0;
  auto f = [&](int k) {
    calls++;
    return k * 2;
  };
  EXPECT_EQ(Inthash::memoize(h, 5, f), 10);
  EXPECT_EQ(Inthash::memoize(h, 5, f), 10);
  EXPECT_EQ(calls, 1);
  // A binding made by add counts as a remembered result, so f is not run for 6.
  Inthash::add(h, 6, 99);
  EXPECT_EQ(Inthash::memoize(h, 6, f), 99);
  EXPECT_EQ(calls, 1);
}

// A memoized function that fills the same table (and makes it resize) must
// not leave the new binding in a bucket of the old count.
TEST(Inthash, ReentrantMemoizeKeepsTheBinding) {
  auto h = Inthash::create<int>(1);
  auto f = [&](int k) {
    for (int i = 100; i < 140; i++) Inthash::add(h, i, i);
    return k + 1;
  };
  EXPECT_EQ(Inthash::memoize(h, 7, f), 8);
  EXPECT_GT(Inthash::bucketCount(h), 1);
  EXPECT_TRUE(Inthash::mem(h, 7));
  EXPECT_EQ(Inthash::find(h, 7), 8);
  EXPECT_EQ(Inthash::length(h), 41);
}

TEST(Inthash, CopiesAreIndependent) {
  auto a = Inthash::create<int>(2);
  for (int i = 0; i < 5; i++) Inthash::add(a, i, i);
  auto b = Inthash::copy(a);
  Inthash::add(a, 100, 1);
  Inthash::replace(b, 2, 20);
  Inthash::remove(b, 3);
  EXPECT_FALSE(Inthash::mem(b, 100));
  EXPECT_EQ(Inthash::find(a, 2), 2);
  EXPECT_TRUE(Inthash::mem(a, 3));
  // a has its five bindings plus key 100, and b has five less key 3; replacing key 2 changes no
  // length.
  EXPECT_EQ(Inthash::length(a), 6);
  EXPECT_EQ(Inthash::length(b), 4);

  auto c = Inthash::create<int>(50);
  Inthash::copy_into(b, c);
  // The target takes on the source's bucket count, so its own 50 buckets do not survive.
  EXPECT_EQ(Inthash::bucketCount(c), Inthash::bucketCount(b));
  EXPECT_EQ(Inthash::find(c, 2), 20);
  Inthash::clear(b);
  EXPECT_EQ(Inthash::length(b), 0);
  EXPECT_EQ(Inthash::find(c, 2), 20);
}

}  // namespace
