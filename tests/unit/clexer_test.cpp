// Lexer: tokens, literals, directives, pragmas, comments and typedef scopes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

#include "cparser.hpp"
#include "errormsg_parse.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "frontend/cprint.h"
#include "driver/initall.h"
#include "zop/state.h"

namespace {

// Equality looks at the kind and the text and leaves line out, so the expected tables need no
// positions. Tests that care about positions read line themselves. It stays -1 for a token whose
// kind has no location known to hasStr, hasChars or hasLoc, such as EQ.
struct Tok {
  int tok;
  std::string text;  // the string payload, or the characters of a literal
  int line = -1;
  bool operator==(const Tok& o) const { return tok == o.tok && text == o.text; }
};

// Google Test picks this up when an EXPECT_EQ on tokens fails; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.tok << ", \"" << t.text << "\"}";
}

// hasStr, hasChars and hasLoc tell drain and trace which member of YYSTYPE the lexer filled for a
// kind: str, chars or loc. A kind must be listed under the member it really sets, since reading
// another one would give a stale or unset value. Kinds in none of the three are compared by number
// alone.
bool hasStr(int t) {
  switch (t) {
    case IDENT: case QUALIFIER: case CST_INT: case CST_FLOAT: case NAMED_TYPE:
    case MSASM: case MSATTR: case PRAGMA_LINE:
      return true;
    default:
      return false;
  }
}
bool hasChars(int t) {
  return t == CST_CHAR || t == CST_WCHAR || t == CST_STRING || t == CST_WSTRING;
}
// These kinds carry nothing but a location. The list need not be complete: a kind left out merely
// loses its line in the results.
bool hasLoc(int t) {
  switch (t) {
    case CHAR: case INT: case IF: case LPAREN: case LBRACE: case RBRACE: case SEMICOLON:
    case PLUS: case MINUS: case STAR: case EXCLAM: case INLINE: case PRAGMA: case THREAD:
    case SIZEOF: case ASM: case VOLATILE:
      return true;
    default:
      return false;
  }
}

// Lexes the whole input (the lexer already initialised).
std::vector<Tok> drain() {
  std::vector<Tok> out;
  for (;;) {
    YYSTYPE v;
    Cparser::Span sp;
    int t = Clexer::lex(&v, &sp);
    // Kind 0 marks the end of the input and is not stored, so expected lists leave it out.
    if (t == 0) break;
    Tok k{t, "", -1};
    if (hasStr(t)) {
      k.text = std::string(v.str.view());
      k.line = (*v.str.loc).line;
    } else if (hasChars(t)) {
      // Each value is written in decimal with a space after it, so 'ab' becomes "97 98 ". vals
      // builds the same form for the expected side.
      for (int64_t c : *v.chars.chars) k.text += std::to_string(c) + " ";
      k.line = (*v.chars.loc).line;
    } else if (hasLoc(t)) {
      k.line = (*v.loc).line;
    }
    out.push_back(k);
    // Stops after 1001 tokens, so a lexer that never reports the end makes a test fail instead of
    // hang.
    if (out.size() > 1000) break;
  }
  return out;
}

// When the lexer throws, finish is not reached. The tests for bad input therefore depend on the
// next initFromString clearing what the aborted run left behind, which
// InitResetsAllStateOfThePreviousFile checks.
std::vector<Tok> lexAll(const std::string& src) {
  Clexer::initFromString(src, "t.c");
  auto r = drain();
  Clexer::finish();
  return r;
}

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
  // The options are global, so the mode set by one test would otherwise reach the tests after it.
  // TearDown runs even when an assertion ended the test early.
  void TearDown() override { Zop::opts.msvcMode = false; }
};

struct Case {
  const char* src;
  std::vector<Tok> want;
};

// Characters of a literal as the test helper writes them.
std::string vals(std::initializer_list<int> l) {
  std::string s;
  for (int c : l) s += std::to_string(c) + " ";
  return s;
}

// Many rows pin where a token stops. "0x" without digits splits into 0 and x, and "1lL" into 1l
// and L because the mixed pair is no suffix, while "089" stays one integer despite its digits. In
// "...." the first three dots win and one is left over. The __pragma row puts a parenthesis in a
// string and another in a comment, and neither may close the skipped group. "!quit!" ends the
// input, but "!quit!=" does not.
TEST_F(LexerTest, TokenTable) {
  const std::vector<Case> cases = {
      {"x=1.5e3f;", {{IDENT, "x"}, {EQ, ""}, {CST_FLOAT, "1.5e3f"}, {SEMICOLON, ""}}},
      {"0x1fULL 017i64", {{CST_INT, "0x1fULL"}, {CST_INT, "017i64"}}},
      {"07 08 089 0x", {{CST_INT, "07"}, {CST_INT, "08"}, {CST_INT, "089"}, {CST_INT, "0"},
                        {IDENT, "x"}}},
      {"1e 1.5d 0b101 1lL", {{CST_INT, "1"}, {IDENT, "e"}, {CST_FLOAT, "1.5"}, {IDENT, "d"},
                             {CST_INT, "0"}, {IDENT, "b101"}, {CST_INT, "1l"}, {IDENT, "L"}}},
      {"0x1.8 1L.5 1u.5e3 1L. 0x1p3 .5", {{CST_INT, "0x1"}, {CST_FLOAT, ".8"},
                                          {CST_FLOAT, "1L.5"}, {CST_FLOAT, "1u.5e3"},
                                          {CST_FLOAT, "1L."}, {CST_FLOAT, "0x1p3"},
                                          {CST_FLOAT, ".5"}}},
      {".. ....", {{DOT, ""}, {DOT, ""}, {ELLIPSIS, ""}, {DOT, ""}}},
      {"a<<=b>>=c->d", {{IDENT, "a"}, {INF_INF_EQ, ""}, {IDENT, "b"}, {SUP_SUP_EQ, ""},
                        {IDENT, "c"}, {ARROW, ""}, {IDENT, "d"}}},
      {"a||b|c&&d&e", {{IDENT, "a"}, {PIPE_PIPE, ""}, {IDENT, "b"}, {PIPE, ""}, {IDENT, "c"},
                       {AND_AND, ""}, {IDENT, "d"}, {AND, ""}, {IDENT, "e"}}},
      {"sizeof sizeofx __asm__ __asm", {{SIZEOF, ""}, {IDENT, "sizeofx"}, {ASM, ""},
                                        {ASM, ""}}},
      {"@namex @transformExpr @transform @expr @specifier",
       {{AT_NAME, ""}, {IDENT, "x"}, {AT_TRANSFORMEXPR, ""}, {AT_TRANSFORM, ""},
        {AT_EXPR, ""}, {AT_SPECIFIER, ""}}},
      {"$foo foo$", {{QUALIFIER, "$foo"}, {IDENT, "foo$"}}},
      {"__volatile __volatile__ __const __int32 __cdecl else __label__",
       {{VOLATILE, ""}, {VOLATILE, ""}, {CONST, ""}, {INT, ""}, {MSATTR, "__cdecl"},
        {ELSE, ""}, {LABEL__, ""}}},
      {"tav_spawn tav_linked __builtin_va_list _inline",
       {{TAV_SPAWN, ""}, {TAV_LINKED, ""}, {NAMED_TYPE, "__builtin_va_list"},
        {IDENT, "_inline"}}},
      {"L\"ab\" u\"cd\" L'a'", {{CST_WSTRING, vals({97, 98})}, {IDENT, "u"},
                                {CST_STRING, vals({99, 100})}, {CST_WCHAR, vals({97})}}},
      {"__extension__ int x;", {{INT, ""}, {IDENT, "x"}, {SEMICOLON, ""}}},
      {"__pragma(warning(disable: 4 \")\" /* ) */)) int", {{INT, ""}}},
      {"a\\\r\r\nb", {{IDENT, "a"}, {IDENT, "b"}}},
      {"a # 3 \"f.c\"\nb", {{IDENT, "a"}, {IDENT, "b"}}},
      {"#define X 1\n#undef X\nint", {{INT, ""}}},
      {"_Pragma(\"x\")", {{PRAGMA, ""}, {LPAREN, ""}, {CST_STRING, vals({120})}, {RPAREN, ""}}},
      // The end-of-input marker never cuts valid C short.
      {"if (!quit!=0)", {{IF, ""}, {LPAREN, ""}, {EXCLAM, ""}, {IDENT, "quit"},
                         {EXCLAM_EQ, ""}, {CST_INT, "0"}, {RPAREN, ""}}},
      {"a !quit! b c", {{IDENT, "a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.src), c.want) << "input: " << c.src;
}

// Everything a token leaves behind where the parser or the messages read
// it, one line per token, then how the input ended.
std::string trace(const std::string& src, bool automatonOnly) {
  std::ostringstream out;
  // The comment list is global and keeps growing, so the starting size is kept to print only the
  // comments this run adds.
  std::size_t comments = Cabshelper::state.comments.size();
  Clexer::initFromString(src, "t.c");
  // Set after initFromString, so nothing the init does to the lexer's state can undo the choice.
  Clexer::state.automatonOnly = automatonOnly;
  // Reads the position the error messages would use, both after each token and after a throw, so a
  // road that stops at another place shows up even if its tokens agree.
  auto position = [&] {
    const Errormsg::parseinfo* p = Errormsg::currentParseInfo;
    out << " @" << p->fileName << ":" << p->lineNum << "/" << p->lineStart << " "
        << p->lexbuf->tokenStart << "-" << p->lexbuf->tokenEnd;
  };
  try {
    // The bound is far above the one in drain because whole source files pass through here; it too
    // only stops a lexer that never ends.
    for (int n = 0; n < 100000; ++n) {
      YYSTYPE v;
      Cparser::Span sp;
      int t = Clexer::lex(&v, &sp);
      out << t << " [" << sp.start << "," << sp.end << ")";
      // Stays empty for kinds without a known location, and then no location is printed. Both
      // roads go through the same choice, so the two texts remain comparable.
      std::optional<Cabs::cabsloc> loc;
      if (hasStr(t)) {
        out << " '" << v.str.view() << "'";
        loc = *v.str.loc;
      } else if (hasChars(t)) {
        for (int64_t c : *v.chars.chars) out << " " << c;
        loc = *v.chars.loc;
      } else if (hasLoc(t)) {
        loc = *v.loc;
      }
      if (loc) out << " " << std::string(loc->file) << ":" << loc->line << "+" << loc->byte;
      position();
      out << " white '" << Clexer::get_white() << "' lexeme '" << Clexer::get_extra_lexeme() << "'\n";
      // The end token is tested only after its line is written, so the last position and the white
      // space at the end of the input are compared as well.
      if (t == 0) break;
    }
  } catch (const std::exception& e) {
    // A failure becomes part of the text: both roads must throw the same type with the same
    // message at the same position. Catching it here also lets finish run below.
    out << "threw " << typeid(e).name() << " " << e.what();
    position();
  }
  Clexer::finish();
  for (std::size_t i = comments; i < Cabshelper::state.comments.size(); ++i)
    out << "\ncomment " << Cabshelper::state.comments[i].text << " at " << Cabshelper::state.comments[i].loc.line;
  return out.str();
}

// Most tokens are read beside the automaton; both roads must leave the
// same tokens, payloads, spans, positions, white space and failures.
TEST_F(LexerTest, DirectRoadMatchesTheAutomaton) {
  std::vector<std::string> inputs = {
      "int x = 1;\n  y->z[2] += 3 << 4;\n\tw = a...b . c .5 ..",
      "a<<=b>>=c->d || e && f | g & h ^ i % j / k * l - m + n ! o ~ p ? q : r , s ;",
      "a++ --b c+= d-= e*= f/= g%= h|= i&= j^= k== l!= m<= n>= o< p> {(x)} [y]",
      "0 7 08 089 0x1f 0X 1u 1U 1l 1L 1ll 1LL 1ul 1uLL 1lu 1LLU 1lL 1Ll 1ulu 1i64 1ui64 1e5 1Ue5 1u. 1L.5 1. 1f 1p3 0b1 12_ 3$",
      "sizeof sizeofx __asm __asm__ _Pragma __pragma(x) __extension__ int L L'a' L\"b\" Lx $a a$ _",
      "# 12 \"f.c\" 1 3\nx\n#line 7\ny\n#line 8 \"g.c\"\nz\n# 9\n#  line  10  \"h.c\"\nw\n",
      "#line12 \"a\"\nx\n# 12 \"a\tb\"\ny\n# 12 x\nz\n#define Q 1\nq\n# 1 \"n", "# 1 \"", "#line 5",
      "# 99999999999 \"big.c\"\nx\n# 0x10\ny", "#pragma pack(1)\n  int x;\n#pragma weak y\nz",
      "a /* c */ b // d\n  c\\\n d\r\n e \f\v",
      "x !quit!= y !quit! z", "x !q !qu !quit", "x ` y", "a\xc3\xa9 b", std::string("a\0b", 3),
      "int f(void) { return 0; }", "int x", "x\n\n", "  ", "", "\n", "f(\"s\\n\" 'c') 1.5e3f 0x1p3",
      "@name @expr a", "x = 1UL;\n#line 3 \"q.c\"\n  y = 2;",
  };
  // The golden inputs and the examples: whole files of ordinary C.
  for (const char* dir : {"/tests/golden", "/examples"}) {
    // The path starts at ZOPLY_SOURCE_DIR, so the walk does not depend on the directory the test
    // is run from.
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(ZOPLY_SOURCE_DIR) + dir)) {
      if (e.path().extension() != ".c") continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      inputs.push_back(text.str());
    }
  }
  // The list above holds 26 inputs, so this fails unless the walk added at least 15 C files; an
  // empty or moved directory cannot go unnoticed.
  ASSERT_GT(inputs.size(), 40u);
  for (const std::string& src : inputs) EXPECT_EQ(trace(src, false), trace(src, true)) << "input: " << src;
}

// An octal escape takes at most three digits, so "\1234" is \123, which is 83, followed by the
// character 4, which is 52. Values are not cut to a byte: "\777" stays 511. A raw byte 0xff comes
// out as 255, not as -1.
TEST_F(LexerTest, LiteralValues) {
  const std::vector<Case> cases = {
      {"\"a\\101\\x41\\n\"", {{CST_STRING, vals({97, 65, 65, 10})}}},
      {"\"\\1234\"", {{CST_STRING, vals({83, 52})}}},
      {"'\\%' '\\e' '\\?' '\\0'", {{CST_CHAR, vals({37})}, {CST_CHAR, vals({27})},
                                   {CST_CHAR, vals({63})}, {CST_CHAR, vals({0})}}},
      {"'ab' \"\xff\"", {{CST_CHAR, vals({97, 98})}, {CST_STRING, vals({255})}}},
      {"\"\\777\"", {{CST_STRING, vals({511})}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.src), c.want) << "input: " << c.src;
}

// The first escape has 17 hex digits, one more than 64 bits hold, so its leading 1 is shifted out
// and 0x23456789abcdef01 remains. The second sets all 64 bits, which reads as -1 in a signed
// value.
TEST_F(LexerTest, HexEscapeWrapsInSixtyFourBits) {
  auto toks = lexAll("'\\x123456789abcdef01' '\\xffffffffffffffff'");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].text, std::to_string(int64_t(0x23456789abcdef01)) + " ");
  EXPECT_EQ(toks[1].text, "-1 ");
}

TEST_F(LexerTest, MsvcModeChangesEscapesInlineAndAsm) {
  Zop::opts.msvcMode = true;
  EXPECT_EQ(lexAll("_inline"), (std::vector<Tok>{{INLINE, ""}}));
  EXPECT_EQ(lexAll("__asm { mov eax, 1 } x"),
            (std::vector<Tok>{{MSASM, " mov eax, 1 "}, {IDENT, "x"}}));
  EXPECT_EQ(lexAll("__asm mov eax, 1 ;"),
            (std::vector<Tok>{{MSASM, "mov eax, 1 "}, {SEMICOLON, ""}}));
  // Without braces the asm text ends at a semicolon, at the line end or at the next __asm, so one
  // line can give two tokens.
  EXPECT_EQ(lexAll("__asm mov a __asm mov b\n"),
            (std::vector<Tok>{{MSASM, "mov a "}, {MSASM, "mov b"}}));
  // LiteralValues accepts the same escape as 37 in the default mode; here it must be refused.
  EXPECT_ANY_THROW(lexAll("'\\%'"));
  // Line ends inside asm text still count as lines.
  auto toks = lexAll("__asm {\n mov eax, 1\n}\nx __asm\nmov;\ny");
  ASSERT_EQ(toks.size(), 5u);
  EXPECT_EQ(toks[1], (Tok{IDENT, "x"}));
  EXPECT_EQ(toks[1].line, 4);
  EXPECT_EQ(toks[4].line, 6);
}

TEST_F(LexerTest, BadInputFails) {
  for (const char* src : {"a ` b", "\\ \nx", "a\vb", "@ x", "\"abc", "/* open", "'a",
                          "#pragma weak x", "\"\\q\""}) {
    EXPECT_ANY_THROW(lexAll(src)) << "input: " << src;
  }
  // The end of the input inside a construct is a syntax error, located like
  // the others (at the end of the input), not an internal error.
  for (const char* src : {"\"abc", "L\"abc\\", "/* open", "'a", "#", "# 1", "#pragma weak x",
                          "__pragma(x"}) {
    EXPECT_THROW(lexAll(src), Errormsg::SyntaxError) << "input: " << src;
  }
  try {
    lexAll("L\"\\q\"");
    // Reached only if nothing was thrown, which would otherwise let the test pass.
    FAIL();
  } catch (const Clexer::InternalError& e) {
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the prefix naming the kind of literal.
    EXPECT_EQ(std::string(e.what()).rfind("wide string: ", 0), 0u) << e.what();
  }
}

TEST_F(LexerTest, Pragmas) {
  const std::vector<Case> cases = {
      {"#pragma GCC visibility push(default)\nint",
       {{PRAGMA_LINE, "GCC visibility push(default)"}, {INT, ""}}},
      {"#pragma weak foo\n", {{PRAGMA_LINE, "weak foo"}}},
      {"#pragma pack(1)\nint", {{PRAGMA, ""}, {IDENT, "pack"}, {LPAREN, ""}, {CST_INT, "1"},
                                {RPAREN, ""}, {PRAGMA_EOL, ""}, {INT, ""}}},
      // A one-line comment leaves the line end to close the pragma.
      {"#pragma pack(1) // why\nint", {{PRAGMA, ""}, {IDENT, "pack"}, {LPAREN, ""},
                                       {CST_INT, "1"}, {RPAREN, ""}, {PRAGMA_EOL, ""},
                                       {INT, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.src), c.want) << "input: " << c.src;
}

TEST_F(LexerTest, LineDirectivesSetLineAndFile) {
  Clexer::initFromString("a\n# 7 \"dir\\x.c\" 2\nb\n#line 20\nc\n# 3 \"x\ny.c\"\nd\n", "t.c");
  YYSTYPE v;
  Cparser::Span sp;
  std::vector<std::pair<int, std::string>> got;
  // The loop ends at the first token that is not an identifier, so a wrong token leaves the list
  // short and the comparison fails.
  while (Clexer::lex(&v, &sp) == IDENT)
    got.emplace_back((*v.str.loc).line, std::string((*v.str.loc).file));
  Clexer::finish();
  const std::vector<std::pair<int, std::string>> want = {
      {1, "t.c"}, {7, "dir/x.c"}, {20, "dir/x.c"}, {3, "x\ny.c"}};
  EXPECT_EQ(got, want);
}

// "7L" does not convert to a line number. The lexer must not throw for it; the token after the
// directive simply gets line -1.
TEST_F(LexerTest, BadLineNumberWarnsAndGoesOn) {
  Clexer::initFromString("# 7L\nb", "t.c");
  YYSTYPE v;
  Cparser::Span sp;
  ASSERT_EQ(Clexer::lex(&v, &sp), IDENT);
  EXPECT_EQ((*v.str.loc).line, -1);
  Clexer::finish();
}

// get_white returns the text skipped just before the latest token, comments included, so it has to
// be read before the next call to lex. The empty comment is still recorded, with empty text, and
// the recorded texts lack the comment marks.
TEST_F(LexerTest, CommentsAndWhiteAreRecorded) {
  std::size_t before = Cabshelper::state.comments.size();
  Clexer::initFromString("a/**/b // tail\n", "t.c");
  YYSTYPE v;
  Cparser::Span sp;
  EXPECT_EQ(Clexer::lex(&v, &sp), IDENT);
  EXPECT_EQ(Clexer::lex(&v, &sp), IDENT);
  EXPECT_EQ(Clexer::get_white(), "/**/");
  EXPECT_EQ(Clexer::lex(&v, &sp), 0);
  EXPECT_EQ(Clexer::get_white(), " // tail\n");
  Clexer::finish();
  ASSERT_EQ(Cabshelper::state.comments.size(), before + 2);
  EXPECT_EQ(Cabshelper::state.comments[before].text, "");
  EXPECT_EQ(Cabshelper::state.comments[before + 1].text, " tail");
}

// Spans are half-open offsets from the start of the input, not of the line. "ab" is 0 to 2, the
// string with its quotes 3 to 7, then come the line end at 7 and two spaces, so c starts at 10.
TEST_F(LexerTest, TokenSpansAndLocations) {
  Clexer::initFromString("ab \"xy\"\n  c", "t.c");
  YYSTYPE v;
  Cparser::Span sp;
  ASSERT_EQ(Clexer::lex(&v, &sp), IDENT);
  EXPECT_EQ(sp.start, 0);
  EXPECT_EQ(sp.end, 2);
  ASSERT_EQ(Clexer::lex(&v, &sp), CST_STRING);
  EXPECT_EQ(sp.start, 3);
  EXPECT_EQ(sp.end, 7);
  ASSERT_EQ(Clexer::lex(&v, &sp), IDENT);
  EXPECT_EQ((*v.str.loc).line, 2);
  EXPECT_EQ(sp.start, 10);
  Clexer::finish();
}

// Leaves the input open, so the caller must call Clexer::finish once it has the token.
int lexOne(const char* word) {
  Clexer::initFromString(word, "t.c");
  YYSTYPE v;
  Cparser::Span sp;
  return Clexer::lex(&v, &sp);
}

// The token of a word under the current lexicon (initFromString would reset it).
int kindOf(const std::string& word) {
  YYSTYPE v;
  return Clexer::scan_ident(word, &v);
}

TEST_F(LexerTest, TypedefNamesAndScopes) {
  // Starting an empty input gives a fresh lexicon with one scope open, which the pushes and pops
  // below count on.
  Clexer::initFromString("", "t.c");
  Lexerhack::add_type("T");
  EXPECT_EQ(kindOf("T"), NAMED_TYPE);
  Lexerhack::push_context();
  Lexerhack::add_identifier("T");
  // Adding the name a second time in the same scope must not need a second undo: the single pop
  // below has to bring the typedef back.
  Lexerhack::add_identifier("T");
  EXPECT_EQ(kindOf("T"), IDENT);
  Lexerhack::add_type("U");  // a typedef in a block outlives the block
  Lexerhack::pop_context();
  EXPECT_EQ(kindOf("T"), NAMED_TYPE);
  EXPECT_EQ(kindOf("U"), NAMED_TYPE);
  // Closes the scope the file started with. With none left, another pop or a new identifier has
  // nowhere to go and must throw.
  Lexerhack::pop_context();
  EXPECT_THROW(Lexerhack::pop_context(), Clexer::InternalError);
  EXPECT_THROW(Lexerhack::add_identifier("x"), Clexer::InternalError);
  Clexer::finish();
}

// Every token of a word carries the word's one interned name, whether it is
// an identifier, a typedef name or a $-qualifier, in this file and the next.
TEST_F(LexerTest, WordsComeOutInterned) {
  auto words = [](const char* src) {
    Clexer::initFromString(src, "t.c");
    std::vector<std::pair<int, Util::Name>> out;
    for (;;) {
      YYSTYPE v;
      Cparser::Span sp;
      int t = Clexer::lex(&v, &sp);
      if (t == 0) break;
      if (t == IDENT || t == NAMED_TYPE || t == QUALIFIER) out.emplace_back(t, v.str.name());
      if (t == IDENT || t == NAMED_TYPE) EXPECT_NE(v.str.word, nullptr);
      // Makes the first word a typedef name while lexing goes on, so its next occurrence comes out
      // as NAMED_TYPE and the test can compare the names behind both kinds.
      if (t == IDENT && out.size() == 1) Lexerhack::add_type(v.str.name());
    }
    Clexer::finish();
    return out;
  };
  auto a = words("lexWordT x lexWordT $q x 12");
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].first, IDENT);
  EXPECT_EQ(a[2].first, NAMED_TYPE);
  EXPECT_EQ(a[3].first, QUALIFIER);
  // Comparing records checks that both tokens share one stored name, which is stricter than equal
  // spelling.
  EXPECT_EQ(a[0].second.record(), a[2].second.record());
  EXPECT_EQ(a[1].second.record(), a[4].second.record());
  EXPECT_EQ(a[0].second, Util::Name("lexWordT"));
  EXPECT_EQ(a[3].second, Util::Name("$q"));
  // The next file starts with a fresh lexicon but the same names.
  auto b = words("x lexWordT");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].first, IDENT);
  EXPECT_EQ(b[0].second.record(), a[1].second.record());
}

TEST_F(LexerTest, InitResetsAllStateOfThePreviousFile) {
  // A file that ends inside a pragma line, with unbalanced scopes and a
  // typedef name.
  Clexer::initFromString("#pragma pack(1)", "a.c");
  drain();
  Lexerhack::add_type("T");
  Lexerhack::push_context();
  Lexerhack::push_context();
  Clexer::finish();

  EXPECT_EQ(lexAll("T\nx"), (std::vector<Tok>{{IDENT, "T"}, {IDENT, "x"}}));
  EXPECT_FALSE(Clexer::state.pragmaLine);
  Clexer::initFromString("", "b.c");
  Lexerhack::pop_context();  // the one scope a fresh file starts with
  EXPECT_THROW(Lexerhack::pop_context(), Clexer::InternalError);
  Clexer::finish();

  // A lex aborted in the middle of a literal leaves nothing behind either.
  EXPECT_ANY_THROW(lexAll("x \"\\q"));
  EXPECT_EQ(lexAll("y"), (std::vector<Tok>{{IDENT, "y"}}));
  EXPECT_EQ(lexOne("int"), INT);
  Clexer::finish();
}

TEST_F(LexerTest, ThreadDependsOnTheMachine) {
  // The built-in machine makes __thread a keyword.
  EXPECT_EQ(lexOne("__thread"), THREAD);
  Clexer::finish();
}

TEST_F(LexerTest, ConversionsAndDigits) {
  // The length is given because the text contains a zero character, at which a plain literal would
  // be cut off.
  EXPECT_EQ(Clexer::intlist_to_string({97, 0, 255}), std::string("a\0\xff", 3));
  EXPECT_EQ(Clexer::intlist_to_string({}), "");
  EXPECT_ANY_THROW(Clexer::int64_to_char(256));
  EXPECT_EQ(Cabshelper::valueOfDigit('f'), 15);
  EXPECT_EQ(Cabshelper::valueOfDigit('F'), 15);
  // Letters past f count as digits as well, so valueOfDigit does not tell whether a character is
  // valid in hex; it throws only for characters such as '@'.
  EXPECT_EQ(Cabshelper::valueOfDigit('z'), 35);
  EXPECT_EQ(Cabshelper::valueOfDigit('7'), 7);
  EXPECT_ANY_THROW(Cabshelper::valueOfDigit('@'));
  EXPECT_EQ(Cabshelper::explodeStringToInts("ab"), (std::vector<int64_t>{97, 98}));
}

TEST_F(LexerTest, LargeFileLexesInOnePass) {
  // About 6 MB read from disk through the file channel.
  // A name of its own: other test runs may share the temporary directory.
  std::string path = ::testing::TempDir() + "clexer_bigXXXXXX";
  // mkstemp writes the unique name over the X characters, so it needs the string's own buffer, and
  // path names the real file afterwards.
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  {
    // The stream takes over the descriptor, so fclose closes both. It must come before the lexer
    // opens the path, or buffered text might not be on disk yet.
    std::FILE* f = fdopen(fd, "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 200000; ++i) std::fprintf(f, "int x%d = 0x1f + 'c';\n", i);
    std::fclose(f);
  }
  Clexer::init(path);
  YYSTYPE v;
  Cparser::Span sp;
  int n = 0, last = 0;
  for (int t; (t = Clexer::lex(&v, &sp)) != 0; ++n) {
    if (t == IDENT) last = (*v.str.loc).line;
  }
  Clexer::finish();
  EXPECT_EQ(n, 200000 * 7);
  EXPECT_EQ(last, 200000);
  std::remove(path.c_str());
}

}  // namespace
