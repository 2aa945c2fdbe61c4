/*
 * Checks the chunked Longarray and the GrowArray, which grows on demand. The Longarray tests place
 * their indexes around kChunk, where an access moves from one chunk to the next. The GrowArray
 * tests follow two separate numbers: how many slots are allocated, and the highest index written,
 * called the mark below, which is -1 when nothing is marked. getg and setg enlarge the array as
 * needed, while get and set fail beyond the allocated slots, and the traversals go by the mark.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "growarray.h"
#include "longarray.h"

namespace {

using GrowArray::FillFunction;
using GrowArray::FillValue;

// Runs f and returns the message of the InvalidArgument it throws, or a marker text when it
// returns normally. Other exceptions pass through and fail the test. Callers compare with the
// marker when they need a failure but not its exact wording.
std::string invalidText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Errormsg::InvalidArgument& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST(Longarray, ChunkBoundaries) {
  const int L = Longarray::kChunk;
  // One element more than a chunk holds, so the second chunk has a single slot, at index L.
  auto a = Longarray::create(L + 1, 0);
  EXPECT_EQ(a.chunks.size(), 2u);
  EXPECT_EQ(Longarray::length(a), L + 1);
  Longarray::set(a, L, 42);
  EXPECT_EQ(Longarray::get(a, L), 42);
  // The message tells which check failed. L + 1 falls in the second chunk but past its one slot; 2
  // * L would need a third chunk, and that failure names the operation.
  EXPECT_EQ(invalidText([&] { Longarray::get(a, L + 1); }), "index out of bounds");
  EXPECT_EQ(invalidText([&] { Longarray::get(a, 2 * L); }), "(get) index out of bounds");
  EXPECT_EQ(invalidText([&] { Longarray::set(a, 2 * L, 1); }), "(set) index out of bounds");
  EXPECT_EQ(invalidText([&] { Longarray::get(a, -1); }), "index out of bounds");

  // A fill across the chunk boundary.
  Longarray::fill(a, L - 2, 3, 7);
  EXPECT_EQ(Longarray::get(a, L - 3), 0);
  EXPECT_EQ(Longarray::get(a, L - 1), 7);
  EXPECT_EQ(Longarray::get(a, L), 7);
  EXPECT_EQ(invalidText([&] { Longarray::fill(a, 2 * L, 1, 0); }), "Longarray.fill");
  // The range L - 1 to L + 1 starts inside the array but ends one past it.
  EXPECT_NE(invalidText([&] { Longarray::fill(a, L - 1, 3, 0); }), "<no failure>");
}

TEST(Longarray, InitOrderAcrossChunks) {
  const int L = Longarray::kChunk;
  std::vector<int> firstCalls;
  auto a = Longarray::init<int>(L + 2, [&](int i) {
    // Three calls are enough to show the order: both indexes of the second chunk, then the start
    // of the first. Callbacks with side effects cannot rely on ascending indexes across chunks.
    if (firstCalls.size() < 3) firstCalls.push_back(i);
    return i;
  });
  // The later chunk is built first.
  EXPECT_EQ(firstCalls, (std::vector<int>{L, L + 1, 0}));
  EXPECT_EQ(Longarray::get(a, L + 1), L + 1);
}

TEST(Longarray, BlitCopyAndNegativeLength) {
  auto src = Longarray::init<int>(5, [](int i) { return i * 10; });
  auto dst = Longarray::create(8, -1);
  Longarray::blit(src, 0, dst, 0, 5);
  EXPECT_EQ(Longarray::get(dst, 4), 40);
  EXPECT_EQ(Longarray::get(dst, 5), -1);
  // The target has room for 6 elements, but the source has just 5.
  EXPECT_NE(invalidText([&] { Longarray::blit(src, 0, dst, 0, 6); }), "<no failure>");
  auto c = Longarray::copy(src);
  Longarray::set(c, 0, 99);
  EXPECT_EQ(Longarray::get(src, 0), 0);
  auto m = Longarray::map([](int x) { return std::to_string(x); }, src);
  EXPECT_EQ(Longarray::get(m, 3), "30");
  EXPECT_THROW(Longarray::create(-1, 0), Errormsg::InvalidArgument);
}

TEST(Longarray, DocArrayPrintsEveryElement) {
  auto printer = [](int i, const std::string& s) { return s.empty() ? Pretty::nil : Pretty::dprintf("%d=%s", i, s); };
  // Element 1 is empty and prints as nil, yet its separators remain, which gives the two commas in
  // a row in "0=a,,2=c".
  auto a = Longarray::init<std::string>(3, [](int i) { return i == 1 ? std::string() : std::string(1, 'a' + i); });
  EXPECT_EQ(Pretty::sprint(80, Longarray::docArray(printer, a)), "0=a,,2=c");
  EXPECT_EQ(Pretty::sprint(80, Longarray::docArray(Pretty::text("; "), printer, Longarray::create(1, std::string("z")))),
            "0=z");
  EXPECT_EQ(Longarray::docArray(printer, Longarray::create(0, std::string())).kind(), Pretty::DocKind::Nil);

  // The growable array prints all its allocated slots.
  auto ga = GrowArray::make<int>(4, FillValue<int>{0});
  // The mark is 1 after this, but all 4 slots are printed, the unwritten ones with the fill value
  // 0.
  GrowArray::setg(ga, 1, 5);
  EXPECT_EQ(Pretty::sprint(80, GrowArray::d_growarray(Pretty::text(" "), [](int, int v) { return Pretty::num(v); }, ga)),
            "0 5 0 0");
}

TEST(GrowArray, GrowthSizes) {
  struct Case {
    int initial, index, expected;
  };
  // The new size is index + 1 plus half the old size, rounded down: 100 + 1 + 50 = 151 and 500 + 1
  // + 50 = 551. Index 3 already fits into 10 slots, so nothing grows.
  for (Case c : {Case{0, 0, 1}, Case{100, 100, 151}, Case{100, 500, 551}, Case{10, 3, 10}}) {
    auto ga = GrowArray::make<int>(c.initial, FillValue<int>{0});
    GrowArray::setg(ga, c.index, 1);
    EXPECT_EQ(GrowArray::num_alloc_index(ga), c.expected) << c.initial << " " << c.index;
    EXPECT_EQ(GrowArray::max_init_index(ga), c.index);
  }
}

TEST(GrowArray, GetgGrowsWithoutMarking) {
  auto ga = GrowArray::make<std::string>(0, FillValue<std::string>{"v"});
  EXPECT_EQ(GrowArray::num_alloc_index(ga), 0);
  // Reading slot 0 of an empty array allocates it and returns the fill value, but the mark stays
  // at -1 because nothing was written.
  EXPECT_EQ(GrowArray::getg(ga, 0), "v");
  EXPECT_EQ(GrowArray::num_alloc_index(ga), 1);
  EXPECT_EQ(GrowArray::max_init_index(ga), -1);
  GrowArray::setg(ga, 7, std::string("x"));
  // Writing below the mark does not lower it, so it stays at 7.
  GrowArray::setg(ga, 5, std::string("y"));
  EXPECT_EQ(GrowArray::max_init_index(ga), 7);
}

TEST(GrowArray, FillFunctionComputesOnlyNewSlots) {
  std::vector<int> calls;
  auto ga = GrowArray::make<int>(10, FillFunction<int>{[&](int i) {
                                   calls.push_back(i);
                                   return i * i;
                                 }});
  GrowArray::setg(ga, 2, -2);
  // Forgets the calls made while the array was created, so that the list below holds just those
  // caused by growth.
  calls.clear();
  // Growth gives 12 + 1 + 10 / 2 = 18 slots, so the function runs for 10 to 17, including slots
  // beyond the one asked for. The older slots are kept, as the -2 in slot 2 shows.
  EXPECT_EQ(GrowArray::getg(ga, 12), 144);
  EXPECT_EQ(GrowArray::num_alloc_index(ga), 18);
  EXPECT_EQ(calls, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(GrowArray::get(ga, 2), -2);
}

TEST(GrowArray, FailedSetLeavesTheArrayAlone) {
  auto ga = GrowArray::make<int>(4, FillValue<int>{0});
  GrowArray::set(ga, 1, 5);
  EXPECT_EQ(GrowArray::max_init_index(ga), 1);
  // set does not grow the array, and the mark must not move to 4 when the write fails.
  EXPECT_EQ(invalidText([&] { GrowArray::set(ga, 4, 9); }), "index out of bounds");
  EXPECT_EQ(GrowArray::max_init_index(ga), 1);
  EXPECT_EQ(invalidText([&] { GrowArray::get(ga, 4); }), "index out of bounds");
  // Growing cannot help a negative index, so setg fails here as well.
  EXPECT_EQ(invalidText([&] { GrowArray::setg(ga, -1, 9); }), "index out of bounds");
  EXPECT_EQ(GrowArray::max_init_index(ga), 1);
}

TEST(GrowArray, ClearRefillsUpToTheMark) {
  std::vector<int> calls;
  auto ga = GrowArray::make<int>(6, FillFunction<int>{[&](int i) {
                                   calls.push_back(i);
                                   return -i;
                                 }});
  for (int i = 0; i <= 4; i++) GrowArray::set(ga, i, 100 + i);
  // Drops the mark from 4 without touching the values; the next write then raises it to 3. This
  // leaves slot 4 written but above the mark, which is what the clear below is tested with.
  GrowArray::reset_max_init_index(ga);
  GrowArray::set(ga, 3, 7);
  calls.clear();
  GrowArray::clear(ga);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(GrowArray::get(ga, 3), -3);
  // Slot 4 lay above the mark, so clear left its old value in place.
  EXPECT_EQ(GrowArray::get(ga, 4), 104);
  EXPECT_EQ(GrowArray::max_init_index(ga), -1);

  auto gv = GrowArray::make<int>(3, FillValue<int>{8});
  GrowArray::set(gv, 1, 1);
  GrowArray::clear(gv);
  EXPECT_EQ(GrowArray::get(gv, 1), 8);
}

TEST(GrowArray, TraversalsAndBounds) {
  auto ga = GrowArray::make<int>(0, FillValue<int>{0});
  for (int i = 0; i < 4; i++) GrowArray::setg(ga, i, i + 1);
  std::vector<int> seen;
  GrowArray::iteri([&](int i, int v) { seen.push_back(i * 100 + v); }, ga);
  EXPECT_EQ(seen, (std::vector<int>{1, 102, 203, 304}));
  EXPECT_EQ(GrowArray::fold_left([](int acc, int v) { return acc * 10 + v; }, 0, ga), 1234);
  // Runs from the last element to the first: 4, 43, 432, 4321. The callback takes the element
  // before the accumulator, the reverse of fold_left.
  EXPECT_EQ(GrowArray::fold_right([](int v, int acc) { return acc * 10 + v; }, ga, 0), 4321);
  // Both bounds are included: 2 + 3 + 4 + 5 = 14.
  EXPECT_EQ(GrowArray::fold_for(0, 2, 5, [](int i, int acc) { return acc + i; }), 14);
  EXPECT_EQ(GrowArray::find(ga, [](int v) { return v > 2; }), std::optional<int>(2));
  EXPECT_EQ(GrowArray::find(ga, [](int v) { return v > 9; }), std::nullopt);

  // A fold whose callback writes further slots walks on into them; iter does not.
  int folded = GrowArray::fold_lefti(
      [&](int acc, int i, int) {
        // Writing slot 4 during the visit to slot 3 raises the mark, so the fold makes a fifth
        // call.
        if (i == 3) GrowArray::setg(ga, 4, 5);
        return acc + 1;
      },
      0, ga);
  EXPECT_EQ(folded, 5);
  int iterated = 0;
  GrowArray::iter(
      [&](int) {
        iterated++;
        if (iterated == 1) GrowArray::setg(ga, 5, 6);
      },
      ga);
  // Five elements were marked when iter began; slot 5, written during the first call, is not
  // visited.
  EXPECT_EQ(iterated, 5);
}

TEST(GrowArray, Iter2GrowsTheShorter) {
  auto a = GrowArray::make<int>(4, FillValue<int>{-1});
  auto b = GrowArray::make<int>(0, FillValue<int>{0});
  for (int i = 0; i <= 3; i++) GrowArray::setg(a, i, i);
  for (int i = 0; i <= 6; i++) GrowArray::setg(b, i, 10 + i);
  std::vector<std::pair<int, int>> seen;
  // Runs up to the higher of the two marks, 6. Reading index 6 grows a from 4 to 6 + 1 + 2 = 9
  // slots, and its fill value -1 pairs with the values of b from index 4 on. These are reads, so
  // the mark of a stays at 3.
  GrowArray::iter2([&](int, int x, int y) { seen.emplace_back(x, y); }, a, b);
  EXPECT_EQ(GrowArray::num_alloc_index(a), 9);
  EXPECT_EQ(GrowArray::max_init_index(a), 3);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[3], (std::pair<int, int>{3, 13}));
  EXPECT_EQ(seen[6], (std::pair<int, int>{-1, 16}));
}

TEST(GrowArray, RestoreBringsBackTheSnapshot) {
  auto ga = GrowArray::make<std::string>(2, FillValue<std::string>{""});
  GrowArray::setg(ga, 0, std::string("a"));
  GrowArray::setg(ga, 1, std::string("b"));
  // Takes the snapshot now; the returned function writes it back to ga later.
  auto restore = GrowArray::restoreGA(ga);
  GrowArray::setg(ga, 0, std::string("changed"));
  GrowArray::setg(ga, 5, std::string("later"));
  restore();
  EXPECT_EQ(GrowArray::max_init_index(ga), 1);
  EXPECT_EQ(GrowArray::get(ga, 0), "a");
  // Restoring resets the mark to 1 but neither shrinks the array nor clears slots above the
  // snapshot, so "later" can still be read.
  EXPECT_EQ(GrowArray::get(ga, 5), "later");
  GrowArray::setg(ga, 1, std::string("again"));
  // The snapshot is not used up by the first restore and is unaffected by writes made since.
  restore();
  EXPECT_EQ(GrowArray::get(ga, 1), "b");

  auto copyCalls = 0;
  auto deep = GrowArray::deep_copy(ga, [&](const std::string& s) {
    copyCalls++;
    return s + "!";
  });
  // The copy function runs for all allocated slots, not just those up to the mark. Writing index 5
  // above grew the array to 5 + 1 + 1 = 7 slots, so there are 7 calls although the mark is 1.
  EXPECT_EQ(copyCalls, GrowArray::num_alloc_index(ga));
  EXPECT_EQ(GrowArray::get(deep, 0), "a!");
  EXPECT_EQ(deep.fill, ga.fill);
}

}  // namespace
