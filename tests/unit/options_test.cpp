// The command line: option table, help alignment, argument parsing, input
// files and the outputs that must not overwrite them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errormsg.h"
#include "passes/partial/partial.h"
#include "passes/tav/tav.h"
#include "driver/initall.h"
#include "driver/main.h"
#include "zop/state.h"
#include "driver/zopoptions.h"
#include "driver/zoputil.h"

namespace {

using Zopoptions::entry;

// A fresh start-up in a scratch directory of its own.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/zoply_options_XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Options live in global cells; resetting them keeps what one test parsed out of the next.
    initAll();
  }
  std::string path(const std::string& n) const { return dir + "/" + n; }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // parse opens it.
  void write(const std::string& n, const std::string& text) const { std::ofstream(path(n)) << text; }
  // A missing file reads as an empty string, so a comparison with the expected text fails for a
  // lost file as well as for an emptied one.
  std::string read(const std::string& n) const {
    std::ifstream in(path(n));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The driver's whole table, completed and aligned, parsed over `args`.
  void parse(const std::vector<std::string>& args) {
    auto table = Zopoptions::complete(Main::optionTable());
    // Looks over the whole command line before any action runs, so that an output option can be
    // checked against an input named after it.
    Zopoptions::noteInputs(table, args);
    Zopoptions::parseArgs(table, "zoply", args, Zopoptions::recordFile);
  }
  // Gives the message of a CommandLineError, or a fixed text when parsing succeeds; other
  // exceptions pass through and fail the test.
  std::string parseError(const std::vector<std::string>& args) {
    try {
      parse(args);
    } catch (const Zopoptions::CommandLineError& e) {
      return e.what();
    }
    return "(no error)";
  }
  std::string dir;
};

// A null result stands for refusal: one past the largest int, a lone sign, a prefix without
// digits, a digit outside the base, or blanks and letters around the number. The smallest int is
// written as a subtraction because 2147483648 does not fit in an int.
TEST(ParseInt, AcceptsTheIntegerForms) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},          {"42", 42},         {"-3", -3},          {"+7", 7},
      {"0x1F", 31},      {"0o17", 15},       {"0b101", 5},        {"-0x10", -16},
      {"2147483647", 2147483647},            {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},          {"", std::nullopt},  {"-", std::nullopt},
      {"0x", std::nullopt}, {"12a", std::nullopt}, {"0b102", std::nullopt}, {" 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Zopoptions::parseInt(c.text), c.value) << c.text;
}

TEST(AlignHelp, HelpTextsStartInOneColumn) {
  std::vector<entry> t = {
      {"--a", Zop::optSet{nullptr}, " short"},
      {"--longer-key", std::function<void(const std::string&)>(), "<filename> with argument"},
      {"--word", Zop::optSet{nullptr}, "Transform first word"},
      {"", std::function<void()>(), ""},
      {"", std::function<void()>(), " \n\t\tHeading\n"},
  };
  Zopoptions::alignHelp(t);
  // Widest: "--longer-key" (12) + "<filename> " (11) = 23.
  EXPECT_EQ(t[0].help, std::string(1 + 23 - 3 - 1, ' ') + "short");
  EXPECT_EQ(t[1].help, "<filename> with argument");
  // The first word counts as the argument's name even without angle brackets, so the 23 - 6 - 10 =
  // 7 blanks go after "Transform " and not before it.
  EXPECT_EQ(t[2].help, "Transform " + std::string(23 - 6 - 10, ' ') + "first word");
  EXPECT_EQ(t[3].help, "");
  // With no key, the leading blank is widened to the full 23 columns and the heading's own line
  // breaks stay.
  EXPECT_EQ(t[4].help, std::string(23, ' ') + "\n\t\tHeading\n");
  std::string usage = Zopoptions::usageText(t, "Usage: u");
  EXPECT_EQ(usage.substr(0, 9), "Usage: u\n");
  EXPECT_NE(usage.find("\n  --a " + t[0].help + "\n"), std::string::npos);
  // An entry is printed as two blanks, key, blank, help; an empty one would show as a line of
  // three blanks.
  EXPECT_EQ(usage.find("\n   \n"), std::string::npos) << "blank entries are not shown";
}

// The table offers the switch that would change the current setting, so just one of each do/dont
// pair is present.
TEST_F(Options, FeatureSwitchesFollowTheCellsWhenTheTableIsBuilt) {
  auto keys = [] {
    std::vector<std::string> k;
    for (const entry& e : Main::optionTable()) k.push_back(e.key);
    return k;
  };
  auto has = [](const std::vector<std::string>& k, const std::string& s) {
    return std::find(k.begin(), k.end(), s) != k.end();
  };
  std::vector<std::string> k = keys();
  for (const char* present : {"--dosimplify", "--domakeCFG", "--donttav", "--stage", "--no-split-structs"})
    EXPECT_TRUE(has(k, present)) << present;
  for (const char* absent : {"--dontsimplify", "--dontmakeCFG", "--dotav"}) EXPECT_FALSE(has(k, absent)) << absent;
  Tav::opts.enabled = false;
  // The keys must be fetched again: the earlier vector is a copy from a table built before the
  // cell changed.
  k = keys();
  EXPECT_TRUE(has(k, "--dotav"));
  EXPECT_FALSE(has(k, "--donttav"));
}

TEST_F(Options, ActionsRunInCommandLineOrder) {
  // "--nocheck" clears doCheck but leaves the strictCheck set before it. The value 5 for "--goto"
  // ends as 2 and, further down, -3 ends as 0: neither is refused.
  parse({"--strictcheck", "--nocheck", "--domakeCFG", "--donttav", "--verbose", "--noverbose", "--goto", "5",
         "--stage", "-0x3", "--nozop", "0b11"});
  EXPECT_FALSE(Zoputil::opts.doCheck);
  EXPECT_TRUE(Zoputil::opts.strictCheck);
  EXPECT_TRUE(Partial::opts.doMakeCFG);
  EXPECT_FALSE(Tav::opts.enabled);
  EXPECT_FALSE(Errormsg::opts.verboseFlag);
  EXPECT_EQ(Tav::opts.gotoMode, 2);
  EXPECT_EQ(Tav::opts.lastStage, -3);

  // Starts over so that the second command line is judged from the start-up settings, not from
  // what the first one left.
  initAll();
  parse({"--noPrintLn", "--commPrintLn", "--goto", "-3", "--debug", "x"});
  // Both options set the same cell, so the later one wins.
  EXPECT_EQ(Zop::opts.printLnStyle, Zop::LineAsComment);
  EXPECT_EQ(Tav::opts.gotoMode, 0);
  EXPECT_TRUE(Errormsg::opts.debugFlag);
}

TEST_F(Options, AnOptionArgumentIsTakenWhateverItLooksLike) {
  // "--tr" consumes "--verbose" as its value, so the flag stays off and only the two real files
  // are recorded.
  parse({"a.c", "--tr", "--verbose", "b.c"});
  EXPECT_FALSE(Errormsg::opts.verboseFlag);
  EXPECT_EQ(Zopoptions::state.fileNames, (std::vector<std::string>{"a.c", "b.c"}));
}

TEST_F(Options, CommandLineErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--nosuch"}, "zoply: unknown option `--nosuch'.\n"},
      {{"-"}, "zoply: unknown option `-'.\n"},
      {{"a.c", "--debug"}, "zoply: option `--debug' needs an argument.\n"},
      {{"--stage", "two"}, "zoply: wrong argument `two'; option `--stage' expects an integer.\n"},
      {{"--log", "/nonexistent/dir/log"}, "zoply: Cannot open log file /nonexistent/dir/log: No such file or directory.\n"},
  };
  for (const Case& c : cases) {
    // Arguments before the faulty one have already taken effect, such as "a.c" ahead of "--debug",
    // and must not carry over to the next case.
    initAll();
    EXPECT_EQ(parseError(c.args), c.message);
  }
}

TEST_F(Options, ExtraFilesTakeThePlaceOfTheOption) {
  // Blanks, tabs, carriage returns and line ends separate; a vertical tab is
  // part of a name; the last line has no line break.
  write("list", "x.c\t y.c\r\n\n  z\vw.c \nlast.c");
  // The names from the list land between "a.c" and "b.c". Splitting with isspace would wrongly cut
  // "z\vw.c" in two.
  parse({"a.c", "--extrafiles", path("list"), "b.c"});
  EXPECT_EQ(Zopoptions::state.fileNames, (std::vector<std::string>{"a.c", "x.c", "y.c", "z\vw.c", "last.c", "b.c"}));
}

TEST_F(Options, AnOutputNamingAnInputIsRefusedBeforeItIsEmptied) {
  write("a.c", "int x;\n");
  write("list", "a.c\n");
  std::string a = path("a.c");
  // Another spelling of the same file, which a plain comparison of the two texts would not catch.
  std::string same = dir + "/./a.c";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--out", a, a}, "Cannot open output file " + a + ": it is the input file " + a},
      {{"--log", same, a}, "Cannot open log file " + same + ": it is the input file " + a},
      {{"--mergedout", a, "b.c", a}, "Cannot open merged output file " + a + ": it is the input file " + a},
  };
  // In the last case "b.c" does not exist on disk and comes before the clash, so a missing input
  // must not end the search.
  for (const Case& c : cases) {
    initAll();
    EXPECT_EQ(parseError(c.args), "zoply: " + c.message + ".\n");
    // Opening a file for writing empties it, so unchanged text shows that the refusal came first.
    EXPECT_EQ(read("a.c"), "int x;\n");
  }
  // A name that only a list of extra files mentions counts as well (relative
  // names are taken from the current directory).
  initAll();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string err = parseError({"--out", "a.c", "--extrafiles", "list"});
  // The working directory belongs to the whole process, so it is moved out of the scratch
  // directory before TearDown deletes that.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(err, "zoply: Cannot open output file a.c: it is the input file a.c.\n");
  EXPECT_EQ(read("a.c"), "int x;\n");
}

TEST_F(Options, OptionValuesAreNotInputs) {
  write("a.c", "int x;\n");
  // Here a.c is only the value of "--tr", not an input: the output may be it.
  parse({"--tr", path("a.c"), "--out", path("a.c")});
  // Must be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(Main::opts.outFile.has_value());
  EXPECT_TRUE(Zopoptions::state.fileNames.empty());
  // The parse left this stream open. It is closed here and the cell emptied, so that nothing later
  // uses a closed stream.
  std::fclose(Main::opts.outFile->ofchan);
  Main::opts.outFile.reset();
}

}  // namespace
