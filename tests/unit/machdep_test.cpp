/*
 * Checks how a machine description, a line of key=value items separated by blanks, is read into a
 * machineModel of type sizes, alignments, names and flags. Many inputs are the built-in
 * description with one item changed by replaced, so that a result or an error text can be traced
 * to that item, and failureOf turns the error into text for comparison. The tests cover the
 * built-in model, the error texts, the accepted spellings and the lower-level split into a table
 * of strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "zop/machdep.h"

using Machdep::machineModel;

namespace {

// The built-in description with one item replaced (or removed when `with`
// is empty), or with extra text appended.
std::string replaced(const std::string& key, const std::string& with) {
  std::string d(Machdep::gccMachineDescription);
  // The key must start the text or follow a blank; otherwise a search for "int=" could stop inside
  // a longer key ending in the same letters. The item then runs to the next blank, or to the end
  // of the text if it is the last.
  std::string needle = key + "=";
  std::size_t p = d.find(needle);
  while (p != std::string::npos && p > 0 && d[p - 1] != ' ') p = d.find(needle, p + 1);
  EXPECT_NE(p, std::string::npos) << key;
  std::size_t e = d.find(' ', p);
  if (e == std::string::npos) e = d.size();
  return d.substr(0, p) + with + d.substr(e);
}

std::string failureOf(const std::string& description) {
  try {
    Machdepenv::modelParse(description);
  } catch (const Errormsg::Failure& f) {
    return f.text();
  }
  // Stands for a description that raised no Failure, so a comparison with an expected text fails
  // readably.
  return "(parsed)";
}

}  // namespace

TEST(Machdep, BuiltInDescriptionParsesBackToTheBuiltInModel) {
  std::string d(Machdep::gccMachineDescription);
  machineModel m = Machdepenv::modelParse(d);
  EXPECT_EQ(m.version_major, 0);
  EXPECT_EQ(m.version_minor, 0);
  EXPECT_EQ(m.version, "machine model " + d);
  // A parsed model has version 0.0 and a version text made from the description, so these three
  // are copied over first and the comparison turns on the other members.
  m.version_major = Machdep::gccMachine.version_major;
  m.version_minor = Machdep::gccMachine.version_minor;
  m.version = Machdep::gccMachine.version;
  EXPECT_EQ(m, Machdep::gccMachine);
  // The addresses are compared: both names must refer to one object, not to equal copies.
  EXPECT_EQ(&Machdep::msvcMachine, &Machdep::gccMachine);
}

TEST(Machdep, BuiltInModelValues) {
  const machineModel& g = Machdep::gccMachine;
  EXPECT_EQ(g.sizeof_long_double, 12);
  EXPECT_EQ(g.alignof_long_double, 4);
  // Members of these types sit at 4-byte boundaries under gcc -m32.
  EXPECT_EQ(g.sizeof_double, 8);
  EXPECT_EQ(g.alignof_double, 4);
  EXPECT_EQ(g.sizeof_long_long, 8);
  EXPECT_EQ(g.alignof_long_long, 4);
  EXPECT_EQ(g.max_alignment, 16);
  EXPECT_EQ(g.size_t_name, "unsigned int");
  EXPECT_EQ(g.wchar_t_name, "long");  // as glibc on i386 has it
  EXPECT_FALSE(g.char_is_unsigned);
  EXPECT_TRUE(g.little_endian);
  // currentMachine is shared by the whole program. A wrong size is planted to show that init puts
  // the built-in model back.
  Machdep::currentMachine.sizeof_int = 99;
  Machdep::init();
  EXPECT_EQ(Machdep::currentMachine, g);
}

struct FailureCase {
  std::string description;
  std::string text;
};

class MachdepFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MachdepFailure, GivesTheText) {
  EXPECT_EQ(failureOf(GetParam().description), GetParam().text) << GetParam().description;
}

// Blanks separate items, so "int = 4,4" falls into three pieces and the first, a key without an
// equals sign, is the one reported. An item with a usable key but a bad value is reported by its
// key alone. In the case with two faults short is missing and the appended fun=1 overrides the
// earlier fun; fun is read first, so its fault wins.
INSTANTIATE_TEST_SUITE_P(
    Texts, MachdepFailure,
    ::testing::Values(
        FailureCase{"", "__builtin_va_list not specified"},
        FailureCase{replaced("int", "int = 4,4"), "invalid specification string int"},
        FailureCase{replaced("int", "int-x=4,4"), "invalid specification string int-x=4,4"},
        FailureCase{replaced("int", "=4"), "invalid specification string =4"},
        FailureCase{replaced("int", "int=4"), "invalid format for int"},
        FailureCase{replaced("int", "int=,4"), "invalid format for int"},
        FailureCase{replaced("int", "int=4,,4"), "invalid format for int"},
        FailureCase{replaced("int", "int=4x,4"), "invalid format for int"},
        FailureCase{replaced("int", "int=1073741824,4"), "invalid format for int"},
        FailureCase{replaced("void", "void="), "invalid format for void"},
        FailureCase{replaced("char_signed", "char_signed=True"), "invalid format for char_signed"},
        FailureCase{replaced("size_t", ""), "size_t not specified"},
        FailureCase{replaced("size_t", "size_t="), "invalid format for size_t"},
        FailureCase{replaced("wchar_t", ""), "wchar_t not specified"},
        FailureCase{replaced("short", ""), "short not specified"},
        // The first fault in reading order is the one reported.
        FailureCase{replaced("short", "") + " fun=1", "invalid format for fun"},
        // Sizes below 0, alignments below 1 and alignments that are not powers of two.
        FailureCase{replaced("int", "int=-4,4"), "invalid format for int"},
        FailureCase{replaced("int", "int=4,0"), "invalid format for int"},
        FailureCase{replaced("double", "double=8,-8"), "invalid format for double"},
        FailureCase{replaced("long", "long=4,3"), "invalid format for long"},
        FailureCase{replaced("max_alignment", "max_alignment=0"), "invalid format for max_alignment"},
        FailureCase{replaced("alignof_enum", "alignof_enum=6"), "invalid format for alignof_enum"},
        FailureCase{replaced("alignof_string", "alignof_string=-1"),
                    "invalid format for alignof_string"}),
    // Named by position: the default name prints the case's bytes, string
    // pointers included, which change from run to run, so the names CTest
    // found at build time would not select a case when it runs.
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "case" + std::to_string(info.index); });

// Numbers may carry a base prefix or underscores: 0X10 is 16, 0b100 is 4, 0o10 is 8 and 1_6 is 16.
TEST(Machdep, ItemsAndValues) {
  struct Case {
    std::string description;
    int sizeof_int, alignof_int;
  } cases[] = {
      {replaced("int", "int=8,8"), 8, 8},
      {std::string(Machdep::gccMachineDescription) + " int=8,8", 8, 8},  // the later item wins
      {replaced("int", "int=0x8,0X10"), 8, 16},
      {replaced("int", "int=0b100,0o10"), 4, 8},
      {replaced("int", "int=1_6,4"), 16, 4},
      {replaced("int", "int=,4,4"), 4, 4},     // a leading comma adds no text
      {replaced("int", "int=4,4,"), 4, 4},     // nor a trailing one
      {replaced("int", "int=0,4"), 0, 4},      // a size of 0 is a size
      {"\t  " + replaced("int", "int=2,2\t\t") + "  \t", 2, 2},
      {replaced("int", "int=2,2\nint=8,8"), 2, 2},  // after a line break the item is ignored
      {replaced("int", "int=4,4 unknown_key=whatever"), 4, 4},
  };
  for (const auto& c : cases) {
    machineModel m;
    ASSERT_NO_THROW(m = Machdepenv::modelParse(c.description)) << c.description;
    EXPECT_EQ(m.sizeof_int, c.sizeof_int) << c.description;
    EXPECT_EQ(m.alignof_int, c.alignof_int) << c.description;
  }
  // Underscores stand for the blanks of the type name, since a real blank would end the item.
  machineModel m = Machdepenv::modelParse(replaced("size_t", "size_t=unsigned_long_long"));
  EXPECT_EQ(m.size_t_name, "unsigned long long");
  // The model stores the opposite flag, so big_endian=true must come out as little_endian false.
  m = Machdepenv::modelParse(replaced("big_endian", "big_endian=true"));
  EXPECT_FALSE(m.little_endian);
  EXPECT_EQ(Machdepenv::modelParse(replaced("int", "Int=2,2 int=4,4")).sizeof_int, 4);
  EXPECT_EQ(failureOf(replaced("int", "Int=4,4")), "int not specified");  // keys are case-sensitive
}

TEST(Machdep, Preparse) {
  Machdepenv::table t = Machdepenv::preparse("a=1,2 b= c=,,x d=, e=,,");
  // One empty piece at the start and one at the end are dropped and other empty pieces are kept:
  // "c=,,x" keeps one before x, "d=," keeps nothing and "e=,," keeps one.
  EXPECT_EQ(t.at("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(t.at("b").empty());
  EXPECT_EQ(t.at("c"), (std::vector<std::string>{"", "x"}));
  EXPECT_TRUE(t.at("d").empty());
  EXPECT_EQ(t.at("e"), (std::vector<std::string>{""}));
  EXPECT_EQ(Machdepenv::getNthString(1, t, "a"), "2");
  // getNthString tells an absent key (NotFound) from an index past the end (out_of_range), while
  // getNthBool reports an absent key as a Failure with a text.
  EXPECT_THROW(Machdepenv::getNthString(0, t, "zz"), Errormsg::NotFound);
  EXPECT_THROW(Machdepenv::getNthString(2, t, "a"), std::out_of_range);
  EXPECT_EQ(Machdepenv::getNthInt(0, t, "a"), 1);
  try {
    Machdepenv::getNthBool(0, t, "zz");
    FAIL();
  } catch (const Errormsg::Failure& f) {
    EXPECT_EQ(f.text(), "zz not specified");
  }
}
