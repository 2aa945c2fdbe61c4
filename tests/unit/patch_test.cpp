// The patcher: unification of patterns with parsed C, substitution into
// replacements, the rule loop, and the faults a patch file can contain.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errormsg.h"
#include "frontend/cabs.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "frontend/patch.h"
#include "frontend/whitetrack.h"
#include "driver/initall.h"
#include "scoped.h"
#include "test_output.h"
#include "trace.h"

using namespace Cabs;

namespace {

// Tests describe C code and patches as text. The helpers parse that text with the real front end,
// run the patcher, and turn the result back into a string, so expected values can be written as
// plain literals. Lexer, printer output and error flag are global state, so tests share them
// within one process.
class PatchTest : public ::testing::Test {
 protected:
  // Some tests leave global state changed: the BadBind cases end with hadErrors set, and the debug
  // test adds a trace switch it does not remove. Running initAll around each test keeps the next
  // one from inheriting that.
  void SetUp() override { initAll(); }
  void TearDown() override { initAll(); }

  // The name given here becomes the file's name and also appears in error positions, which is why
  // the fault tests can look for "p.patch:2:" in the log.
  static Cabs::file parse(const std::string& src, const std::string& name) {
    Clexer::initFromString(src, name);
    // The lexer works on global state, so it has to be finished before another text is opened. A
    // destructor does this after the return value has been built, and also when interpret throws.
    struct Finish {
      ~Finish() { Clexer::finish(); }
    } finish;
    return Cabs::file{name, Cparser::interpret(Clexer::lex)};
  }

  // Runs f with the printer's output pointed at a temporary stream and returns what was written.
  // The redirection is tied to the inner lambda's scope, so it lasts just as long as the call of
  // f.
  template <class F>
  static std::string capture(F f) {
    return TestOutput::written([&](std::FILE* mem) {
      Util::ScopedValue to(Whitetrack::state.output, mem);
      f();
    });
  }

  // The printer puts a space before each token here, so expected texts start with one, as in " int
  // a ;".
  static std::string print(const std::vector<const definition*>& defs) {
    return capture([&] { Cprint::print_defs(defs); });
  }

  // The source patched with the patch, printed back.
  static std::string patched(const std::string& patch, const std::string& src) {
    // Patch and source are parsed one after the other, since both go through the same global
    // lexer. The error check comes before applyPatch, so a typo in a test's text shows up as a
    // parse error and not just as a puzzling output difference.
    Cabs::file p = parse(patch, "p.patch");
    Cabs::file s = parse(src, "s.c");
    EXPECT_FALSE(Errormsg::state.hadErrors);
    return print(Patch::applyPatch(p, s).defs);
  }

  // The bindings as "var=text" items in match order, "no match" when the
  // first definitions of the two texts do not unify.
  static std::string unifyDefs(const std::string& pat, const std::string& tgt) {
    // Just the first definition of each text takes part. Using at() makes a text that parses to no
    // definitions throw instead of reading past the end.
    Cabs::file p = parse(pat, "p.patch");
    Cabs::file t = parse(tgt, "s.c");
    EXPECT_FALSE(Errormsg::state.hadErrors);
    std::optional<Patch::bindings> b = Patch::unifyDefn(p.defs.at(0), t.defs.at(0));
    if (!b) return "no match";
    std::string out;
    for (const Patch::binding& x : *b) {
      std::string v;
      // Printed specifiers and expressions begin with a space, so the name case adds one by hand.
      // That lets the line after the switch strip one character whatever the kind.
      switch (x.kind) {
        case Patch::binding::SpecifierBinding:
          v = capture([&] { Cprint::print_specifiers(x.spec); });
          break;
        case Patch::binding::NameBinding: v = " " + x.name; break;
        case Patch::binding::ExprBinding: v = capture([&] { Cprint::print_expression(x.expr); }); break;
      }
      // An empty specifier list or an absent expression prints nothing, and substr(1) on an empty
      // string would throw, hence the test. Such a binding shows up as "s=;" or "n=;", which
      // differs from having no binding at all.
      out += x.var + "=" + (v.empty() ? "" : v.substr(1)) + ";";
    }
    return out;
  }
};

// --- Unification of definitions ---------------------------------------------

struct UnifyCase {
  const char* pattern;
  const char* target;
  // An empty string means the two unify without binding anything, while "no match" means they do
  // not unify. Otherwise it lists the bindings, for example "v=n;e=4 * k;".
  const char* result;
};

// Combining the fixture with the parameter interface lets the TEST_P body call the static helpers
// directly.
class Unify : public PatchTest, public ::testing::WithParamInterface<UnifyCase> {};

TEST_P(Unify, Definitions) {
  EXPECT_EQ(unifyDefs(GetParam().pattern, GetParam().target), GetParam().result)
      << GetParam().pattern << "  against  " << GetParam().target;
}

// Expected strings also fix the order of bindings. A declarator's type is matched before its name,
// so "int @name(a)[@expr(n)];" against "int buf[16];" gives n=16 before a=buf, and parameters come
// before the function's name. An initializer follows the name, as in "v=n;e=4 * k;".
INSTANTIATE_TEST_SUITE_P(
    Patch, Unify,
    ::testing::Values(
        // specifier order does not matter for plain equality
        UnifyCase{"unsigned int x;", "int unsigned x;", ""},
        UnifyCase{"int x;", "long x;", "no match"},
        UnifyCase{"int @name(v);", "int counter;", "v=counter;"},
        UnifyCase{"int @name(v) = @expr(e);", "int n = 4 * k;", "v=n;e=4 * k;"},
        UnifyCase{"int @name(v);", "int a, b;", "no match"},
        // a specifier pattern alone takes every element; after static, the rest
        UnifyCase{"@specifier(s) x;", "static const unsigned long x;", "s=static const unsigned long;"},
        UnifyCase{"static @specifier(s) x;", "static volatile int x;", "s=volatile int;"},
        UnifyCase{"static @specifier(s) x;", "extern int x;", "no match"},
        UnifyCase{"static int @specifier(s) x;", "static int x;", "s=;"},
        // tags
        UnifyCase{"union @name(t) v;", "union data v;", "t=data;"},
        UnifyCase{"union @name(t) v;", "struct data v;", "no match"},
        UnifyCase{"struct @name(t) { int @name(m); } v;", "struct pt { int x; } v;", "t=pt;m=x;"},
        UnifyCase{"struct pt { int a, b; } v;", "struct pt { int a; } v;", "no match"},
        // a bit-field never matches a plain member, whatever the names
        UnifyCase{"struct s { int @name(m) : 3; } v;", "struct s { int b : 3; } v;", "m=b;"},
        UnifyCase{"struct s { int @name(m) : @expr(w); } v;", "struct s { int b : 5; } v;", "m=b;w=5;"},
        UnifyCase{"struct s { int a : 3; } v;", "struct s { int b; } v;", "no match"},
        UnifyCase{"struct s { int a; } v;", "struct s { int b : 3; } v;", "no match"},
        UnifyCase{"struct s { int a : 3; } v;", "struct s { int a : 4; } v;", "no match"},
        // enumerators are compared with their places, so never match
        UnifyCase{"enum e { A } v;", "enum e { A } v;", "no match"},
        UnifyCase{"enum @name(t) v;", "enum e v;", "t=e;"},
        // an expression pattern matches an absent array size too
        UnifyCase{"int @name(a)[@expr(n)];", "int buf[];", "n=;a=buf;"},
        UnifyCase{"int @name(a)[@expr(n)];", "int buf[16];", "n=16;a=buf;"},
        UnifyCase{"int *@name(p);", "int **q;", "no match"},
        UnifyCase{"char *@name(f)(int @name(x), ...);", "char *fmt(int n, ...);", "x=n;f=fmt;"},
        UnifyCase{"char *@name(f)(int @name(x), ...);", "char *fmt(int n);", "no match"},
        // a variable used twice is bound twice; the targets need not agree
        UnifyCase{"int @name(v) = @expr(e) + @expr(e);", "int k = a + b;", "v=k;e=a;e=b;"},
        // identifiers match only themselves; a call pattern by arity
        UnifyCase{"int v = f(@expr(a));", "int v = f(3);", "a=3;"},
        UnifyCase{"int v = f(@expr(a));", "int v = g(3);", "no match"},
        UnifyCase{"int v = @expr(f)(@expr(a));", "int v = g(3);", "f=g;a=3;"},
        UnifyCase{"int v = @expr(f)(@expr(a));", "int v = g(3, 4);", "no match"},
        UnifyCase{"int v = (long) @expr(e);", "int v = (long) x;", "e=x;"},
        UnifyCase{"int v = (long *) @expr(e);", "int v = (long) x;", "no match"},
        UnifyCase{"int v = { @expr(a), [1] = @expr(b) };", "int v = { 1, [1] = 2 };", "a=1;b=2;"},
        UnifyCase{"int v = { @expr(a) };", "int v = { 1, 2 };", "no match"},
        UnifyCase{"int v = @expr(s).x;", "int v = p.y;", "no match"},
        UnifyCase{"int v = @expr(s)->x;", "int v = p->x;", "s=p;"},
        UnifyCase{"typedef @specifier(s) @name(t);", "typedef unsigned long ulong;", "s=unsigned long;t=ulong;"},
        // function definitions are never matched by a definition rule
        UnifyCase{"int @name(f)(void);", "int g(void) { return 0; }", "no match"}));

// The grammar only writes a specifier pattern last; inside a list it takes
// exactly one element.
TEST_F(PatchTest, SpecifierPatternInsideAListTakesOneElement) {
  const spec_elem* pat = mk<SpecPattern>("s");
  const spec_elem* i = mk<SpecType>(mk<Tint>());
  const spec_elem* c = mk<SpecCV>(CV_CONST);
  const spec_elem* st = mk<SpecStorage>(STATIC_STORAGE);
  // The bindings are an output argument, cleared between the calls so that each check sees just
  // what its own call added.
  Patch::bindings b;
  // The pattern stands first and takes c, which leaves i to match i. The ASSERT forms stop the
  // test before b[0] is read from an empty list.
  ASSERT_TRUE(Patch::unifySpecifiers({pat, i}, {c, i}, b));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].spec, specifier{c});
  b.clear();
  // Two pattern elements face three targets. If the pattern could stretch over st and c this would
  // match, so the failure shows that it takes one element when something follows it.
  EXPECT_FALSE(Patch::unifySpecifiers({pat, i}, {st, c, i}, b));
  b.clear();
  // Even when nothing is left to take, the variable is bound, to an empty list, so a replacement
  // that uses it still finds it. This is the "s=;" case of the table above.
  ASSERT_TRUE(Patch::unifySpecifiers({st, pat}, {st}, b)) << "a pattern at the end may take nothing";
  EXPECT_TRUE(b[0].spec.empty());
}

TEST_F(PatchTest, PatternVariableNames) {
  // A pattern variable travels through the syntax tree as an ordinary identifier whose text is
  // "@name(...)". The test on that text must cope with an empty name too, and extraction returns
  // what stands between the parentheses.
  EXPECT_TRUE(Patch::isPatternVar("@name(x)"));
  EXPECT_FALSE(Patch::isPatternVar("x"));
  EXPECT_FALSE(Patch::isPatternVar(""));
  EXPECT_EQ(Patch::extractPatternVar("@name(count)"), "count");
}

// --- Applying patches ---------------------------------------------------------

struct ApplyCase {
  const char* what;
  const char* patch;
  const char* source;
  // The whole patched file as printed, with a space before each token, compared exactly. A
  // definition wrongly added, dropped or reordered therefore fails the case.
  const char* result;
};

class Apply : public PatchTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(Apply, RewritesTheFile) {
  EXPECT_EQ(patched(GetParam().patch, GetParam().source), GetParam().result) << GetParam().what;
}

// The two kinds of rule chain differently. In "int v = f(1) + g(2);" the first expression rule
// yields g(1) + g(2), and the second then rewrites both calls to h. Definitions made by a rule are
// not offered onward: the "long a" made from "int a" stays long although the next rule turns long
// into short. Within one expression rule, a match hides what lies inside it, so old(3, old(4, 5))
// becomes new(old(4, 5), 3).
INSTANTIATE_TEST_SUITE_P(
    Patch, Apply,
    ::testing::Values(
        ApplyCase{"no rules", "int unrelated;", "int a; int f(void) { return a; }",
                  " int a ; int f ( void ) { return a ; }"},
        ApplyCase{"one declaration becomes two, not offered to later rules",
                  "@transform { int @name(v); } to { long @name(v); int @name(v); }\n"
                  "@transform { long @name(v); } to { short @name(v); }",
                  "int a; char c; int b;", " long a ; int a ; char c ; long b ; int b ;"},
        ApplyCase{"later rules see what an expression rule made",
                  "@transformExpr { f(@expr(x)) } to { g(@expr(x)) }\n"
                  "@transformExpr { g(@expr(x)) } to { h(@expr(x), 0) }",
                  "int v = f(1) + g(2);", " int v = h ( 1 , 0 ) + h ( 2 , 0 ) ;"},
        ApplyCase{"a rule is not applied again inside its own result",
                  "@transformExpr { f(@expr(x)) } to { f(f(@expr(x))) }", "int v = f(1);",
                  " int v = f ( f ( 1 ) ) ;"},
        ApplyCase{"outermost matches first, nothing below a rewritten one",
                  "@transformExpr { f(@expr(x)) } to { g(@expr(x)) }", "int v = f(f(1));",
                  " int v = g ( f ( 1 ) ) ;"},
        ApplyCase{"function bodies are searched by expression rules only",
                  "@transform { int @name(f)(void); } to { }\n"
                  "@transformExpr { old(@expr(a), @expr(b)) } to { new(@expr(b), @expr(a)) }",
                  "int k(void) { if (old(1, 2)) return old(3, old(4, 5)); return 0; }",
                  " int k ( void ) { if ( new ( 2 , 1 ) ) return new ( old ( 4 , 5 ) , 3 ) ; return 0 ; }"},
        ApplyCase{"specifier and name patterns in the replacement",
                  "@transform { @specifier(s) @name(v) = @expr(e); } to { @specifier(s) @name(v) = (@expr(e)) + 1; }",
                  "static unsigned long n = 4;", " static unsigned long n = ( 4 ) + 1 ;"},
        ApplyCase{"struct tags and typedef names substitute",
                  "@transform { typedef struct @name(t) { int x; } @name(n); } to "
                  "{ struct @name(t) { int x; int y; }; typedef struct @name(t) @name(n); }",
                  "typedef struct point { int x; } point_t;",
                  " struct point { int x ; int y ; } ; typedef struct point point_t ;"},
        ApplyCase{"a substituted declarator keeps the patterns in its array size",
                  "@transform { int @name(v)[4]; } to { int @name(v)[@expr(unbound)]; }", "int buf[4];",
                  " int buf [ @expr ( unbound ) ] ;"},
        ApplyCase{"other definitions of the patch file are ignored",
                  "int ignored(void) { return 1; }\n@transformExpr { 1 } to { 2 }",
                  "int v = 1; int w = 3;", " int v = 2 ; int w = 3 ;"}));

TEST_F(PatchTest, UnchangedDefinitionsAreSharedInOrder) {
  Cabs::file p = parse("@transform { int x; } to { long x; }", "p.patch");
  Cabs::file s = parse("char a; int x; char b;", "s.c");
  Cabs::file r = Patch::applyPatch(p, s);
  ASSERT_EQ(r.defs.size(), 3u);
  EXPECT_EQ(r.name, "s.c");
  // These compare node pointers, not contents. Definitions no rule touched must be the very nodes
  // of the source file, while the rewritten one in the middle must be a new node in the same
  // place.
  EXPECT_EQ(r.defs[0], s.defs[0]);
  EXPECT_NE(r.defs[1], s.defs[1]);
  EXPECT_EQ(r.defs[2], s.defs[2]);
}

// --- Substitution faults --------------------------------------------------------

struct BadCase {
  const char* patch;
  const char* var;
  const char* text;
};

class BadBind : public PatchTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadBind, IsReportedWithTheVariableAndTheRule) {
  Cabs::file p = parse(GetParam().patch, "p.patch");
  // The first definition matches all four patterns, so each case gets as far as substitution. The
  // expression rule binds x to 1, and the definition rules bind v to a and x to f(1).
  Cabs::file s = parse("int a = f(1);\nint main(void) { return f(2); }", "s.c");
  // The flag must be clear here, or finding it set afterwards would say nothing about applyPatch.
  ASSERT_FALSE(Errormsg::state.hadErrors);
  std::string log = TestOutput::written([&](std::FILE* mem) {
    // The log channel is global and mem lives no longer than this capture, so the channel is set
    // back before the lambda ends. EXPECT_THROW catches the exception, which means the resetting
    // line is reached.
    Errormsg::opts.logChannel = mem;
    EXPECT_THROW(Patch::applyPatch(p, s), Errormsg::Error);
    Errormsg::opts.logChannel = stderr;
  });
  EXPECT_TRUE(Errormsg::state.hadErrors);
  EXPECT_NE(log.find("Error: p.patch:2:"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("pattern variable ") + GetParam().var), std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().text), std::string::npos) << log;
}

// The first case uses a variable the pattern never binds. The other three use one that is bound,
// but to another kind: x holds an expression where a name is needed, and v holds a name where a
// specifier or an expression is needed.
INSTANTIATE_TEST_SUITE_P(
    Patch, BadBind,
    ::testing::Values(
        BadCase{"\n@transformExpr { f(@expr(x)) } to { g(@expr(y)) }", "y", "name not found: y"},
        BadCase{"\n@transform { int @name(v) = @expr(x); } to { int @name(x); }", "x", "wrong type: x"},
        BadCase{"\n@transform { int @name(v) = @expr(x); } to { static @specifier(v) w; }", "v", "wrong type: v"},
        BadCase{"\n@transform { int @name(v) = @expr(x); } to { int w = @expr(v); }", "v", "wrong type: v"}));

TEST_F(PatchTest, SubstitutionRaisesBadBindItself) {
  Cabs::file p = parse("int r = g(@expr(y)) + @expr(x);", "p.patch");
  // The patch text is parsed as a plain declaration, and its initializer, g(@expr(y)) + @expr(x),
  // serves as the replacement. This exercises substExpr without any rule around it.
  const expression* rep = cast<SINGLE_INIT>(cast<DECDEF>(p.defs[0])->group.names[0].init)->expr;
  // Only x is bound, so substitution has to fail on y.
  Patch::bindings b{Patch::binding::exprBinding("x", nothing())};
  try {
    // A try block is used here because EXPECT_THROW cannot look at the exception's text and
    // variable.
    Patch::substExpr(b, rep);
    FAIL() << "no BadBind";
  } catch (const Patch::BadBind& e) {
    EXPECT_EQ(e.text(), "name not found: y");
    EXPECT_EQ(e.var(), "y");
  }
  // Now y exists but as a name, while the replacement uses it as an expression, so a matching
  // variable name alone is not enough.
  b.push_back(Patch::binding::nameBinding("y", "n"));
  EXPECT_THROW(Patch::substExpr(b, rep), Patch::BadBind);
  // The first binding of a name wins.
  Patch::bindings twice{Patch::binding::exprBinding("y", mk<VARIABLE>("first")),
                        Patch::binding::exprBinding("y", mk<VARIABLE>("second")),
                        Patch::binding::exprBinding("x", mk<VARIABLE>("z"))};
  // Here y becomes "first" and x becomes "z". Since unification binds a repeated variable once per
  // use, this rule decides the outcome: a pattern @expr(e) + @expr(e) matched against a + b
  // substitutes a for e.
  std::string out = capture([&] { Cprint::print_expression(Patch::substExpr(twice, rep)); });
  EXPECT_EQ(out, " g ( first ) + z");
}

// --- Debug output -----------------------------------------------------------------

TEST_F(PatchTest, DebugSwitchPrintsTheComparedConstructsOnStandardOutput) {
  Cabs::file p = parse("@transformExpr { f(@expr(x)) } to { g(@expr(x)) }", "p.patch");
  Cabs::file s = parse("int v = f(k) + 1;", "s.c");
  // The switch is set after parsing and before the capture starts, so the captured text comes from
  // applyPatch alone.
  Trace::traceAddSys("patchDebug");
  testing::internal::CaptureStdout();
  Patch::applyPatch(p, s);
  std::string out = testing::internal::GetCapturedStdout();
  // The three texts are the rule's pattern, the whole initializer it was compared with, and the
  // result of the substitution. They are searched for separately, so the layout around them is
  // free to change.
  EXPECT_NE(out.find(" f ( @expr ( x ) )"), std::string::npos) << out;
  EXPECT_NE(out.find(" f ( k ) + 1"), std::string::npos) << out;
  EXPECT_NE(out.find(" g ( k )"), std::string::npos) << out;
}

// Depends on initAll clearing the switch when the previous test ran in the same process.
TEST_F(PatchTest, WithoutTheSwitchNothingIsPrinted) {
  Cabs::file p = parse("@transformExpr { f(@expr(x)) } to { g(@expr(x)) }", "p.patch");
  Cabs::file s = parse("int v = f(k);", "s.c");
  testing::internal::CaptureStdout();
  Patch::applyPatch(p, s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- Size ---------------------------------------------------------------------------

TEST_F(PatchTest, LongExpressionChainsArePatchedWithoutDeepRecursion) {
  // x + 1 + 1 + ... with one match at the bottom of the chain.
  std::string src = "int v = old(1)";
  // Addition groups to the left, so each "+ 1" puts another BINARY node on top and old(1) ends up
  // 100000 levels down the left side. Code that recursed once per level could run out of stack.
  for (int i = 0; i < 100000; ++i) src += " + 1";
  src += ";";
  Cabs::file p = parse("@transformExpr { old(@expr(a)) } to { neu(@expr(a)) }", "p.patch");
  Cabs::file s = parse(src, "s.c");
  Cabs::file r = Patch::applyPatch(p, s);
  // Following the left operands in a loop ends at the first node that is not BINARY, which must be
  // the rewritten call. The check thus also avoids recursion of its own.
  const expression* e = cast<SINGLE_INIT>(cast<DECDEF>(r.defs[0])->group.names[0].init)->expr;
  while (auto b = dyn_cast<BINARY>(e)) e = b->left;
  EXPECT_EQ(cast<VARIABLE>(cast<CALL>(e)->func)->name, "neu");
}

}  // namespace
