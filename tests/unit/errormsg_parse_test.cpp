/*
 * Checks how a source position is followed from the start of an input to the text of a diagnostic,
 * and how the process is brought to an end. Starting an input replaces a global dummy record; the
 * lexer's advance and newline calls move the position, and location queries and parse errors read
 * it back. finishParsing restores the dummy record, and it must run before another input can be
 * opened. Because this state is global, the fixture resets it around each test. Tests that really
 * end the process run in a child, and their exit status and stderr are checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "driver/initall.h"
#include "test_output.h"

namespace {

// Combines the reset of the global error state with the capture of stderr, on which the message
// checks depend.
class ParsePosition : public ::testing::Test, protected TestOutput::StderrCapture {
 protected:
  void SetUp() override { initAll(); }
  void TearDown() override {
    // Several tests leave their input open, and the next startParsing would then be refused.
    Errormsg::finishParsing();
    initAll();
  }
};

TEST_F(ParsePosition, CleanFileName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A pair of backslashes counts as one separator and a single one also becomes a slash, so three
  // in a row give two: a pair, then one more. Quotes are dropped only as a surrounding pair.
  const Case cases[] = {
      {"\"dir\\file.c\"", "dir/file.c"},
      {"a\\\\b\\\\", "a/b/"},
      {"a\\b\\\\\\c", "a/b//c"},
      {"plain/name.c", "plain/name.c"},
      {"", ""},
      {"\"", "\""},  // a lone quote has no ends to drop
      {"\"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Errormsg::cleanFileName(c.in), c.out) << c.in;
  EXPECT_EQ(Errormsg::rem_quotes("\"x\""), "x");
}

TEST_F(ParsePosition, DummyRecordWhenNothingIsOpen) {
  EXPECT_EQ(Errormsg::currentParseInfo, &Errormsg::dummyParseInfo);
  Errormsg::location l = Errormsg::getLocation();
  EXPECT_EQ(l.file, "");
  EXPECT_EQ(l.line, 1);
  EXPECT_EQ(l.hfile, "");
  EXPECT_EQ(l.hline, 0);
  EXPECT_EQ(Errormsg::locUnknown.line, -1);
  EXPECT_EQ(Errormsg::locUnknown.hline, -1);
}

TEST_F(ParsePosition, LinesFilesAndSecondFile) {
  // The last argument is the number of the first line, so counting starts at 7 here.
  Errormsg::LexBuffer& b = Errormsg::startParsingFromString("int x;\nint y;\n", "<s>", 7);
  EXPECT_EQ(Errormsg::currentParseInfo->lineNum, 7);
  EXPECT_EQ(Errormsg::currentParseInfo->lineStart, 0);
  EXPECT_EQ(b.text, "int x;\nint y;\n");
  b.advance(6);  // "int x;"
  b.advance(1);  // the newline
  Errormsg::newline();
  // lineStart is the offset of the newline itself, not of the character after it. The first
  // character of the line, at offset 7, thus gets column 7 - 6 = 1.
  EXPECT_EQ(Errormsg::currentParseInfo->lineStart, 6);
  b.advance(3);
  Errormsg::Position pos = Errormsg::getPosition();
  EXPECT_EQ(pos.line, 8);
  EXPECT_EQ(pos.file, "<s>");
  // The byte is where the current token starts: 6 for the first advance plus 1 for the newline,
  // not the end of "int" at 10.
  EXPECT_EQ(pos.byte, 7);

  // The current file's name is cleaned on the way in, while the name given to setHFile is stored
  // with its quotes and backslash, as the two checks below show.
  Errormsg::setCurrentFile("\"inc\\a.h\"");
  Errormsg::setHFile("\"raw\\h\"");
  Errormsg::setHLine(4);
  Errormsg::newHline();
  Errormsg::setCurrentLine(30);
  Errormsg::location l = Errormsg::getLocation();
  EXPECT_EQ(l.file, "inc/a.h");
  EXPECT_EQ(l.line, 30);
  EXPECT_EQ(l.hfile, "\"raw\\h\"");
  EXPECT_EQ(l.hline, 5);
  EXPECT_EQ(Errormsg::getHPosition().first, 5);

  Errormsg::finishParsing();
  EXPECT_EQ(Errormsg::currentParseInfo, &Errormsg::dummyParseInfo);
}

TEST_F(ParsePosition, StartParsingFiles) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char dir[] = "/tmp/zoply_parse_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/in.c";
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // file is opened for parsing.
  std::ofstream(path) << "x";

  Errormsg::LexBuffer& b = Errormsg::startParsing(path);
  // By default the directory is dropped from the recorded name; passing false, as below, keeps the
  // path as given.
  EXPECT_EQ(Errormsg::currentParseInfo->fileName, "in.c");
  EXPECT_NE(b.chan, nullptr);
  EXPECT_EQ(std::fgetc(b.chan), 'x');
  EXPECT_FALSE(Errormsg::readingFromStdin);

  // A second open input is refused and leaves the first one current.
  std::string err = stderrOf([&] { EXPECT_THROW(Errormsg::startParsing(path), Errormsg::Error); });
  EXPECT_NE(err.find("Errormsg.startParsing supports only one open file: You want to open " + path +
                     " and in.c is still open"),
            std::string::npos)
      << err;
  EXPECT_EQ(Errormsg::currentParseInfo->fileName, "in.c");
  Errormsg::finishParsing();

  Errormsg::startParsing(path, false);
  EXPECT_EQ(Errormsg::currentParseInfo->fileName, path);
  Errormsg::finishParsing();

  err = stderrOf([&] { EXPECT_THROW(Errormsg::startParsing(path + ".missing"), Errormsg::Error); });
  EXPECT_NE(err.find("Cannot find input file " + path + ".missing (exception "), std::string::npos) << err;
  // A failed open must not leave a half-installed record behind, or the next input would be
  // refused.
  EXPECT_EQ(Errormsg::currentParseInfo, &Errormsg::dummyParseInfo);
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(ParsePosition, StandardInput) {
  // Not closed here: closing the test's own standard input would be rude.
  Errormsg::LexBuffer& b = Errormsg::startParsing("-");
  EXPECT_TRUE(Errormsg::readingFromStdin);
  EXPECT_EQ(b.chan, stdin);
  EXPECT_EQ(Errormsg::currentParseInfo->fileName, "-");
  // With the channel cleared, finishParsing finds no stream to close.
  Errormsg::currentParseInfo->inchan = nullptr;
  Errormsg::finishParsing();
  EXPECT_TRUE(Errormsg::readingFromStdin);
}

struct ColumnCase {
  int start, end;
  const char* expected;
};

TEST_F(ParsePosition, SyntaxErrorColumns) {
  Errormsg::startParsingFromString("a\nbc d\n", "f.c");
  Errormsg::LexBuffer& b = *Errormsg::currentParseInfo->lexbuf;
  b.advance(1);
  b.advance(1);
  Errormsg::newline();  // the newline is at offset 1
  // Columns are offsets minus lineStart, which is 1 here: 2 to 4 gives 1-3. A start before the
  // current line is held at 0, so 0 to 3 gives 0-2.
  const ColumnCase cases[] = {
      {2, 4, "f.c[2:1-3] : syntax error\n"},  // right after the newline: column 1
      {0, 3, "f.c[2:0-2] : syntax error\n"},  // began on an earlier line
  };
  for (const ColumnCase& c : cases) {
    std::string err = stderrOf([&] { EXPECT_THROW(Errormsg::parse_error("syntax error", c.start, c.end), Errormsg::SyntaxError); });
    EXPECT_EQ(err, c.expected);
  }
  EXPECT_TRUE(Errormsg::state.hadErrors);
  // The lexer's own errors use the current token.
  b.advance(2);
  std::string err = stderrOf([&] { EXPECT_THROW(Errormsg::parse_error("bad char"), Errormsg::SyntaxError); });
  EXPECT_EQ(err, "f.c[2:1-3] : bad char\n");
  struct Span {
    int start, end;
  };
  err = stderrOf([&] { EXPECT_THROW(Errormsg::parse_error("x", Span{0, 0}), Errormsg::SyntaxError); });
  EXPECT_EQ(err, "f.c[2:0-0] : x\n");
  // Two from the table, one from the lexer form and one from the span form.
  EXPECT_EQ(Errormsg::currentParseInfo->errorCount, 4);

  // A running parser answers for the symbol it reduces.
  Errormsg::symbolSpanQuery = [] { return std::pair<int, int>{3, 5}; };
  err = stderrOf([&] { EXPECT_THROW(Errormsg::parse_error("p"), Errormsg::SyntaxError); });
  EXPECT_EQ(err, "f.c[2:2-4] : p\n");
  // A failing query must not hide the error being reported: a warning is added and the columns
  // fall back to 0-0.
  Errormsg::symbolSpanQuery = []() -> std::pair<int, int> { throw std::runtime_error("no symbol"); };
  err = stderrOf([&] { EXPECT_THROW(Errormsg::parse_error("q"), Errormsg::SyntaxError); });
  EXPECT_EQ(err, "Warning: Parsing raised no symbol\n\nf.c[2:0-0] : q\n");
}

TEST_F(ParsePosition, LocationDocuments) {
  struct Case {
    Errormsg::location loc;
    const char* loc_text;
    const char* hloc_text;
  };
  // The second position is printed only when its line is above zero, so both 0 and the unknown
  // location's -1 leave the parentheses out.
  const Case cases[] = {
      {{"a.c", 3, "h", 5}, "a.c:3", "a.c:3 (h:5)"},
      {{"a.c", 3, "h", 0}, "a.c:3", "a.c:3"},
      {Errormsg::locUnknown, ":-1", ":-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pretty::sprint(80, Errormsg::d_loc(c.loc)), c.loc_text);
    EXPECT_EQ(Pretty::sprint(80, Errormsg::d_hloc(c.loc)), c.hloc_text);
  }
  EXPECT_EQ(Pretty::sprint(80, Pretty::dprintf("at %a", Pretty::A(Errormsg::d_loc, cases[0].loc))), "at a.c:3");
}

TEST_F(ParsePosition, TooManyErrorsEndsTheRun) {
  auto run = [] {
    Errormsg::startParsingFromString("", "many.c");
    Errormsg::addExitHook([] { std::fputs("hook ran\n", stderr); });
    for (int i = 0; i < 20; i++) {
      try {
        Errormsg::parse_error("e", 0, 0);
      } catch (const Errormsg::SyntaxError&) {
      }
    }
    try {
      Errormsg::parse_error("e", 0, 0);
    } catch (const Errormsg::SyntaxError&) {
    }
    // Reached only if none of the 21 errors ended the run, and status 0 then fails the check for
    // 1.
    std::exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "many.c\\[1:0-0\\] : e\nToo many errors. Aborting.\nhook ran\n$");
}

TEST_F(ParsePosition, ExitClosesTheLogFile) {
  char path[] = "/tmp/zoply_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto run = [&] {
    Errormsg::opts.logChannel = std::fopen(path, "w");
    Errormsg::log("logged before the end\n");
    // Written straight to the stream without a flush, so the line reaches the file only if the
    // exit path flushes or closes the log.
    std::fputs("buffered\n", Errormsg::opts.logChannel);
    Errormsg::exitProcess(1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "logged before the end\nbuffered\n");
  std::remove(path);
}

TEST_F(ParsePosition, ExitHooksRunNewestFirst) {
  auto run = [] {
    Errormsg::addExitHook([] { std::fputs("first\n", stderr); });
    int id = Errormsg::addExitHook([] { std::fputs("removed\n", stderr); });
    // A hook that throws must not keep the older ones from running: "first" is still expected
    // after it.
    Errormsg::addExitHook([] { throw std::runtime_error("ignored"); });
    Errormsg::addExitHook([] { std::fputs("second\n", stderr); });
    Errormsg::removeExitHook(id);
    Errormsg::exitProcess(3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "^second\nfirst\n$");
}

// An in-process driver gets the status as an exception, after the same
// clean-up, and the hooks are gone for the next run.
TEST_F(ParsePosition, ExitCanThrowInsteadOfEnding) {
  Errormsg::opts.throwOnExit = true;
  int ran = 0;
  Errormsg::addExitHook([&] { ran++; });
  try {
    Errormsg::exitProcess(4);
    // Returning normally would break callers that treat exitProcess as the end of control flow.
    FAIL() << "exitProcess returned";
  } catch (const Errormsg::ExitRequest& r) {
    EXPECT_EQ(r.status, 4);
  }
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(Errormsg::exitProcess(0), Errormsg::ExitRequest);
  // The first exit used up the hooks, so a second one runs nothing.
  EXPECT_EQ(ran, 1);
}

}  // namespace
