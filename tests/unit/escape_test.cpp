/*
 * Checks how characters are escaped for C literals, first against fixed tables and then by a round
 * trip through the system compiler. The table tests pin the exact spelling at the bounds where the
 * form of the escape changes. The round trip puts escaped text into a small C program, builds and
 * runs it, and compares the printed codes with the original ones. It needs a command named cc and
 * is skipped where there is none.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "errormsg.h"
#include "escape.h"

namespace {

struct CharCase {
  int code;
  const char* escaped;
};

TEST(Escape, CharTable) {
  const CharCase cases[] = {
      {0, "\\000"},  {6, "\\006"},   {7, "\\a"},    {8, "\\b"},    {9, "\\t"},     {10, "\\n"},
      {11, "\\v"},   {12, "\\f"},    {13, "\\r"},   {14, "\\016"}, {27, "\\033"},  {31, "\\037"},
      {32, " "},     {33, "!"},      {34, "\\\""},  {39, "\\'"},   {63, "?"},      {92, "\\\\"},
      {126, "~"},    {127, "\\177"}, {200, "\\310"}, {255, "\\377"},
  };
  for (const CharCase& c : cases) {
    EXPECT_EQ(Escape::escape_char(static_cast<unsigned char>(c.code)), c.escaped) << c.code;
    // Below 0x100 a wide character escapes exactly like the narrow one.
    EXPECT_EQ(Escape::escape_wchar(c.code), c.escaped) << c.code;
  }
}

TEST(Escape, WideBoundaries) {
  const std::pair<int64_t, const char*> cases[] = {
      {0xFF, "\\377"},        {0x100, "\\400"},           {0x1FF, "\\777"},
      {0x200, "\\u0200"},     {0xFFFF, "\\uffff"},        {0x10000, "\\U00010000"},
      {0xFFFFFFFF, "\\Uffffffff"},
  };
  for (auto [code, escaped] : cases) EXPECT_EQ(Escape::escape_wchar(code), escaped) << code;
  // The bound is exclusive: 0xFF lies below 0x100, while 0x100 itself does not.
  EXPECT_TRUE(Escape::limit(0x100, 0xFF));
  EXPECT_FALSE(Escape::limit(0x100, 0x100));
}

TEST(Escape, WideCodesOutOfRangeFail) {
  // 0x100000000 is one more than the largest code that fits the eight digits of \U.
  for (int64_t code : {int64_t{0x100000000}, int64_t{-1}, int64_t{-300}}) {
    try {
      Escape::escape_wchar(code);
      FAIL() << code;
    } catch (const Errormsg::InvalidArgument& e) {
      EXPECT_STREQ(e.what(), "Cprint.escape_string_intlist") << code;
    }
  }
  // One bad code fails the whole string, even after a valid one.
  EXPECT_THROW(Escape::escape_wstring({65, -1}), Errormsg::InvalidArgument);
}

TEST(Escape, Strings) {
  EXPECT_EQ(Escape::escape_string(""), "");
  EXPECT_EQ(Escape::escape_wstring({}), "");
  // The length is given because the data starts with a NUL; without it the std::string would end
  // there and be empty.
  EXPECT_EQ(Escape::escape_string(std::string("\0\t\"'\\\x7f\xc8", 7)), "\\000\\t\\\"\\'\\\\\\177\\310");
  EXPECT_EQ(Escape::escape_wstring({'a', 10, 0x100, 0x263A}), "a\\n\\400\\u263a");
}

// What the C compiler reads back from our escapes must be the very
// characters we escaped.
class EscapeRoundTrip : public ::testing::Test {
 protected:
  // If this skips or an assertion fails, the test body does not run but TearDown still does, so
  // dir_ is set last and stays empty until there is a directory to remove.
  void SetUp() override {
    if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
    char tmpl[] = "/tmp/zoply_escape_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // Compiles and runs a program, returning what it prints.
  std::string run(const std::string& program) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // source before the compiler opens it.
    std::ofstream(dir_ + "/t.c") << program;
    std::string cmd = "cc -w -o " + dir_ + "/t " + dir_ + "/t.c && " + dir_ + "/t > " + dir_ + "/out";
    // A failed build or run is recorded but does not stop the function, so the caller still gets
    // whatever the output file holds.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << program;
    std::ifstream in(dir_ + "/out");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(EscapeRoundTrip, EveryByteInStringAndCharLiterals) {
  std::string all;
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  all += '0';  // a digit right after an octal escape must stay a digit
  // Bytes 1 to 10 fill indexes 0 to 9, so the NUL goes right after the newline and the '7' right
  // after the NUL. The literal then contains \0007, which must read as NUL and '7', since an octal
  // escape takes at most three digits.
  all.insert(all.begin() + 10, '\0');
  all.insert(all.begin() + 11, '7');
  // The printing loop is bounded by sizeof, not by a terminator, because the data has a NUL
  // inside; i + 1 leaves out the one the compiler appends. The casts to unsigned char keep bytes
  // from 128 up from printing as negative numbers where char is signed.
  std::string prog = "#include <stdio.h>\nstatic const char s[] = \"" + Escape::escape_string(all) +
                     "\";\nstatic const char cs[] = {";
  for (int c = 0; c < 256; c++) prog += "'" + Escape::escape_char(static_cast<unsigned char>(c)) + "',";
  prog +=
      "};\nint main(void) {\n"
      "  for (unsigned i = 0; i + 1 < sizeof s; i++) printf(\"%d \", (unsigned char)s[i]);\n"
      "  printf(\"| \");\n"
      "  for (unsigned i = 0; i < sizeof cs; i++) printf(\"%d \", (unsigned char)cs[i]);\n"
      "  return 0;\n}\n";
  std::string expected;
  for (unsigned char c : all) expected += std::to_string(c) + " ";
  expected += "| ";
  for (int c = 0; c < 256; c++) expected += std::to_string(c) + " ";
  EXPECT_EQ(run(prog), expected);
}

TEST_F(EscapeRoundTrip, WideStrings) {
  // Codes the compiler accepts in a wide literal, on every side of each bound.
  std::vector<int64_t> codes = {0, 'A', 10, 34, 39, 92, 0x7F, 0xFF, 0x100, 0x1FF, 0x200,
                                0x263A, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF, '5'};
  std::string prog = "#include <stdio.h>\n#include <wchar.h>\nstatic const wchar_t s[] = L\"" +
                     Escape::escape_wstring(codes) +
                     "\";\nint main(void) {\n"
                     "  for (unsigned i = 0; i + 1 < sizeof s / sizeof s[0]; i++) printf(\"%lx \", (unsigned long)s[i]);\n"
                     "  return 0;\n}\n";
  std::string expected;
  char buf[32];
  for (int64_t c : codes) {
    // Matches the %lx of the generated program: lower-case hex without a prefix, then a space.
    std::snprintf(buf, sizeof buf, "%llx ", static_cast<unsigned long long>(c));
    expected += buf;
  }
  EXPECT_EQ(run(prog), expected);
}

}  // namespace
