// The cps conversion: frames, push functions, converted functions, chains,
// patches, spawns and the calls that receive the current continuation.
#include <functional>
#include <regex>

#include "errormsg.h"
#include "passes/tav/convert.h"
#include "tav_conv_fixture.h"

namespace TavConvTest {
namespace {

using namespace Zop;

// Tests the cps conversion in two ways: by looking for exact pieces of text in the printed result,
// and by building and running converted programs and comparing what they print. The text tests go
// through converted(), which makes the file, lets a callback change options, then prepares,
// converts and prints it in a normalised form. The run tests take the same make, prepare and
// convert steps but hand the file to run(). The failure tests call the stage itself and compare
// the message it aborts with.
class TavConvert : public TavConv {
 protected:
  // The file converted, printed; one blank per run of white space.
  // `setup` runs once the run's start-up values are in place.
  std::string converted(const std::string& src, const std::function<void()>& setup = nullptr) {
    Zop::file* f = make(src);
    // Stands before prepare, so an option the callback sets is in force for both the preparation
    // and the conversion.
    if (setup) setup();
    prepare(f);
    convert(f);
    // Squeezing comes first: the pattern in withoutLines expects single blanks, so a directive
    // spaced more widely would stay and split a piece that a test looks for.
    return withoutLines(squeeze(printFile(f)));
  }

  static std::string withoutLines(const std::string& s) {
    return std::regex_replace(s, std::regex("#line [0-9]+( \"[^\"]*\")? "), "");
  }

  static bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
  }
};

// The frames, push functions and converted functions of two cps functions,
// and a chain of two calls after a label.
TEST_F(TavConvert, WorkedExample) {
  std::string out = converted(R"(
__attribute__((cps)) void g(int x);
__attribute__((cps)) void f(int a, char *b);
void g(int x) { return; }
void f(int a, char *b) { L: g(a); g(2); return; }
)");
  // The continuation parameter of a push function has a generated number in its name. It is read
  // from the output, so the test does not depend on how many names were made before; if it is 7,
  // the pieces below look for tav_cont_7 throughout.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("g_push\\(int x , struct tav_continuation \\*tav_cont_([0-9]+)"))) << out;
  std::string J = m[1];
  // Each piece must occur, but their order is not checked. In the last one g(2) is pushed before
  // g(a), the reverse of the source: the continuation works as a stack, so the frame pushed last
  // runs first. Only the last field of each frame has the alignment attribute.
  for (const std::string& piece : {
           std::string("struct g_arglist { int x __attribute__((__aligned__(16))) ; };"),
           std::string("struct f_arglist { int a ; char *b __attribute__((__aligned__(16))) ; };"),
           "__inline static struct tav_continuation *g_push(int x , struct tav_continuation *tav_cont_" + J +
               " ) { struct g_arglist *tav_arglist1 ; { tav_arglist1 = (struct g_arglist *)tav_alloc(& tav_cont_" + J +
               ", (int )sizeof(struct g_arglist )); tav_arglist1->x = x; tav_cont_" + J +
               " = tav_continuation_push(tav_cont_" + J + ", (tav_function *)(& g)); return (tav_cont_" + J +
               "); } }",
           std::string("struct tav_continuation *f(struct tav_continuation *tav_cont ) { int a ; char *b ; "
                       "struct f_arglist *tav_args ;"),
           std::string("tav_args = (struct f_arglist *)tav_dealloc(tav_cont, (int )sizeof(struct f_arglist )); a = tav_args->a; "
                       "b = tav_args->b;"),
           std::string("L: { } tav_cont = g_push(2, tav_cont); tav_cont = g_push(a, tav_cont); return (tav_cont);"),
       })
    EXPECT_TRUE(has(out, piece)) << piece << "\n---\n" << out;
  // The source uses these letters only in the attributes, so this shows that no declaration or
  // definition keeps the mark.
  EXPECT_FALSE(has(out, "cps")) << out;
}

// What no path reaches goes: the statements after a return, up to the
// first labelled one, and the declarations of a converted function after
// the first one.
TEST_F(TavConvert, UnreachableTailsAndRepeatedDeclarations) {
  std::string out = converted(R"(
__attribute__((cps)) void g(int x);
__attribute__((cps)) void f(int a);
__attribute__((cps)) void f(int a);
void g(int x) { return; }
void f(int a) { if (a) goto L; g(a); return; a = 7; g(3); return; L: a = 5; g(a); return; a = 8; }
)");
  // The first two pieces stand between a return and L, the third after the last return. The code
  // at L stays because the goto still reaches it.
  EXPECT_FALSE(has(out, "a = 7")) << out;
  EXPECT_FALSE(has(out, "g_push(3")) << out;
  EXPECT_FALSE(has(out, "a = 8")) << out;
  EXPECT_TRUE(has(out, "goto L;")) << out;
  EXPECT_TRUE(has(out, "L: { a = 5; } tav_cont = g_push(a, tav_cont); return (tav_cont); } }")) << out;
  // The semicolon at the end keeps the definition of f, which has the same header, from matching.
  const std::string proto = "struct tav_continuation *f(struct tav_continuation *tav_cont ) ;";
  std::size_t at = out.find(proto);
  ASSERT_NE(at, std::string::npos) << out;
  // The search resumes one character after the first match, so it finds a second prototype if one
  // is left. The source declares f twice before defining it.
  EXPECT_EQ(out.find(proto, at + 1), std::string::npos) << out;
}

// `name` becomes part of both the test's name and the built program's, so it must be unique and
// hold only letters, digits and underscores. `expected` is the complete output, compared exactly.
struct Program {
  const char* name;
  const char* src;
  const char* expected;
};

// Put in front of every program's source, so each can print through a cps call without declaring
// one itself.
const char* stepFn = R"(
__attribute__((cps)) void step(const char *s, int n);
void step(const char *s, int n) { printf("%s %d\n", s, n); return; }
)";

// The expected outputs fix the scheduling order. In chains_fifo, thread a prints "start a" and "a
// 1", then yields behind b, which prints its own two lines and yields in turn; only then come "a
// 2" and "b 2". In value_chain 40 goes through inc twice, giving 41 and then 42. In
// spawn_in_thread the child is spawned first but runs only once the parent yields.
const Program programs[] = {
    {"chains_fifo", R"(
__attribute__((cps)) void run(const char *s);
void run(const char *s) { printf("start %s\n", s); step(s, 1); tav_yield(); step(s, 2); return; }
int tav_main(void) { tav_spawn run("a"); tav_spawn run("b"); return 0; }
)",
     "start a\na 1\nstart b\nb 1\na 2\nb 2\n"},
    // Each result travels through the continuation into the next frame.
    {"value_chain", R"(
__attribute__((cps)) int inc(int a);
int inc(int a) { return a + 1; }
__attribute__((cps)) int twice(int a);
int twice(int a) { int x; x = inc(a); x = inc(x); return x; }
__attribute__((cps)) void top(int a);
void top(int a) { int y; y = twice(a); step("twice", y); return; }
int tav_main(void) { tav_spawn top(40); return 0; }
)",
     "twice 42\n"},
    {"indirect", R"(
typedef __attribute__((cps)) void stepfn(const char *s, int n);
stepfn *fp;
__attribute__((cps)) void via(void);
void via(void) { (*fp)("via", 7); tav_yield(); (*fp)("via", 8); return; }
int tav_main(void) { fp = step; tav_spawn via(); return 0; }
)",
     "via 7\nvia 8\n"},
    // Outside a thread tav_self gets the null continuation.
    {"need_cont", R"(
__attribute__((cps)) void who(void);
void who(void) { struct tav_continuation *me; me = tav_self(); printf("in thread %d\n", me != 0); return; }
int tav_main(void) { printf("outside %d\n", tav_self() == 0); tav_spawn who(); return 0; }
)",
     "outside 1\nin thread 1\n"},
    {"spawn_in_thread", R"(
__attribute__((cps)) void child(int n);
void child(int n) { printf("child %d\n", n); return; }
__attribute__((cps)) void parent(void);
void parent(void) { tav_spawn child(1); step("parent", 0); tav_yield(); step("parent", 2); return; }
int tav_main(void) { tav_spawn parent(); return 0; }
)",
     "parent 0\nchild 1\nparent 2\n"},
};

// A class of its own, because TEST_P needs the parameter interface while the TEST_F tests of the
// base take no parameter.
class TavConvertRun : public TavConvert, public ::testing::WithParamInterface<Program> {};

TEST_P(TavConvertRun, BuildsAndRuns) {
  TAV_NEEDS_RUNTIME();
  const Program& p = GetParam();
  Zop::file* f = make(std::string(stepFn) + p.src);
  prepare(f);
  convert(f);
  GccHarness::Result r = run(std::string("conv_") + p.name, f);
  // Stops here when the status is not zero, since comparing the output would then only add noise;
  // the output is shown as the reason.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, p.expected);
}

// Names each instance after its program, as in BuildsAndRuns/value_chain, where the default would
// be an index that shifts when a program is inserted.
INSTANTIATE_TEST_SUITE_P(Programs, TavConvertRun, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes that the conversion gives particular declarations.
TEST_F(TavConvert, FrameShapes) {
  struct Case {
    const char* what;
    const char* src;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Pieces may start or stop in the middle of a statement to leave out generated numbers, as `(&
  // patch` does. In the case without a patch, k returns just what h delivers, so h's frame can
  // hand its value straight to k's continuation.
  const Case cases[] = {
      {"no arguments: no fields, nothing assigned from the frame",
       "__attribute__((cps)) void z(void); void z(void) { return; }",
       {"struct z_arglist { };", "tav_dealloc(tav_cont, (int )sizeof(struct z_arglist ));"},
       {"tav_arglist1 = tav_alloc", "tav_args = tav_dealloc", "__aligned__"}},
      {"unnamed parameters are named from one counter",
       "extern __attribute__((cps)) void u(int, char *);",
       {"struct u_arglist { int anon1 ; char *anon2 __attribute__((__aligned__(16))) ; };",
        "extern struct tav_continuation *u(struct tav_continuation *tav_cont ) ;"},
       {}},
      {"a generated name that a global already has gets a suffix",
       "int g_push; struct g_arglist { int y; }; __attribute__((cps)) void g(int x); void g(int x) { return; }",
       {"struct g_arglist_1 { int x", "g_push_1(int x ,", "int g_push ;"},
       {}},
      {"a cps call with a value, stored and returned, needs no patch",
       "__attribute__((cps)) int h(int a); __attribute__((cps)) int k(int a); "
       "int h(int a) { return a; } int k(int a) { int y; y = h(a); return y; }",
       {"tav_cont = h_push(a, tav_cont); return (tav_cont);"},
       {"k(int a ) { int y ; int tav_args ; patch"}},
      {"a returned value is patched into the continuation",
       "__attribute__((cps)) int h(int a); int h(int a) { return a + 1; }",
       {"= a + 1; tav_continuation_patch(tav_cont, sizeof(int ), (void *)(& patch"},
       {}},
      {"tav_need_cont declared twice gains the continuation once",
       "struct tav_continuation *tav_self(void) __attribute__((tav_need_cont));",
       {"tav_self(struct tav_continuation *c ) "},
       {"tav_self(struct tav_continuation *c , struct tav_continuation *c"}},
  };
  for (const Case& c : cases) {
    std::string out = converted(c.src);
    for (const std::string& p : c.present) EXPECT_TRUE(has(out, p)) << c.what << ": " << p << "\n---\n" << out;
    for (const std::string& p : c.absent) EXPECT_FALSE(has(out, p)) << c.what << ": " << p << "\n---\n" << out;
  }
}

TEST_F(TavConvert, PackedFrames) {
  // With alignment off, the attribute moves from the last field to the struct: the whole frame is
  // packed and no field is aligned.
  std::string out = converted("__attribute__((cps)) void g(int x, int y); void g(int x, int y) { return; }",
                              [] { Tav::opts.alignArglist = false; });
  EXPECT_TRUE(has(out, "struct g_arglist { int x ; int y ; } __attribute__((__packed__)) ;")) << out;
  EXPECT_FALSE(has(out, "__aligned__")) << out;
}

// Under environments an indirect call with a value gets a frame whose first
// field is the address of the result.
TEST_F(TavConvert, IndirectFrameWithEnvironments) {
  std::string out = converted(R"(
typedef __attribute__((cps)) int valfn(int v);
valfn *vp;
__attribute__((cps)) void kk(void);
void kk(void) { (*vp)(1); return; }
)",
                              [] { Tav::opts.useEnvironments = true; });
  // The frame's name and its unnamed result field draw on one counter, hence anon1 and then anon2.
  // The field is an int pointer because valfn returns int.
  EXPECT_TRUE(has(out, "struct anon1_arglist { int *anon2 ; int v __attribute__((__aligned__(16))) ; };")) << out;
  // The target is known only at run time, so the pointer vp is itself an argument of the push
  // function.
  EXPECT_TRUE(has(out, "tav_cont = anon1_push(1, vp, tav_cont);")) << out;
  EXPECT_TRUE(has(out, "typedef tav_function valfn;")) << out;
}

TEST_F(TavConvert, DebugPrintsEntries) {
  std::string out = converted("__attribute__((cps)) void g(int x); void g(int x) { return; }",
                              [] { Errormsg::opts.debugFlag = true; });
  // The doubled backslash matches the escape as it is printed in C source, not a line break.
  EXPECT_TRUE(has(out, "printf(\"** Entering g_push\\n\");")) << out;
  EXPECT_TRUE(has(out, "printf(\"** Entering g\\n\");")) << out;
}

TEST_F(TavConvert, Failures) {
  struct Case {
    const char* what;
    // When false, the file has no tav_continuation struct. That makes the first case abort, while
    // the second passes because it has no cps function that needs the struct.
    bool prelude;
    const char* src;
    bool openChain;  // the return is left unflagged
    const char* message;
  };
  // In the last case the chain delivers x but the function returns y. Patching y in would have to
  // happen after h's frame is already pushed, which the conversion refuses.
  const Case cases[] = {
      {"a cps function needs the continuation struct", false,
       "__attribute__((cps)) void g(void); void g(void) { return; }", false,
       "Bug: compinfo not found for: tav_continuation"},
      {"without cps functions nothing is looked up", false, "int main(void) { return 0; }", false, "no abort"},
      {"a chain must end with a return", true,
       "__attribute__((cps)) void g(void); __attribute__((cps)) void f(void); void f(void) { g(); }", true,
       "Bug: a cps chain is still open at the end of f"},
      {"a value after a chain cannot be patched", true,
       "__attribute__((cps)) int h(int a); __attribute__((cps)) int f(int a); "
       "int f(int a) { int x; int y; y = 0; x = h(a); return y; }",
       false, "Bug: Stack must be empty in order to patch."},
  };
  for (const Case& c : cases) {
    Zop::file* f = make(c.src, c.prelude);
    prepare(f);
    // Done after prepare, so the cleared flags are what the conversion sees. With no flagged
    // return, the chain that g() starts in f is still open when the body ends.
    if (c.openChain)
      for (const global* g : f->globals)
        if (auto gf = dyn_cast<GFun>(g))
          for (stmt* s : statements(gf->fd->sbody))
            if (isa<Return>(s->skind)) s->scps = false;
    // abortOf gives "no abort" when the stage finishes normally, so the case that succeeds fits
    // the same comparison.
    EXPECT_EQ(abortOf([&] { Tav::stageCpsConversion(f); }), c.message) << c.what;
  }
}

}  // namespace
}  // namespace TavConvTest
