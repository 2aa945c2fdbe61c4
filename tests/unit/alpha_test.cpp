/*
 * Tests the table that makes names unique by adding numbered suffixes such as ___0. Each test
 * builds its own table, takes or registers names in it and reads back the name, the returned data
 * and the table's state. A name is first split into prefix and suffix; the prefix selects a table
 * entry, which keeps the suffixes in use and the highest number. Tests that pass an undo log also
 * check that undoing it takes the table back to where logging began.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alpha.h"

namespace {

using Table = Alpha::alphaTable<int>;

// Reads the list from its head, where the newest suffix sits. The prefix must be in the table,
// because find gives null for an unknown one and the result is dereferenced at once.
std::vector<std::string> suffixes(const Table& t, const std::string& prefix) {
  std::vector<std::string> r;
  for (auto* u = t.find(prefix)->contents.used; u; u = u->next) r.push_back(u->suffix);
  return r;
}

// A suffix needs exactly three underscores, further ones staying with the prefix, then one to nine
// digits without a leading zero, and a non-empty prefix before it. Otherwise the whole name is the
// prefix and the number is -1.
TEST(Alpha, SplitName) {
  struct Case {
    const char* name;
    Alpha::SplitName split;
  };
  const Case cases[] = {
      {"x___12", {"x", "___12", 12}},
      {"a____5", {"a_", "___5", 5}},
      {"x___0", {"x", "___0", 0}},
      {"x___07", {"x___07", "", -1}},
      {"___5", {"___5", "", -1}},
      {"x__5", {"x__5", "", -1}},
      {"x5", {"x5", "", -1}},
      {"x___", {"x___", "", -1}},
      {"12345", {"12345", "", -1}},
      {"x___123456789", {"x", "___123456789", 123456789}},
      {"x___1234567890", {"x___1234567890", "", -1}},
      {"", {"", "", -1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Alpha::splitNameForAlpha(c.name), c.split) << c.name;
    EXPECT_EQ(Alpha::getAlphaPrefix(c.name), c.split.prefix) << c.name;
  }
}

TEST(Alpha, FreshSuffixesCountUp) {
  Table t;
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 1).first, "x");
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 2).first, "x___0");
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 3).first, "x___1");
  // The highest number given out, so the next conflict would yield x___2.
  EXPECT_EQ(t.find("x")->contents.max, 1);
  EXPECT_EQ(suffixes(t, "x"), (std::vector<std::string>{"___1", "___0", ""}));
}

// Registering x___7 raises the maximum to 7 but leaves the bare x free, so the first request gets
// x unchanged and the second gets 7 + 1.
TEST(Alpha, RegisteredSuffixPushesFreshOnesAbove) {
  Table t;
  Alpha::registerAlphaName(t, nullptr, "x___7", 0);
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 0).first, "x");
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 0).first, "x___8");
  // Registering a name already in use changes nothing.
  Alpha::registerAlphaName(t, nullptr, "x___8", 0);
  EXPECT_EQ(suffixes(t, "x"), (std::vector<std::string>{"___8", "", "___7"}));
}

TEST(Alpha, ConflictReturnsTheEarlierHoldersData) {
  Table t;
  Alpha::registerAlphaName(t, nullptr, "x___8", 80);
  auto [n1, d1] = Alpha::newAlphaName(t, nullptr, "x___3", 31);
  EXPECT_EQ(n1, "x___3");
  EXPECT_EQ(d1, 31);
  // The fresh number follows the maximum, 8 + 1, and not the requested 3. The returned 31 belongs
  // to the holder of ___3, not to ___8.
  auto [n2, d2] = Alpha::newAlphaName(t, nullptr, "x___3", 32);
  EXPECT_EQ(n2, "x___9");
  EXPECT_EQ(d2, 31);
  // The cell records the new holder's data under the fresh suffix.
  EXPECT_EQ(t.find("x")->contents.used->suffix, "___9");
  EXPECT_EQ(t.find("x")->contents.used->data, 32);
}

// Long suffix lists are looked up through an index; undoing a scope must
// bring it back to the earlier list, in both directions.
TEST(Alpha, LongListsAnswerAsBeforeAcrossUndo) {
  Table t;
  // Registers 0 to 38 without 10: 38 suffixes with a gap that can be taken and given back.
  for (int i = 0; i <= 38; i++)
    if (i != 10) Alpha::registerAlphaName(t, nullptr, "x___" + std::to_string(i), i);
  Alpha::undoLog<int> log;
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x___10", 100).first, "x___10");
  auto [n, d] = Alpha::newAlphaName(t, &log, "x___10", 101);
  EXPECT_EQ(n, "x___39");
  EXPECT_EQ(d, 100);
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x___20", 0), (std::pair<std::string, int>{"x___40", 20}));
  Alpha::undoAlphaChanges(t, log);
  log.clear();
  // ___10 is free again, and the numbers above 38 too.
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x___10", 102).first, "x___10");
  // The data must be 102, from the holder after the undo; 100 would come from an index entry that
  // outlived it.
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x___10", 103), (std::pair<std::string, int>{"x___39", 102}));
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x___38", 0), (std::pair<std::string, int>{"x___40", 38}));
  // 38 registered suffixes plus ___10, ___39 and ___40.
  EXPECT_EQ(suffixes(t, "x").size(), 41u);
}

TEST(Alpha, LeadingZeroNameIsItsOwnPrefix) {
  Table t;
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x___07", 0).first, "x___07");
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x___07", 0).first, "x___07___0");
}

TEST(Alpha, UndoLogRestoresTheTable) {
  Table t;
  // Made without a log, so this x has to survive the undo below.
  Alpha::newAlphaName(t, nullptr, "x", 0);
  Alpha::undoLog<int> log;
  Alpha::newAlphaName(t, &log, "y", 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, Alpha::alphaUndo<int>::PrefixAdded);
  // A known prefix logs a change even when nothing changes.
  Alpha::registerAlphaName(t, &log, "x", 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].kind, Alpha::alphaUndo<int>::CellChanged);
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "x", 0).first, "x___0");
  EXPECT_EQ(Alpha::newAlphaName(t, &log, "y", 0).first, "y___0");
  // The fifth entry, after those for y, x, x___0 and y___0.
  Alpha::newAlphaName(t, &log, "z___4", 0);
  EXPECT_EQ(log.size(), 5u);

  Alpha::undoAlphaChanges(t, log);
  log.clear();
  EXPECT_EQ(t.find("y"), nullptr);
  EXPECT_EQ(t.find("z"), nullptr);
  EXPECT_EQ(t.find("x")->contents.max, -1);
  EXPECT_EQ(suffixes(t, "x"), (std::vector<std::string>{""}));
  EXPECT_EQ(t.prefixes(), (std::vector<std::string>{"x"}));
  // The undone names are free again.
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "x", 0).first, "x___0");
  EXPECT_EQ(Alpha::newAlphaName(t, nullptr, "y", 0).first, "y");
}

// The number shown is the highest suffix: the second b became b___0, and a___4 counts as 4
// although it is the only a. Insertion order puts b before a.
TEST(Alpha, DocListsPrefixesInInsertionOrder) {
  Table t;
  Alpha::newAlphaName(t, nullptr, "b", 0);
  Alpha::newAlphaName(t, nullptr, "a___4", 0);
  Alpha::newAlphaName(t, nullptr, "b", 0);
  EXPECT_EQ(Pretty::sprint(80, Alpha::docAlphaTable(t)), "  b -> 0\n  a -> 4");
}

// 999999999 is the largest number a suffix can hold. The bare x is taken too, so the next request
// would need ten digits and must fail instead.
TEST(Alpha, SuffixOverflowAborts) {
  Table t;
  Alpha::registerAlphaName(t, nullptr, "x___999999999", 0);
  Alpha::registerAlphaName(t, nullptr, "x", 0);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(Alpha::newAlphaName(t, nullptr, "x", 0), Errormsg::Error);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unimplemented: Encountered a variable name containing ___ and many digits.  This could cause "
                     "overflow in the Alpha renaming module."),
            std::string::npos)
      << err;
}

}  // namespace
