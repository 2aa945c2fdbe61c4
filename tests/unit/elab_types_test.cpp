// Elaboration of types: layouts against gcc, specifier sequences,
// declarators, attributes and modes, redeclarations, the type of ?:, and
// declarators, structs and enums far longer than any real program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elab_fixture.h"
#include "gcc_harness.h"
#include "zop_model_fixture.h"

namespace ElabTest {
namespace {

using namespace Zop;

// Fixture whose helper folds success and failure into one string. That lets the tables below list
// printed declarations and error messages side by side and check both with one comparison.
class ElabTypes : public ElabFixture {
 protected:
  // The declaration of `name` made by the file-level source text, or the
  // first error it reports.
  std::string declare(const std::string& src, const std::string& name = "x") {
    std::vector<const global*> gs;
    bool parsed = true;
    // Diagnostics go to stderr, so elaboration runs inside the capture and gs is filled through
    // the reference. It is still empty if the parser throws.
    std::string err = stderrOf([&] {
      try {
        gs = elabGlobals(src);
      } catch (const std::exception&) {
        parsed = false;
      }
    });
    // Parse failures get a marker of their own, so a row that expects an elaboration error cannot
    // pass because its source did not parse.
    if (!parsed) return "<parse error>";
    // A reported error takes precedence over the declaration, even when elaboration recovered and
    // produced one. Tests that need the recovered declaration call elabGlobals and declOf
    // directly.
    std::string e = firstMessage(err);
    if (!e.empty()) return e;
    return declOf(gs, name);
  }
};

// --- Layouts against gcc ----------------------------------------------------------

const char* kLayoutFixture = R"(
struct s1 { char c; int i; short s; };
struct s2 { char c; double d; };
struct s3 { long long x; char c; };
union u1 { char c[5]; int i; };
struct bf { unsigned a : 3; unsigned b : 5; int c : 7; unsigned : 0; unsigned d : 2; };
struct bf2 { char a; int b : 4; char c : 3; short d : 9; };
struct an { int x; struct { char a; short b; }; union { int c; char d[6]; }; char e; };
struct __attribute__((packed)) pk { char c; int i; short s; };
struct al { char c; int i __attribute__((aligned(16))); };
struct al2 { char c; } __attribute__((aligned(8)));
struct fl { int n; char data[]; };
typedef int di __attribute__((mode(DI)));
typedef unsigned uqi __attribute__((mode(QI)));
typedef int hi __attribute__((__mode__(__HI__)));
struct md { char c; di d; uqi q; hi h; };
enum e1 { E1A, E1B, E1C };
enum e2 { E2A = -1, E2B };
enum __attribute__((packed)) e3 { E3A = 255, E3B };
enum __attribute__((packed)) e4 { E4A = -1 };
enum e5 { E5A = 0x7fffffff, E5B = -2 };
enum e6 { E6A = 1 << 3, E6B = E6A * 2 + 1, E6C };
enum __attribute__((packed)) e7 { E7A = 300 };
struct arr { int a[3][4]; char b[2 + 1]; struct s1 *next; };
struct nested { struct s1 a; struct s2 b[2]; union u1 u; enum e3 e; };
)";

// The probe program, appended unchanged both to the fixture and to its elaborated form. Its macros
// print each type's size and alignment, the member offsets and the enumerator values, so a
// difference between the two outputs names the construct that changed. E(E5B > 0) and E(E2A < 0)
// print the result of a comparison, which exposes an enumerator whose signedness changed.
const char* kLayoutMain = R"(
#include <stdio.h>
#include <stddef.h>
#define L(T) printf(#T " %u %u\n", (unsigned)sizeof(T), (unsigned)_Alignof(T));
#define O(T, f) printf(#T "." #f " %u\n", (unsigned)offsetof(T, f));
#define E(v) printf(#v " %lld\n", (long long)(v));
int main(void) {
  L(struct s1) O(struct s1, i) O(struct s1, s)
  L(struct s2) O(struct s2, d)
  L(struct s3) O(struct s3, c)
  L(union u1)
  L(struct bf) L(struct bf2)
  L(struct an) O(struct an, e)
  L(struct pk) O(struct pk, i) O(struct pk, s)
  L(struct al) O(struct al, i)
  L(struct al2)
  L(struct fl) O(struct fl, data)
  L(di) L(uqi) L(hi)
  L(struct md) O(struct md, d) O(struct md, q) O(struct md, h)
  L(enum e1) L(enum e2) L(enum e3) L(enum e4) L(enum e5) L(enum e6) L(enum e7)
  E(E1C) E(E2B) E(E3B) E(E4A) E(E5B) E(E6B) E(E6C) E(E7A)
  E(E5B > 0) E(E2A < 0)
  L(struct arr) O(struct arr, b) O(struct arr, next)
  L(struct nested) O(struct nested, b) O(struct nested, u) O(struct nested, e)
  return 0;
}
)";

// The parameter picks the machine model: true for LP64, false for the built-in 32-bit one.
class LayoutAgainstGcc : public ElabTypes, public ::testing::WithParamInterface<bool> {};

// The fixture is compiled twice, once as written and once after elaboration and printing, and gcc
// itself reports both layouts. No expected sizes are written down, so the test holds for whatever
// layout the local gcc uses under the given flags.
TEST_P(LayoutAgainstGcc, ElaboratedFixturePrintsWhatTheOriginalPrints) {
  bool wide = GetParam();
  const char* flags = wide ? GccHarness::kFlagsLP64 : GccHarness::kFlags32;
  if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
  // The model must agree with the flags handed to gcc, since folded constants and chosen integer
  // kinds depend on its widths. It is set before the file state and globals are initialised, so
  // that they are built under it.
  ZopTest::useModel(wide ? Machdepenv::modelParse(GccHarness::kLP64Machine) : Machdep::gccMachine);
  resetFile();
  startFile();
  initGlobals();
  std::string elaborated = elabFile(kLayoutFixture);
  // Both checks come before the compilation, because a declaration lost to an error would
  // otherwise surface as a confusing gcc failure or layout difference.
  ASSERT_EQ(aborts, 0);
  ASSERT_FALSE(Errormsg::state.hadErrors) << elaborated;
  // The model goes into the build name, and _orig or _zop is added to it below, so the two builds
  // of both parameter values have four distinct names.
  std::string tag = wide ? "layout64" : "layout32";
  GccHarness::Result want = GccHarness::buildAndRun(tag + "_orig", flags, std::string(kLayoutFixture) + kLayoutMain);
  // The original must build and run first. If it does not, the trouble lies in the fixture or the
  // compiler and there is nothing to compare with.
  ASSERT_EQ(want.status, 0) << want.output;
  GccHarness::Result got = GccHarness::buildAndRun(tag + "_zop", flags, elaborated + kLayoutMain);
  // The elaborated text is added to the failure message, since gcc's complaints refer to that
  // generated source.
  ASSERT_EQ(got.status, 0) << got.output << "\n" << elaborated;
  EXPECT_EQ(got.output, want.output) << elaborated;
}

// The generator turns the bool into a readable suffix, so a failure shows which model it belongs
// to.
INSTANTIATE_TEST_SUITE_P(Models, LayoutAgainstGcc, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LP64" : "Builtin32"; });

// --- Specifiers -------------------------------------------------------------------------

TEST_F(ElabTypes, SpecifierSequences) {
  struct Case {
    const char* src;
    const char* want;
  };
  // Order among the specifiers is mostly free, but not between auto and static: "static auto"
  // gives static, while "auto static" is refused. A typedef name may be followed by long or
  // unsigned long, with T then read as int, yet T followed by int or by unsigned alone is an
  // error. The unnamed struct takes its tag from the variable it declares, giving
  // __anonstruct_x_1.
  const std::vector<Case> cases = {
      {"static x;", "static int x ;"},
      {"const x;", "int const x ;"},
      {"long unsigned int long x;", "unsigned long long x ;"},
      {"unsigned long long x;", "unsigned long long x ;"},
      {"double long x;", "long double x ;"},
      {"char signed x;", "signed char x ;"},
      {"char x;", "char x ;"},
      {"__int64 x;", "long long x ;"},
      {"unsigned __int64 x;", "unsigned long long x ;"},
      {"short int signed x;", "short x ;"},
      {"unsigned short x;", "unsigned short x ;"},
      {"_Bool x;", "_Bool x ;"},
      {"typedef int T; T long x;", "long x ;"},
      {"typedef int T; T unsigned long x;", "unsigned long x ;"},
      {"static auto int x;", "static int x ;"},
      {"short long x;", "Error: Invalid combination of type specifiers"},
      {"long long long x;", "Error: Invalid combination of type specifiers"},
      {"signed unsigned x;", "Error: Invalid combination of type specifiers"},
      {"long float x;", "Error: Invalid combination of type specifiers"},
      {"int __int64 x;", "Error: Invalid combination of type specifiers"},
      {"long __int64 x;", "Error: Invalid combination of type specifiers"},
      {"_Bool int x;", "Error: Invalid combination of type specifiers"},
      {"typedef int T; T int x;", "Error: Invalid combination of type specifiers"},
      {"typedef int T; T unsigned x;", "Error: Invalid combination of type specifiers"},
      {"auto static int x;", "Error: Multiple storage specifiers"},
      {"extern static int x;", "Error: Multiple storage specifiers"},
      {"struct { int a; } x;", "struct __anonstruct_x_1 x ;"},
      {"struct s x;", "struct s x ;"},
      {"enum e x;", "enum e x ;"},
      {"__attribute__((format(printf, 1, 2))) struct s { int a; } x;",
       "Error: Invalid position for function type attributes."},
      {"enum l { A = x };", "Error: Cannot resolve variable x."},
  };
  for (const Case& c : cases) {
    // Each row needs fresh state, because the rows reuse the names x and T and would otherwise be
    // checked as redeclarations of one another.
    start();
    EXPECT_EQ(declare(c.src), c.want) << c.src;
  }
}

// Checks which integer kind represents an enum, and the value each item gets, whether written or
// counted up from the one before.
TEST_F(ElabTypes, EnumerationKindsAndValues) {
  struct Case {
    const char* src;
    ikind kind;
    std::vector<int64_t> values;
  };
  // Without packed the kind is unsigned int, or int once a value is negative, and it widens when a
  // value does not fit: 4294967296 is one more than 32 unsigned bits hold. With packed the
  // smallest fitting kind is taken, so 255 alone would fit a byte, but the implied B = 256 forces
  // unsigned short.
  const std::vector<Case> cases = {
      {"enum e { A, B, C };", IUInt, {0, 1, 2}},
      {"enum e { A = -1, B };", IInt, {-1, 0}},
      {"enum __attribute__((packed)) e { A = 300 };", IUShort, {300}},
      {"enum __attribute__((packed)) e { A = -1 };", ISChar, {-1}},
      {"enum e { A = 4294967296 };", IULongLong, {4294967296LL}},
      // Every item counts, also one without a written value.
      {"enum __attribute__((packed)) e { A = 255, B };", IUShort, {255, 256}},
      {"enum e { A = 2147483647, B };", IUInt, {2147483647, 2147483648LL}},
      {"enum e { A = 3, B = A * 2, C };", IUInt, {3, 6, 7}},
  };
  for (const Case& c : cases) {
    start();
    std::vector<const global*> gs = elabGlobals(c.src);
    // The pointer stays null if no enum definition was produced, which the assertion below reports
    // before it is dereferenced.
    const GEnumDef* def = nullptr;
    for (const global* g : gs)
      if (auto d = dyn_cast<GEnumDef>(g)) def = d;
    ASSERT_NE(def, nullptr) << c.src;
    EXPECT_EQ(def->ei->ekind, c.kind) << c.src;
    std::vector<int64_t> got;
    // An item whose value is not an integer constant becomes -999, which no row expects, so it
    // shows up as a mismatch instead of stopping the loop.
    for (const enumitem& it : def->ei->eitems) got.push_back(isInteger(it.value).value_or(-999));
    EXPECT_EQ(got, c.values) << c.src;
  }
  // The mode is set before start() so that the set-up runs under it, and again afterwards so that
  // elaboration sees it whatever start() does to the options. The same packed enum that became
  // signed char in the table now stays int.
  opts.msvcMode = true;
  start();
  opts.msvcMode = true;
  std::vector<const global*> gs = elabGlobals("enum __attribute__((packed)) e { A = -1 };");
  EXPECT_EQ(cast<GEnumDef>(gs[0])->ei->ekind, IInt);
  // Switched back by hand so that the mode does not carry over into later tests.
  opts.msvcMode = false;
}

// --- Declarators -------------------------------------------------------------------------

TEST_F(ElabTypes, Declarators) {
  struct Case {
    const char* src;
    const char* name;
    const char* want;
  };
  // Array and function parameters print as pointers. A length that is not constant is therefore
  // accepted in a parameter but refused for a file-level array. A parameter named
  // __builtin_va_alist is absorbed into the "...", whereas va_alist remains an ordinary parameter
  // in this mode. "f()" and "f(void)" print differently, so a missing parameter list must not be
  // confused with an empty one.
  const std::vector<Case> cases = {
      {"int f();", "f", "extern int f() ;"},
      {"int f(void);", "f", "extern int f(void) ;"},
      {"int a[];", "a", "int a[] ;"},
      {"int a[2+1];", "a", "int a[3] ;"},
      {"int a[-1];", "a", "Error: Length of array is negative"},
      {"int n; int a[n];", "a", "Error: Length of array is not a constant: n"},
      {"void f(int a[10]);", "f", "extern void f(int *a ) ;"},
      {"void f(int g(int));", "f", "extern void f(int (*g)(int ) ) ;"},
      {"void f(int n, int a[n]);", "f", "extern void f(int n , int *a ) ;"},
      {"int (*f(void))[3];", "f", "extern int (*f(void))[3] ;"},
      {"int x __attribute__((format(printf, 1, 2)));", "x",
       "Error: Invalid position for (post) function type attributes: /* format attribute */  "},
      {"typedef int __builtin_va_alist_t; int f(int x, __builtin_va_alist_t __builtin_va_alist, ...);", "f",
       "extern int f(int x , ...) ;"},
      {"typedef int va_list; int f(int x, va_list va_alist);", "f", "extern int f(int x , va_list va_alist ) ;"},
      {"void (__attribute__((stdcall)) *p)(int);", "p", "void ( __attribute__((__stdcall__)) (*p))(int ) ;"},
      {"int * __attribute__((stdcall)) q;", "q",
       "Error: Invalid position for function type attributes: __attribute__((__stdcall__)) "},
      {"inline int x;", "x", "Error: inline for a non-function: x"},
  };
  for (const Case& c : cases) {
    start();
    EXPECT_EQ(declare(c.src, c.name), c.want) << c.src;
  }
  // In MSVC mode the old-style variadic parameter is the last of a list
  // without "...".
  start();
  // Same source as the va_alist row above. Here the last parameter turns into "...", so the result
  // depends on the mode alone.
  opts.msvcMode = true;
  EXPECT_EQ(declare("typedef int va_list; int f(int x, va_list va_alist);", "f"), "extern int f(int x , ...) ;");
  opts.msvcMode = false;
  // An array parameter keeps its length as "arraylen".
  start();
  elabGlobals("void f(int n, int a[n], char b[10]);");
  // The printed prototype shows only "int *a", as the table above expects, so the lengths have to
  // be read from the attributes on the parameter types.
  const auto& args = *cast<TFun>(lookupGlobalVar("f")->first->vtype)->args;
  attributes len1 = filterAttributes("arraylen", args[1].type->attrs);
  attributes len2 = filterAttributes("arraylen", args[2].type->attrs);
  ASSERT_EQ(len1.size(), 1u);
  ASSERT_EQ(len2.size(), 1u);
  // The length is stored as written: a[n] keeps the name n, which refers to another parameter, and
  // b[10] keeps the integer 10.
  EXPECT_EQ(cast<ACons>(len1[0]->params[0])->name, "n");
  EXPECT_EQ(cast<AInt>(len2[0]->params[0])->value, 10);
}

// Drives the specifier and declarator steps by hand, because the list of fixups is internal state
// that does not appear in a printed declaration.
TEST_F(ElabTypes, TransparentUnionParametersOfTheDefinedFunctionOnly) {
  // The union is defined first, so that the tag in the prototype below refers to a complete type
  // that carries the attribute.
  elabGlobals("union __attribute__((transparent_union)) TU { int *p; char *q; };");
  // A nested prototype's parameter is not one of the function's own.
  std::vector<const Cabs::definition*> defs = parse(
      "void f(void (*cb)(union TU u), int x, union TU v);");
  auto dd = Cabs::cast<Cabs::DECDEF>(defs[0]);
  // The specifiers give the base type and their attributes. The declarator is then wrapped in a
  // PARENDECL carrying those attributes, so that doType can place them together with the
  // declarator's own.
  specResult sr = doSpecList("", dd->group.spec);
  const Cabs::name& n = dd->group.names[0].nm;
  // Cleared so that the count below covers just the doType call that follows.
  cx().fn.unionParamFixups.clear();
  doType(AttrOfName(false), false, sr.bt, Cabs::mk<Cabs::PARENDECL>(sr.attrs, n.decl, n.attrs));
  // The callback's parameter u has the same union type, so recording nested prototypes too would
  // give two entries here.
  ASSERT_EQ(cx().fn.unionParamFixups.size(), 1u);
  // The index counts from zero over f's own parameters: cb is 0, x is 1 and v is 2.
  EXPECT_EQ(cx().fn.unionParamFixups[0].first, 2);
}

TEST_F(ElabTypes, MembersAndBitFields) {
  struct Case {
    const char* src;
    const char* want;  // the message, "" when accepted
  };
  // A bit-field's width is checked against its declared type, so 9 is too wide for char and 33 for
  // int, while 32 just fits. Width zero is accepted only without a name. A struct may hold a
  // pointer to itself but not itself, because its type is still undefined while its members are
  // being read.
  const std::vector<Case> cases = {
      {"struct S { int : 3; int x; };", ""},
      {"struct S { struct S s; };", "Error: Type of field s is an undefined struct."},
      {"struct S { struct S *next; };", ""},
      {"struct S { float f : 3; };", "Error: Base type for bitfield is not an integer type"},
      {"enum E { A }; struct S { enum E e : 2; };", ""},
      {"int n; struct S { int x : n; };", "Error: bitfield width is not an integer constant"},
      {"struct S { static int x; };", "Error: Storage or inline not allowed for fields"},
      {"struct S { int x : -1; };", "Error: Negative width -1 for bitfield x"},
      {"struct S { int x : 33; };", "Error: Width 33 of bitfield x exceeds its type"},
      {"struct S { char x : 9; };", "Error: Width 9 of bitfield x exceeds its type"},
      {"struct S { int x : 0; };", "Error: Zero width for named bitfield x"},
      {"struct S { int : 0; int x : 32; };", ""},
  };
  for (const Case& c : cases) {
    start();
    // The declarations themselves are ignored here; an empty first message is what counts as
    // acceptance.
    std::string err = stderrOf([&] { elabGlobals(c.src); });
    EXPECT_EQ(firstMessage(err), c.want) << c.src;
  }
  // A second definition of a tag is another struct under a new name.
  start();
  std::vector<const global*> two = elabGlobals("struct S { int a; }; struct S { char a; } v;");
  // Two struct definitions and the variable, in source order, which the indexes below rely on.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(cast<GCompDef>(two[0])->ci->cname, "S");
  EXPECT_EQ(cast<GCompDef>(two[1])->ci->cname, "S___0");
  // v must refer to the renamed struct. Printing "struct S" here would silently give it the first
  // definition's layout.
  EXPECT_EQ(declOf(two, "v"), "struct S___0 v ;");
  start();
  // Inner definitions come out before the struct that contains them, so a and b precede the
  // made-up names of the members holding them. The counter runs on across structs: v's two unnamed
  // members take 1 and 2, and the one in w takes 3 instead of starting over.
  std::vector<const global*> gs = elabGlobals("struct { struct { int a; }; union { int b; }; } v; struct T { struct { int c; }; } w;");
  std::vector<std::string> names;
  for (const global* g : gs)
    if (auto d = dyn_cast<GCompDef>(g))
      for (fieldinfo* f : d->ci->cfields) names.push_back(f->fname);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "__annonCompField1", "__annonCompField2", "c", "__annonCompField3"}));
}

TEST_F(ElabTypes, AttributesAndModes) {
  struct Case {
    const char* src;
    const char* want;
  };
  // A mode request replaces a plain base type: int with DI becomes long long, and float with DF
  // becomes double. On a typedef name the type is left alone and the request prints as a comment.
  // word and pointer both give int, which matches the 32-bit model. An enum constant used as an
  // argument prints as its value, so N = 8 gives __aligned__(8).
  const std::vector<Case> cases = {
      {"int x __attribute__((mode(DI)));", "long long x ;"},
      {"unsigned x __attribute__((mode(QI)));", "unsigned char x ;"},
      {"char x __attribute__((__mode__(__HI__)));", "short x ;"},
      {"int x __attribute__((mode(word)));", "int x ;"},
      {"int x __attribute__((mode(pointer)));", "int x ;"},
      {"int x __attribute__((mode(TI)));", "Error: GCC width mode TI applied to unexpected type, or unexpected mode"},
      {"int x __attribute__((mode(XF)));", "Error: GCC width mode XF applied to unexpected type, or unexpected mode"},
      {"float x __attribute__((mode(DF)));", "double x ;"},
      {"double x __attribute__((__mode__(__SF__)));", "float x ;"},
      {"float x __attribute__((mode(XF)));", "long double x ;"},
      {"typedef int T; T x __attribute__((mode(DI)));", "T /* mode(DI) */ x ;"},
      // Attributes of one name print in source order, a repeated one once.
      {"int x __attribute__((weak, aligned(4), aligned(8), aligned(4)));",
       "int x __attribute__((__weak__, __aligned__(4), __aligned__(8))) ;"},
      {"int x __attribute__((aligned(8))) __attribute__((weak)) __attribute__((aligned(4)));",
       "int x __attribute__((__weak__, __aligned__(8), __aligned__(4))) ;"},
      {"enum { N = 8 }; int x __attribute__((aligned(N)));", "int x __attribute__((__aligned__(8))) ;"},
      {"int x __attribute__((section(\".x\"), __packed__));", "int x __attribute__((__section__(\".x\"), __packed__)) ;"},
      {"int x __attribute__((aligned(+8)));", "int x __attribute__((__aligned__(8))) ;"},
      {"int x __attribute__((3));", "Error: Invalid form of attribute: 3"},
      {"int x __attribute__((___));", "Error: Invalid attribute name ___"},
      {"int x __attribute__((aligned(sizeof(static int))));", "Error: Storage or inline specifier in type only"},
  };
  for (const Case& c : cases) {
    start();
    EXPECT_EQ(declare(c.src), c.want) << c.src;
  }
  // A mode request that fails keeps the type and the attribute.
  start();
  // declare() would return just the error, so the declaration is fetched directly and checked
  // inside the capture, while the message is checked after it.
  std::string err = stderrOf([&] { EXPECT_EQ(declOf(elabGlobals("int x __attribute__((mode(TI)));"), "x"),
                                             "int /* mode(TI) */ x ;"); });
  EXPECT_NE(err.find("GCC width mode TI"), std::string::npos);
  // Top-level arguments of a plain attribute are not folded.
  start();
  elabGlobals("enum { N = 8 };");
  // Called directly on an aligned attribute, doAttr returns N as a name, unlike the table's
  // aligned(N) inside __attribute__, which came out as 8.
  attributes a = doAttr(Cabs::attribute{"aligned", {Cabs::mk<Cabs::VARIABLE>("N")}});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(isa<ACons>(a[0]->params[0]));
  // Forms without a parameter form; the parser lets few of them through.
  Cabs::attribute comma{"aligned", {Cabs::mk<Cabs::COMMA>(std::vector<const Cabs::expression*>{Cabs::nothing()})}};
  // These trees are built by hand, and abortOf returns the message that ended the conversion.
  EXPECT_EQ(abortOf([&] { doAttr(comma); }), "Error: cabs2zop: invalid expression");
  Cabs::attribute assign{"aligned", {Cabs::mk<Cabs::BINARY>(Cabs::ASSIGN, Cabs::mk<Cabs::VARIABLE>("y"),
                                                            Cabs::mk<Cabs::VARIABLE>("z"))}};
  EXPECT_EQ(abortOf([&] { doAttr(assign); }), "Error: convBinOp");
  // An __attribute__ with no arguments adds nothing, whereas __declspec and __cdecl without
  // arguments still yield an attribute, with the leading underscores removed from its name.
  EXPECT_TRUE(doAttr(Cabs::attribute{"__attribute__", {}}).empty());
  EXPECT_EQ(doAttr(Cabs::attribute{"__declspec", {}})[0]->name, "declspec");
  EXPECT_EQ(doAttr(Cabs::attribute{"__cdecl", {}})[0]->name, "cdecl");
  EXPECT_EQ(stripUnderscore("_x_"), "x");
  // This compares pointers: with no attributes to add, the very same type node must come back, not
  // an equal copy.
  EXPECT_EQ(cabsTypeAddAttributes({}, intType), intType);
}

// --- Redeclarations --------------------------------------------------------------------------

TEST_F(ElabTypes, Redeclarations) {
  struct Case {
    const char* src;
    const char* name;
    const char* want;
  };
  // The later declaration is merged into the earlier one, and each side supplies what the other
  // lacks: a parameter list, a parameter name or an array length. An enum wins over int in either
  // order, and static survives a plain or extern redeclaration. Structs with different tags are
  // accepted behind a pointer when their fields match, and the first one's name is kept. Of two
  // section attributes, the later replaces the earlier.
  const std::vector<Case> cases = {
      {"int f(); int f(int x);", "f", "extern int f(int x ) ;"},
      {"int f(int x); int f();", "f", "extern int f(int x ) ;"},
      {"int f(int a); int f(int);", "f", "extern int f(int a ) ;"},
      {"int f(int); int f(int, ...);", "f",
       "Error: Declaration of f does not match previous declaration from t.c:1 (diferent vararg specifiers)."},
      {"int f(int); char f(char);", "f",
       "Error: Declaration of f does not match previous declaration from t.c:1 (different integer types)."},
      {"extern int a[]; int a[10];", "a", "int a[10] ;"},
      {"int a[10]; extern int a[];", "a", "int a[10] ;"},
      {"int a[10]; int a[20];", "a",
       "Error: Declaration of a does not match previous declaration from t.c:1 (different array lengths)."},
      {"int a[4]; int a[2+2];", "a", "int a[4] ;"},
      {"enum e { A }; enum e x; int x;", "x", "enum e x ;"},
      {"enum e { A }; int x; enum e x;", "x", "enum e x ;"},
      {"int w; char w;", "w",
       "Error: Declaration of w does not match previous declaration from t.c:1 (different integer types)."},
      {"int *p; char *p;", "p",
       "Error: Declaration of p does not match previous declaration from t.c:1 (different integer types)."},
      {"struct a { int x; } *p; struct b { int y; } *p;", "p", "struct a *p ;"},
      {"struct a { int x; } *p; struct b { int y : 3; } *p;", "p",
       "Error: Declaration of p does not match previous declaration from t.c:1 (different structs(bitfield info))."},
      {"struct a { int x; } *p; union b { int y; } *p;", "p",
       "Error: Declaration of p does not match previous declaration from t.c:1 (different struct/union types)."},
      {"struct a { int x; } *p; struct b { int y; int z; } *p;", "p",
       "Error: Declaration of p does not match previous declaration from t.c:1 (different structs(number of fields))."},
      {"struct a { int x; struct a *n; } *p; struct b { int y; struct b *m; } *p;", "p", "struct a *p ;"},
      {"int f(int, int); int f(int);", "f",
       "Error: Declaration of f does not match previous declaration from t.c:1 (different number of arguments)."},
      {"int x; double x;", "x",
       "Error: Declaration of x does not match previous declaration from t.c:1 (different type constructors)."},
      {"static int x; int x;", "x", "static int x ;"},
      {"int x; static int x;", "x", "static int x ;"},
      {"static int x; extern int x;", "x", "static int x ;"},
      {"int x __attribute__((section(\"a\"))); int x __attribute__((section(\"b\"), weak));", "x",
       "int x __attribute__((__weak__, __section__(\"b\"))) ;"},
      // All attributes print with the first declaration, where one naming
      // the function itself would name it too early (glibc's reallocarray).
      {"void rel(void *); void *ra(void *p) __attribute__((malloc(rel, 1)));"
       " void *ra(void *p) __attribute__((malloc(ra, 1), nothrow));",
       "ra", "extern __attribute__((__nothrow__)) void *ra(void *p ) __attribute__((__malloc__(rel,1))) ;"},
  };
  for (const Case& c : cases) {
    start();
    EXPECT_EQ(declare(c.src, c.name), c.want) << c.src;
  }
  // The definition's relaxations on integer and floating kinds.
  start();
  elabGlobals("int f(int); double g(double);");
  varinfo* f = lookupGlobalVar("f")->first;
  // A definition taking and returning char, where the prototype says int for both.
  const typ* def = mk<TFun>(charType, std::vector<funarg>{funarg{"c", charType, {}}}, false);
  // Inside a definition the differing integer kinds are tolerated and the definition's type is the
  // result. The same pair is an error in any other context, as the next block shows.
  EXPECT_TRUE(equal(combineTypes(InFunctionDefinition, f->vtype, def), def));
  try {
    combineTypes(InOtherContext, f->vtype, def);
    // Reached when nothing was thrown; without it, a missing error would let the test pass.
    ADD_FAILURE() << "combined outside a definition";
  } catch (const Errormsg::Failure& e) {
    EXPECT_EQ(e.text(), "different integer types");
  }
  const typ* fl = mk<TFloat>(FFloat);
  // The relaxation for arguments works in one direction: an earlier double accepts a later float
  // and yields float, while the reverse order below is refused.
  EXPECT_TRUE(equal(combineTypes(InFunctionArgument, doubleType, fl), fl));
  try {
    combineTypes(InFunctionArgument, fl, doubleType);
    ADD_FAILURE();
  } catch (const Errormsg::Failure& e) {
    EXPECT_EQ(e.text(), "different floating point types");
  }
  // Only the machine-dependent comparison of lengths succeeds: a warning.
  start();
  // Both lengths are 4 when int has four bytes, but the first is written as sizeof(int), so they
  // agree only through the machine model.
  std::string err = stderrOf([&] { elabGlobals("int a[sizeof(int)]; int a[4];"); });
  EXPECT_NE(err.find("Array type comparison succeeds only based on machine-dependent constant evaluation"),
            std::string::npos) << err;
  // A failed isomorphism is withdrawn.
  start();
  elabGlobals("struct a { int x; } *p; struct b { int y : 3; } *p;");
  // A pair of structs is assumed equal while their fields are compared, which is what lets the
  // self-referencing structs in the table terminate. If the pair stayed behind after the bit-field
  // mismatch, a later comparison would accept the two structs unchecked.
  EXPECT_TRUE(cx().sameStructPairs.empty());
  // Static then register: a warning, and the later class.
  start();
  err = stderrOf([&] { EXPECT_EQ(declOf(elabGlobals("static int x; register int x;"), "x"), "register int x ;"); });
  EXPECT_NE(err.find("Inconsistent storage class for x. Previous declaration: t.c:1"), std::string::npos);
}

// --- The type of ?: -------------------------------------------------------------------------

TEST_F(ElabTypes, ConditionalConversion) {
  const typ* vp = voidPtrType;
  const typ* ip = intPtrType;
  const typ* cp = charPtrType;
  const typ* kp = mk<TPtr>(mk<TInt>(IChar, attributes{mk<Attr>("const")}));
  // Two structs with identical fields but separate identities, to show that ?: does not match
  // structs by shape.
  compinfo* s = mkCompInfo(true, "s", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}}; }, {});
  compinfo* s2 = mkCompInfo(true, "s2", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}}; }, {});
  // Only the name is filled in, which is enough for the conversions tried here.
  enuminfo* en = mk<enuminfo>();
  en->ename = "e";
  const typ* te = mk<TEnum>(en);
  struct Case {
    const typ* a;
    const typ* b;
    const typ* want;    // nullptr: the error
    bool identity;      // the very operand type comes back
  };
  // Arithmetic operands convert to a common type, and a pointer paired with int keeps the pointer
  // type. An enum also works as an integer against int, but not against a pointer.
  const std::vector<Case> cases = {
      {intType, doubleType, doubleType, true},
      {ip, intType, ip, true},
      {intType, ip, ip, true},
      // A pointer to void and another: a pointer to void (below: unless the
      // void one is a null pointer constant).
      {vp, ip, vp, true},
      {ip, vp, vp, true},
      {vp, vp, vp, true},
      {mk<TComp>(s), mk<TComp>(s), nullptr, false},
      {mk<TComp>(s), mk<TComp>(s2), nullptr, false},
      {mk<TComp>(s), intType, nullptr, false},
      {voidType, voidType, nullptr, false},
      {te, ip, nullptr, false},
      {te, intType, intType, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const typ* got = nullptr;
    // got stays null if the conversion aborts, so a row that wrongly fails cannot pass on a value
    // left over from the previous one.
    std::string msg = abortOf([&] { got = conditionalConversion(c.a, c.b); });
    // Row 6 pairs two separate type nodes for the same struct. That is valid and yields the first
    // operand, so its nullptr does not stand for the error. The index is tied to the table: adding
    // a row before it means changing the number here and below.
    if (!c.want && !(i == 6)) {
      EXPECT_EQ(msg, "Error: A.QUESTION for invalid combination of types") << i;
      continue;
    }
    if (i == 6) {
      EXPECT_EQ(got, c.a) << i;
      continue;
    }
    // Identity rows compare pointers, so returning a rebuilt but equal type would fail them.
    if (c.identity)
      EXPECT_EQ(got, c.want) << i;
    else
      EXPECT_TRUE(equal(got, c.want)) << i;
  }
  // Pointers to different integer types draw a warning, not an error, and the first operand's type
  // is used.
  std::string err = stderrOf([&] { EXPECT_EQ(conditionalConversion(cp, ip), cp); });
  EXPECT_NE(err.find("A.QUESTION: char * does not match int * (different integer types)"), std::string::npos) << err;
  // const on either target must survive in the joined type, or the result would allow writes that
  // one operand forbade.
  const typ* joined = conditionalConversion(kp, cp);
  EXPECT_TRUE(hasAttribute("const", cast<TPtr>(joined)->base->attrs));
  // (void *)0 takes the other side's type; any other pointer to void makes
  // the result one, qualified as both targets are.
  const exp* nullp = mkCast(zeroExp, vp);
  // One cast to void * is a pointer to void but not a null pointer constant, which separates it
  // from nullp although both have the type vp.
  const exp* other = mkCast(oneExp, vp);
  const exp* ie = mkCast(oneExp, ip);
  EXPECT_EQ(conditionalConversion(vp, ip, nullp, ie), ip);
  EXPECT_EQ(conditionalConversion(ip, vp, ie, nullp), ip);
  EXPECT_EQ(conditionalConversion(vp, ip, other, ie), vp);
  // The void pointer wins, but const comes over from const char *, so the result is const void *.
  const typ* cvp = conditionalConversion(vp, kp, other, mkCast(oneExp, kp));
  EXPECT_TRUE(isVoidPtrType(cvp) && hasAttribute("const", cast<TPtr>(cvp)->base->attrs));
}

// --- Long inputs ----------------------------------------------------------------------------

TEST_F(ElabTypes, LongDeclaratorsStructsAndEnums) {
  // 100,000 pointer layers: refused at the depth the intermediate language accepts.
  std::string stars = "int " + std::string(100000, '*') + "p;";
  std::string err = stderrOf([&] { elabGlobals(stars); });
  EXPECT_EQ(firstMessage(err), "Error: Declarator nested more than 3000 levels deep");
  start();
  std::string arr = "int a";
  // Array suffixes nest the declarator as stars do, so they must meet the same limit.
  for (int i = 0; i < 100000; ++i) arr += "[1]";
  err = stderrOf([&] { elabGlobals(arr + ";"); });
  EXPECT_EQ(firstMessage(err), "Error: Declarator nested more than 3000 levels deep");
  // Within the limit the type is built.
  start();
  // Comparing the first six characters is enough, because a refused declarator would return text
  // beginning with "Error:".
  EXPECT_EQ(declare("int " + std::string(2000, '*') + "x;").substr(0, 6), "int **");
  // A struct of 100,000 members and an enum of 100,000 items.
  start();
  std::string st = "struct big {";
  std::string en = "enum many {";
  for (int i = 0; i < 100000; ++i) {
    st += " int m" + std::to_string(i) + ";";
    en += " I" + std::to_string(i) + ",";
  }
  // The refused declarators earlier in this test may have raised the counter, and only the large
  // input should be judged.
  aborts = 0;
  std::vector<const global*> gs = elabGlobals(st + " }; " + en + " ILast };");
  ASSERT_EQ(aborts, 0);
  std::size_t fields = 0, items = 0;
  for (const global* g : gs) {
    if (auto d = dyn_cast<GCompDef>(g)) fields = d->ci->cfields.size();
    if (auto d = dyn_cast<GEnumDef>(g)) items = d->ei->eitems.size();
  }
  // ILast follows the 100,000 generated items, hence one more item than there are fields.
  EXPECT_EQ(fields, 100000u);
  EXPECT_EQ(items, 100001u);
  // Each int takes 32 bits with no padding between them, giving 3,200,000 bits in all.
  EXPECT_EQ(bitsSizeOf(lookupType("struct", "big").first), 32 * 100000);
}

}  // namespace
}  // namespace ElabTest
