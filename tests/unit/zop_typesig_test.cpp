/*
 * Tests type signatures, a reduced form for comparing types in which typedefs are unrolled,
 * constant array lengths are folded and argument names are dropped. A table sends pairs of types
 * through typeSigWithAttrs and, where signs count, through the shortcut sameTypeSig, which has to
 * agree. The other tests look inside single signatures, change their outer attributes, and check
 * that mkCastT adds no cast between types with one signature.
 */
#include <string>
#include <vector>

#include "ir_fixture.h"

namespace ZopTest {
namespace {

class TypeSigTest : public IrTest {
 protected:
  static const attribute* attr(const std::string& n, std::vector<const attrparam*> ps = {}) {
    return mk<attribute>(n, std::move(ps));
  }
  // Makes a new typedef record at each call, so two types built with the same name still have
  // separate records.
  static const typ* named(const std::string& n, const typ* t, attributes a = {}) {
    return mk<TNamed>(mk<typeinfo>(typeinfo{n, t, false}), std::move(a));
  }
  // Two calls with one tag give two distinct records without fields. The table uses that to show
  // that structs match by tag and not by record.
  static compinfo* comp(const std::string& n, attributes a = {}) {
    return mkCompInfo(true, n, [](compinfo*) { return std::vector<fieldDesc>{}; }, std::move(a));
  }
  static enuminfo* enumNamed(const std::string& n, attributes a = {}) {
    enuminfo* e = mk<enuminfo>();
    e->ename = n;
    e->eattr = std::move(a);
    return e;
  }
  // The filter lets all attributes through, so a difference in attributes can show up as a
  // difference in signature.
  static bool same(const typ* t1, const typ* t2, bool ignoreSign = false) {
    static const attrFilter keep = [](const attributes& a) { return a; };
    return equal(typeSigWithAttrs(ignoreSign, keep, t1), typeSigWithAttrs(ignoreSign, keep, t2));
  }
};

TEST_F(TypeSigTest, SignaturesAreEqualExactlyForTheSameType) {
  const attributes konst{attr("const")};
  varinfo* n = globalVar("n");
  varinfo* m = globalVar("m");
  enuminfo* e = enumNamed("e", {attr("packed")});
  // Some results are not obvious. A length of 1+2 folds to 3 and matches 3. Ignoring the sign
  // merges char with unsigned char but keeps bool apart. A function without prototype matches one
  // with an empty list. Attributes of a struct definition enter the signature of its use, those of
  // an enum definition do not. A length read from a variable matches a read of the same variable,
  // so n and m differ, and it matches neither a missing length nor 3.
  const struct {
    const char* what;
    const typ* t1;
    const typ* t2;
    bool ignoreSign;
    bool equal;
  } cases[] = {
      {"typedef of int", named("I", intType), intType, false, true},
      {"typedef use with an attribute", named("I", intType, konst), mk<TInt>(IInt, konst), false, true},
      {"typedef use with an attribute vs int", named("I", intType, konst), intType, false, false},
      {"signed vs unsigned char", mk<TInt>(ISChar), mk<TInt>(IUChar), false, false},
      {"signed vs unsigned char, sign ignored", mk<TInt>(ISChar), mk<TInt>(IUChar), true, true},
      {"char vs unsigned char, sign ignored", mk<TInt>(IChar), mk<TInt>(IUChar), true, true},
      {"long vs unsigned long, sign ignored", mk<TInt>(ILong), mk<TInt>(IULong), true, true},
      {"bool vs unsigned char, sign ignored", mk<TInt>(IBool), mk<TInt>(IUChar), true, false},
      {"int vs long", intType, mk<TInt>(ILong), false, false},
      {"int vs const int", intType, mk<TInt>(IInt, konst), false, false},
      {"const int vs const int", mk<TInt>(IInt, konst), mk<TInt>(IInt, konst), false, true},
      {"const int vs const long", mk<TInt>(IInt, konst), mk<TInt>(ILong, konst), false, false},
      {"const double vs typedef of double used const", mk<TFloat>(FDouble, konst),
       named("D", doubleType, konst), false, true},
      {"const double vs const float", mk<TFloat>(FDouble, konst), mk<TFloat>(FFloat, konst), false, false},
      {"sizeof of a typedef in an attribute of a double",
       mk<TFloat>(FDouble, attributes{attr("aligned", {mk<ASizeOf>(named("I", intType))})}),
       mk<TFloat>(FDouble, attributes{attr("aligned", {mk<ASizeOf>(intType)})}), false, true},
      {"typedef of typedef of double", named("D2", named("D", doubleType)), mk<TFloat>(FDouble), false, true},
      {"typedef of void vs void", named("V", voidType), mk<TVoid>(), false, true},
      {"typedef of int vs typedef of long", named("I", intType), named("L", mk<TInt>(ILong)), false, false},
      {"float vs double", mk<TFloat>(FFloat), mk<TFloat>(FDouble), false, false},
      {"length 3 vs length 1+2", mk<TArray>(intType, num(3)), mk<TArray>(intType, plus(num(1), num(2))),
       false, true},
      {"no length vs length 3", mk<TArray>(intType, nullptr), mk<TArray>(intType, num(3)), false, false},
      {"pointer to typedef vs pointer to int", mk<TPtr>(named("I", intType)), mk<TPtr>(intType), false,
       true},
      {"argument names are dropped",
       mk<TFun>(intType, std::vector<funarg>{{"a", intType, {}}}, false),
       mk<TFun>(intType, std::vector<funarg>{{"b", intType, {}}}, false), false, true},
      {"no prototype vs empty argument list", mk<TFun>(intType, std::nullopt, false),
       mk<TFun>(intType, std::vector<funarg>{}, false), false, true},
      {"variadic vs not", mk<TFun>(intType, std::vector<funarg>{}, true),
       mk<TFun>(intType, std::vector<funarg>{}, false), false, false},
      {"argument types differ", mk<TFun>(intType, std::vector<funarg>{{"a", intType, {}}}, false),
       mk<TFun>(intType, std::vector<funarg>{{"a", charType, {}}}, false), false, false},
      {"structs by tag", mk<TComp>(comp("s")), mk<TComp>(comp("s")), false, true},
      {"struct attributes join the use", mk<TComp>(comp("s", {attr("packed")})), mk<TComp>(comp("s")),
       false, false},
      {"enum definition attributes stay out", mk<TEnum>(e), mk<TEnum>(enumNamed("e")),
       false, true},
      {"sizeof of a typedef in an attribute",
       mk<TInt>(IInt, attributes{attr("aligned", {mk<ASizeOf>(named("I", intType))})}),
       mk<TInt>(IInt, attributes{attr("aligned", {mk<ASizeOf>(intType)})}), false, true},
      // Arrays whose length is known only at run time.
      {"same variable length", mk<TArray>(intType, rd(n)), mk<TArray>(named("I", intType), rd(n)), false,
       true},
      {"different variable lengths", mk<TArray>(intType, rd(n)), mk<TArray>(intType, rd(m)), false, false},
      {"variable length vs no length", mk<TArray>(intType, rd(n)), mk<TArray>(intType, nullptr), false,
       false},
      {"variable length vs length 3", mk<TArray>(intType, rd(n)), mk<TArray>(intType, num(3)), false,
       false},
  };
  for (const auto& c : cases) {
    // sameTypeSig is given no flag for ignoring signs, so rows that set it go through the
    // signatures alone.
    EXPECT_EQ(same(c.t1, c.t2, c.ignoreSign), c.equal) << c.what;
    // The shortcut must answer as the signatures do.
    if (!c.ignoreSign) EXPECT_EQ(sameTypeSig(c.t1, c.t2), c.equal) << c.what;
  }
  // Lengths read from n or m have no constant value to fold, and that must not be reported as an
  // error.
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

TEST_F(TypeSigTest, ShapeOfSignatures) {
  auto arr = cast<TSArray>(typeSig(mk<TArray>(intType, plus(num(1), num(2)))));
  // len is optional: the sum is evaluated to 3, while an array without a length has no value at
  // all, which is not the same as length 0.
  EXPECT_EQ(arr->len, 3);
  EXPECT_FALSE(cast<TSArray>(typeSig(mk<TArray>(intType, nullptr)))->len.has_value());

  // Attributes of the use and of the definition end up in one list: const comes from the use,
  // packed from the struct record.
  auto s = cast<TSComp>(typeSig(mk<TComp>(comp("s", {attr("packed")}), attributes{attr("const")})));
  EXPECT_TRUE(s->isstruct);
  EXPECT_EQ(s->name, "s");
  ASSERT_EQ(s->attrs.size(), 2u);
  EXPECT_EQ(s->attrs[0]->name, "const");
  EXPECT_EQ(s->attrs[1]->name, "packed");

  // sizeof of a type inside an attribute becomes sizeof of its signature.
  auto b = cast<TSBase>(typeSig(mk<TInt>(IInt, attributes{attr("aligned", {mk<ASizeOf>(named("I", intType))})})));
  // A TSBase keeps a type in t, so its attributes are read from there.
  auto p = cast<ASizeOfS>(b->t->attrs[0]->params[0]);
  EXPECT_TRUE(equal(p->sig, typeSig(intType)));

  // The filter removes attributes before anything else looks at them.
  attrFilter dropConst = [](const attributes& a) { return dropAttribute("const", a); };
  EXPECT_TRUE(equal(typeSigWithAttrs(dropConst, mk<TPtr>(intType, attributes{attr("const")})),
                    typeSig(mk<TPtr>(intType))));
}

TEST_F(TypeSigTest, OuterAttributes) {
  const attributes a{attr("volatile")};
  // All six start without outer attributes. The round trip below needs that: setting the empty
  // list after adding volatile must give a signature equal to the original.
  const typsig* sigs[] = {
      typeSig(mk<TArray>(intType, num(2))), typeSig(mk<TPtr>(intType)),
      typeSig(mk<TComp>(comp("s"))),        typeSig(mk<TFun>(intType, std::nullopt, false)),
      typeSig(mk<TEnum>(enumNamed("e"))), typeSig(intType),
  };
  for (const typsig* s : sigs) {
    // Adding nothing must return the same node and not a copy.
    EXPECT_EQ(typeSigAddAttrs({}, s), s);
    const typsig* added = typeSigAddAttrs(a, typeSigAddAttrs(a, s));
    EXPECT_TRUE(equal(typeSigAttrs(added), a)) << "duplicates are skipped";
    EXPECT_TRUE(equal(setTypeSigAttrs({}, added), s));
    EXPECT_EQ(added->kind, s->kind);
  }
}

TEST_F(TypeSigTest, CastsBetweenSpellingsOfOneTypeVanish) {
  const exp* e = rd(globalVar("g"));
  // The first pair has one signature, so e itself comes back. int and long differ, so a new
  // expression is made.
  EXPECT_EQ(mkCastT(e, named("I", intType), intType), e);
  EXPECT_NE(mkCastT(e, intType, mk<TInt>(ILong)), e);
}

}  // namespace
}  // namespace ZopTest
