// Three-address simplification and struct splitting on code built by hand:
// the shapes and the order of the temporaries, the fixes around bit-fields,
// sizes, formals, nested structs and functions built elsewhere, and the
// three-address check over every fixture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ir_fixture.h"
#include "passes/check.h"
#include "errormsg.h"
#include "passes/simplify.h"
#include "tests/tools/three_address_check.h"
#include "zop/builders.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"

namespace ZopTest {
namespace {

const typ* ptr(const typ* t) { return mk<TPtr>(t); }
const typ* comp(compinfo* c) { return mk<TComp>(c); }
// Appends the field to whatever offset `base` already has, so nested calls go from the outside in:
// fld(fld(q, a), y) is q.a.y.
const lval* fld(const lval* base, compinfo* c, const std::string& name) {
  return addOffsetLval(mk<Field>(getCompField(c, name), noOffset()), base);
}
const lval* deref(const exp* p) { return mk<lval>(mk<Mem>(p), noOffset()); }

// What goes to the log channel while it lives.
struct LogCapture {
  // Member initialisers run before the constructor body, so this picks up the old channel before
  // it is replaced.
  std::FILE* saved = Errormsg::opts.logChannel;
  std::FILE* tmp = std::tmpfile();
  LogCapture() { Errormsg::opts.logChannel = tmp; }
  ~LogCapture() {
    // The old channel goes back before the temporary file is closed, so the option never points at
    // a closed stream.
    Errormsg::opts.logChannel = saved;
    std::fclose(tmp);
  }
  std::string text() {
    std::fflush(tmp);
    // A stream that was written must be repositioned before it is read. Starting at the beginning
    // also makes each call return everything logged so far.
    std::rewind(tmp);
    std::string s;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(tmp)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
};

// Holds one file under construction. The helpers append to its globals in the order they are
// called, so a test makes its structs and declarations before the functions that use them. run()
// then changes the file in place, and body(), faults() and consistent() look at the result.
class SimplifyTest : public CfgTest {
 public:
  file* fl = nullptr;
  // Replaces `fl` with an empty file, so calling it again in the middle of a test drops the
  // globals made before.
  void SetUp() override {
    CfgTest::SetUp();
    fl = mk<file>();
    fl->fileName = "t.c";
  }
  compinfo* strct(const std::string& name, std::vector<fieldDesc> fields) {
    // The field list exists before the compinfo does, so a struct made here cannot have a pointer
    // to itself among its fields. The callback ignores its argument for that reason.
    compinfo* c = mkCompInfo(true, name, [fields](compinfo*) { return fields; }, {});
    fl->globals.push_back(mk<GCompDef>(c, at(1)));
    return c;
  }
  // Attaches the body last: the locals have to be made on `f` beforehand, because the statements
  // refer to them.
  fundec* define(fundec* f, std::vector<stmt*> body) {
    f->sbody = blk(std::move(body));
    fl->globals.push_back(mk<GFun>(f, at(1)));
    return f;
  }
  varinfo* local(fundec* f, const std::string& n, const typ* t) { return makeLocalVar(f, n, t); }
  void run() { Simplify::feature.ft_run(fl); }
  // Prints the top-level statements one after another, with a newline after each. The width of 200
  // keeps the statements used here from being wrapped.
  std::string body(fundec* f) {
    std::string s;
    for (stmt* st : f->sbody->bstmts) s += Pretty::sprint(200, d_stmt(st)) + "\n";
    return s;
  }
  // With no argument the checker applies its strict form, and an empty result means that the file
  // passes.
  std::vector<std::string> faults(ThreeAddress::form o = {}) { return ThreeAddress::check(fl, o); }
  bool consistent() { return Check::checkFile({}, fl); }
};


const exp* mul(const exp* a, const exp* b) { return bin(Mult, a, b); }

// The examples: each fixture's body after the run, as printed.
TEST_F(SimplifyTest, TemporariesComeInTheirOrder) {
  // `build` makes the locals first, and the number in a temporary's name carries on from their
  // count: with p and x declared, the first temporary is __zop_tmp3. Adding a local to an example
  // therefore shifts the names in its expected text.
  struct example {
    const char* name;
    std::function<fundec*(SimplifyTest&)> build;
    const char* expected;
  };
  const std::vector<example> examples = {
      {"field through a pointer",
       [](SimplifyTest& t) {
         compinfo* s = t.strct("S", {{"a", intType}, {"f", intType}});
         fundec* f = function("f", intType);
         varinfo* p = t.local(f, "p", ptr(comp(s)));
         varinfo* x = t.local(f, "x", intType);
         // f lies 4 bytes into S, after one int. The pointer is turned into an unsigned int, 4U is
         // added, and the sum is cast back to a pointer to the field's type.
         return t.define(f, {assign(lv(x), mk<Lval>(fld(deref(rd(p)), s, "f")))});
       },
       "__zop_tmp3 = (unsigned int )p;\n__zop_tmp4 = __zop_tmp3 + 4U;\nx = *((int *)__zop_tmp4);\n"},
      {"second operand first",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         varinfo* a = t.local(f, "a", intType);
         varinfo* b = t.local(f, "b", intType);
         varinfo* r = t.local(f, "r", intType);
         // Both operands need a temporary, and the one for b - a gets the lower number because the
         // right operand is handled first. The outermost + stays in the assignment.
         return t.define(f, {set(r, bin(PlusA, mul(rd(a), rd(b)), bin(MinusA, rd(b), rd(a))))});
       },
       "__zop_tmp4 = b - a;\n__zop_tmp5 = a * b;\nr = __zop_tmp5 + __zop_tmp4;\n"},
      {"call arguments",
       [](SimplifyTest& t) {
         varinfo* g = var_("g", mk<TFun>(intType, std::vector<funarg>{{"u", intType, {}}, {"v", intType, {}}}, false), true);
         t.fl->globals.push_back(mk<GVarDecl>(g, at(1)));
         fundec* f = function("f", intType);
         varinfo* a = t.local(f, "a", intType);
         varinfo* b = t.local(f, "b", intType);
         varinfo* c = t.local(f, "c", intType);
         varinfo* r = t.local(f, "r", intType);
         // c is already a plain variable and is passed as it is; a + b is the one argument that
         // needs a temporary.
         return t.define(f, {call(lv(r), rd(g), {bin(PlusA, rd(a), rd(b)), rd(c)})});
       },
       "__zop_tmp5 = a + b;\nr = g(__zop_tmp5, c);\n"},
      {"address-taken array",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         const typ* row = mk<TArray>(intType, num(3));
         varinfo* a = t.local(f, "a", mk<TArray>(row, num(2)));
         // This flag is what sends the access through memory. The example after next leaves it
         // unset and keeps the indexing.
         a->vaddrtaken = true;
         varinfo* i = t.local(f, "i", intType);
         varinfo* j = t.local(f, "j", intType);
         varinfo* x = t.local(f, "x", intType);
         // Builds a[i][j]. A row is 3 ints or 12 bytes and an element 4, so the byte offset is i *
         // 12 + j * 4, with the part for j worked out first.
         const lval* aij = addOffsetLval(mk<Index>(rd(j), noOffset()), addOffsetLval(mk<Index>(rd(i), noOffset()), lv(a)));
         return t.define(f, {assign(aij, rd(x))});
       },
       "__zop_tmp5 = (unsigned int )j;\n__zop_tmp6 = __zop_tmp5 * 4U;\n__zop_tmp7 = (unsigned int )i;\n"
       "__zop_tmp8 = __zop_tmp7 * 12U;\n__zop_tmp9 = __zop_tmp8 + __zop_tmp6;\n"
       "__zop_tmp10 = (unsigned int )(a) + __zop_tmp9;\n*((int *)__zop_tmp10) = x;\n"},
      {"array never address-taken",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         varinfo* a = t.local(f, "a", mk<TArray>(mk<TArray>(intType, num(3)), num(2)));
         varinfo* i = t.local(f, "i", intType);
         varinfo* x = t.local(f, "x", intType);
         // Builds a[i + 1][i]. The index i can stay where it is, while i + 1 has to become a
         // temporary first.
         const lval* aij = addOffsetLval(mk<Index>(rd(i), noOffset()),
                                         addOffsetLval(mk<Index>(bin(PlusA, rd(i), num(1)), noOffset()), lv(a)));
         return t.define(f, {assign(aij, rd(x))});
       },
       "__zop_tmp4 = i + 1;\na[__zop_tmp4][i] = x;\n"},
      {"call of an address-taken function",
       [](SimplifyTest& t) {
         varinfo* g = var_("g", mk<TFun>(intType, std::vector<funarg>{{"u", intType, {}}}, false), true);
         // With its address taken, g is called through a temporary that holds & g and not by name.
         g->vaddrtaken = true;
         t.fl->globals.push_back(mk<GVarDecl>(g, at(1)));
         fundec* f = function("f", intType);
         varinfo* x = t.local(f, "x", intType);
         return t.define(f, {call(nullptr, rd(g), {rd(x)})});
       },
       "__zop_tmp2 = & g;\n(*__zop_tmp2)(x);\n"},
      {"condition and return",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         varinfo* p = t.local(f, "p", ptr(intType));
         // The condition needs a temporary, so the if is wrapped in a block that computes it
         // first. The size of a double folds to 8U, and its cast can stay in the return.
         return t.define(f, {ifs(mk<Lval>(deref(bin(PlusPI, rd(p), num(1), ptr(intType)))), blk({ret(num(1))})),
                             ret(mk<CastE>(intType, mk<SizeOf>(doubleType)))});
       },
       "{\n__zop_tmp2 = p + 1;\nif (*__zop_tmp2) {\n  return (1);\n}\n}\nreturn ((int )8U);\n"},
      {"builtins that take a type",
       [](SimplifyTest& t) {
         varinfo* va = var_("__builtin_va_arg", mk<TFun>(voidType, std::nullopt, true), true);
         t.fl->globals.push_back(mk<GVarDecl>(va, at(1)));
         fundec* f = function("f", intType);
         varinfo* ap = t.local(f, "ap", mk<TBuiltin_va_list>());
         varinfo* x = t.local(f, "x", doubleType);
         x->vaddrtaken = true;
         // The same SizeOf is treated in two ways. As an argument of the builtin it names a type
         // and must survive as `double`, while in the ordinary assignment it folds to 8U. That
         // assignment goes through & x because x is marked as address-taken.
         return t.define(f, {call(nullptr, rd(va), {rd(ap), mk<SizeOf>(doubleType), addrOf(x)}),
                             assign(lv(x), mk<CastE>(doubleType, mk<SizeOf>(doubleType)))});
       },
       "x = __builtin_va_arg(ap, double );\n__zop_tmp3 = & x;\n*__zop_tmp3 = (double )8U;\n"},
      {"a variable-argument list in a member through a pointer",
       [](SimplifyTest& t) {
         // va_end works on the list itself, not on a copy in a temporary.
         varinfo* ve = var_("__builtin_va_end", mk<TFun>(voidType, std::nullopt, false), true);
         t.fl->globals.push_back(mk<GVarDecl>(ve, at(1)));
         compinfo* s = t.strct("L", {{"n", intType}, {"ap", mk<TBuiltin_va_list>()}});
         fundec* f = function("f", intType);
         varinfo* p = t.local(f, "p", ptr(comp(s)));
         // ap follows one int, hence the offset of 4. The address is computed in temporaries, but
         // the argument remains an access through it.
         return t.define(f, {call(nullptr, rd(ve), {mk<Lval>(fld(deref(rd(p)), s, "ap"))})});
       },
       "__zop_tmp2 = (unsigned int )p;\n__zop_tmp3 = __zop_tmp2 + 4U;\n"
       "__builtin_va_end(*((__builtin_va_list *)__zop_tmp3));\n"},
      {"va_arg into a member through a pointer",
       [](SimplifyTest& t) {
         // The destination stays an address, which the printer writes as
         // the left side.
         varinfo* va = var_("__builtin_va_arg", mk<TFun>(voidType, std::nullopt, true), true);
         t.fl->globals.push_back(mk<GVarDecl>(va, at(1)));
         compinfo* s = t.strct("V", {{"i", intType}, {"d", doubleType}});
         fundec* f = function("f", intType);
         varinfo* ap = t.local(f, "ap", mk<TBuiltin_va_list>());
         varinfo* p = t.local(f, "p", ptr(comp(s)));
         // The expected offset of d is 4, right after the int, so a double inside a struct is
         // aligned to 4 bytes here even though its size is 8.
         return t.define(f, {call(nullptr, rd(va),
                                  {rd(ap), mk<SizeOf>(doubleType),
                                   mk<CastE>(voidPtrType, mk<AddrOf>(fld(deref(rd(p)), s, "d")))})});
       },
       "__zop_tmp3 = (unsigned int )p;\n__zop_tmp4 = __zop_tmp3 + 4U;\n"
       "*((double *)__zop_tmp4) = __builtin_va_arg(ap, double );\n"},
      {"spawn arguments",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         varinfo* a = t.local(f, "a", intType);
         varinfo* b = t.local(f, "b", intType);
         varinfo* g = var_("g", mk<TFun>(voidType, std::vector<funarg>{{"u", intType, {}}}, false), true);
         t.fl->globals.push_back(mk<GVarDecl>(g, at(1)));
         // Unlike an ordinary call, a spawn may keep one operation in its argument: a * b moves to
         // a temporary, but the addition stays in place.
         return t.define(f, {st(mk<TavSpawn>(rd(g), std::vector<const exp*>{bin(PlusA, rd(a), mul(rd(a), rd(b)))}, at(1)))});
       },
       "{\n__zop_tmp3 = a * b;\ntav_spawn g(a + __zop_tmp3);\n}\n"},
      {"an alignment the model has none for",
       [](SimplifyTest& t) {
         fundec* f = function("f", intType);
         varinfo* x = t.local(f, "x", intType);
         // No number can replace this alignment, so the expression is kept and read into a
         // temporary. The cast is then a second operation and takes another one.
         return t.define(f, {set(x, bin(PlusA, mk<CastE>(intType, mk<AlignOf>(voidType)), num(1)))});
       },
       "__zop_tmp2 = __alignof__(void );\n__zop_tmp3 = (int )__zop_tmp2;\nx = __zop_tmp3 + 1;\n"},
      {"the alignment of a declaration aligned on its own",
       [](SimplifyTest& t) {
         varinfo* g = var_("g", mk<TFun>(voidType, std::vector<funarg>{}, false), true);
         g->vattr = {mk<Attr>("aligned", std::vector<const attrparam*>{mk<AInt>(256)})};
         t.fl->globals.push_back(mk<GVarDecl>(g, at(1)));
         fundec* f = function("f", intType);
         varinfo* x = t.local(f, "x", intType);
         // The alignment of g, which carries its own attribute, stays symbolic and is not replaced
         // by a number. That of the plain int x folds to 4U.
         return t.define(f, {set(x, bin(Eq, mk<CastE>(intType, mk<AlignOfE>(rd(g))), num(256), intType)),
                             set(x, mk<CastE>(intType, mk<AlignOfE>(rd(x))))});
       },
       "__zop_tmp2 = __alignof__(g);\n__zop_tmp3 = (int )__zop_tmp2;\nx = __zop_tmp3 == 256;\nx = (int )4U;\n"},
      {"the caller's variable arguments passed on",
       [](SimplifyTest& t) {
         varinfo* pack = var_("__builtin_va_arg_pack", mk<TFun>(intType, std::vector<funarg>{}, false), true);
         t.fl->globals.push_back(mk<GVarDecl>(pack, at(1)));
         varinfo* h = var_("h", mk<TFun>(intType, std::vector<funarg>{{"n", intType, {}}}, true), true);
         t.fl->globals.push_back(mk<GVarDecl>(h, at(1)));
         fundec* f = function("f", intType);
         varinfo* a = t.local(f, "a", intType);
         // The pack arrives wrapped in a SizeOfE and must reach the call untouched, whereas a + 1
         // beside it is moved out as usual.
         return t.define(f, {call(nullptr, rd(h), {bin(PlusA, rd(a), num(1)), mk<SizeOfE>(rd(pack))})});
       },
       "__zop_tmp2 = a + 1;\nh(__zop_tmp2, __builtin_va_arg_pack());\n"},
      {"bit-fields",
       [](SimplifyTest& t) {
         // b starts at byte 1 and d shares its bytes; e lies past them.
         compinfo* s = t.strct("B", {{"c", charType}, {"b", intType, 8}, {"d", intType, 4}, {"e", intType}});
         fundec* f = function("f", intType);
         varinfo* p = t.local(f, "p", ptr(comp(s)));
         // A bit-field has no address of its own, so p->b has to stay a field access. e is an
         // ordinary int and is reached 4 bytes past p.
         return t.define(f, {assign(fld(deref(rd(p)), s, "b"), num(1)), assign(fld(deref(rd(p)), s, "e"), num(2))});
       },
       "p->b = 1;\n__zop_tmp2 = (unsigned int )p;\n__zop_tmp3 = __zop_tmp2 + 4U;\n*((int *)__zop_tmp3) = 2;\n"},
      {"bit-field of a nested struct",
       [](SimplifyTest& t) {
         compinfo* in = t.strct("I", {{"x", charType, 3}, {"y", charType, 3}});
         compinfo* s = t.strct("O", {{"w", intType}, {"a", comp(in)}});
         fundec* f = function("f", intType);
         varinfo* p = t.local(f, "p", ptr(comp(s)));
         varinfo* q = t.local(f, "q", comp(s));
         // Through p, the address is computed as far as the struct that holds the bit-field, 4
         // bytes in, and y is selected from there. q is a plain local whose address is not taken,
         // so its path stays as written.
         return t.define(f, {assign(fld(fld(deref(rd(p)), s, "a"), in, "y"), num(1, IChar)),
                             assign(fld(fld(lv(q), s, "a"), in, "y"), num(2, IChar))});
       },
       "__zop_tmp3 = (unsigned int )p;\n__zop_tmp4 = __zop_tmp3 + 4U;\n((struct I *)__zop_tmp4)->y = (char)1;\n"
       "q.a.y = (char)2;\n"},
  };
  for (const example& ex : examples) {
    SCOPED_TRACE(ex.name);
    initAll();
    initZOP();
    // The expected texts contain bare statements, without line directives.
    Zop::opts.printLnStyle = std::nullopt;
    // Called by hand because all examples share one test: each needs an empty file, or the globals
    // of the one before would still be in it.
    SetUp();
    fundec* f = ex.build(*this);
    // Splitting would replace struct locals such as q in the last example by their components. It
    // has tests of its own below.
    Simplify::opts.splitStructs = false;
    run();
    EXPECT_EQ(body(f), ex.expected);
    EXPECT_EQ(faults(), std::vector<std::string>{});
    EXPECT_TRUE(consistent());
  }
}

TEST_F(SimplifyTest, PlainCodeIsLeftAlone) {
  fundec* f = function("f", intType);
  varinfo* a = local(f, "a", intType);
  varinfo* b = local(f, "b", intType);
  varinfo* x = local(f, "x", intType);
  stmt* s1 = set(x, bin(PlusA, rd(a), rd(b)));
  // The pass edits statements in place, so the old node is noted now and compared by address
  // afterwards. An equal copy would fail the test too.
  const stmtkind* k1 = s1->skind;
  stmt* s2 = ifs(bin(Lt, rd(a), rd(b)), blk({set(x, num(0))}));
  const stmtkind* k2 = s2->skind;
  define(f, {s1, s2});
  run();
  EXPECT_EQ(s1->skind, k1);
  EXPECT_EQ(s2->skind, k2);
  // Three locals went in, so no temporary was added.
  EXPECT_EQ(f->slocals.size(), 3u);
}

// The weaker forms of the options, and the checker's own verdicts.
TEST_F(SimplifyTest, OptionsGiveTheirWeakerForms) {
  compinfo* s = strct("S", {{"a", intType}, {"f", intType}});
  varinfo* g = var_("g", mk<TFun>(intType, std::vector<funarg>{{"u", intType, {}}}, false), true);
  g->vaddrtaken = true;
  fl->globals.push_back(mk<GVarDecl>(g, at(1)));
  fundec* f = function("f", intType);
  varinfo* q = local(f, "q", ptr(comp(s)));
  varinfo* w = local(f, "w", comp(s));
  w->vaddrtaken = true;
  varinfo* x = local(f, "x", intType);
  // The three statements address three rules in turn: a field reached through a computed pointer,
  // a direct use of the address-taken w, and a direct call of the address-taken g.
  define(f, {assign(lv(x), mk<Lval>(fld(deref(bin(PlusPI, rd(q), num(1), ptr(comp(s)))), s, "f"))),
             assign(fld(lv(w), s, "a"), rd(x)), call(nullptr, rd(g), {rd(x)})});
  // Kept only to be shown if the comparison after the run fails.
  std::string before = body(f);
  {
    ThreeAddress::form weak{false, false};
    // The weak form accepts w.a and the direct call, which leaves the pointer sum inside the
    // dereference as the single fault.
    EXPECT_EQ(faults(weak).size(), 1u) << "an unsimplified body has faults";
  }
  Simplify::opts.convertFieldOffsets = false;
  Simplify::opts.splitStructs = false;
  Simplify::opts.convertDirectCalls = false;
  run();
  // Even with the options off, q + 1 gets a temporary, because an access may start from a variable
  // but not from a sum.
  EXPECT_EQ(body(f), "__zop_tmp4 = q + 1;\nx = __zop_tmp4->f;\nw.a = x;\ng(x);\n") << before;
  EXPECT_EQ(faults({false, false}), std::vector<std::string>{});
  // The strong form sees what the options left.
  EXPECT_EQ(faults(), (std::vector<std::string>{"read lvalue: __zop_tmp4->f",
                                               "address-taken variable used directly: w.a",
                                               "called function: g"}));
}

// Conditional operators kept by elaboration (when asked): a ?: with plain
// branches stays, over basic operands; one whose branch reads memory, and
// an && or || whose second operand does, become if-statements that set a
// temporary, so that the read happens only when the first operand says so.
TEST_F(SimplifyTest, ConditionalOperatorsReadLaterOperandsOnlyWhenNeeded) {
  fundec* f = function("f", intType);
  varinfo* x = local(f, "x", intType);
  varinfo* p = local(f, "p", ptr(intType));
  // The first ?: has plain branches and stays. The second reads *p in a branch and the third in
  // the right operand of &&, and neither read may happen when p is null.
  define(f, {set(x, mk<Question>(rd(x), num(1), num(2), intType)),
             set(x, mk<Question>(rd(p), mk<Lval>(deref(rd(p))), num(2), intType)),
             set(x, bin(LogAnd, rd(p), mk<Lval>(deref(rd(p)))))});
  run();
  // In the && case the temporary is set to 0 up front because the outer if has no else: with p
  // null, nothing else would give it a value. The ?: needs no such start, as both of its branches
  // assign.
  EXPECT_EQ(body(f),
            "x = x ? 1 : 2;\n"
            "{\nif (p) {\n  __zop_tmp3 = *p;\n} else {\n  __zop_tmp3 = 2;\n}\nx = __zop_tmp3;\n}\n"
            "{\n__zop_tmp4 = 0;\nif (p) {\n  if (*p) {\n    __zop_tmp4 = 1;\n  } else {\n    __zop_tmp4 = 0;\n  }\n}\n"
            "x = __zop_tmp4;\n}\n");
  EXPECT_TRUE(consistent());
}

// Struct splitting.
class SplitTest : public SimplifyTest {
 public:
  compinfo* S = nullptr;
  varinfo* g = nullptr;  // struct S g(struct S), defined elsewhere
  void SetUp() override {
    SimplifyTest::SetUp();
    // S comes before g because the type of g mentions it. With two ints, y lies at offset 4, the
    // number seen in the expected texts below.
    S = strct("S", {{"x", intType}, {"y", intType}});
    g = var_("g", mk<TFun>(comp(S), std::vector<funarg>{{"p", comp(S), {}}}, false), true);
    g->vstorage = Extern;
    fl->globals.push_back(mk<GVarDecl>(g, at(1)));
  }
  // Joins the names in list order, so a comparison also pins down the order in which variables
  // were added.
  std::string names(const std::vector<varinfo*>& vs) {
    std::string out;
    for (varinfo* v : vs) out += (out.empty() ? "" : " ") + v->vname;
    return out;
  }
  std::string type(varinfo* v) { return Pretty::sprint(200, d_type(v->vtype)); }
};

TEST_F(SplitTest, LocalsBecomeComponents) {
  fundec* f = function("f", intType);
  varinfo* v = local(f, "v", comp(S));
  varinfo* w = local(f, "w", comp(S));
  varinfo* p = local(f, "p", ptr(comp(S)));
  // Covers a field access, a copy between two split locals, a load of the whole struct through a
  // pointer and a store back through it.
  define(f, {assign(fld(lv(v), S, "x"), num(1)), assign(lv(w), rd(v)), assign(lv(v), mk<Lval>(deref(rd(p)))),
             assign(deref(rd(p)), rd(w))});
  run();
  // The component of the last field is made first.
  EXPECT_EQ(names(f->slocals),
            "v w p v_y4 v_x5 w_y6 w_x7 __zop_tmp8 __zop_tmp9 __zop_tmp10 __zop_tmp11 __zop_tmp12 __zop_tmp13");
  // For the load from *p, both fields are read into temporaries before either component of v is
  // assigned. x sits at offset 0 and needs no addition, so p is simply cast.
  EXPECT_EQ(body(f),
            "v_x5 = 1;\n"
            "w_x7 = v_x5;\nw_y6 = v_y4;\n"
            "__zop_tmp8 = *((int *)p);\n__zop_tmp9 = (unsigned int )p;\n__zop_tmp10 = __zop_tmp9 + 4U;\n"
            "__zop_tmp11 = *((int *)__zop_tmp10);\nv_x5 = __zop_tmp8;\nv_y4 = __zop_tmp11;\n"
            "__zop_tmp12 = (unsigned int )p;\n__zop_tmp13 = __zop_tmp12 + 4U;\n*((int *)p) = w_x7;\n"
            "*((int *)__zop_tmp13) = w_y6;\n");
  EXPECT_EQ(faults(), std::vector<std::string>{});
  EXPECT_TRUE(consistent());
}

TEST_F(SplitTest, VariablesUsedWholeStayWhole) {
  compinfo* O = strct("O", {{"in", comp(S)}, {"z", intType}});
  // A struct with a bit-field member, which keeps `bits` whole as well.
  compinfo* B = strct("Bits", {{"b", intType, 3}, {"c", intType}});
  fundec* f = function("f", comp(S));
  varinfo* r = local(f, "r", comp(S));  // receives a call's result
  varinfo* o = local(f, "o", comp(O));  // a nested struct used whole
  varinfo* bits = local(f, "bits", comp(B));
  varinfo* ret_ = local(f, "ret", comp(S));  // returned whole
  varinfo* q = local(f, "q", ptr(comp(S)));
  varinfo* st = local(f, "st", comp(S));  // static, so it lives as a global does
  st->vstorage = Static;
  varinfo* cv = local(f, "cv", comp(S));  // converted whole
  varinfo* va = local(f, "va", comp(S));  // passed to a variadic function
  varinfo* vf = var_("vf", mk<TFun>(voidType, std::vector<funarg>{{"n", intType, {}}}, true), true);
  fl->globals.push_back(mk<GVarDecl>(vf, at(1)));
  // ret_ is both passed to g and returned as a whole, and r takes the result of the call.
  define(f, {call(lv(r), rd(g), {rd(ret_)}), assign(deref(rd(q)), mk<Lval>(fld(lv(o), O, "in"))),
             assign(fld(lv(bits), B, "b"), num(9)), assign(fld(lv(st), S, "x"), num(1)),
             assign(fld(lv(cv), S, "x"), num(2)), assign(deref(rd(q)), mk<CastE>(comp(S), rd(cv))),
             assign(fld(lv(va), S, "x"), num(3)), call(nullptr, rd(vf), {num(1), rd(va)}), ret(rd(ret_))});
  run();
  // Exactly the declared locals: no components were made, and no temporaries either.
  EXPECT_EQ(names(f->slocals), "r o bits ret q st cv va");
  EXPECT_EQ(faults(), std::vector<std::string>{});
  // (The checker flags every call whose struct result is assigned.)
}

TEST_F(SplitTest, SizeOfSplitVariableKeepsThePadding) {
  compinfo* P = strct("P", {{"c", charType}, {"i", intType}});
  fundec* f = function("f", intType);
  varinfo* v = local(f, "v", comp(P));
  // c takes one byte and i four, but padding makes P 8 bytes long. The sizeof must therefore come
  // from the struct type and not from the sum of the components, which would be 5.
  define(f, {assign(fld(lv(v), P, "c"), num(1)), ret(mk<SizeOfE>(rd(v)))});
  Simplify::fileContext ctx;
  // splitFunction is called directly here, so the test itself has to enter f among the defined
  // functions that run() would otherwise work from.
  ctx.definedFunctions.insert(f->sfunvar);
  Simplify::splitFunction(ctx, f);
  EXPECT_EQ(names(f->slocals), "v v_i2 v_c3");
  EXPECT_EQ(body(f), "v_c3 = 1;\nreturn (8U);\n");
}

TEST_F(SplitTest, FormalsArgumentsAndPrototypes) {
  fundec* h = function("h", intType, {var_("s", comp(S))});
  h->sfunvar->vstorage = Static;  // only calls in this file reach it
  varinfo* s = h->sformals[0];
  define(h, {ret(bin(PlusA, mk<Lval>(fld(lv(s), S, "x")), mk<Lval>(fld(lv(s), S, "y"))))});
  // A prototype of h, one of an unnamed parameter, and g's, which is not defined here.
  fl->globals.insert(fl->globals.begin() + 1, mk<GVarDecl>(h->sfunvar, at(1)));
  // m passes structs to both kinds of callee: h, whose parameter list changes, and g, whose list
  // must not.
  fundec* m = function("m", intType);
  varinfo* v = local(m, "v", comp(S));
  varinfo* w = local(m, "w", comp(S));
  varinfo* r = local(m, "r", intType);
  varinfo* u = local(m, "u", comp(S));
  // v and w go to g or take its result and stay whole, so their calls of h pass the fields one by
  // one. u only reaches h and is split, so the same call passes its two components.
  define(m, {assign(fld(lv(v), S, "x"), num(1)), call(lv(w), rd(g), {rd(v)}), call(lv(r), rd(h->sfunvar), {rd(v)}),
             call(lv(r), rd(h->sfunvar), {rd(w)}), call(lv(w), rd(g), {rd(w)}), assign(fld(lv(u), S, "x"), num(2)),
             call(lv(r), rd(h->sfunvar), {rd(u)})});
  run();
  // The component of the last field is made first.
  EXPECT_EQ(names(h->sformals), "s_x2 s_y1");
  // The function's type has to change together with its formals, or prototype and definition would
  // disagree.
  EXPECT_EQ(type(h->sfunvar), "int (int s_x2 , int s_y1 )");
  EXPECT_EQ(body(h), "return (s_x2 + s_y1);\n");
  // g keeps its struct parameter, because code built elsewhere goes by the original signature.
  EXPECT_EQ(type(g), "struct S (struct S p )");
  // v goes whole to g, which is built elsewhere, so it stays whole; u only
  // reaches h, whose struct parameter is flattened.
  EXPECT_EQ(body(m), "v.x = 1;\nw = g(v);\nr = h(v.x, v.y);\nr = h(w.x, w.y);\nw = g(w);\nu_x6 = 2;\nr = h(u_x6, u_y5);\n");
  EXPECT_EQ(faults(), std::vector<std::string>{});
  // (The checker flags every call whose struct result is assigned.)
}

TEST_F(SplitTest, FormalWhoseAddressIsTakenIsFilledOnEntry) {
  fundec* h = function("h", intType, {var_("s", comp(S))});
  h->sfunvar->vstorage = Static;
  varinfo* s = h->sformals[0];
  // An address needs one object in memory to point at, so s cannot simply be replaced by its
  // components.
  s->vaddrtaken = true;
  varinfo* p = local(h, "p", ptr(comp(S)));
  define(h, {set(p, addrOf(s)), ret(mk<Lval>(fld(lv(s), S, "y")))});
  // Capturing has to begin before the run, since the warning is written to stderr while the pass
  // works.
  testing::internal::CaptureStderr();
  run();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("boxsplit: formal \"s\" of h is kept whole because its address is taken;"),
            std::string::npos);
  // The callers still pass components, so the parameter list is flattened even though s itself
  // survives.
  EXPECT_EQ(names(h->sformals), "s_x4 s_y3");
  // s is a local now, filled from the components before the body runs.
  EXPECT_EQ(names(h->slocals), "s p __zop_tmp2 __zop_tmp5 __zop_tmp6 __zop_tmp7");
  // The copies into s have to come before p = & s and the return, because both depend on the
  // object being filled. y is stored and later read at offset 4 from the start of s.
  EXPECT_EQ(body(h),
            "__zop_tmp5 = & s;\n__zop_tmp6 = (unsigned int )__zop_tmp5;\n__zop_tmp7 = __zop_tmp6 + 4U;\n"
            "*((int *)__zop_tmp5) = s_x4;\n*((int *)__zop_tmp7) = s_y3;\n"
            "p = & s;\n"
            "{\n__zop_tmp2 = (unsigned int )(& s) + 4U;\nreturn (*((int *)__zop_tmp2));\n}\n");
  EXPECT_EQ(faults(), std::vector<std::string>{});
  EXPECT_TRUE(consistent());
}

// Array components could be neither assigned nor passed by value: a struct
// with an array member is not split as a local or a formal, nor flattened
// in a prototype, and a call passes it whole.
TEST_F(SplitTest, StructWithArrayMemberStaysWhole) {
  compinfo* B = strct("B", {{"n", intType}, {"i", mk<TArray>(intType, num(3))}});
  fundec* h = function("h", intType, {var_("a", comp(B))});
  varinfo* a = h->sformals[0];
  define(h, {ret(mk<Lval>(fld(lv(a), B, "n")))});
  fundec* m = function("m", intType);
  varinfo* v = local(m, "v", comp(B));
  varinfo* w = local(m, "w", comp(B));
  varinfo* r = local(m, "r", intType);
  // One whole-struct copy and one call by value, the two uses that separate components could not
  // serve.
  define(m, {assign(lv(w), rd(v)), call(lv(r), rd(h->sfunvar), {rd(w)})});
  run();
  EXPECT_EQ(names(h->sformals), "a");
  EXPECT_EQ(type(h->sfunvar), "int (struct B a )");
  EXPECT_EQ(names(m->slocals), "v w r");
  // The assignment of a whole struct is left as one statement, and the strict check below accepts
  // it.
  EXPECT_EQ(body(m), "w = v;\nr = h(w);\n");
  EXPECT_EQ(faults(), std::vector<std::string>{});
  EXPECT_TRUE(consistent());
}

TEST_F(SplitTest, NestedStructWithArrayIsOneComponent) {
  compinfo* A = strct("A", {{"n", intType, std::nullopt, {}, at(7)}, {"buf", mk<TArray>(charType, num(4))}});
  // The false makes this a union. Its members share storage, so it cannot be divided into
  // independent variables.
  compinfo* U = mkCompInfo(false, "U", [](compinfo*) { return std::vector<fieldDesc>{{"i", intType}}; }, {});
  fl->globals.push_back(mk<GCompDef>(U, at(1)));
  compinfo* O = strct("O", {{"a", comp(A)}, {"u", comp(U)}, {"k", intType}});
  fundec* f = function("f", intType);
  varinfo* o = local(f, "o", comp(O));
  varinfo* u = local(f, "u", comp(U));
  define(f, {assign(fld(lv(o), O, "k"), num(1)), ret(num(0))});
  // Must exist before the run to receive the message, and still be alive when the text is read.
  LogCapture log;
  run();
  // o is split one level deep. The struct with the array and the union each become a single
  // component, numbered from the last field back: k 3, u 4, a 5. The local u is not split at all.
  EXPECT_EQ(names(f->slocals), "o u o_k3 o_u4 o_a5");
  // The whole log is compared, so the struct is reported once and the union causes no message.
  EXPECT_EQ(log.text(), "t.c:7:  Simplify: Not splitting struct A because one of its fields is an array.\n");
  (void)u;
}

// A pointer to a volatile array is a pointer to an array of volatile
// elements; only the second declares as C compilers take it.
TEST_F(SimplifyTest, QualifiedArrayTemporaryQualifiesItsElements) {
  // The qualifier is placed on the array type itself, the form that must not reach a declaration.
  const typ* volArr = mk<TArray>(charType, num(8), attributes{mk<Attr>("volatile")});
  fundec* f = function("f", intType);
  varinfo* p = local(f, "p", ptr(volArr));
  varinfo* g = var_("g", mk<TFun>(voidType, std::vector<funarg>{}, true), true);
  fl->globals.push_back(mk<GVarDecl>(g, at(1)));
  // The sum p + 1 is not a plain operand, so it forces a temporary of the pointer's type, the
  // second local looked at below.
  define(f, {call(nullptr, rd(g), {bin(PlusPI, rd(p), num(1), ptr(volArr))})});
  run();
  ASSERT_EQ(f->slocals.size(), 2u);
  const typ* t = f->slocals[1]->vtype;
  auto arr = dyn_cast<TArray>(cast<TPtr>(t)->base);
  ASSERT_NE(arr, nullptr);
  // The qualifier must have moved, not been copied: gone from the array and present on its element
  // type.
  EXPECT_TRUE(arr->attrs.empty());
  EXPECT_TRUE(hasAttribute("volatile", typeAttrs(arr->base)));
  // Types that need no change come back as the same object, both a plain char and a pointer to an
  // unqualified array.
  EXPECT_EQ(Simplify::tempType(charType), charType);
  const typ* plain = ptr(mk<TArray>(charType, num(2)));
  EXPECT_EQ(Simplify::tempType(plain), plain);
  EXPECT_EQ(faults(), std::vector<std::string>{});
}

TEST_F(SimplifyTest, NestedCpsFunctionGetsTheEnclosingTemporaries) {
  fundec* inner = function("inner", voidType);
  varinfo* p = var_("p", ptr(intType));
  // p is entered by hand as the nested function's own local, to tell it apart from anything the
  // pass adds.
  inner->slocals.push_back(p);
  // The address p + 1 needs a temporary, which is the only one in this test.
  inner->sbody = blk({assign(deref(bin(PlusPI, rd(p), num(1), ptr(intType))), num(0))});
  fundec* f = function("f", intType);
  define(f, {st(mk<TavFun>(inner, at(1))), ret(num(0))});
  run();
  // f declared no locals, so its single entry is the temporary from the nested body, while `inner`
  // still has just p.
  EXPECT_EQ(f->slocals.size(), 1u);
  EXPECT_TRUE(inner->slocals.size() == 1u);
  EXPECT_EQ(faults(), std::vector<std::string>{});
}
}  // namespace
}  // namespace ZopTest
