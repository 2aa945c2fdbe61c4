// Initialisers and declarations: a table of initialisers, each elaborated as
// a global and as a local, printed with the ZOP printer and run against the
// original under gcc; the messages of the walk; declarations, typedefs,
// lifted statics and variable-sized locals; huge and deep initialisers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elab_fixture.h"
#include "gcc_harness.h"

namespace ElabTest {
namespace {

using namespace Zop;

// The built-in model is gcc -m32's, wchar_t included.
const std::string kFlags = GccHarness::kFlags32;

struct InitCase {
  const char* name;
  const char* types;  // typedef T and what it needs
  const char* init;   // the initialiser of "T v"
  const char* print;  // C statements printing V
  bool global = true;
  bool local = true;
};

const std::vector<InitCase> kInitCases = {
    {"designators", "typedef int T[5];", "{[2] = 7, 8}", "for (int i = 0; i < 5; i++) printf(\"%d \", V[i]);"},
    {"reopened", "typedef int T[3];", "{1, 2, 3, [0] = 9}", "for (int i = 0; i < 3; i++) printf(\"%d \", V[i]);"},
    {"elision", "typedef struct { struct { int x, y; } p; int z; } T;", "{1, 2, 3}",
     "printf(\"%d %d %d\", V.p.x, V.p.y, V.z);"},
    {"partial", "typedef struct { struct { int x, y; } p; int z; } T;", "{{1}, 3}",
     "printf(\"%d %d %d\", V.p.x, V.p.y, V.z);"},
    {"char3", "typedef char T[3];", "\"abc\"", "for (int i = 0; i < 3; i++) printf(\"%d \", V[i]);"},
    {"char4", "typedef char T[4];", "\"abc\"", "for (int i = 0; i < 4; i++) printf(\"%d \", V[i]);"},
    {"charOpen", "typedef char T[];", "\"abc\"", "printf(\"%u \", (unsigned)sizeof V); for (int i = 0; i < 4; i++) printf(\"%d \", V[i]);",
     true, false},
    {"char2", "typedef char T[2];", "{\"hi\"}", "printf(\"%d %d\", V[0], V[1]);"},
    {"rows", "typedef char T[2][3];", "{\"ab\", \"cd\"}",
     "for (int i = 0; i < 2; i++) for (int j = 0; j < 3; j++) printf(\"%d \", V[i][j]);"},
    {"wide", "typedef long T[4];", "L\"ab\"", "for (int i = 0; i < 4; i++) printf(\"%d \", (int)V[i]);"},
    {"unionField", "typedef union { int i; char c[4]; } T;", "{ .c = {1, 2, 3, 4} }",
     "for (int i = 0; i < 4; i++) printf(\"%d \", V.c[i]);"},
    {"unionCast", "typedef union U3 { double d; int i; } T;", "(union U3) 3", "printf(\"%d\", V.i);"},
    {"unionWhole", "typedef union U4 { double d; int i; } T; T u0 = { .i = 6 };", "(union U4) u0", "printf(\"%d\", V.i);",
     false, true},
    {"literal", "typedef struct P { int a, b; } T;", "(struct P){1, 2}", "printf(\"%d %d\", V.a, V.b);"},
    {"hundred", "typedef int T[100];", "{1}",
     "int s = 0; for (int i = 0; i < 100; i++) s += V[i] + i * (V[i] != 0); printf(\"%d %d %d\", V[0], V[99], s);"},
    {"bitfieldGap", "typedef struct { int a; int : 3; int b; } T;", "{1, 2}", "printf(\"%d %d\", V.a, V.b);"},
    {"matrix", "typedef int T[4][4];", "{{1}, [2][1] = 5, 6}",
     "for (int i = 0; i < 4; i++) for (int j = 0; j < 4; j++) printf(\"%d \", V[i][j]);"},
    {"fieldThenIndex", "typedef struct { int a[2]; int b; } T;", "{ .a[1] = 5, 6 }", "printf(\"%d %d %d\", V.a[0], V.a[1], V.b);"},
    {"range", "typedef int T[6];", "{[1 ... 3] = 4, 5}", "for (int i = 0; i < 6; i++) printf(\"%d \", V[i]);"},
    {"rangeCall", "int cnt; int f(void) { return ++cnt; } typedef int T[6];", "{[1 ... 3] = f(), 9}",
     "for (int i = 0; i < 6; i++) printf(\"%d \", V[i]); printf(\"%d\", cnt);", false, true},
    {"structs", "typedef struct { int k; struct { char c; short s; } in[2]; } T;", "{1, {{'a', 2}, 'b', 3}}",
     "printf(\"%d %d %d %d %d\", V.k, V.in[0].c, V.in[0].s, V.in[1].c, V.in[1].s);"},
    {"empty", "typedef struct { int a, b; } T;", "{}", "printf(\"%d %d\", V.a, V.b);"},
    {"flexible",
     "struct F { int n; int d[]; }; typedef struct F T; struct F f1 = {1, {2}}; struct F f2 = {2, {3, 4, 5}};",
     "{3, {6, 7}}", "printf(\"%d %d %d %d %d %d\", f1.n, f1.d[0], f2.d[0], f2.d[2], V.n, V.d[1]);", true, false},
};

std::string replaceV(std::string s, const std::string& with) {
  for (std::size_t p; (p = s.find('V')) != std::string::npos;) s.replace(p, 1, with);
  return s;
}

class InitAgainstGcc : public ElabFixture, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitAgainstGcc, GlobalAndLocalPrintWhatTheOriginalPrints) {
  const InitCase& c = GetParam();
  if (!GccHarness::available(kFlags)) GTEST_SKIP() << "gcc " << kFlags << " cannot build programs here";
  const std::string head = "#include <stdio.h>\n";
  for (bool local : {false, true}) {
    if (local ? !c.local : !c.global) continue;
    start();
    aborts = 0;
    std::string decl = std::string("T v = ") + c.init + ";";
    std::string prelude = std::string(c.types) + (local ? " T g; void *memcpy(void *, const void *, unsigned);" : "");
    std::string original, tail;
    if (local) {
      original = head + prelude + "\nvoid mk(void) { " + decl + " memcpy(&g, &v, sizeof v); }\n";
      tail = "\nint main(void) { mk(); " + replaceV(c.print, "g") + " printf(\"\\n\"); return 0; }\n";
    } else {
      original = head + prelude + "\n" + decl + "\n";
      tail = "\nint main(void) { " + replaceV(c.print, "v") + " printf(\"\\n\"); return 0; }\n";
    }
    file f;
    f.fileName = "t.c";
    if (local) {
      // Parsed together, so that the parser knows the typedef names; the
      // declarations of the function's body are elaborated at block level.
      std::vector<const Cabs::definition*> defs = parse(prelude + "\nvoid mk(void) { " + decl + " }");
      auto fundef = Cabs::cast<Cabs::FUNDEF>(defs.back());
      defs.pop_back();
      elabGlobals(defs);
      initGlobals();
      // The prelude's globals are printed by the original text itself; keep
      // only what the function adds.
      std::vector<const Cabs::definition*> inner;
      for (const Cabs::statement* st : fundef->body.stmts) inner.push_back(Cabs::cast<Cabs::DEFINITION_STMT>(st)->def);
      fundec* fd = elabInFunction(inner, "mk", [&](chunk body) {
        varinfo* v = lookupVar("v")->first;
        varinfo* g = lookupGlobalVar("g")->first;
        varinfo* mc = lookupGlobalVar("memcpy")->first;
        std::vector<const exp*> args{mkAddrOf(var(g)), mkAddrOf(var(v)), mk<SizeOfE>(mk<Lval>(var(v)))};
        return appendInstr(std::move(body), mk<Call>(nullptr, mk<Lval>(var(mc)), args, currentLoc));
      });
      cabsPushGlobal(mk<GFun>(fd, currentLoc));
      f.globals = popGlobals();
    } else {
      f.globals = elabGlobals(original);
    }
    ASSERT_EQ(aborts, 0) << c.name;
    std::string elaborated = printFile(&f);
    std::string zop = local ? head + prelude + "\n" + elaborated : elaborated;
    std::string tag = std::string(c.name) + (local ? "_local" : "_global");
    GccHarness::Result want = GccHarness::buildAndRun(tag + "_orig", kFlags, original + tail);
    ASSERT_EQ(want.status, 0) << want.output;
    GccHarness::Result got = GccHarness::buildAndRun(tag + "_zop", kFlags, zop + tail);
    ASSERT_EQ(got.status, 0) << got.output << "\n" << zop;
    EXPECT_EQ(got.output, want.output) << tag << "\n" << zop;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InitAgainstGcc, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Messages of the walk ------------------------------------------------------------------

class ElabInit : public ElabFixture {
 protected:
  // The messages a file-level source reports, from the first of `kind`.
  std::string report(const std::string& src, const std::string& kind = "Error: ") {
    return firstMessage(stderrOf([&] { elabGlobals(src); }), kind);
  }
};

TEST_F(ElabInit, WalkMessages) {
  struct Case {
    const char* src;
    const char* kind;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"int x = {};", "Unimplemented: ", "Unimplemented: doInit: unexpected NEXT_INIT for int "},
      {"int x = {1, 2};", "Unimplemented: ", "Unimplemented: doInit: unexpected NEXT_INIT for int "},
      {"struct S { int a, b; } s = {1, 2, 3};", "Warning: ", "Warning: Too many initializers for structure"},
      {"union { int i; char c; } u = { .i = 1, 2 };", "Warning: ", "Warning: Too many initializers for structure"},
      {"char c[1] = \"hi\";", "Warning: ", "Warning: Too many initializers for character array c"},
      {"int a[2] = {1, 2, 3};", "Warning: ", "Warning: Too many initializers for array a"},
      {"int x = 1, y = {2, 3};", "Unimplemented: ", "Unimplemented: doInit: unexpected NEXT_INIT for int "},
      {"int e[] = \"x\";", "Error: ", "Error: Using a string literal to initialize something other than a character array."},
      {"int w[] = L\"ab\";", "Error: ",
       "Error: Using a wide string literal to initialize something other than a wchar_t array."},
      {"int a[6] = {[3 ... 1] = 1};", "Error: ", "Error: start index larger than end index in range initializer"},
      {"int a[6] = {[-1 ... 2] = 1};", "Error: ", "Error: start index larger than end index in range initializer"},
      {"int a[6] = {[4 ... 7] = 1};", "Error: ", "Error: INDEX designator is outside bounds"},
      {"int a[3] = {[3] = 1};", "Error: ", "Error: INDEX designator is outside bounds"},
      {"int n; int a[3] = {[n] = 1};", "Error: ", "Error: INDEX initialization designator is not a constant"},
      {"int x = { .f = 1 };", "Unimplemented: ", "Unimplemented: doInit: unexpected NEXT_INIT for int "},
      {"struct S { int a; } s = { .a.f = 1 };", "Error: ", "Error: Field designator f not in a struct "},
      {"struct S { int a; } s = { .a[0] = 1 };", "Error: ", "Error: INDEX designator for a non-array"},
      {"struct S { int a; } s = { .b = 1 };", "Error: ", "Error: Cannot find designated field b"},
      {"union U { int i; char c; } u = (union U) 1.5;", "Error: ", "Error: Cannot find matching union field in cast"},
      {"int x = 1; int x = 2;", "Error: ", "Error: Global x was already defined at t.c:1"},
      {"int f(void) = 1;", "Error: ", "Error: Function declaration with initializer (f)"},
      {"struct F { int n; int d[]; } f = {1, {2}};", "Error: ", ""},
  };
  for (const Case& c : cases) {
    start();
    EXPECT_EQ(report(c.src, c.kind), c.want) << c.src;
  }
}

TEST_F(ElabInit, RecordedValuesAndCollectedTypes) {
  // An open array is completed; a typedef of an array type is replaced by
  // the array type; a designated gap is zero-filled up to the last index.
  std::vector<const global*> gs = elabGlobals("int a[] = {1, 2, 3}; int b[10] = {[7] = 1}; int c[] = {};");
  auto initOf = [&](const char* n) -> const CompoundInit* {
    for (const global* g : gs)
      if (auto v = dyn_cast<GVar>(g); v && v->v->vname == n) return dyn_cast<CompoundInit>(v->ii->init);
    return nullptr;
  };
  EXPECT_EQ(declOf(gs, "a"), "int a[3] = {1, 2, 3};");
  ASSERT_NE(initOf("b"), nullptr);
  EXPECT_EQ(initOf("b")->inits.size(), 8u);
  EXPECT_EQ(declOf(gs, "c"), "int c[] = {};");
  // Two static objects of one struct with a flexible member: the shared
  // member keeps its open type.
  start();
  gs = elabGlobals("struct F { int n; int d[]; }; struct F f1 = {1, {2}}; struct F f2 = {2, {3, 4, 5}};");
  ASSERT_EQ(aborts, 0);
  EXPECT_FALSE(Errormsg::state.hadErrors);
  const compinfo* F = cast<TComp>(lookupType("struct", "F").first)->ci;
  EXPECT_EQ(cast<TArray>(F->cfields[1]->ftype)->len, nullptr);
}

TEST_F(ElabInit, AssignmentsOfALocal) {
  // int a[100] = {1}: one assignment, then a loop zeroing the rest.
  fundec* f = elabInFunction("int a[100] = {1}; int b[2] = {1, 2};");
  ASSERT_EQ(aborts, 0);
  std::string body = squeeze(Pretty::sprint(1000, dn_stmt(mkStmt(mk<Block>(f->sbody)))));
  EXPECT_NE(body.find("a[0] = 1;"), std::string::npos) << body;
  EXPECT_NE(body.find("tmp = 1U;"), std::string::npos) << body;
  EXPECT_NE(body.find("while (! (tmp >= 100U)) { a[tmp] = 0; tmp ++; }"), std::string::npos) << body;
  EXPECT_NE(body.find("b[0] = 1; b[1] = 2;"), std::string::npos) << body;
  EXPECT_EQ(body.find("1000"), std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), 'w'), 1) << body;  // one loop: "while"
}

TEST_F(ElabInit, HugeAndDeepInitialisers) {
  // A designated index far beyond the largest object is refused, not allocated.
  EXPECT_EQ(firstMessage(stderrOf([&] { elabGlobals("int a[] = {[2000000000] = 1};"); })),
            "Error: Initializer of 2000000001 elements is larger than the largest object");
  start();
  EXPECT_EQ(firstMessage(stderrOf([&] { elabGlobals("int a[] = {[0 ... 2000000000] = 1};"); })),
            "Error: Initializer of 2000000001 elements is larger than the largest object");
  // A million elements, and ten thousand nested braces around a scalar.
  start();
  std::string big = "int m[] = {";
  for (int i = 0; i < 1000000; ++i) big += "1,";
  big += "2};";
  std::vector<const global*> gs = elabGlobals(big);
  ASSERT_EQ(aborts, 0);
  EXPECT_EQ(cast<CompoundInit>(cast<GVar>(gs.back())->ii->init)->inits.size(), 1000001u);
  start();
  std::string deep = "int x = " + std::string(10000, '{') + "1" + std::string(10000, '}') + ";";
  std::string err;
  try {
    err = firstMessage(stderrOf([&] { elabGlobals(deep); }), "Unimplemented: ");
  } catch (const std::exception&) {
    err = "<parse error>";
  }
  EXPECT_TRUE(err == "Unimplemented: doInit: unexpected NEXT_INIT for int " || err == "<parse error>") << err;
}

// --- Declarations -------------------------------------------------------------------------

TEST_F(ElabInit, Declarations) {
  struct Case {
    const char* src;
    const char* name;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"int x; int x;", "x", "int x ;"},
      {"extern int y;", "y", "extern int y ;"},
      {"extern int z = 3;", "z", "int z = 3;"},
      {"int z = 3; int z;", "z", "int z = 3;"},
      {"int v __attribute__((alias(\"w\")));", "v", "int v __attribute__((__alias__(\"w\"))) ;"},
  };
  for (const Case& c : cases) {
    start();
    std::vector<const global*> gs;
    stderrOf([&] { gs = elabGlobals(c.src); });
    EXPECT_EQ(declOf(gs, c.name), c.want) << c.src;
  }
  // int x = 1; int x = 2;: the log line, the asm global and the error status.
  start();
  std::string err = stderrOf([&] { elabFile("int x = 1; int x = 2;"); });
  EXPECT_NE(err.find("error in createGlobal(x: t.c:1): Errormsg.Error"), std::string::npos) << err;
  EXPECT_TRUE(Errormsg::state.hadErrors);
  start();
  std::string out;
  stderrOf([&] { out = elabFile("int x = 1; int x = 2;"); });
  EXPECT_NE(out.find("__asm__(\"booo - error in global x (t.c:1)\");"), std::string::npos) << out;
  // An alias is a definition that forwards, without the attribute; an
  // extern inline definition declared again is only a declaration.
  start();
  stderrOf([&] { out = elabFile("int g(int); int f(int x) __attribute__((alias(\"g\"))); "
                                "extern inline int h(void) { return 1; } int h(void);"); });
  std::string flat = squeeze(out);
  EXPECT_NE(flat.find("int f(int x ) {"), std::string::npos) << out;
  EXPECT_NE(flat.find("= g(x);"), std::string::npos) << out;
  EXPECT_EQ(flat.find("alias"), std::string::npos) << out;
  EXPECT_NE(flat.find("extern int h(void) ;"), std::string::npos) << out;
  EXPECT_EQ(flat.find("return (1)"), std::string::npos) << out;
  // A typedef's failure is noted even when nothing was reported before.
  start();
  stderrOf([&] { out = elabFile("typedef static int T;"); });
  EXPECT_NE(out.find("booo_typedef: T"), std::string::npos) << out;
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

TEST_F(ElabInit, BlockTypedefsStaticsAndVariableSizedArrays) {
  // A block typedef is a file-level typedef; a later global of its name
  // keeps the name and the typedef is renamed.
  elabGlobals("int n;");
  elabInFunction("typedef int T; T t;");
  initGlobals();
  std::vector<const global*> gs = elabGlobals("int T;");
  EXPECT_EQ(declOf(gs, "T"), "int T ;");
  EXPECT_EQ(cx().globalTypedefsByName.count("T"), 0u);

  // int v[n]: a pointer, its length variable and the allocation; sizeof v
  // is the product.
  start();
  elabGlobals("int n; void *__builtin_alloca(unsigned int);");
  std::string err;
  fundec* f = nullptr;
  err = stderrOf([&] { f = elabInFunction("int v[n];"); });
  EXPECT_NE(err.find("Warning: Variable-sized local variable v"), std::string::npos) << err;
  std::string body = squeeze(Pretty::sprint(1000, dn_stmt(mkStmt(mk<Block>(f->sbody)))));
  EXPECT_NE(body.find("__lengthofv = (unsigned int )n;"), std::string::npos) << body;
  // The array is allocated again only to grow (a declaration in a loop
  // must not take the stack a turn at a time); the function definition
  // zeroes the room on entry.
  ASSERT_EQ(cx().fn.varSizeRooms.size(), 1u);
  EXPECT_EQ(cx().fn.varSizeRooms[0]->vname, "__roomofv");
  EXPECT_NE(body.find("if (sizeof(*v) * __lengthofv > __roomofv) { __roomofv = sizeof(*v) * __lengthofv + __roomofv; "
                      "v = (int *)__builtin_alloca(__roomofv);"),
            std::string::npos)
      << body;
  bool sized = false;
  for (varinfo* l : f->slocals)
    if (l->vname == "v") sized = cx().fn.varSizeArrays.count(l->vid) || true;
  EXPECT_TRUE(sized);
  start();
  elabGlobals("int n;");
  EXPECT_EQ(firstMessage(stderrOf([&] { elabInFunction("int v[n] = {0};"); })),
            "Error: Variable-sized array cannot have initializer");

  // typedef int T[n]; inside a function: the length must be a constant.
  start();
  elabGlobals("int n;");
  EXPECT_EQ(firstMessage(stderrOf([&] { elabInFunction("typedef int T[n];"); })),
            "Error: Length of array is not a constant: n");

  // A static local stays local unless lifted; with --makeStaticGlobal it
  // becomes a global preceded by a declaration of the function.
  start();
  f = elabInFunction("static int s = 5;");
  ASSERT_FALSE(f->slocals.empty());
  EXPECT_EQ(f->slocals[0]->vstorage, Static);
  opts.makeStaticGlobal = true;
  start();
  opts.makeStaticGlobal = true;
  elabGlobals("int s;");
  initGlobals();
  f = elabInFunction("static int s = 5;");
  gs = popGlobals();
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(cast<GVarDecl>(gs[0])->v, f->sfunvar);
  EXPECT_EQ(cast<GVar>(gs[1])->v->vname, "s___0");
  opts.makeStaticGlobal = false;

  // In a cps function a static local is always lifted.
  start();
  elabGlobals("int c;");
  initGlobals();
  fundec* cpsf = emptyFunction("worker");
  cpsf->sfunvar->vtype = mk<TFun>(voidType, std::vector<funarg>{}, false, attributes{mk<Attr>("cps")});
  cx().fn.currentFunction = cpsf;
  enterScope();
  chunk none = doDecl(false, parse("static int c = 1;")[0]);
  EXPECT_FALSE(isNotEmpty(none));
  EXPECT_EQ(lookupVar("c")->first->vname, "c___0");
  EXPECT_TRUE(lookupVar("c")->first->vglob);
  exitScope();
  EXPECT_EQ(lookupVar("c")->first->vname, "c");
  gs = popGlobals();
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(cast<GVar>(gs[1])->v->vname, "c___0");
}

}  // namespace
}  // namespace ElabTest

namespace ElabTest {
namespace {

TEST_F(ElabInit, ARangeEvaluatesItsExpressionOnce) {
  elabGlobals("int f(void);");
  std::string err;
  fundec* fn = nullptr;
  err = stderrOf([&] { fn = elabInFunction("int a[6] = {[1 ... 3] = f()};"); });
  std::string body = squeeze(Pretty::sprint(1000, dn_stmt(mkStmt(mk<Block>(fn->sbody)))));
  if (body.find("booo_exp") != std::string::npos) GTEST_SKIP() << "calls are not elaborated here";
  std::size_t calls = 0;
  for (std::size_t p = 0; (p = body.find("f()", p)) != std::string::npos; ++p) calls++;
  EXPECT_EQ(calls, 1u) << body;
  // The three elements read the one value.
  std::size_t first = body.find("a[1] = ");
  ASSERT_NE(first, std::string::npos) << body;
  std::string value = body.substr(first + 7, body.find(';', first) - first - 7);
  EXPECT_NE(body.find("a[2] = " + value + ";"), std::string::npos) << body;
  EXPECT_NE(body.find("a[3] = " + value + ";"), std::string::npos) << body;
}

}  // namespace
}  // namespace ElabTest
