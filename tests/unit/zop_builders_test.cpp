/*
 * Checks the helpers that build loops, addresses, casts, offsets and initialisers, mostly by
 * taking the returned tree apart node by node. Each test makes its own variables and types, calls
 * a builder and follows the casts down to the node of interest. Pointer equality is used where a
 * builder must hand back its argument, and equal() where a rebuilt offset of the same shape will
 * do. Some results depend on the global opts, which a few tests switch midway.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopBuilders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: initZOP() does its work once after each initAll(), so the other way round
    // the types it sets up would not be ready for the test.
    initAll();
    initZOP();
  }
  static const exp* cint(int64_t v, ikind k = IInt) { return mk<Const>(mk<CInt64>(v, k)); }
  static compinfo* comp(bool isstruct, std::vector<fieldDesc> fs) {
    // The callback refers to the local fs, so it is valid only while comp is running.
    return mkCompInfo(isstruct, "C", [&](compinfo*) { return fs; }, {});
  }
  // The constant value of a SingleInit or of an integer constant expression.
  static int64_t value(const exp* e) { return cast<CInt64>(cast<Const>(e)->c)->value; }
};

TEST_F(ZopBuilders, WhileAndForLoops) {
  // The condition is not stored in the loop node. The loop body opens with an If whose then branch
  // is empty and whose else branch breaks, so the loop ends when the condition is false.
  std::vector<stmt*> loop = mkWhile(oneExp, {});
  ASSERT_EQ(loop.size(), 1u);
  auto l = dyn_cast<Loop>(loop[0]->skind);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->continueStmt, nullptr);
  EXPECT_EQ(l->breakStmt, nullptr);
  ASSERT_EQ(l->body->bstmts.size(), 1u);  // just the test
  auto test = cast<If>(l->body->bstmts[0]->skind);
  EXPECT_EQ(test->cond, oneExp);
  EXPECT_TRUE(cast<Instr>(test->thenBlock->bstmts.at(0)->skind)->instrs.empty());
  EXPECT_EQ(test->elseBlock->bstmts.at(0)->skind->kind, stmtkind::Break);

  varinfo* p = makeGlobalVar("p", intPtrType);
  stmt* bodyS = mkEmptyStmt();
  // Stands for p = 0; while (p < 10) { body; p = p + 1; }. The start assignment is a separate
  // statement in front of the loop, so callers must insert both returned statements in this order.
  std::vector<stmt*> f = mkForIncr(p, zeroExp, cint(10), oneExp, {bodyS});
  ASSERT_EQ(f.size(), 2u);  // the start, then the loop
  auto start = cast<Assign>(cast<Instr>(f[0]->skind)->instrs.at(0));
  EXPECT_EQ(start->e, zeroExp);
  auto inner = cast<Loop>(f[1]->skind)->body->bstmts;
  ASSERT_EQ(inner.size(), 3u);  // test, body, increment
  auto guard = cast<BinOp>(cast<If>(inner[0]->skind)->cond);
  EXPECT_EQ(guard->op, Lt);
  EXPECT_EQ(guard->t, intType);
  EXPECT_EQ(inner[1], bodyS);
  // The addition is chosen by the type of the iterator: PlusPI for the pointer p, and PlusA for
  // the int i further down.
  auto step = cast<BinOp>(cast<Assign>(cast<Instr>(inner[2]->skind)->instrs.at(0))->e);
  EXPECT_EQ(step->op, PlusPI);  // pointer iterator
  EXPECT_EQ(step->t, intPtrType);
  varinfo* i = makeGlobalVar("i", intType);
  auto f2 = mkForIncr(i, zeroExp, cint(10), oneExp, {});
  auto inc = cast<Loop>(f2[1]->skind)->body->bstmts.back();
  EXPECT_EQ(cast<BinOp>(cast<Assign>(cast<Instr>(inc->skind)->instrs.at(0))->e)->op, PlusA);
}

TEST_F(ZopBuilders, AddressesAndDereferences) {
  compinfo* ci = comp(true, {{"f", intType}});
  const offset* field = mk<Field>(ci->cfields[0], noOffset());
  varinfo* r = makeGlobalVar("r", mk<TComp>(ci));
  // C does not allow the address of a register variable to be taken, so mkAddrOf has to clear the
  // storage class. It does not set vaddrtaken.
  r->vstorage = Register;
  auto a = dyn_cast<AddrOf>(mkAddrOf(mk<lval>(mk<Var>(r), field)));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(r->vstorage, NoStorage);  // even for a field
  EXPECT_FALSE(r->vaddrtaken);

  varinfo* arr = makeGlobalVar("arr", mk<TArray>(intType, cint(4)));
  arr->vstorage = Register;
  // For an array the StartOf form is chosen, and this path leaves the register storage in place.
  EXPECT_EQ(mkAddrOrStartOf(var(arr))->kind, exp::StartOf);
  EXPECT_EQ(arr->vstorage, Register);

  varinfo* p = makeGlobalVar("p", mk<TPtr>(mk<TComp>(ci)));
  const exp* pe = mk<Lval>(var(p));
  EXPECT_EQ(mkAddrOf(mk<lval>(mk<Mem>(pe), noOffset())), pe);  // &*p is p itself
  // With a field offset the address is no longer p, so an AddrOf node is needed.
  EXPECT_EQ(mkAddrOf(mk<lval>(mk<Mem>(pe), field))->kind, exp::AddrOf);

  // *&lv and *StartOf(lv) collapse into lv.
  const lval* viaAddr = mkMem(mk<AddrOf>(var(r)), field);
  EXPECT_EQ(cast<Var>(viaAddr->host)->v, r);
  EXPECT_TRUE(equal(viaAddr->off, field));
  const lval* viaStart = mkMem(mk<StartOf>(var(arr)), noOffset());
  EXPECT_EQ(cast<Var>(viaStart->host)->v, arr);
  EXPECT_TRUE(equal(viaStart->off, mk<Index>(zeroExp, noOffset())));
  const lval* plain = mkMem(pe, field);
  EXPECT_EQ(cast<Mem>(plain->host)->e, pe);
}

TEST_F(ZopBuilders, CastsFoldAwayOrIntoConstants) {
  const exp* five = cint(5);
  const typ* constInt = mk<TInt>(IInt, attributes{mk<attribute>("const")});
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "myint";
  ti->ttype = intType;
  const exp* castE = mk<CastE>(longType, five);
  // Equal signatures: the expression itself, whatever it is.
  EXPECT_EQ(mkCastT(castE, longType, mk<TInt>(ILong)), castE);
  EXPECT_EQ(mkCastT(five, intType, mk<TNamed>(ti)), five);
  // int and const int differ.
  EXPECT_EQ(mkCastT(five, intType, constInt)->kind, exp::CastE);

  struct Case {
    const exp* e;
    ikind to;
    int64_t want;
  };
  // Conversion to IBool tests for non-zero, so 5 becomes 1 and is not cut down to its low bits.
  // For IUChar the value wraps: 300 - 256 = 44.
  const Case folds[] = {{five, IBool, 1}, {zeroExp, IBool, 0}, {five, IUChar, 5}, {cint(300), IUChar, 44}};
  for (const Case& c : folds) {
    const exp* r = mkCastT(c.e, intType, mk<TInt>(c.to));
    auto k = dyn_cast<CInt64>(cast<Const>(r)->c);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->ik, c.to);
    EXPECT_EQ(k->value, c.want);
    EXPECT_EQ(k->text, nullptr);
  }
  // Characters and floats are not folded.
  EXPECT_EQ(mkCastT(mk<Const>(mk<CChr>('a')), intType, charType)->kind, exp::CastE);
  EXPECT_EQ(mkCast(mk<Const>(mk<CReal>(1.0, FDouble)), intType)->kind, exp::CastE);
  EXPECT_EQ(mkCast(five, intType), five);
}

TEST_F(ZopBuilders, OffsetPaths) {
  compinfo* ci = comp(true, {{"f", mk<TArray>(intType, cint(3))}});
  fieldinfo* f = ci->cfields[0];
  const exp* e = cint(2);
  const offset* fe = mk<Field>(f, mk<Index>(e, noOffset()));
  // The first argument is appended to the end of the second: [2] added to .f gives .f[2]. With an
  // empty second argument the first comes back unchanged.
  EXPECT_TRUE(equal(addOffset(mk<Index>(e, noOffset()), mk<Field>(f, noOffset())), fe));
  const offset* toAdd = mk<Index>(e, noOffset());
  EXPECT_EQ(addOffset(toAdd, noOffset()), toAdd);

  auto [a0, b0] = removeOffset(noOffset());
  EXPECT_EQ(a0->kind, offset::NoOffset);
  EXPECT_EQ(b0->kind, offset::NoOffset);
  auto [a1, b1] = removeOffset(fe);
  EXPECT_TRUE(equal(a1, mk<Field>(f, noOffset())));
  EXPECT_TRUE(equal(b1, mk<Index>(e, noOffset())));
  const offset* three = mk<Index>(e, mk<Field>(f, mk<Index>(zeroExp, noOffset())));
  // removeOffset returns the path without its last step, then that step alone: [2].f[0] splits
  // into [2].f and [0]. An empty path gives two empty parts.
  auto [a2, b2] = removeOffset(three);
  EXPECT_TRUE(equal(a2, mk<Index>(e, mk<Field>(f, noOffset()))));
  EXPECT_TRUE(equal(b2, mk<Index>(zeroExp, noOffset())));

  varinfo* v = makeGlobalVar("s", mk<TComp>(ci));
  auto [lv, last] = removeOffsetLval(addOffsetLval(fe, var(v)));
  EXPECT_EQ(cast<Var>(lv->host)->v, v);
  EXPECT_TRUE(equal(lv->off, mk<Field>(f, noOffset())));
  EXPECT_TRUE(equal(last, mk<Index>(e, noOffset())));
}

TEST_F(ZopBuilders, SymbolNames) {
  // Each '-' and '.' becomes one underscore, so "a..b" gets two. Other characters pass through,
  // even a slash or a space.
  const std::pair<const char*, const char*> cases[] = {
      {"my-file", "my_file"}, {"a..b", "a__b"}, {"dir/x y", "dir/x y"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(makeValidSymbolName(in), out);
  EXPECT_EQ(mkString("hi")->kind, exp::Const);
}

TEST_F(ZopBuilders, ZeroInitialisers) {
  auto parts = [](const init* i) { return cast<CompoundInit>(i)->inits; };
  // Scalars.
  EXPECT_EQ(value(cast<SingleInit>(makeZeroInit(mk<TInt>(IULong)))->e), 0);
  EXPECT_EQ(cast<CInt64>(cast<Const>(cast<SingleInit>(makeZeroInit(mk<TInt>(IULong)))->e)->c)->ik, IULong);
  EXPECT_EQ(cast<CReal>(cast<Const>(cast<SingleInit>(makeZeroInit(doubleType))->e)->c)->fk, FDouble);
  enuminfo* ei = mk<enuminfo>();
  ei->ekind = IUInt;
  EXPECT_EQ(cast<CInt64>(cast<Const>(cast<SingleInit>(makeZeroInit(mk<TEnum>(ei)))->e)->c)->ik, IUInt);
  const exp* pz = cast<SingleInit>(makeZeroInit(intPtrType))->e;
  EXPECT_EQ(pz->kind, exp::CastE);
  // Without implicit casts the pointer gets the shared zeroExp itself rather than a cast of it.
  // The option stays off for the rest of this test.
  opts.insertImplicitCasts = false;
  EXPECT_EQ(cast<SingleInit>(makeZeroInit(intPtrType))->e, zeroExp);

  // Arrays: one entry per element in index order, sharing one zero.
  auto three = parts(makeZeroInit(mk<TArray>(intType, mk<BinOp>(PlusA, oneExp, cint(2), intType))));
  ASSERT_EQ(three.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(value(cast<Index>(three[i].first)->index), i);
  EXPECT_EQ(three[0].second, three[2].second);
  EXPECT_TRUE(parts(makeZeroInit(mk<TArray>(intType, cint(0)))).empty());
  EXPECT_TRUE(parts(makeZeroInit(mk<TArray>(intType, nullptr))).empty());

  // Structs: named fields only, bit-fields included.
  compinfo* s = comp(true, {{"a", intType}, {std::string(missingFieldName), intType, 3}, {"b", intType, 2}});
  auto sp = parts(makeZeroInit(mk<TComp>(s)));
  ASSERT_EQ(sp.size(), 2u);
  EXPECT_EQ(cast<Field>(sp[1].first)->fi->fname, "b");

  // Unions: the largest field, the first among equals, the first in MSVC mode.
  compinfo* cd = comp(false, {{"c", charType}, {"d", doubleType}});
  compinfo* ii = comp(false, {{"i", intType}, {"j", intType}});
  compinfo* vf = comp(false, {{"v", voidType}, {"c", charType}});
  const typ* cdT = mk<TComp>(cd);
  const init* ui = makeZeroInit(cdT);
  EXPECT_EQ(cast<CompoundInit>(ui)->t, cdT);
  // double is larger than char, so d is initialised although c comes first. In MSVC mode below,
  // size is ignored and c is chosen.
  EXPECT_EQ(cast<Field>(parts(ui)[0].first)->fi->fname, "d");
  EXPECT_EQ(cast<Field>(parts(makeZeroInit(mk<TComp>(ii)))[0].first)->fi->fname, "i");
  opts.msvcMode = true;
  EXPECT_EQ(cast<Field>(parts(makeZeroInit(cdT))[0].first)->fi->fname, "c");
  opts.msvcMode = false;
  (void)vf;

  // One capture covers the three failures, so the messages are checked together at the end. The
  // array fails because its length is the variable n, which has no constant value.
  testing::internal::CaptureStderr();
  EXPECT_THROW(makeZeroInit(voidType), Errormsg::Error);
  EXPECT_THROW(makeZeroInit(mk<TComp>(comp(false, {}))), Errormsg::Error);
  varinfo* n = makeGlobalVar("n", intType);
  EXPECT_THROW(makeZeroInit(mk<TArray>(intType, mk<Lval>(var(n)))), Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unimplemented: Cannot initialize type: void"), std::string::npos) << err;
  EXPECT_NE(err.find("Unimplemented: Cannot create init for empty union"), std::string::npos) << err;
  EXPECT_NE(err.find("Cannot understand length of array"), std::string::npos) << err;
}

TEST_F(ZopBuilders, FoldingOverCompoundInitialisers) {
  const typ* arr4 = mk<TArray>(intType, cint(4));
  const init* one = mk<SingleInit>(oneExp);
  std::vector<initpart> given = {{mk<Index>(zeroExp, noOffset()), one}, {mk<Index>(oneExp, noOffset()), one}};
  // Writes each visit as its index, with "z" for a zero value and "?" for an element type other
  // than intType, so one string per element shows what the fold passed in.
  auto collect = [](const offset* o, const init* i, const typ* t, std::vector<std::string> acc) {
    acc.push_back(std::to_string(value(cast<Index>(o)->index)) + (i->kind == init::SingleInit &&
                                                                 value(cast<SingleInit>(i)->e) == 0
                                                             ? "z"
                                                             : "") +
                  (t == intType ? "" : "?"));
    return acc;
  };
  // Elements 0 and 1 are given, and true asks for the rest up to the length 4 to be visited with a
  // made-up zero. With false the fold stops after the given ones.
  EXPECT_EQ(foldLeftCompound(true, collect, arr4, given, std::vector<std::string>{}),
            (std::vector<std::string>{"0", "1", "2z", "3z"}));
  EXPECT_EQ(foldLeftCompound(false, collect, arr4, given, std::vector<std::string>{}),
            (std::vector<std::string>{"0", "1"}));

  compinfo* s = comp(true, {{"a", intType}, {"b", doubleType}});
  std::vector<initpart> sparts = {{mk<Field>(s->cfields[1], noOffset()), one}};
  int visited = 0;
  foldLeftCompound(
      true,
      [&](const offset*, const init*, const typ* t, int acc) {
        // The type passed is that of the field b, double, and not that of the int constant used to
        // initialise it.
        EXPECT_EQ(t, doubleType);
        return acc + 1;
      },
      mk<TComp>(s), sparts, 0);
  visited = foldLeftCompound(true, [](const offset*, const init*, const typ*, int acc) { return acc + 1; },
                             mk<TComp>(s), sparts, 0);
  EXPECT_EQ(visited, 1);  // fields without initialiser are not visited

  auto count = [](const offset*, const init*, const typ*, int acc) { return acc + 1; };
  testing::internal::CaptureStderr();
  // Filling in missing elements needs an end, so an array type without a length is refused.
  EXPECT_THROW(foldLeftCompound(true, count, mk<TArray>(intType, nullptr), given, 0), Errormsg::Error);
  // The offset of an entry must be a single step; .a[0] has two and is rejected as malformed.
  std::vector<initpart> bad = {{mk<Field>(s->cfields[0], mk<Index>(zeroExp, noOffset())), one}};
  EXPECT_THROW(foldLeftCompound(false, count, mk<TComp>(s), bad, 0), Errormsg::Error);
  EXPECT_THROW(foldLeftCompound(false, count, intType, given, 0), Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("foldLeftCompound: TArray with initializer and no length"), std::string::npos);
  EXPECT_NE(err.find("Bug: foldLeftCompound: malformed initializer"), std::string::npos);
  EXPECT_NE(err.find("Type of Compound is not array or struct or union"), std::string::npos);
}

}  // namespace
