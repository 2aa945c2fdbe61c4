/*
 * Pins down the promises of Name, which keeps one shared record and one number per distinct text.
 * The tests compare records and numbers rather than only texts, since two equal texts with
 * separate records would still read alike. From there they cover exact bytes, growth to 20000
 * entries, ordering, and use in place of a string. No test expects a particular number except 0,
 * which belongs to the empty name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "name.h"

using Util::Name;

TEST(Name, EqualTextsAreOneNameWhateverTheirSource) {
  // Built at run time so its characters lie apart from the literal's; a lookup by address would
  // miss the match.
  std::string built = "coun";
  built += 't';
  Name a("count");
  Name b(built);
  // The five characters are followed by " and more", not by a NUL, so reading up to a terminator
  // would give the wrong text.
  Name c(std::string_view("count and more").substr(0, 5));
  EXPECT_EQ(a.record(), b.record());
  EXPECT_EQ(a.record(), c.record());
  EXPECT_EQ(a.number(), b.number());
  EXPECT_EQ(Name::byNumber(a.number()), a);
  EXPECT_NE(Name("counts"), a);
  EXPECT_NE(Name("Count"), a);
  // The empty name has no record, whichever way it is made.
  EXPECT_TRUE(Name().empty());
  EXPECT_EQ(Name(""), Name());
  EXPECT_EQ(Name().number(), 0u);
  EXPECT_EQ(Name().str(), "");
}

TEST(Name, TextsAreKeptByteForByte) {
  // The length 3 is needed: without it the string would end at the NUL and equal "a".
  const std::string withNul("a\0b", 3);
  const std::string longer(5000, 'x');
  EXPECT_EQ(Name(withNul).str(), withNul);
  EXPECT_NE(Name(withNul), Name("a"));
  EXPECT_EQ(Name(longer).size(), 5000u);
  EXPECT_EQ(Name(longer), Name(std::string(5000, 'x')));
}

// Many names: the table grows and every name keeps its number and record.
TEST(Name, ManyNamesStayDistinctAndFoundAgain) {
  std::vector<Name> first;
  for (int i = 0; i < 20000; ++i) first.push_back(Name("many_" + std::to_string(i)));
  for (int i = 0; i < 20000; ++i) {
    Name again("many_" + std::to_string(i));
    ASSERT_EQ(again.record(), first[i].record()) << i;
    ASSERT_EQ(again.str(), "many_" + std::to_string(i));
  }
  std::unordered_map<Name, int> byName;
  // Two names taken for one would share a slot and leave fewer than 20000 entries.
  for (int i = 0; i < 20000; ++i) byName[first[i]] = i;
  EXPECT_EQ(byName.size(), 20000u);
  EXPECT_EQ(byName[Name("many_12345")], 12345);
}

// Sorting goes by text, not by the order names were first met.
TEST(Name, OrderIsTheTextsOrder) {
  // Made out of order, so sorting by number would leave "order_zeta" in front. "order_b" is a
  // prefix of "order_beta" and must precede it.
  std::vector<Name> v{Name("order_zeta"), Name("order_beta"), Name("order_alpha"), Name("order_b")};
  std::sort(v.begin(), v.end());
  std::vector<std::string> got;
  for (const Name& n : v) got.push_back(n);
  EXPECT_EQ(got, (std::vector<std::string>{"order_alpha", "order_b", "order_beta", "order_zeta"}));
  // std::sort requires that no element be less than itself.
  EXPECT_FALSE(Name("order_b") < Name("order_b"));
}

TEST(Name, ReadsLikeItsText) {
  Name n("field");
  const std::string& s = n;
  std::string_view v = n;
  EXPECT_EQ(s, "field");
  EXPECT_EQ(v, "field");
  EXPECT_TRUE(n == "field");
  EXPECT_TRUE(n == std::string("field"));
  EXPECT_FALSE(n == "fiel");
  EXPECT_EQ("struct " + n, "struct field");
  EXPECT_EQ(n + "_r", "field_r");
  EXPECT_TRUE(n.starts_with("fi"));
  EXPECT_EQ(n[0], 'f');
}
