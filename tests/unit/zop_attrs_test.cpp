/*
 * Checks how attribute lists are kept, searched, split by class and attached to types, and how
 * expressions turn into attribute parameters. The tests build lists by hand with A and Aligned,
 * pass them to the library and flatten the result with show, so that most comparisons are between
 * short strings. Where sharing matters they compare node pointers instead. Options such as
 * opts.msvcMode are global, so the fixture runs initAll() before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopAttrs : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }
};

const attribute* A(const std::string& n, std::vector<const attrparam*> ps = {}) {
  return mk<attribute>(n, std::move(ps));
}
const attribute* Aligned(int n) { return A("aligned", {mk<AInt>(n)}); }

// "name" or "name(k)" for an attribute with one integer parameter.
std::string show(const attributes& l) {
  std::string s;
  for (const attribute* a : l) {
    if (!s.empty()) s += " ";
    s += a->name;
    // Attributes with no parameter, with several, or with one that is not an integer are shown by
    // name alone, so differences in those parameters do not appear in the string.
    if (a->params.size() == 1)
      if (auto i = dyn_cast<AInt>(a->params[0])) s += "(" + std::to_string(i->value) + ")";
  }
  return s;
}

// A duplicate means the same name and the same parameters: a second aligned(8) is dropped, while
// aligned(16) is kept and ends up after aligned(8). A name sorts before a longer one that starts
// with it, as const does before constructor.
TEST_F(ZopAttrs, InsertionKeepsNameOrderAndSkipsDuplicates) {
  struct Case {
    attributes list;
    const attribute* add;
    std::string want;
  };
  const Case cases[] = {
      {{}, A("x"), "x"},
      {{A("constructor")}, A("const"), "const constructor"},
      {{A("const"), A("packed")}, A("noreturn"), "const noreturn packed"},
      {{A("const"), A("packed")}, A("zzz"), "const packed zzz"},
      {{Aligned(8), A("packed")}, Aligned(8), "aligned(8) packed"},
      {{A("a"), Aligned(8), A("packed")}, Aligned(16), "a aligned(8) aligned(16) packed"},
      {{Aligned(4)}, Aligned(8), "aligned(4) aligned(8)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(addAttribute(c.add, c.list)), c.want) << c.want;

  // Adding in any order gives the same sorted list.
  attributes l1 = addAttributes({A("volatile"), A("const"), A("packed")}, {});
  attributes l2 = addAttributes({A("packed"), A("volatile"), A("const")}, {});
  EXPECT_EQ(show(l1), "const packed volatile");
  EXPECT_EQ(show(l2), show(l1));
}

TEST_F(ZopAttrs, DropFilterHas) {
  attributes l = {Aligned(4), Aligned(8), A("const"), A("packed")};
  // Dropping goes by name whatever the parameters are, so both aligned(4) and aligned(8)
  // disappear.
  EXPECT_EQ(show(dropAttribute("aligned", l)), "const packed");
  EXPECT_EQ(show(dropAttributes({"const", "packed"}, l)), "aligned(4) aligned(8)");
  EXPECT_EQ(show(dropAttributes({}, l)), show(l));
  EXPECT_EQ(show(filterAttributes("aligned", l)), "aligned(4) aligned(8)");
  EXPECT_TRUE(hasAttribute("packed", l));
  // Names are compared exactly.
  EXPECT_FALSE(hasAttribute("__packed__", l));
}

TEST_F(ZopAttrs, ClassTableAndPartition) {
  EXPECT_EQ(attrClassTable.size(), 41u);
  EXPECT_EQ(*attributeClassOf("__asm__"), AttrOfName(false));
  EXPECT_EQ(*attributeClassOf("dllimport"), AttrOfName(true));
  EXPECT_EQ(*attributeClassOf("format"), AttrOfFunType(false));
  EXPECT_EQ(*attributeClassOf("stdcall"), AttrOfFunType(true));
  EXPECT_EQ(*attributeClassOf("mode"), AttrOfType());
  EXPECT_EQ(attributeClassOf("packed"), nullptr);

  attributes l = {A("const"), A("format"), A("packed"), A("section"), A("stdcall")};
  // The first argument is the class for names the table does not know. packed has no entry, so it
  // joins the name attributes here and the type attributes in the second call, while section and
  // const stay where the table puts them.
  auto [n1, f1, t1] = partitionAttributes(AttrOfName(false), l);
  EXPECT_EQ(show(n1), "packed section");
  EXPECT_EQ(show(f1), "format stdcall");
  EXPECT_EQ(show(t1), "const");
  auto [n2, f2, t2] = partitionAttributes(AttrOfType(), l);
  EXPECT_EQ(show(n2), "section");
  EXPECT_EQ(show(t2), "const packed");
}

TEST_F(ZopAttrs, StorageModifiersInBothDialects) {
  attributes l = {A("dllimport"), A("noreturn"), A("section")};
  auto [s1, r1] = separateStorageModifiers(l);
  EXPECT_EQ(show(s1), "dllimport noreturn");
  EXPECT_EQ(show(r1), "section");

  // The same list is split again, now in MSVC mode. The same two attributes are separated, but
  // each comes back wrapped as declspec with the old name inside, so dllimport becomes
  // declspec(dllimport).
  opts.msvcMode = true;
  auto [s2, r2] = separateStorageModifiers(l);
  ASSERT_EQ(s2.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(s2[i]->name, "declspec");
    ASSERT_EQ(s2[i]->params.size(), 1u);
    auto c = dyn_cast<ACons>(s2[i]->params[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, i == 0 ? "dllimport" : "noreturn");
  }
  EXPECT_EQ(show(r2), "section");
}

// Two underscores are cut from each end only when both ends have them and the pairs do not
// overlap: "____" becomes empty, while "___" is left alone. startsWith and endsWith take the affix
// first, and an affix longer than the text never matches.
TEST_F(ZopAttrs, Underscores) {
  const std::pair<const char*, const char*> cases[] = {
      {"__asm__", "asm"}, {"____", ""}, {"__x", "__x"}, {"x__", "x__"}, {"mode", "mode"},
      {"__", "__"},       {"___", "___"}};
  for (auto [in, out] : cases) EXPECT_EQ(stripUnderscores(in), out) << in;
  EXPECT_TRUE(startsWith("", "abc"));
  EXPECT_FALSE(startsWith("abcd", "abc"));
  EXPECT_TRUE(endsWith("bc", "abc"));
  EXPECT_FALSE(endsWith("xabc", "abc"));
}

TEST_F(ZopAttrs, AttributesOfTypes) {
  compinfo* ci = mkCompInfo(true, "S", [](compinfo*) { return std::vector<fieldDesc>{}; },
                            {A("packed")});
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "T";
  ti->ttype = mk<TComp>(ci, attributes{A("const")});
  const typ* named = mk<TNamed>(ti, attributes{A("volatile")});
  // The list is gathered from three places: volatile from the named type, const from the typedef's
  // own type and packed from the struct definition.
  EXPECT_EQ(show(typeAttrs(named)), "const packed volatile");

  const typ* plain = mk<TNamed>(ti);
  // Adding nothing returns the same node. Otherwise the attribute goes on a new TNamed node,
  // without unrolling the typedef.
  EXPECT_EQ(typeAddAttributes({}, plain), plain);
  const typ* withConst = typeAddAttributes({A("const")}, plain);
  EXPECT_EQ(withConst->kind, typ::TNamed);
  EXPECT_EQ(show(withConst->attrs), "const");
  EXPECT_EQ(show(ti->ttype->attrs), "const");  // the typedef itself is untouched

  const typ* t = mk<TInt>(IInt, attributes{A("const"), A("volatile")});
  EXPECT_EQ(show(typeRemoveAttributes({"const"}, t)->attrs), "volatile");
  EXPECT_EQ(show(setTypeAttrs(t, {A("restrict")})->attrs), "restrict");

  // Only type-class attributes are blended into the part reached.
  const typ* b = blendAttributes({A("const"), A("packed"), A("volatile")}, intType);
  EXPECT_EQ(show(b->attrs), "const volatile");
  // packed is not in the class table, so nothing is left to add and the very same intType pointer
  // comes back.
  EXPECT_EQ(blendAttributes({A("packed")}, intType), intType);
}

TEST_F(ZopAttrs, ExpressionsAsAttributeParameters) {
  auto cint = [](int64_t v, ikind k) { return mk<Const>(mk<CInt64>(v, k)); };
  auto asInt = [](const attrparam* p) { return cast<AInt>(p)->value; };
  EXPECT_EQ(asInt(expToAttrParam(cint(-1, IInt))), -1);
  // The value is wrapped to its kind: 300 - 256 = 44 for an unsigned char.
  EXPECT_EQ(asInt(expToAttrParam(cint(300, IUChar))), 44);
  EXPECT_EQ(asInt(expToAttrParam(cint((1 << 30) - 1, IInt))), (1 << 30) - 1);

  varinfo* v = makeGlobalVar("n", intType);
  auto c = dyn_cast<ACons>(expToAttrParam(mk<Lval>(mk<lval>(mk<Var>(v), noOffset()))));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "n");

  auto b = dyn_cast<ABinOp>(
      expToAttrParam(mk<BinOp>(Mult, mk<SizeOf>(intType), cint(2, IInt), intType)));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->a1->kind, attrparam::ASizeOf);

  // Failures carry the sub-expression that has no parameter form.
  const exp* big = cint(4294967295LL, IUInt);
  const exp* str = mk<Const>(mk<CStr>("s"));
  const exp* castE = mk<CastE>(intType, cint(1, IInt));
  const exp* sum = mk<BinOp>(PlusA, mk<Lval>(mk<lval>(mk<Var>(v), noOffset())), str, intType);
  const exp* bothBad = mk<BinOp>(PlusA, castE, str, intType);
  // Each pair holds the expression and the part the exception must carry; nullptr stands for the
  // expression itself. In sum the left side n converts, so str is reported. In bothBad neither
  // side converts and the right one is reported.
  const std::pair<const exp*, const exp*> failing[] = {
      {big, big}, {sum, str}, {castE, castE}, {bothBad, str},
      {mk<Lval>(mk<lval>(mk<Var>(v), mk<Index>(zeroExp, noOffset()))), nullptr}};
  for (auto [e, carried] : failing) {
    try {
      expToAttrParam(e);
      ADD_FAILURE() << "no failure";
    } catch (const NotAnAttrParam& x) {
      EXPECT_EQ(x.e, carried ? carried : e);
    }
  }
}

}  // namespace
