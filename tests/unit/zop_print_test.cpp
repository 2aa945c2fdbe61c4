// The printer of the intermediate language: exact text where the text is
// the point (constants, line directives, attributes, types, the header), and
// whole files built in code, printed and compiled with gcc -m32.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "errormsg.h"
#include "gcc_harness.h"
#include "ir_fixture.h"
#include "driver/initall.h"
#include "pretty.h"
#include "zop/print.h"
#include "zop/zop.h"
#include "zop/attrs.h"
#include "zop/builtins.h"
#include "zop/makers.h"
#include "zop/typequery.h"
#include "scoped.h"
#include "test_output.h"

// Inside the namespace: <cmath> has a ::exp of its own.
namespace Zop {
namespace {

// ---------------------------------------------------------------------------
// The framework tests' builders (ir_fixture.h), and a few more.

using ZopTest::assign;
using ZopTest::bin;
using ZopTest::blk;
using ZopTest::brk;
using ZopTest::call;
using ZopTest::caseL;
using ZopTest::cont;
using ZopTest::defaultL;
using ZopTest::function;
using ZopTest::gotoS;
using ZopTest::ifs;
using ZopTest::lab;
using ZopTest::loop;
using ZopTest::lv;
using ZopTest::num;
using ZopTest::rangeL;
using ZopTest::rd;
using ZopTest::ret;
using ZopTest::st;
using ZopTest::str;
using ZopTest::sw;
using ZopTest::var_;

location at(int line, const char* file = "t.c") { return location{line, file, 0}; }

// With the default offset this is the plain dereference of e; a Field or Index offset selects a
// part of what e points to.
const lval* mem(const exp* e, const offset* o = noOffset()) { return mk<lval>(mk<Mem>(e), o); }
const exp* rd(const lval* l) { return mk<Lval>(l); }
const exp* real(double d, fkind k) { return mk<Const>(mk<CReal>(d, k)); }
const typ* ptr(const typ* t, attributes a = {}) { return mk<TPtr>(t, std::move(a)); }
const typ* tint(ikind k) { return mk<TInt>(k); }
const attribute* attr(std::string n, std::vector<const attrparam*> ps = {}) { return mk<attribute>(n, ps); }

// Fills in a composite by hand, so a test can also have one with no fields or add them later.
// Fields given here are hosted by the new composite, and without fields it counts as declared
// only.
compinfo* comp(bool isStruct, std::string name, std::vector<std::pair<std::string, const typ*>> fields) {
  // Being static, the counter goes on from test to test and is not reset by initAll, so two
  // composites from this helper never share a key. The first one gets 1001.
  static int key = 1000;
  auto* c = mk<compinfo>();
  c->cisstruct = isStruct;
  c->cname = std::move(name);
  c->ckey = ++key;
  for (auto& [n, t] : fields) {
    auto* f = mk<fieldinfo>();
    f->fhost = c;
    f->fname = n;
    f->ftype = t;
    c->cfields.push_back(f);
  }
  c->cdefined = !c->cfields.empty();
  return c;
}

// Lays the document out at the given width. At the default of 80 most expected texts fit on their
// lines, while a wider value keeps long constructor trees on one line.
std::string show(const Pretty::doc& d, int width = 80) { return Pretty::sprint(width, d); }

using TestOutput::written;

class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    initAll();
    // Directives are switched off after initAll has set its defaults; tests about directives
    // choose a style themselves.
    opts.printLnStyle = std::nullopt;
  }
  // The global pointer is followed on each call, so a printer installed in the meantime is the one
  // used.
  zopPrinter& p() { return *defaultZopPrinter; }
};

// ---------------------------------------------------------------------------
// Constants

struct IntCase {
  // Holds the bits of the constant as a signed number, so unsigned 64-bit values with the top bit
  // set appear as negative ones: -1 stands for 0xffffffffffffffff.
  int64_t value;
  ikind kind;
  bool msvc;
  const char* expected;
};

// C has no negative literals: -2147483648 is a minus applied to a constant that does not fit in
// int. The least values are therefore written as a difference, here -0x7FFFFFFF-1, and both parts
// carry the suffix so that the whole has the intended type. Kinds without a suffix of their own,
// such as short and unsigned char, are expressed by a cast.
TEST_F(Print, IntegerConstantsKeepTheirKind) {
  const IntCase cases[] = {
      {7, IUInt, false, "7U"},
      {7, IInt, false, "7"},
      {7, IUChar, false, "(unsigned char)7"},
      {1, IBool, false, "(_Bool)1"},
      {5, ILongLong, false, "5LL"},
      // MSVC's long is 32 bits: its 64-bit constants have their own suffixes.
      {5, ILongLong, true, "5i64"},
      {5, ILong, true, "5L"},
      {-1, IULongLong, false, "0xffffffffffffffffULL"},
      {-1, IULongLong, true, "0xffffffffffffffffui64"},
      {-3, IShort, false, "(short)-3"},
      {INT32_MIN, IInt, false, "(-0x7FFFFFFF-1)"},
      // The least values keep the suffix, so the expression has the kind.
      {INT32_MIN, ILong, false, "(-0x7FFFFFFFL-1L)"},
      {INT32_MIN, ILongLong, false, "(-0x7FFFFFFFLL-1LL)"},
      {INT64_MIN, ILongLong, false, "(-0x7FFFFFFFFFFFFFFFLL-1LL)"},
      {INT64_MIN, ILongLong, true, "(-0x7FFFFFFFFFFFFFFFi64-1i64)"},
  };
  for (const IntCase& c : cases) {
    // The mode is set for each case, because it stays in force until it is changed.
    opts.msvcMode = c.msvc;
    EXPECT_EQ(show(d_const(mk<CInt64>(c.value, c.kind))), c.expected) << c.value << " kind " << int(c.kind);
  }
  // A constant that carries its source text prints that text, so 0x10 does not turn into 16.
  EXPECT_EQ(show(d_const(mk<CInt64>(16, IInt, std::string("0x10")))), "0x10");
}

// Unlike the 64-bit case, a four-byte unsigned value fits into the 64-bit field as a positive
// number: the largest is 4294967295. A negative value was therefore never reduced to its kind, and
// printing it is refused.
TEST_F(Print, NegativeUnsignedOfFourBytesIsABug) {
  EXPECT_THROW(d_const(mk<CInt64>(-1, IUInt)), Errormsg::Error);
}

struct RealCase {
  double value;
  fkind kind;
  const char* expected;
};

TEST_F(Print, RealConstantsReadBackExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  // The decimal text must be long enough to give the same double again: 0.1 needs one digit,
  // whereas 0.1 + 0.2 needs seventeen. A whole number keeps its point, since a bare 2 would be an
  // int. Infinity and NaN have no literal in C and are written as gcc builtins of the matching
  // kind.
  const RealCase cases[] = {
      {2.0, FDouble, "2."},
      {0.5, FFloat, "0.5f"},
      {1e20, FDouble, "1e+20"},
      {0.1, FDouble, "0.1"},
      {0.1 + 0.2, FDouble, "0.30000000000000004"},
      {-2.5, FDouble, "-2.5"},
      // Read in long double, a decimal text would give another value.
      {2.0, FLongDouble, "0x1p+1L"},
      {inf, FDouble, "__builtin_inf()"},
      {-inf, FFloat, "(-__builtin_inff())"},
      {std::nan(""), FLongDouble, "__builtin_nanl(\"\")"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(show(d_const(mk<CReal>(c.value, c.kind))), c.expected);
  // As with integers, source text wins over the value: 1500.0 prints as 1.5e3.
  EXPECT_EQ(show(d_const(mk<CReal>(1500.0, FDouble, std::string("1.5e3")))), "1.5e3");
}

TEST_F(Print, StringsWideStringsAndCharacters) {
  EXPECT_EQ(show(d_const(mk<CStr>("a\"b\n"))), "\"a\\\"b\\n\"");
  // The value 4660 is 0x1234. A hexadecimal escape takes in the hexadecimal digits that follow,
  // and b is one, so the literal is closed after the escape and reopened; the compiler joins the
  // two pieces again.
  EXPECT_EQ(show(d_const(mk<CWStr>(std::vector<int64_t>{'a', 4660, 'b'}))), "L\"a\\x1234\" \"b\"");
  EXPECT_EQ(show(d_const(mk<CWStr>(std::vector<int64_t>{}))), "L\"\"");
  EXPECT_EQ(show(d_const(mk<CChr>('\''))), "'\\''");
}

// ---------------------------------------------------------------------------
// Attributes and types

TEST_F(Print, AttributeLists) {
  struct Case {
    attributes attrs;
    bool msvc;
    const char* expected;
  };
  // Attributes for gcc are gathered into one __attribute__ list, in the reverse of the given
  // order: aligned, packed comes out as packed, aligned. The const stands outside that list and
  // ahead of it, even when it was given second. An internal attribute such as arraylen leaves no
  // name in the output.
  const Case cases[] = {
      {{}, false, ""},
      {{attr("const")}, false, " const  "},
      {{attr("aligned", {mk<AInt>(8)}), attr("packed")}, false, " __attribute__((__packed__, __aligned__(8))) "},
      {{attr("aligned", {mk<AInt>(8)}), attr("const")}, false, " const __attribute__((__aligned__(8))) "},
      {{attr("tav_cps")}, false, "   "},
      {{attr("arraylen", {mk<AInt>(3)})}, false, ""},
      {{attr("stdcall")}, false, " __attribute__((__stdcall__)) "},
      {{attr("stdcall")}, true, " __stdcall  "},
      {{attr("mode", {mk<ACons>("SI")})}, false, " /* mode(SI) */  "},
      {{attr("x", {mk<ABinOp>(BitOr, mk<ABinOp>(PlusA, mk<AInt>(1), mk<AInt>(2)), mk<AInt>(4))})},
       false,
       " __attribute__((__x__((((1) +  (2) )) |  (4) ))) "},
  };
  for (const Case& c : cases) {
    // The stdcall pair shows why the mode matters: the same attribute is a keyword for MSVC and a
    // list entry for gcc.
    opts.msvcMode = c.msvc;
    EXPECT_EQ(show(d_attrlist(c.attrs)), c.expected);
  }
}

TEST_F(Print, BlockAttributesAreHiddenFromTheCompiler) {
  block* b = blk();
  b->battrs = {attr("x")};
  // A C compiler does not know __blockattribute__, so it is normally wrapped in a comment. With
  // print_ZOP_Input set, the same text stands in the open.
  EXPECT_EQ(show(d_block(b)), "{  /* __blockattribute__(__x__)*/ \n\n}");
  opts.print_ZOP_Input = true;
  EXPECT_EQ(show(d_block(b)), "{   __blockattribute__(__x__) \n\n}");
}

TEST_F(Print, TypesInDeclaratorSyntax) {
  const typ* i = intType;
  const typ* cint = mk<TInt>(IInt, attributes{attr("const")});
  // The three kinds of argument list must not be mixed up: nullopt is a function without prototype
  // and prints f(), an empty vector prints f(void), and an empty vector with va set prints f(...).
  auto fun = [&](const typ* r, std::optional<std::vector<funarg>> as, bool va = false) {
    return mk<TFun>(r, std::move(as), va);
  };
  struct Case {
    const typ* t;
    const char* name;  // nullptr: abstract
    const char* expected;
  };
  // In C, [] and () bind tighter than *, so the printer needs parentheses where a pointer leads to
  // an array or function: int (*p)[10] is one pointer to ten ints, int *a[10] is ten pointers. The
  // nested cases read from the inside out, as in int (*a[3])[5], three pointers to arrays of five.
  const Case cases[] = {
      {i, nullptr, "int "},
      {i, "x", "int x"},
      {cint, "x", "int const   x"},
      {ptr(tint(IChar)), "p", "char *p"},
      {ptr(tint(IChar)), nullptr, "char *"},
      {ptr(i, {attr("const")}), "p", "int * const  p"},
      {ptr(i, {attr("const")}), nullptr, "int */* const  */"},
      {ptr(fun(i, std::vector<funarg>{})), "f", "int (*f)(void)"},
      {ptr(mk<TArray>(i, num(10))), "p", "int (*p)[10]"},
      {mk<TArray>(ptr(i), num(10)), "a", "int *a[10]"},
      {fun(ptr(i), std::vector<funarg>{}), "f", "int *f(void)"},
      {fun(i, std::nullopt), "f", "int f()"},
      {fun(i, std::vector<funarg>{}, true), "f", "int f(...)"},
      {fun(i, std::vector<funarg>{{"x", i, {}}}, true), "f", "int f(int x  , ...)"},
      {fun(i, std::vector<funarg>{{"x", i, {}}, {"y", i, {}}}), "f", "int f(int x , int y )"},
      {mk<TArray>(i, nullptr, attributes{attr("const")}), "a", "int a[]"},
      {mk<TArray>(mk<TArray>(i, num(3)), num(2)), "g", "int g[2][3]"},
      {mk<TArray>(ptr(mk<TArray>(i, num(5))), num(3)), "a", "int (*a[3])[5]"},
      {fun(ptr(fun(i, std::vector<funarg>{{"c", tint(IChar), {}}})), std::vector<funarg>{{"x", i, {}}}), "f",
       "int (*f(int x ))(char c )"},
      // An array's volatile qualifies its elements, where C can say it.
      {ptr(mk<TArray>(tint(IChar), num(8), attributes{attr("volatile")})), "p", "char volatile   (*p)[8]"},
      {ptr(mk<TArray>(tint(IChar), num(8), attributes{attr("volatile")})), nullptr, "char volatile   (*)[8]"},
      {mk<TArray>(mk<TArray>(tint(IChar), num(2)), num(3), attributes{attr("volatile")}), "a",
       "char volatile   a[3][2]"},
      {mk<TArray>(i, num(4), attributes{attr("volatile"), attr("x")}), "a", "int volatile   ( __attribute__((__x__)) a)[4]"},
      {mk<TComp>(comp(true, "s", {})), nullptr, "struct s "},
      {mk<TComp>(comp(true, "s", {})), "v", "struct s v"},
  };
  for (const Case& c : cases) {
    // The optional stays empty for an abstract type, which is not the same as a name with empty
    // text.
    std::optional<Pretty::doc> name;
    if (c.name) name = Pretty::text(c.name);
    EXPECT_EQ(show(p().pType(name, c.t)), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Expressions and instructions

TEST_F(Print, ExpressionParentheses) {
  varinfo* a = var_("a", intType);
  varinfo* b = var_("b", intType);
  varinfo* c = var_("c", intType);
  varinfo* pv = var_("p", ptr(intType));
  struct Case {
    const exp* e;
    const char* expected;
  };
  // Not all of these parentheses are demanded by C: (a + b) + c and (a + b) & c keep theirs, while
  // a product inside a sum goes without. For the nested negation they keep two minus signs apart,
  // which would be read as a decrement if they touched.
  const Case cases[] = {
      {bin(PlusA, bin(PlusA, rd(a), rd(b)), rd(c)), "(a + b) + c"},
      {bin(PlusA, rd(a), bin(MinusA, rd(b), rd(c))), "a + (b - c)"},
      {bin(PlusA, bin(Mult, rd(a), rd(b)), rd(c)), "a * b + c"},
      {bin(BitAnd, bin(PlusA, rd(a), rd(b)), rd(c)), "(a + b) & c"},
      {bin(BitAnd, bin(Mult, rd(a), rd(b)), rd(c)), "a * b & c"},
      {mk<UnOp>(Neg, mk<UnOp>(Neg, rd(a), intType), intType), "- (- a)"},
      {mk<CastE>(tint(ILong), mk<CastE>(tint(IShort), rd(a))), "(long )((short )a)"},
      {rd(mem(rd(pv))), "*p"},
      {rd(mem(bin(PlusPI, rd(pv), num(1), ptr(intType)))), "*(p + 1)"},
      {mk<AddrOf>(mem(rd(pv))), "& *p"},
      {rd(mem(mk<AddrOf>(lv(a)))), "*(& a)"},
      {mk<Question>(rd(a), mk<Question>(rd(b), rd(a), rd(c), intType), rd(c), intType), "a ? (b ? a : c) : c"},
      {mk<SizeOfE>(bin(PlusA, rd(a), rd(b))), "sizeof(a + b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(d_exp(c.e)), c.expected);
}

TEST_F(Print, AssignmentShapes) {
  varinfo* x = var_("x", intType);
  varinfo* y = var_("y", intType);
  varinfo* a = var_("a", mk<TArray>(intType, num(4)));
  // An element and not a plain variable, which shows that ++ puts parentheses around such a target
  // whereas += does not.
  const lval* ai = lv(a, mk<Index>(num(1), noOffset()));
  struct Case {
    const lval* l;
    const exp* e;
    bool asIs;
    const char* expected;
  };
  // The short forms need the target as the left operand of an arithmetic operator: 1 + x and x < 1
  // are written out in full. Adding -1 becomes x --, but subtracting -1 stays x -= -1. The kind of
  // the constant does not matter, so an unsigned 1 also gives x ++.
  const Case cases[] = {
      {lv(x), bin(PlusA, rd(x), num(1)), false, "x ++;"},
      {lv(x), bin(PlusA, rd(x), num(1, IUInt)), false, "x ++;"},
      {lv(x), bin(MinusA, rd(x), num(1)), false, "x --;"},
      {lv(x), bin(PlusA, rd(x), num(-1)), false, "x --;"},
      {lv(x), bin(MinusA, rd(x), num(-1)), false, "x -= -1;"},
      {lv(x), bin(Mult, rd(x), num(2)), false, "x *= 2;"},
      {lv(x), bin(PlusA, rd(y), num(1)), false, "x = y + 1;"},
      {lv(x), bin(PlusA, num(1), rd(x)), false, "x = 1 + x;"},
      {lv(x), bin(Lt, rd(x), num(1)), false, "x = x < 1;"},
      {ai, bin(PlusA, rd(ai), num(1)), false, "(a[1]) ++;"},
      {ai, bin(PlusA, rd(ai), num(2)), false, "a[1] += 2;"},
      {lv(x), bin(PlusA, rd(x), num(1)), true, "x = x + 1;"},
  };
  for (const Case& c : cases) {
    // With printZopAsIs the last case prints its literal form, although the same assignment gives
    // x ++ in the first.
    opts.printZopAsIs = c.asIs;
    EXPECT_EQ(show(d_instr(mk<Assign>(c.l, c.e, at(0)))), c.expected);
  }
}

TEST_F(Print, CallsCastTheResultWhenTheTypesDiffer) {
  varinfo* f = var_("f", mk<TFun>(intType, std::vector<funarg>{}, false), true);
  varinfo* l = var_("l", tint(ILong));
  varinfo* i = var_("i", intType);
  varinfo* fp = var_("fp", ptr(f->vtype));
  // A null destination is a call whose result is dropped, so nothing is compared and no cast can
  // appear.
  auto callText = [](const lval* d, const exp* fn) { return show(d_instr(mk<Call>(d, fn, std::vector<const exp*>{}, at(0)))); };
  // The call yields int and the target is long, so the conversion is written out. For the call
  // through fp the result type has to be found behind the pointer type, and since it is int again,
  // no cast is printed.
  EXPECT_EQ(callText(lv(l), rd(f)), "l = (long )f();");
  EXPECT_EQ(callText(lv(i), rd(f)), "i = f();");
  EXPECT_EQ(callText(lv(i), rd(fp)), "i = fp();");
  EXPECT_EQ(callText(nullptr, rd(mem(rd(fp)))), "(*fp)();");
}

TEST_F(Print, InlineAssembly) {
  varinfo* x = var_("x", intType);
  // Builds an instruction with the fixed template "nop", so that the cases differ in their operand
  // lists alone.
  auto text = [&](std::vector<asmoutput> o, std::vector<asminput> in, std::vector<std::string> cl) {
    return show(d_instr(mk<Asm>(attributes{}, std::vector<std::string>{"nop"}, std::move(o), std::move(in),
                                std::move(cl), at(0))));
  };
  EXPECT_EQ(text({}, {}, {}), "__asm__  (\"nop\":);");
  // The sections of an asm statement are told apart by position, so empty output and input lists
  // still need their colons in front of the clobbers.
  EXPECT_EQ(text({}, {}, {"memory"}), "__asm__  (\"nop\": : : \"memory\");");
  EXPECT_EQ(text({{std::nullopt, "=r", lv(x)}}, {{std::string("in"), "r", rd(x)}}, {}),
            "__asm__  (\"nop\": \"=r\" (x): [in] \"r\" (x));");
  opts.msvcMode = true;
  // The MSVC form has no operand or clobber sections, so "memory" is missing here.
  EXPECT_EQ(text({}, {}, {"memory"}), "__asm {nop};");
}

// The varargs start is printed with the last formal, which the printer
// knows only while it prints the body of a function; a nested function
// printed inside that body must not make it forget them.
TEST_F(Print, VarargsStartFindsTheLastFormalAfterANestedFunction) {
  varinfo* ap = var_("ap", mk<TBuiltin_va_list>());
  varinfo* vaStart = var_("__builtin_va_start", mk<TFun>(voidType, std::nullopt, true), true);
  // The call is built with the list alone; the second argument that C requires is supplied by the
  // printer.
  const instr* start = mk<Call>(nullptr, rd(vaStart), std::vector<const exp*>{rd(ap)}, at(0));
  // Outside a function body there is no last formal to name, so a comment takes its place and the
  // text can still be read in a message.
  EXPECT_EQ(show(d_instr(start)), "__builtin_va_start(ap, /* last named argument of the function calling "
                                  "__builtin_va_start */);");

  varinfo* n = var_("n", intType);
  fundec* f = function("sum", intType, {n}, true);
  fundec* nested = function("helper", voidType, {});
  f->slocals = {ap};
  // The nested function comes first on purpose. If finishing it cleared the remembered formals,
  // the call after it would print the comment and not n.
  f->sbody = blk({st(mk<TavFun>(nested, at(0))), st(mk<Instr>(std::vector<const instr*>{start}))});
  std::string out = show(d_global(mk<GFun>(f, at(0))));
  EXPECT_NE(out.find("__builtin_va_start(ap, n);"), std::string::npos) << out;

  varinfo* nextArg = var_("__builtin_next_arg", mk<TFun>(voidPtrType, std::nullopt, false), true);
  // For this builtin there is no substitute text: printed outside a function it raises an error.
  EXPECT_THROW(d_instr(mk<Call>(nullptr, rd(nextArg), std::vector<const exp*>{}, at(0))), Errormsg::Error);
}

// ---------------------------------------------------------------------------
// Line directives

TEST_F(Print, LineDirectiveStyles) {
  struct Case {
    std::optional<lineDirectiveStyle> style;
    bool msvc;
    const char* expected;
  };
  // MSVC does not take the short "# 12" form, so LineHash falls back to #line there.
  const Case cases[] = {
      {LineHashLine, false, "#line 12 \"a.c\"\n"},
      {LineHash, false, "# 12 \"a.c\"\n"},
      {LineHash, true, "#line 12 \"a.c\"\n"},
      {LineAsComment, false, "//#line  12 \"a.c\"\n"},
      {std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    // The printer remembers the last file it named. Starting afresh for each case keeps "a.c" in
    // the expected text; without this the later cases would leave it out.
    initAll();
    opts.printLnStyle = c.style;
    opts.msvcMode = c.msvc;
    EXPECT_EQ(show(p().pLineDirective(at(12, "a.c"))), c.expected);
    // The position is recorded in each style, even when no directive is printed.
    EXPECT_EQ(currentLoc, at(12, "a.c"));
  }
}

TEST_F(Print, LineDirectivesNameTheFileOnlyWhenItChanges) {
  opts.printLnStyle = LineHashLine;
  EXPECT_EQ(show(p().pLineDirective(at(1, "a.c"))), "#line 1 \"a.c\"\n");
  EXPECT_EQ(show(p().pLineDirective(at(2, "a.c"))), "#line 2\n");
  // The extra argument asks for the file name although the file has not changed.
  EXPECT_EQ(show(p().pLineDirective(at(2, "a.c"), true)), "#line 2 \"a.c\"\n");
  EXPECT_EQ(show(p().pLineDirective(at(0, "b.c"))), "");
  EXPECT_EQ(show(p().pLineDirective(at(3, "a.c"))), "#line 3\n");

  opts.printLnStyle = LineAsSparseComment;
  EXPECT_EQ(show(p().pLineDirective(at(3, "b.c"))), "");
  EXPECT_EQ(show(p().pLineDirective(at(4, "b.c"))), "//#line  4 \"b.c\"\n");
}

TEST_F(Print, FileNamesInLineDirectivesAreEscaped) {
  opts.printLnStyle = LineHashLine;
  // Unescaped, the quote would end the file name early and the newline would end the directive, so
  // the rest of the name would be read as program text.
  EXPECT_EQ(show(p().pLineDirective(at(7, "we\"ird\\dir\nname.c"))), "#line 7 \"we\\\"ird\\\\dir\\nname.c\"\n");
}

TEST_F(Print, StatementsPrintedWithoutDirectivesKeepTheSetting) {
  opts.printLnStyle = LineHashLine;
  stmt* s = ret(nullptr, 5);
  // This printing runs with directives switched off. Afterwards the style must be back, and the
  // d_stmt call below still names the file, so the silent pass did not mark t.c as already named.
  EXPECT_EQ(show(dn_stmt(s)), "return;");
  EXPECT_EQ(opts.printLnStyle, std::optional<lineDirectiveStyle>(LineHashLine));
  EXPECT_EQ(show(d_stmt(s)), "#line 5 \"t.c\"\nreturn;");
}

// ---------------------------------------------------------------------------
// Statements

TEST_F(Print, EndlessLoopWithABreakReadsAsAWhile) {
  varinfo* c = var_("c", intType);
  varinfo* x = var_("x", intType);
  // The language has endless loops only, so a while is stored as a loop that begins with an if
  // whose one branch is a break. The printer turns that first statement back into the loop
  // condition.
  stmt* w = loop(blk({ifs(rd(c), blk(), blk({brk()})), assign(lv(x), num(1))}));
  EXPECT_EQ(show(d_stmt(w)), "while (c) {\n  x = 1;\n}");
  // With the break in the other branch, the loop goes on while c is false, so the condition has to
  // be negated.
  stmt* neg = loop(blk({ifs(rd(c), blk({brk()}), blk()), assign(lv(x), num(1))}));
  EXPECT_EQ(show(d_stmt(neg)), "while (! c) {\n  x = 1;\n}");
  // Setting printZopAsIs turns the rewrite off and shows the statements as they are stored.
  opts.printZopAsIs = true;
  EXPECT_EQ(show(d_stmt(w)), "while (1) {\n  if (c) {\n\n  } else {\n    break;\n  }\n  x = 1;\n}");
}

// The rewrite drops what follows the break in its branch: a label there
// (a goto target) must stay, so that loop keeps its literal form.
TEST_F(Print, EndlessLoopKeepsALabelAfterTheBreak) {
  varinfo* c = var_("c", intType);
  varinfo* x = var_("x", intType);
  stmt* target = assign(lv(x), num(2));
  target->slabels = {lab("L")};
  stmt* w = loop(blk({ifs(rd(c), blk(), blk({brk(), target})), assign(lv(x), num(1))}));
  std::string out = show(d_stmt(w));
  // A result of 0 from rfind with start 0 means that the text begins with this string.
  EXPECT_EQ(out.rfind("while (1) ", 0), 0u) << out;
  EXPECT_NE(out.find("L: "), std::string::npos) << out;
}

TEST_F(Print, StatementColumnsAndThreadStatements) {
  varinfo* x = var_("x", intType);
  varinfo* f = var_("f", mk<TFun>(voidType, std::vector<funarg>{}, false), true);
  stmt* caseStmt = assign(lv(x), num(1));
  // Case labels are kept on the statement they lead to. The Switch built next refers to that same
  // statement twice, once in its body and once in its list of cases.
  caseStmt->slabels = {mk<Case>(num(2), at(0))};
  stmt* sw = st(mk<Switch>(rd(x), blk({caseStmt}), std::vector<stmt*>{caseStmt}, at(0)));
  EXPECT_EQ(show(d_stmt(sw)), "switch (x) {\ncase 2: \nx = 1;\n}");
  stmt* te = st(mk<TryExcept>(blk({assign(lv(x), num(1))}), std::vector<const instr*>{mk<Assign>(lv(x), num(2), at(0))},
                              rd(x), blk(), at(0)));
  // Inside __except the instructions form a comma expression that ends in the filter value, so
  // they are printed with a comma in place of the semicolon.
  EXPECT_EQ(show(d_stmt(te)), "__try {\n      x = 1;\n} __except(\n     x = 2,x) {\n\n}");
  // The terminator was changed for the filter and must be back, or later instructions would end in
  // commas.
  EXPECT_EQ(defaultZopPrinter->getPrintInstrTerminator(), ";");

  stmt* spawn = st(mk<TavSpawn>(rd(f), std::vector<const exp*>{rd(x)}, at(5)));
  EXPECT_EQ(show(d_stmt(spawn)), "tav_spawn f(x);");
  opts.printLnStyle = LineHashLine;
  // The spawned call is printed as an instruction and brings a directive of its own. It is the
  // second one for t.c, so it gives the line without the file name.
  EXPECT_EQ(show(d_stmt(spawn)), "#line 5 \"t.c\"\ntav_spawn #line 5\nf(x);");
  opts.printLnStyle = LineAsSparseComment;
  EXPECT_EQ(show(d_stmt(spawn)), "tav_spawn f(x);");

  stmt* marked = ret(nullptr, 6);
  marked->scps = true;
  opts.printLnStyle = LineHashLine;
  // The mark goes before the directive, and the file name is left out because t.c was named
  // earlier in this test.
  EXPECT_EQ(show(d_stmt(marked)), "/* cps */#line 6\nreturn;");
}

TEST_F(Print, MsvcCallingConventionGoesInsideThePointerParentheses) {
  // The convention belongs to the function type, but it has to be written next to the star, inside
  // the parentheses that the pointer adds. Both compilers need it there, in different spellings.
  const typ* ft = mk<TFun>(intType, std::vector<funarg>{}, false, attributes{attr("stdcall")});
  opts.msvcMode = true;
  EXPECT_EQ(show(p().pType(Pretty::text("f"), ptr(ft))), "int ( __stdcall  *f)(void)");
  opts.msvcMode = false;
  EXPECT_EQ(show(p().pType(Pretty::text("f"), ptr(ft))), "int ( __attribute__((__stdcall__)) (*f))(void)");
}

TEST_F(Print, DumpedBlocksAndStatementsAreIndented) {
  varinfo* x = var_("x", intType);
  block* b = blk({assign(lv(x), num(1)), assign(lv(x), num(2))});
  // The dump functions write to a stream and take the indentation in columns; the text is captured
  // through a file, and the closing brace is indented as well.
  EXPECT_EQ(written([&](std::FILE* o) { p().dBlock(o, 4, b); }), "    {\n    x = 1;\n    x = 2;\n    }");
  EXPECT_EQ(written([&](std::FILE* o) { p().dStmt(o, 2, ifs(rd(x), blk({assign(lv(x), num(3))}), blk())); }),
            "  if (x) {\n    x = 3;\n  }");
}

TEST_F(Print, IfShapes) {
  varinfo* c = var_("c", intType);
  varinfo* x = var_("x", intType);
  stmt* after = assign(lv(x), num(3));
  // A label made with false prints with the ZOP Label note behind it, as the expected text shows.
  after->slabels = {lab("next", false)};
  stmt* withGoto = ifs(rd(c), blk({assign(lv(x), num(1))}), blk({gotoS(after)}));
  block* b = blk({withGoto, after});
  // Followed by the goto's target, the else branch goes; at the end of a block it stays.
  EXPECT_EQ(show(d_block(b)), "{\nif (c) {\n  x = 1;\n}\nnext: /* ZOP Label */ \nx = 3;\n}");
  // Printed alone, the statement has no known successor, so the goto cannot be recognised as a
  // plain fall-through and has to stay.
  EXPECT_EQ(show(d_stmt(withGoto)), "if (c) {\n  x = 1;\n} else {\n  goto next;\n}");
  stmt* emptyThen = ifs(rd(c), blk(), blk({assign(lv(x), num(2))}));
  // An empty then branch is avoided by negating the condition and printing the else branch in its
  // place.
  EXPECT_EQ(show(d_stmt(emptyThen)), "if (! c) {\n  x = 2;\n}");
}

// ---------------------------------------------------------------------------
// Globals and files

TEST_F(Print, CompositeAndEnumDefinitions) {
  compinfo* pt = comp(true, "point", {{"x", intType}, {"y", intType}});
  EXPECT_EQ(show(d_global(mk<GCompDef>(pt, at(0)))), "struct point {\n   int x ;\n   int y ;\n};\n");
  auto* e = mk<enuminfo>();
  e->ename = "color";
  // Each item carries its value explicitly, so the printed enum does not depend on C counting up
  // from the item before.
  e->eitems = {{"RED", num(0), at(0)}, {"GREEN", num(1), at(0)}};
  EXPECT_EQ(show(d_global(mk<GEnumDef>(e, at(0)))), "enum color {\n    RED = 0,\n    GREEN = 1\n} ;\n");
}

TEST_F(Print, PragmasTextAndAsm) {
  auto pragma = [](const attribute* a) { return show(d_global(mk<GPragma>(a, at(0)))); };
  EXPECT_EQ(pragma(attr("weak", {mk<ACons>("f")})), "#pragma weak f\n");
  EXPECT_EQ(pragma(attr("pack")), "#pragma pack\n");
  EXPECT_EQ(pragma(attr("boxing")), "/* #pragma boxing */\n");
  EXPECT_EQ(pragma(attr("mergerx")), "#pragma mergerx\n");
  // A text consisting of just the comment marker is dropped, together with its line break.
  EXPECT_EQ(show(d_global(mk<GText>("//"))), "");
  EXPECT_EQ(show(d_global(mk<GText>("int z;"))), "int z;\n");
  // The newline inside the asm text is escaped, since a string literal cannot run over a line end.
  EXPECT_EQ(show(d_global(mk<GAsm>("a\nb", at(0)))), "__asm__(\"a\\nb\");\n");
}

TEST_F(Print, CompilerBuiltinsAreDeclaredInAComment) {
  opts.printLnStyle = LineHashLine;
  // Entering the name in the table of builtins is what makes the printer treat the declaration as
  // one the compiler already has.
  builtinFunctions.add("__builtin_foo", {});
  varinfo* v = var_("__builtin_foo", mk<TFun>(intType, std::vector<funarg>{}, false), true);
  EXPECT_EQ(show(d_global(mk<GVarDecl>(v, at(3)))), "/* compiler builtin: \n   int __builtin_foo(void) ;  */\n");
  opts.printZopAsIs = true;
  // In this mode the declaration is real and gets its directive. The file name appears, since the
  // commented form above printed no directive at all.
  EXPECT_EQ(show(d_global(mk<GVarDecl>(v, at(3)))), "#line 3 \"t.c\"\nint __builtin_foo(void) ;\n");
}

TEST_F(Print, FunctionAttributesGoOnThePrototypeOnly) {
  fundec* f = function("f", voidType, {});
  // gcc does not accept attributes behind the declarator of a function definition, so the printer
  // writes a prototype with them first and then the definition without.
  f->sfunvar->vattr = {attr("noinline")};
  std::string out = written([&](std::FILE* o) { p().dGlobal(o, mk<GFun>(f, at(0))); });
  EXPECT_EQ(out, "void f(void)  __attribute__((__noinline__)) ;\nvoid f(void) \n{ \n\n\n  {\n\n}\n}\n");
  // The attributes are still on the variable after printing: leaving them out of the definition
  // must not change the function for later passes.
  EXPECT_EQ(f->sfunvar->vattr.size(), 1u);
}

TEST_F(Print, InitialisedVariables) {
  varinfo* x = var_("x", intType, true);
  x->vinit->init = mk<SingleInit>(num(5));
  // Writing to a stream and building a document space the initialiser differently, so each route
  // has its own expected text.
  EXPECT_EQ(written([&](std::FILE* o) { p().dGlobal(o, mk<GVar>(x, x->vinit, at(0))); }), "int x  =    5;\n");
  EXPECT_EQ(show(d_global(mk<GVar>(x, x->vinit, at(0)))), "int x   = 5;\n");

  std::vector<initpart> six;
  // Six elements are enough to show the break after the fourth: 0 to 3 stand on the first line, 4
  // and 5 on the next.
  for (int i = 0; i < 6; ++i) six.push_back({mk<Index>(num(i), noOffset()), mk<SingleInit>(num(i))});
  const typ* arr = mk<TArray>(intType, num(6));
  EXPECT_EQ(written([&](std::FILE* o) { p().dInit(o, 3, mk<CompoundInit>(arr, six)); }),
            "{      0,      1,      2,      3, \n        4,      5}");

  compinfo* u = comp(false, "u", {{"i", intType}, {"f", mk<TFloat>(FFloat)}});
  auto one = [&](fieldinfo* f) {
    // C initialises the first member of a union unless a designator names another, so f needs ".f
    // =" and i does not.
    return show(d_init(mk<CompoundInit>(mk<TComp>(u), std::vector<initpart>{{mk<Field>(f, noOffset()),
                                                                               mk<SingleInit>(num(1))}})));
  };
  EXPECT_EQ(one(u->cfields[1]), "{.f = 1}");
  EXPECT_EQ(one(u->cfields[0]), "{1}");
}

// An initialiser of plain constants is written without its document; what it
// writes must be what the layout of that document writes, in both layout modes,
// wherever the line overflows; a printer of its own prints its own way.
TEST_F(Print, InitialisersWrittenDirectlyMatchTheirDocuments) {
  const typ* ull = tint(IULongLong);
  compinfo* quad = comp(true, "quad", {{"w", mk<TArray>(ull, num(4))}});
  compinfo* u = comp(false, "u", {{"i", intType}, {"f", mk<TFloat>(FFloat)}});
  compinfo* pair = comp(true, "pair", {{"a", intType}, {"b", ptr(charType)}});
  // Wraps the values in an array inside the struct quad. Designators simply count up from 0, and
  // the number of values may differ from the declared length, which the printer does not check.
  auto quadInit = [&](std::vector<const exp*> es) {
    std::vector<initpart> ws;
    for (std::size_t k = 0; k < es.size(); ++k) ws.push_back({mk<Index>(num(static_cast<int64_t>(k)), noOffset()), mk<SingleInit>(es[k])});
    return mk<CompoundInit>(mk<TComp>(quad), std::vector<initpart>{{mk<Field>(quad->cfields[0], noOffset()),
                                                                     mk<CompoundInit>(quad->cfields[0]->ftype, ws)}});
  };
  const exp* big = num(-5, IULongLong);  // printed in hexadecimal
  // With nineteen digits and the suffix, one such value takes 22 columns, so a row of four no
  // longer fits into 80.
  const exp* wide = num(6013890151484785128LL, IULongLong);
  // Casts to qualified types, as a table of such a type gets them: its
  // type prints as text only, or with breaks between its attributes.
  const typ* cint = mk<TInt>(IInt, attributes{attr("const")});
  // Three attributes, two of which share one __attribute__ list, give a type whose text can itself
  // be broken at narrow widths.
  const typ* twoAttrs = mk<TInt>(IUChar, attributes{attr("aligned", {mk<AInt>(8)}), attr("packed"), attr("const")});
  auto* named = mk<typeinfo>();
  named->tname = "myint";
  named->ttype = intType;
  const typ* cnamed = mk<TNamed>(named, attributes{attr("volatile")});
  auto cast = [](const typ* t, const exp* e) { return mk<SingleInit>(mk<CastE>(t, e)); };
  // The list mixes values that can be written straight away with ones that cannot, such as a cast
  // around a variable or around another cast. Whichever route an entry takes, the text has to be
  // the same.
  const std::vector<const init*> inits = {
      mk<SingleInit>(num(7)),
      mk<SingleInit>(str("a\nb")),
      quadInit({wide, wide, big, num(1, IULongLong)}),           // runs past the width after its last break
      quadInit({wide, wide, wide, wide, wide}),                  // and before it
      quadInit({num(1, IULongLong), num(2, IULongLong)}),        // fits
      quadInit({wide, mk<CastE>(ull, num(3)), wide, wide}),      // not only constants
      mk<CompoundInit>(mk<TComp>(u), std::vector<initpart>{{mk<Field>(u->cfields[1], noOffset()), mk<SingleInit>(real(1.5, FFloat))}}),
      mk<CompoundInit>(mk<TComp>(pair), std::vector<initpart>{{mk<Field>(pair->cfields[0], noOffset()), mk<SingleInit>(mk<Const>(mk<CChr>('x')))},
                                                               {mk<Field>(pair->cfields[1], noOffset()), mk<SingleInit>(str("text"))}}),
      mk<CompoundInit>(mk<TComp>(pair), std::vector<initpart>{{mk<Field>(pair->cfields[0], noOffset()), mk<SingleInit>(num(1))},
                                                               {mk<Field>(pair->cfields[1], noOffset()),
                                                                mk<SingleInit>(mk<Const>(mk<CWStr>(std::vector<int64_t>{'a', 4660, 'b'})))}}),
      cast(cint, num(-14)),
      cast(cint, num(leastInt32Value)),
      cast(twoAttrs, num(2, IUChar)),
      cast(cnamed, num(7)),
      cast(cnamed, mk<Lval>(var(var_("x", intType, true)))),
      cast(mk<TFloat>(FDouble, attributes{attr("const")}), real(-0.25, FDouble)),
      cast(ptr(charType), num(0)),
      cast(cint, mk<CastE>(cint, num(1))),
      quadInit({wide, mk<CastE>(ull, num(3)), mk<CastE>(cint, num(5)), wide}),
      quadInit({mk<CastE>(cint, num(5)), mk<CastE>(twoAttrs, num(5, IUChar))}),
  };
  // Each initialiser is tried under 2 x 3 x 2 = 12 settings. The narrow widths move the line
  // breaks, and a print depth of 2 makes the layout elide nested parts, which direct writing has
  // to copy as well.
  for (bool fast : {false, true})
    for (int width : {80, 30, 12})
      for (int depth : {10000000, 2})
        for (std::size_t k = 0; k < inits.size(); ++k) {
          // The guards must be named variables: an unnamed one would end with its statement and
          // put the old value back before the printing starts.
          Util::ScopedValue w(opts.lineLength, width);
          Util::ScopedValue f(Pretty::opts.fastMode, fast);
          Util::ScopedValue d(Pretty::opts.printDepth, depth);
          const std::string direct = written([&](std::FILE* o) { p().dInit(o, 5, inits[k]); });
          // The reference route builds the full document, indents it by the same 5 columns and
          // lays it out at the same width.
          const std::string laidOut =
              written([&](std::FILE* o) { Pretty::fprint(o, width, Pretty::indent(5, p().pInit(inits[k]))); });
          EXPECT_EQ(direct, laidOut) << "initialiser " << k << ", width " << width << ", fast " << fast
                                     << ", depth " << depth;
        }
  // The shortcut applies to the default printer's own format. The plain printer has to go through
  // its own methods and shows the constructor tree.
  EXPECT_EQ(written([&](std::FILE* o) { plainZopPrinter->dInit(o, 5, inits[0]); }), "     Const(Int64(7,int,None))");
}

// Output files write functions and declarations straight into their layout;
// the text must be what their documents lay out as, at any width (the narrow
// ones take the breaks of calls and parameter lists) and with any directives.
TEST_F(Print, GlobalsWrittenDirectlyMatchTheirDocuments) {
  // The second field has no name and gets a width of 3 below, so the definition contains an
  // unnamed bit-field.
  compinfo* pt = comp(true, "point", {{"x", intType}, {std::string(missingFieldName), tint(IUInt)}});
  pt->cfields[1]->fwidth = 3;
  pt->cattr = {attr("packed"), attr("aligned", {mk<AInt>(4)})};
  const typ* cint = mk<TInt>(IInt, attributes{attr("const")});
  // A pointer to a variadic function that returns a pointer, with one named and one unnamed
  // parameter, exercises the nesting of declarators and parameter lists together.
  const typ* fnp = ptr(mk<TFun>(ptr(charType), std::vector<funarg>{{"a", intType, {}}, {"", ptr(cint), {}}}, true));
  // Arrays of pointers to functions, pointers to arrays with qualifiers,
  // functions without prototype or arguments.
  const typ* tricky = mk<TArray>(ptr(mk<TFun>(voidType, std::nullopt, false)), num(4));
  const typ* ptrToArr = ptr(mk<TArray>(mk<TInt>(IChar), num(8), attributes{attr("volatile")}), attributes{attr("restrict")});
  auto* ti = mk<typeinfo>();
  ti->tname = "fn_t";
  ti->ttype = fnp;
  // The return type is a typedef name and the parameter has an attribute, so the prototype mixes
  // both with the extern set next.
  varinfo* proto = var_("proto", mk<TFun>(mk<TNamed>(ti), std::vector<funarg>{{"p", mk<TComp>(pt), {attr("unused")}}}, false), true);
  proto->vstorage = Extern;
  varinfo* gv = var_("gv", ptrToArr, true);

  varinfo* x = var_("x", intType);
  varinfo* q = var_("q", ptr(mk<TComp>(pt)));
  varinfo* tab = var_("tab", tricky);
  varinfo* s = var_("s", mk<TArray>(cint, num(3)));
  varinfo* lp = var_("lp", fnp);
  fundec* f = function("f", intType, {x}, true);
  // The attribute forces a prototype in front of the definition, so the direct route has to write
  // both.
  f->sfunvar->vattr = {attr("noinline")};
  f->slocals = {q, tab, s, lp};
  stmt* target = assign(lv(x), bin(Mult, bin(PlusA, rd(x), num(1)), bin(MinusA, rd(x), num(2))), 7);
  // Two labels on one statement, one of them with the ZOP Label note, must come out in the same
  // order on both routes.
  target->slabels = {lab("again"), lab("gen", false)};
  stmt* caseStmt = assign(mem(rd(q), mk<Field>(pt->cfields[0], noOffset())), num(5, IULong), 9);
  // A single case and a case range stand on the same statement, followed by a default on the
  // break.
  caseStmt->slabels = {caseL(1), rangeL(2, 4)};
  stmt* defStmt = brk(10);
  defStmt->slabels = {defaultL()};
  const exp* longCall = rd(lp);
  // The body combines long calls, which break at narrow widths, with a switch, a loop that can be
  // printed as a while, nested ifs with a continue, and a try. The line numbers repeat and change,
  // so the sparse style has some directives to print and others to leave out.
  f->sbody = blk({
      target,
      call(lv(x), rd(proto), {mk<CastE>(ptr(cint), num(0)), bin(LogAnd, bin(Lt, rd(x), num(100)), rd(x)),
                              mk<Question>(rd(x), num(1), mk<UnOp>(Neg, rd(x), intType), intType),
                              mk<SizeOf>(tricky), mk<AddrOf>(lv(s, mk<Index>(num(2), noOffset())))}, 8),
      call(nullptr, longCall, {str("a rather long string argument"), rd(x), bin(ShiftLeft, rd(x), num(3))}, 8),
      sw(rd(x), blk({caseStmt, defStmt}), {caseStmt, defStmt}, 9),
      loop(blk({ifs(bin(Gt, rd(x), num(9)), blk({brk(11)}), blk(), 11), assign(lv(x), bin(PlusA, rd(x), num(-1)), 12)}), 11),
      ifs(rd(x), blk({gotoS(target, 13)}), blk({ifs(bin(Eq, rd(x), num(2)), blk({assign(lv(x), num(3), 14)}),
                                                     blk({cont(15)}), 14)}), 13),
      st(mk<TryFinally>(blk({assign(lv(x), bin(BitOr, rd(x), num(1)), 16)}), blk(), at(16))),
      assign(lv(x), bin(MinusA, bin(MinusA, rd(x), bin(MinusA, rd(x), num(1))), num(2)), 17),
      ret(rd(x), 18),
  });
  auto* e = mk<enuminfo>();
  e->ename = "color";
  const std::vector<const global*> globals = {
      mk<GType>(ti, at(1, "h.h")),     mk<GCompDecl>(pt, at(2, "h.h")), mk<GCompDef>(pt, at(2, "h.h")),
      mk<GEnumDecl>(e, at(3)),         mk<GVarDecl>(proto, at(4)),      mk<GVar>(gv, gv->vinit, at(5)),
      mk<GFun>(f, at(6)),
  };
  // No directives, full directives and sparse ones are each combined with the three widths. The
  // globals come from two files, so the file name has to change along the way.
  for (auto style : {std::optional<lineDirectiveStyle>{}, std::optional(LineHashLine), std::optional(LineAsSparseComment)})
    for (int width : {80, 30, 12})
      for (const global* g : globals) {
        Util::ScopedValue w(opts.lineLength, width);
        Util::ScopedValue ln(opts.printLnStyle, style);
        Util::ScopedValue fast(Pretty::opts.fastMode, true);
        // Each route gets a printer of its own for each global. Printers remember the file they
        // named last, so with a shared one the second text could lack a file name that the first
        // one has.
        defaultZopPrinterClass direct, laidOut;
        const std::string a = written([&](std::FILE* o) { direct.dGlobal(o, g); });
        const std::string b = written([&](std::FILE* o) { Pretty::fprint(o, width, laidOut.pGlobal(g)); });
        EXPECT_EQ(a, b) << "width " << width << ", style " << (style ? int(*style) : -1);
      }
}

TEST_F(Print, FileHeaderAndGlobalInitialiserLast) {
  auto* f = mk<file>();
  f->fileName = "a.c";
  // The flag is repeated in the header, which is why both of its values are tested. With no
  // globals the file consists of the header alone.
  opts.print_ZOP_Input = true;
  EXPECT_EQ(written([&](std::FILE* o) { dumpFile(p(), o, "out.c", f); }),
            "/* Generated by TAV v. " + tavVersion + " */\n/* print_ZOP_Input is true */\n\n");
  opts.print_ZOP_Input = false;
  f->globals = {mk<GText>("int a;")};
  // The global initialiser is kept apart from the list of globals, and it must still come out
  // behind them.
  f->globinit = function("__globinit", voidType, {});
  std::string out = written([&](std::FILE* o) { dumpFile(p(), o, "out.c", f); });
  // Comparing just the beginning fixes the order of header, global and initialiser without tying
  // the test to the layout of the function body.
  EXPECT_EQ(out.rfind("/* Generated by TAV v. " + tavVersion + " */\n/* print_ZOP_Input is false */\n\nint a;\n"
                      "void __globinit(void) \n",
                      0),
            0u)
      << out;
}

// Output files are never elided: writing one raises the print depth.
TEST_F(Print, DumpFileNeverLowersThePrintDepth) {
  auto* f = mk<file>();
  // The depth starts at a high value, so a plain assignment of something smaller inside dumpFile
  // would show up here.
  Pretty::opts.printDepth = 10000000;
  written([&](std::FILE* o) { dumpFile(p(), o, "out.c", f); });
  EXPECT_GE(Pretty::opts.printDepth, 10000000);
}

TEST_F(Print, WritingToAFullDiskFails) {
  auto* f = mk<file>();
  // The text is far longer than a usual stdio buffer, so data reaches the device while the file is
  // still being written and not just when it is closed.
  f->globals = {mk<GText>(std::string(100000, 'x'))};
  // On Linux a write to this device fails with "no space left", which lets the test provoke the
  // error without filling a disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_THROW(dumpFile(p(), full, "/dev/full", f), Errormsg::Error);
  std::fclose(full);
  // This route opens the file by name itself, so the error has to come through there as well.
  EXPECT_THROW(printFile(p(), "/dev/full", f), Errormsg::Error);
}

TEST_F(Print, ShortFormsForMessages) {
  compinfo* u = comp(false, "u", {});
  auto* e = mk<enuminfo>();
  e->ename = "color";
  // The short form gives the keyword and the tag, without fields, so that a message stays on one
  // line.
  EXPECT_EQ(show(d_shortglobal(mk<GCompDef>(u, at(0)))), "definition of union u");
  EXPECT_EQ(show(d_shortglobal(mk<GEnumDecl>(e, at(0)))), "declaration of enum color");

  formatArg none;
  none.kind = formatArg::Feo;
  formatArg fs;
  fs.kind = formatArg::Fs;
  formatArg va;
  va.kind = formatArg::Fva;
  va.flag = true;
  EXPECT_EQ(show(d_formatarg(none)), "Feo(None)");
  EXPECT_EQ(show(d_formatarg(fs)), "FS");
  EXPECT_EQ(show(d_formatarg(va)), "Fva(true)");

  // The document is rendered to text first, so its line break ends up in the string constant as a
  // newline character.
  const exp* s = dExp(Pretty::text("a") + Pretty::line + Pretty::text("b"));
  EXPECT_EQ(cast<CStr>(cast<Const>(s)->c)->s, "a\nb");
}

// ---------------------------------------------------------------------------
// The plain and the descriptive printers

TEST_F(Print, PlainPrinterShowsConstructorTrees) {
  EXPECT_EQ(show(d_plaintype(ptr(intType))), "TPtr(TInt(int, ), )");
  // Unsigned values are shown in hexadecimal without a prefix, so 255 reads ff, while signed ones
  // stay decimal.
  EXPECT_EQ(show(d_plainexp(num(255, IUInt))), "Const(Int64(ff,unsigned int,None))");
  EXPECT_EQ(show(d_plainexp(num(-1))), "Const(Int64(-1,int,None))");
  compinfo* s = comp(true, "node", {});
  // The field is added after the struct exists, because its type has to point back to it.
  s->cfields.push_back(mk<fieldinfo>());
  s->cfields[0]->fhost = s;
  s->cfields[0]->fname = "next";
  s->cfields[0]->ftype = ptr(mk<TComp>(s));
  // The struct is expanded once. The reference inside its own field prints as TCompLoop, which
  // ends the recursion.
  EXPECT_EQ(show(d_plaintype(mk<TComp>(s)), 200), "TComp(struct node, next : TPtr(TCompLoop(struct node, _, ), ), , )");
  // The printer remembers expanded structs from one call to the next, so the same type now gives
  // the short form straight away.
  EXPECT_EQ(show(d_plaintype(mk<TComp>(s))), "TCompLoop(struct node, _, )");
  varinfo* p = var_("p", ptr(intType));
  EXPECT_EQ(show(d_plainexp(bin(PlusPI, rd(p), num(1), ptr(intType))), 200),
            "PlusPI(Lval(Var(p, NoOffset)), Const(Int64(1,int,None)))");
}

TEST_F(Print, DescriptivePrinterNumbersImpureTemporaries) {
  varinfo* t0 = var_("__tmp0", intType);
  t0->vdescription = Pretty::text("f(x)");
  // Impure marks a description that stands for work done once, such as a call. Repeating its text
  // would suggest that the call happens again.
  t0->vdescriptionpure = false;
  varinfo* t1 = var_("__tmp1", intType);
  t1->vdescription = Pretty::text("g(y)");
  t1->vdescriptionpure = false;
  varinfo* pure = var_("__tmp2", intType);
  pure->vdescription = Pretty::text("a[1]");
  varinfo* plain = var_("z", intType);
  const exp* e = bin(PlusA, bin(PlusA, rd(t0), rd(t1)), bin(PlusA, rd(t0), rd(pure)));
  // Without startTemps each description is put in place of its variable, so f(x) appears twice for
  // the single temporary t0.
  EXPECT_EQ(show(dd_exp(e)), "(f(x) + g(y)) + (f(x) + a[1])");
  descriptiveZopPrinter->startTemps();
  // Numbers are given in order of first use, and the second use of t0 finds its number again. The
  // pure description a[1] can be repeated without harm and stays inline.
  EXPECT_EQ(show(dd_exp(e)), "(tmp0 + tmp1) + (tmp0 + a[1])");
  EXPECT_EQ(show(descriptiveZopPrinter->pTemps()), "\nWhere:\n  tmp0 = f(x)\n  tmp1 = g(y)");
  descriptiveZopPrinter->stopTemps();
  // stopTemps also drops the collected list, so a later message does not show the temporaries of
  // this one.
  EXPECT_EQ(show(descriptiveZopPrinter->pTemps()), "");
  EXPECT_EQ(show(dd_exp(mk<AddrOf>(lv(plain)))), "& z");
  // As an lvalue the variable keeps its name: a description tells what value it holds and does not
  // name a place to store into.
  EXPECT_EQ(show(dd_lval(lv(pure))), "__tmp2");
}

// ---------------------------------------------------------------------------
// Whole files through gcc

// Compiles the printed file with gcc -m32 and runs it; returns the exit
// status, or -1 when it does not compile.
int compileAndRun(const std::string& source, std::string* diagnostics) {
  // The 32-bit target fixes the sizes that the built programs rely on, such as a four-byte long.
  GccHarness::Result r = GccHarness::buildAndRun("print", "-m32", source);
  *diagnostics = r.output;
  return r.status;
}

// `if (e != want) return code;` as a statement.
stmt* check(const exp* e, const exp* want, int code) {
  // Each check in a program has its own nonzero code, so the exit status tells which one failed.
  // Zero is left for a run in which they all passed.
  return ifs(bin(Ne, e, want), blk({ret(num(code))}), blk());
}

TEST_F(Print, BuiltFileCompilesAndBehavesAsBuilt) {
  opts.printLnStyle = LineHashLine;
  auto* f = mk<file>();
  f->fileName = "main.c";
  // The globals are printed in the order in which they are pushed, so types and variables have to
  // come before the code that uses them.
  std::vector<const global*>& g = f->globals;

  // struct point { int x; int y; }; union num { int i; float f; };
  compinfo* pt = comp(true, "point", {{"x", intType}, {"y", intType}});
  compinfo* un = comp(false, "num", {{"i", intType}, {"f", mk<TFloat>(FFloat)}});
  // This name with a quote and a backslash goes into a #line directive, so the file compiles just
  // when it was escaped.
  g.push_back(mk<GCompDef>(pt, at(1, "we\"ird\\name.h")));
  g.push_back(mk<GCompDef>(un, at(2, "we\"ird\\name.h")));
  auto* ti = mk<typeinfo>();
  ti->tname = "myint";
  ti->ttype = intType;
  g.push_back(mk<GType>(ti, at(3, "main.c")));

  // Globals with initialisers: a struct, a long array, a union's second member.
  varinfo* origin = var_("origin", mk<TComp>(pt), true);
  // The values 3 and 4 come back in main: y is compared as it is, and x after a multiplication by
  // 5 through a pointer.
  origin->vinit->init = mk<CompoundInit>(
      mk<TComp>(pt), std::vector<initpart>{{mk<Field>(pt->cfields[0], noOffset()), mk<SingleInit>(num(3))},
                                           {mk<Field>(pt->cfields[1], noOffset()), mk<SingleInit>(num(4))}});
  g.push_back(mk<GVar>(origin, origin->vinit, at(4)));
  varinfo* arr = var_("arr", mk<TArray>(mk<TNamed>(ti), num(10)), true);
  std::vector<initpart> items;
  // Element i holds i * i, so arr[9] is 81. Ten elements also make the initialiser run over
  // several lines.
  for (int i = 0; i < 10; ++i) items.push_back({mk<Index>(num(i), noOffset()), mk<SingleInit>(num(i * i))});
  arr->vinit->init = mk<CompoundInit>(arr->vtype, items);
  g.push_back(mk<GVar>(arr, arr->vinit, at(5)));
  varinfo* uv = var_("uv", mk<TComp>(un), true);
  // This sets f, the second member. Without the designator, 1.5 would be converted to int and
  // stored in i as 1, and check 6 would fail.
  uv->vinit->init = mk<CompoundInit>(
      mk<TComp>(un), std::vector<initpart>{{mk<Field>(un->cfields[1], noOffset()),
                                             mk<SingleInit>(real(1.5, FFloat))}});
  g.push_back(mk<GVar>(uv, uv->vinit, at(6)));

  // Floating constants that must read back exactly.
  auto realVar = [&](const char* name, fkind k, double v) {
    // The new variable is both defined in the file and returned, so main can compare its run-time
    // value with a constant printed elsewhere.
    varinfo* r = var_(name, mk<TFloat>(k), true);
    r->vinit->init = mk<SingleInit>(real(v, k));
    g.push_back(mk<GVar>(r, r->vinit, at(7)));
    return r;
  };
  varinfo* d3 = realVar("d3", FDouble, 0.1 + 0.2);
  // The value is the double nearest to 0.1. Written as 0.1L it would be read with more precision
  // and differ from the double that check 8 converts to long double.
  varinfo* ld = realVar("ld", FLongDouble, 0.1);
  // The constant goes through float before it is stored as a double, so that its value can be
  // represented in the kind it is printed with.
  varinfo* fl = realVar("fl", FFloat, static_cast<double>(0.1f));
  varinfo* inf = realVar("inf", FDouble, std::numeric_limits<double>::infinity());

  // int sum(int n, ...): a nested function first, then the varargs loop.
  varinfo* n = var_("n", intType);
  fundec* sum = function("sum", intType, {n}, true);
  varinfo* ap = var_("ap", mk<TBuiltin_va_list>());
  varinfo* s = var_("s", intType);
  varinfo* i = var_("i", intType);
  varinfo* t = var_("t", intType);
  sum->slocals = {ap, s, i, t};
  // These functions are declared nowhere in the output, because gcc knows them. The variable
  // exists so that a call has something to refer to.
  auto builtin = [](const char* name) {
    return rd(var_(name, mk<TFun>(voidType, std::nullopt, true), true));
  };
  fundec* helper = function("helper", voidType, {});
  // The nested function is printed before the start of the varargs, so this program fails to
  // compile if the last formal is forgotten. The loop adds up n ints: sum(3, 1, 2, 3) gives 6.
  sum->sbody = blk({
      st(mk<TavFun>(helper, at(9))),
      call(nullptr, builtin("__builtin_va_start"), {rd(ap)}, 10),
      assign(lv(s), num(0), 11),
      assign(lv(i), num(0), 11),
      loop(blk({ifs(bin(Lt, rd(i), rd(n)), blk(), blk({brk(12)}), 12),
                call(nullptr, builtin("__builtin_va_arg"), {rd(ap), mk<SizeOf>(intType), mk<AddrOf>(lv(t))}, 13),
                assign(lv(s), bin(PlusA, rd(s), rd(t)), 13), assign(lv(i), bin(PlusA, rd(i), num(1)), 14)}),
           12),
      call(nullptr, builtin("__builtin_va_end"), {rd(ap)}, 15),
      ret(rd(s), 16),
  });
  g.push_back(mk<GFun>(sum, at(8)));

  // int main(void)
  fundec* mainf = function("main", intType, {});
  varinfo* k = var_("k", intType);
  varinfo* r = var_("r", intType);
  varinfo* big = var_("big", tint(ILongLong));
  varinfo* total = var_("total", tint(ILong));
  varinfo* pp = var_("pp", ptr(mk<TComp>(pt)));
  varinfo* str_ = var_("str", ptr(tint(IChar)));
  mainf->slocals = {k, r, big, total, pp, str_};
  // The loop whose dead branch holds a goto target.
  stmt* l1 = assign(lv(r), bin(PlusA, rd(r), num(10)), 21);
  // The label is reached just by the goto in front of the loop. With k = 1 and r = 0 the jump
  // lands behind the break and sets r to 10; k then drops to 0, and the next round leaves the
  // loop. A printer that dropped the dead code would leave the goto without a target.
  l1->slabels = {lab("L1")};
  // The value fits in an int but has kind long long. The suffixes in the printed text must keep it
  // eight bytes wide, otherwise doubling it to -4294967296 would overflow.
  const exp* leastLL = num(INT32_MIN, ILongLong);
  // The checks follow the globals in turn: the jump into the loop, sum, the array, both fields of
  // origin, where x becomes 3 * 5 = 15, the union, the floating constants and the wide constant.
  // The string holds a, a quote, b, a backslash and a newline, so index 1 must be the quote and
  // index 4 the newline, which confirms the escapes.
  mainf->sbody = blk({
      assign(lv(k), num(1), 20),
      assign(lv(r), num(0), 20),
      gotoS(l1, 20),
      loop(blk({ifs(rd(k), blk(), blk({brk(21), l1}), 21), assign(lv(k), bin(MinusA, rd(k), num(1)), 22)}), 21),
      check(rd(r), num(10), 1),
      // A call whose int result goes into a long.
      call(lv(total), rd(sum->sfunvar), {num(3), num(1), num(2), num(3)}, 23),
      check(rd(total), num(6, ILong), 2),
      check(rd(lv(arr, mk<Index>(num(9), noOffset()))), num(81), 3),
      check(rd(lv(origin, mk<Field>(pt->cfields[1], noOffset()))), num(4), 4),
      assign(lv(pp), mk<AddrOf>(lv(origin)), 24),
      assign(mem(rd(pp), mk<Field>(pt->cfields[0], noOffset())),
             bin(Mult, rd(mem(rd(pp), mk<Field>(pt->cfields[0], noOffset()))), num(5)), 24),
      check(rd(lv(origin, mk<Field>(pt->cfields[0], noOffset()))), num(15), 5),
      check(bin(Eq, rd(lv(uv, mk<Field>(un->cfields[1], noOffset()))), real(1.5, FFloat)), num(1), 6),
      check(bin(Eq, rd(d3), bin(PlusA, real(0.1, FDouble), real(0.2, FDouble), doubleType)), num(1), 7),
      check(bin(Eq, rd(ld), mk<CastE>(mk<TFloat>(FLongDouble), real(0.1, FDouble))), num(1), 8),
      check(bin(Eq, rd(fl), real(static_cast<double>(0.1f), FFloat)), num(1), 9),
      check(bin(Gt, rd(inf), real(1e308, FDouble)), num(1), 10),
      // The least int constant of kind long long has the size of a long long.
      check(mk<SizeOfE>(leastLL), num(8, IUInt), 11),
      assign(lv(big), bin(Mult, leastLL, num(2, ILongLong), tint(ILongLong)), 25),
      check(rd(big), num(-4294967296LL, ILongLong), 12),
      assign(lv(str_), str("a\"b\\\n"), 26),
      check(rd(mem(bin(PlusPI, rd(str_), num(1), ptr(tint(IChar))))), mk<Const>(mk<CChr>('"')), 13),
      check(rd(mem(bin(PlusPI, rd(str_), num(4), ptr(tint(IChar))))), mk<Const>(mk<CChr>('\n')), 14),
      ret(num(0), 27),
  });
  g.push_back(mk<GFun>(mainf, at(19)));

  std::string out = written([&](std::FILE* o) { dumpFile(p(), o, "out.c", f); });
  std::string diagnostics;
  int status = compileAndRun(out, &diagnostics);
  EXPECT_EQ(status, 0) << diagnostics << "\n" << out;
  // Both printed forms of the loop contain this text. It confirms that the loop was printed as a
  // loop and that status 0 did not come from a program without one.
  EXPECT_NE(out.find("while ("), std::string::npos) << out;
}

// Declarations of every kind, bit-fields, nested initialisers, computed
// gotos and attributes, through gcc.
TEST_F(Print, DeclarationsCompileAndBehaveAsBuilt) {
  opts.printLnStyle = LineHashLine;
  auto* f = mk<file>();
  std::vector<const global*>& g = f->globals;

  // enum color { RED = 0, GREEN = 1, BLUE = 5 };
  auto* color = mk<enuminfo>();
  color->ename = "color";
  // BLUE skips ahead to 5, so a printer that left the values out would make it 2 and fail the
  // comparisons in the program.
  color->eitems = {{"RED", num(0), at(1)}, {"GREEN", num(1), at(1)}, {"BLUE", num(5), at(1)}};
  g.push_back(mk<GEnumDef>(color, at(1)));
  // struct flags { unsigned a : 3; int : 2; unsigned b : 5; } __attribute__((packed));
  compinfo* flags = comp(true, "flags", {{"a", tint(IUInt)}, {std::string(missingFieldName), intType}, {"b", tint(IUInt)}});
  // The widths 3, 2 and 5 add up to 10 bits, which need two bytes when packed. The sizeof check
  // expects 2, so both the unnamed field and the attribute must survive printing.
  flags->cfields[0]->fwidth = 3;
  flags->cfields[1]->fwidth = 2;
  flags->cfields[2]->fwidth = 5;
  flags->cattr = {attr("packed")};
  // The forward declaration comes before the definition, so gcc sees the struct tag twice and has
  // to accept both.
  g.push_back(mk<GCompDecl>(flags, at(2)));
  g.push_back(mk<GCompDef>(flags, at(3)));
  // struct pair { int k; int v; };
  compinfo* pairc = comp(true, "pair", {{"k", intType}, {"v", intType}});
  g.push_back(mk<GCompDef>(pairc, at(4)));
  // typedef int (*binfn)(int, int);
  auto* binfn = mk<typeinfo>();
  binfn->tname = "binfn";
  // The parameters have no names, as C allows in a function type, and the pointer sits inside the
  // declarator of the typedef.
  binfn->ttype = ptr(mk<TFun>(intType, std::vector<funarg>{{"", intType, {}}, {"", intType, {}}}, false));
  g.push_back(mk<GType>(binfn, at(5)));
  g.push_back(mk<GPragma>(attr("pack"), at(6)));
  g.push_back(mk<GAsm>("", at(7)));
  g.push_back(mk<GText>("/* raw text */"));

  // int grid[2][3] = {{1, 2, 3}, {4, 5, 6}}; struct pair pairs[2] = {{1, 10}, {2, 20}};
  const typ* row = mk<TArray>(intType, num(3));
  // A row is itself a compound initialiser, so the grid prints nested braces; grid[1][2] is the
  // third value of the second row, 6.
  auto rowInit = [&](int a, int b, int c) {
    return mk<CompoundInit>(row, std::vector<initpart>{{mk<Index>(num(0), noOffset()), mk<SingleInit>(num(a))},
                                                       {mk<Index>(num(1), noOffset()), mk<SingleInit>(num(b))},
                                                       {mk<Index>(num(2), noOffset()), mk<SingleInit>(num(c))}});
  };
  varinfo* grid = var_("grid", mk<TArray>(row, num(2)), true);
  grid->vinit->init = mk<CompoundInit>(grid->vtype, std::vector<initpart>{{mk<Index>(num(0), noOffset()), rowInit(1, 2, 3)},
                                                                          {mk<Index>(num(1), noOffset()), rowInit(4, 5, 6)}});
  g.push_back(mk<GVar>(grid, grid->vinit, at(8)));
  auto pairInit = [&](int k, int v) {
    return mk<CompoundInit>(mk<TComp>(pairc),
                            std::vector<initpart>{{mk<Field>(pairc->cfields[0], noOffset()), mk<SingleInit>(num(k))},
                                                  {mk<Field>(pairc->cfields[1], noOffset()), mk<SingleInit>(num(v))}});
  };
  varinfo* pairs = var_("pairs", mk<TArray>(mk<TComp>(pairc), num(2)), true);
  pairs->vinit->init = mk<CompoundInit>(pairs->vtype, std::vector<initpart>{{mk<Index>(num(0), noOffset()), pairInit(1, 10)},
                                                                            {mk<Index>(num(1), noOffset()), pairInit(2, 20)}});
  g.push_back(mk<GVar>(pairs, pairs->vinit, at(9)));
  // static struct flags fl; aligned global: int al __attribute__((aligned(16)));
  varinfo* fl = var_("fl", mk<TComp>(flags), true);
  fl->vstorage = Static;
  g.push_back(mk<GVar>(fl, fl->vinit, at(10)));
  varinfo* al = var_("al", intType, true);
  // With an alignment of 16 the low four bits of the address are zero, which the program tests
  // with & 15.
  al->vattr = {attr("aligned", {mk<AInt>(16)})};
  g.push_back(mk<GVar>(al, al->vinit, at(11)));

  // static __inline int add(int a, int b) { return a + b; }, with a prototype for its attribute.
  varinfo* a = var_("a", intType);
  varinfo* b = var_("b", intType);
  fundec* add = function("add", intType, {a, b});
  add->sfunvar->vstorage = Static;
  add->sfunvar->vinline = true;
  // A static inline function with an attribute is written as prototype and definition, and the two
  // have to agree for gcc to accept them.
  add->sfunvar->vattr = {attr("noinline")};
  add->sbody = blk({ret(bin(PlusA, rd(a), rd(b)), 12)});
  g.push_back(mk<GFun>(add, at(12)));

  fundec* mainf = function("main", intType, {});
  varinfo* fp = var_("fp", mk<TNamed>(binfn));
  varinfo* col = var_("col", mk<TEnum>(color));
  varinfo* r = var_("r", intType);
  varinfo* target = var_("target", voidPtrType);
  // The pointed-to int is const while the pointer is not, so assigning to cp later must compile.
  varinfo* cp = var_("cp", ptr(mk<TInt>(IInt, attributes{attr("const")})));
  mainf->slocals = {fp, col, r, target, cp};
  stmt* done = ret(num(0), 30);
  // The label lets the address of this return be taken; the jump through target reaches it with
  // status 0.
  done->slabels = {lab("done")};
  stmt* jump = st(mk<ComputedGoto>(rd(target), at(29)));
  stmt* sw = nullptr;
  {
    stmt* c5 = assign(lv(r), num(50), 25);
    // The label holds the enum constant with its value, name and enum, so it can be printed as
    // BLUE and not as 5.
    c5->slabels = {mk<Case>(mk<Const>(mk<CEnum>(num(5), "BLUE", color)), at(25))};
    stmt* c5b = brk(25);
    stmt* dflt = assign(lv(r), num(-1), 26);
    dflt->slabels = {mk<Default>(at(26))};
    // The list of cases names the labelled statements c5 and dflt. The break between them is part
    // of the body alone, and without it r would go on from 50 to -1.
    sw = st(mk<Switch>(rd(col), blk({c5, c5b, dflt}), std::vector<stmt*>{c5, dflt}, at(24)));
  }
  // The calls and lookups have fixed results: add(2, 3) through fp is 5, pairs[1].v is 20, and 31
  // is the largest value that fits into the five bits of b. Check 7 expects 50 from the switch,
  // and check 8 reads grid[0][1] through cp. The return of 10 behind the computed goto is reached
  // just if the jump fails.
  mainf->sbody = blk({
      assign(lv(fp), mk<AddrOf>(lv(add->sfunvar)), 20),
      call(lv(r), rd(fp), {num(2), num(3)}, 21),
      check(rd(r), num(5), 1),
      check(rd(lv(grid, mk<Index>(num(1), mk<Index>(num(2), noOffset())))), num(6), 2),
      check(rd(lv(pairs, mk<Index>(num(1), mk<Field>(pairc->cfields[1], noOffset())))), num(20), 3),
      assign(lv(fl, mk<Field>(flags->cfields[2], noOffset())), num(31, IUInt), 22),
      check(rd(lv(fl, mk<Field>(flags->cfields[2], noOffset()))), num(31, IUInt), 4),
      check(mk<SizeOf>(mk<TComp>(flags)), num(2, IUInt), 5),
      check(bin(BitAnd, mk<CastE>(tint(IUInt), mk<AddrOf>(lv(al))), num(15, IUInt), tint(IUInt)), num(0, IUInt), 6),
      assign(lv(col), mk<Const>(mk<CEnum>(num(5), "BLUE", color)), 23),
      sw,
      check(rd(r), num(50), 7),
      assign(lv(cp), mk<StartOf>(lv(grid, mk<Index>(num(0), noOffset()))), 27),
      check(rd(mem(bin(PlusPI, rd(cp), num(1), ptr(intType)))), num(2), 8),
      check(mk<Question>(bin(Gt, rd(r), num(10)), num(1), num(2), intType), num(1), 9),
      assign(lv(target), mk<AddrOfLabel>(newStmtCell(done)), 28),
      jump,
      ret(num(10), 29),
      done,
  });
  g.push_back(mk<GFun>(mainf, at(19)));

  std::string out = written([&](std::FILE* o) { dumpFile(p(), o, "out.c", f); });
  std::string diagnostics;
  EXPECT_EQ(compileAndRun(out, &diagnostics), 0) << diagnostics << "\n" << out;
}

}  // namespace
}  // namespace Zop
