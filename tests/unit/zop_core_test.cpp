/*
 * Builds nodes of the intermediate language by hand and checks their basic contract: start-up
 * values, equality, source locations, sharing and kind tests. Each test starts after initAll has
 * filled the global cells, then makes nodes with mk and passes them to the function under test.
 * Several tests are tables of rows walked by a loop, with the row index in the failure message.
 * One rule runs through the equality tests: type and expression nodes compare by content, while
 * the records they point to, such as variables, structs, fields and enums, compare by identity.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

namespace Zop {
namespace {

class ZopCore : public ::testing::Test {
 protected:
  // Runs before each test. Tests here write currentLoc and opts, so without this call the outcome
  // would depend on which test ran earlier in the same process.
  void SetUp() override { initAll(); }

  // Each call makes a new record with its own initinfo, so two variables of the same name stay
  // distinct, and a GVar built from v->vinit shares that slot.
  varinfo* newVar(const std::string& name, const typ* t) {
    varinfo* v = mk<varinfo>();
    v->vname = name;
    v->vtype = t;
    v->vinit = mk<initinfo>();
    return v;
  }
  const attribute* attr(const std::string& n, std::vector<const attrparam*> ps = {}) {
    return mk<attribute>(n, std::move(ps));
  }
  // Sets only the kind. The other members keep their defaults, which
  // SharedRecordsAreSeenFromEveryUse checks.
  stmt* newStmt(const stmtkind* k) {
    stmt* s = mk<stmt>();
    s->skind = k;
    return s;
  }
};

// The cells are read straight after SetUp, before the test changes any of them. The last part then
// overwrites two and calls initAll again.
TEST_F(ZopCore, StartUpValues) {
  EXPECT_EQ(zopVersion, "1.7.3");
  EXPECT_EQ(tavVersion, "0.9.1");
  EXPECT_EQ(zopMinor, 7);
  EXPECT_EQ(tavMinor, 9);
  EXPECT_EQ(currentLoc, unknownLoc);
  // ASSERT stops the test here if the kind is wrong, because the cast on the next line requires a
  // GText.
  ASSERT_TRUE(isa<GText>(currentGlobal));
  EXPECT_EQ(cast<GText>(currentGlobal)->text, "dummy");
  EXPECT_EQ(opts.printLnStyle, LineHashLine);
  EXPECT_EQ(opts.lineLength, 80);
  EXPECT_TRUE(opts.lowerConstants && opts.insertImplicitCasts && opts.warnTruncate);
  // Joined with ||, so both must be false. zopInitialised is still false after initAll, so it
  // cannot be used to tell whether initAll has run.
  EXPECT_FALSE(opts.msvcMode || zopInitialised);
  EXPECT_EQ(stringLiteralType, charPtrType);
  EXPECT_EQ(sizeofType, voidType);
  EXPECT_EQ(sizeofKind, IUInt);
  EXPECT_EQ(wcharKind, IChar);
  EXPECT_EQ(dummyFile->fileName, "<dummy>");
  EXPECT_TRUE(dummyFile->globals.empty());
  EXPECT_EQ(missingFieldName, "___missing_field_name");
  EXPECT_EQ(Machdep::currentMachine, Machdep::gccMachine);

  // The predefined types, against freshly built ones.
  const struct {
    const typ* predefined;
    const typ* expected;
  } types[] = {
      {voidType, mk<TVoid>()},
      {intType, mk<TInt>(IInt)},
      {uintType, mk<TInt>(IUInt)},
      {longType, mk<TInt>(ILong)},
      {ulongType, mk<TInt>(IULong)},
      {charType, mk<TInt>(IChar)},
      {charPtrType, mk<TPtr>(mk<TInt>(IChar))},
      {constCharPtrType, mk<TPtr>(mk<TInt>(IChar, attributes{attr("const")}))},
      {voidPtrType, mk<TPtr>(mk<TVoid>())},
      {intPtrType, mk<TPtr>(mk<TInt>(IInt))},
      {uintPtrType, mk<TPtr>(mk<TInt>(IUInt))},
      {doubleType, mk<TFloat>(FDouble)},
  };
  // Compared by structure, so a row passes even though the expected node is a separate object from
  // the predefined one.
  for (const auto& t : types) EXPECT_TRUE(equal(t.predefined, t.expected));
  // The const sits on the char below the pointer, so this fails if equality stops at the outer
  // TPtr or ignores attributes.
  EXPECT_FALSE(equal(charPtrType, constCharPtrType));
  const struct {
    const exp* e;
    int64_t v;
  } consts[] = {{zeroExp, 0}, {oneExp, 1}, {minusOneExp, -1}};
  // The casts require a plain CInt64 inside a Const, so minusOneExp has to be the single value -1
  // and not a negation applied to 1. The absent text matters too: equality counts it, and later
  // tests expect oneExp to equal a fresh CInt64(1, IInt) built without text.
  for (const auto& c : consts) {
    const CInt64* k = cast<CInt64>(cast<Const>(c.e)->c);
    EXPECT_EQ(k->value, c.v);
    EXPECT_EQ(k->ik, IInt);
    EXPECT_FALSE(k->text);
  }

  // Start-up resets the cells.
  opts.msvcMode = true;
  currentLoc = builtinLoc;
  // The second call in this test, after the one in SetUp, so initAll has to be repeatable and must
  // restore values already changed.
  initAll();
  EXPECT_FALSE(opts.msvcMode);
  EXPECT_EQ(currentLoc, unknownLoc);
}

TEST_F(ZopCore, TypeEqualityIsStructuralUpToSharedRecords) {
  compinfo* s1 = mk<compinfo>();
  s1->cname = "s";
  compinfo* s2 = mk<compinfo>();
  s2->cname = "s";
  // A struct whose field points to the struct itself: equality must not loop.
  fieldinfo* next = mk<fieldinfo>();
  next->fhost = s1;
  next->fname = "next";
  next->ftype = mk<TPtr>(mk<TComp>(s1));
  // Closes the cycle s1 -> next -> TPtr -> TComp -> s1. Case 0 compares a fresh pointer to s1 with
  // the field's own type; the walk ends at the record pointer, whereas descending into cfields
  // would lead back to the same pair of types.
  s1->cfields.push_back(next);
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "T";
  ti->ttype = intType;

  // One row sets this node against a separate AInt(4) and expects equality, so attribute
  // parameters compare by value. The next row, 4 against 8, must differ.
  const attrparam* four = mk<AInt>(4);
  auto fn = [&](std::optional<std::vector<funarg>> args, bool va) {
    return mk<TFun>(intType, std::move(args), va);
  };
  // Rows differ in one respect at a time. For functions, the parameter name counts: (int x) equals
  // (int x) even with a freshly built int type, but differs from (int y). The variadic flag and an
  // absent prototype count as well.
  const struct {
    const typ* a;
    const typ* b;
    bool same;
  } cases[] = {
      {mk<TPtr>(mk<TComp>(s1)), next->ftype, true},
      {mk<TComp>(s1), mk<TComp>(s2), false},  // same name, different record
      {mk<TNamed>(ti), mk<TNamed>(ti), true},
      {mk<TNamed>(ti), intType, false},  // typedefs are not unrolled
      {mk<TInt>(IInt, attributes{attr("aligned", {four})}), mk<TInt>(IInt, attributes{attr("aligned", {mk<AInt>(4)})}), true},
      {mk<TInt>(IInt, attributes{attr("aligned", {four})}), mk<TInt>(IInt, attributes{attr("aligned", {mk<AInt>(8)})}), false},
      {mk<TInt>(IInt, attributes{attr("const")}), intType, false},
      {mk<TInt>(IInt), mk<TInt>(IUInt), false},
      {mk<TArray>(intType, oneExp), mk<TArray>(intType, mk<Const>(mk<CInt64>(1, IInt))), true},
      {mk<TArray>(intType, oneExp), mk<TArray>(intType, nullptr), false},
      {fn(std::nullopt, false), fn(std::vector<funarg>{}, false), false},  // no prototype vs no arguments
      {fn(std::vector<funarg>{{"x", intType, {}}}, false), fn(std::vector<funarg>{{"x", mk<TInt>(IInt), {}}}, false), true},
      {fn(std::vector<funarg>{{"x", intType, {}}}, false), fn(std::vector<funarg>{{"y", intType, {}}}, false), false},
      {fn(std::vector<funarg>{}, true), fn(std::vector<funarg>{}, false), false},
      {mk<TBuiltin_va_list>(), mk<TBuiltin_va_list>(), true},
      {mk<TVoid>(), mk<TBuiltin_va_list>(), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(equal(cases[i].a, cases[i].b), cases[i].same) << "case " << i;
    // Asked again with the operands swapped, since a comparison that chooses its case by the first
    // operand's kind could answer differently for mixed pairs such as TNamed and TInt.
    EXPECT_EQ(equal(cases[i].b, cases[i].a), cases[i].same) << "case " << i;
  }
}

TEST_F(ZopCore, ExpressionEqualityComparesVariablesAndFieldsByIdentity) {
  varinfo* x = newVar("x", intType);
  varinfo* x2 = newVar("x", intType);  // another variable of the same name
  compinfo* c = mk<compinfo>();
  fieldinfo* f = mk<fieldinfo>();
  f->fhost = c;
  f->fname = "f";
  // Same host and same name as f, so only the record's address separates the two. Code that copies
  // a fieldinfo therefore makes expressions using the copy unequal to those using the original.
  fieldinfo* g = mk<fieldinfo>();
  g->fhost = c;
  g->fname = "f";
  auto var = [&](varinfo* v, const offset* o = noOffset()) { return mk<lval>(mk<Var>(v), o); };
  // Builds new Lval and lval nodes on each call, so a row such as rd(x) against rd(x) tests
  // comparison by content and not just one pointer against itself.
  auto rd = [&](varinfo* v, const offset* o = noOffset()) { return mk<Lval>(var(v, o)); };
  // Both statements hold an empty Instr, so content cannot tell them apart. The label rows wrap
  // them in separate newStmtCell calls and expect equality to look through the cell and compare
  // the statement it points to.
  stmt* target = newStmt(mk<Instr>());
  stmt* other = newStmt(mk<Instr>());
  // The result type is part of an operator's identity: x + 1 typed int differs from x + 1 typed
  // unsigned, though the operator and operands match. Constants likewise compare their kind, so 5
  // as IInt is not 5 as IUInt.
  const struct {
    const exp* a;
    const exp* b;
    bool same;
  } cases[] = {
      {rd(x), rd(x), true},
      {rd(x), rd(x2), false},
      {rd(x, mk<Field>(f, noOffset())), rd(x, mk<Field>(f, mk<NoOffset>())), true},
      {rd(x, mk<Field>(f, noOffset())), rd(x, mk<Field>(g, noOffset())), false},
      {rd(x, mk<Index>(oneExp, noOffset())), rd(x, mk<Index>(zeroExp, noOffset())), false},
      // Field then index and index then field select different objects.
      {rd(x, mk<Field>(f, mk<Index>(oneExp, noOffset()))), rd(x, mk<Index>(oneExp, mk<Field>(f, noOffset()))), false},
      {mk<BinOp>(PlusA, rd(x), oneExp, intType), mk<BinOp>(PlusA, rd(x), oneExp, intType), true},
      {mk<BinOp>(PlusPI, rd(x), oneExp, intType), mk<BinOp>(IndexPI, rd(x), oneExp, intType), false},
      {mk<BinOp>(PlusA, rd(x), oneExp, intType), mk<BinOp>(PlusA, rd(x), oneExp, uintType), false},
      {mk<UnOp>(Neg, rd(x), intType), mk<UnOp>(BitNot, rd(x), intType), false},
      {mk<CastE>(longType, rd(x)), mk<CastE>(mk<TInt>(ILong), rd(x)), true},
      {mk<Question>(rd(x), oneExp, zeroExp, intType), mk<Question>(rd(x), zeroExp, oneExp, intType), false},
      {mk<Lval>(mk<lval>(mk<Mem>(rd(x)), noOffset())), mk<Lval>(mk<lval>(mk<Mem>(rd(x)), noOffset())), true},
      {mk<Lval>(mk<lval>(mk<Mem>(rd(x)), noOffset())), rd(x), false},
      {mk<AddrOf>(var(x)), mk<StartOf>(var(x)), false},
      {mk<SizeOf>(intType), mk<AlignOf>(intType), false},
      {mk<SizeOfStr>("ab"), mk<SizeOfStr>("ab"), true},
      {mk<SizeOfE>(rd(x)), mk<SizeOfE>(rd(x2)), false},
      {mk<AddrOfLabel>(newStmtCell(target)), mk<AddrOfLabel>(newStmtCell(target)), true},
      {mk<AddrOfLabel>(newStmtCell(target)), mk<AddrOfLabel>(newStmtCell(other)), false},
      {mk<Const>(mk<CInt64>(5, IInt, "5")), mk<Const>(mk<CInt64>(5, IInt)), false},  // the text counts
      {mk<Const>(mk<CInt64>(5, IInt)), mk<Const>(mk<CInt64>(5, IUInt)), false},
      {mk<Const>(mk<CStr>("a")), mk<Const>(mk<CStr>("a")), true},
      {mk<Const>(mk<CWStr>(std::vector<int64_t>{1, 2})), mk<Const>(mk<CWStr>(std::vector<int64_t>{1, 3})), false},
      {mk<Const>(mk<CChr>('a')), mk<Const>(mk<CChr>('a')), true},
      {mk<Const>(mk<CReal>(1.5, FDouble)), mk<Const>(mk<CReal>(1.5, FFloat)), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(equal(cases[i].a, cases[i].b), cases[i].same) << "case " << i;
    EXPECT_EQ(equal(cases[i].b, cases[i].a), cases[i].same) << "case " << i;
  }
  // The constants below agree in value and name, so the enuminfo they belong to decides.
  enuminfo* e = mk<enuminfo>();
  enuminfo* e2 = mk<enuminfo>();
  EXPECT_TRUE(equal(mk<CEnum>(oneExp, "A", e), mk<CEnum>(oneExp, "A", e)));
  EXPECT_FALSE(equal(mk<CEnum>(oneExp, "A", e), mk<CEnum>(oneExp, "A", e2)));
}

TEST_F(ZopCore, InitAttributeAndSignatureEquality) {
  compinfo* c = mk<compinfo>();
  fieldinfo* f = mk<fieldinfo>();
  f->fhost = c;
  const typ* st = mk<TComp>(c);
  // Wraps v as the initializer of field f. Both sides share st and f, so the answer depends on
  // reaching the SingleInit inside the part.
  auto compound = [&](const exp* v) {
    return mk<CompoundInit>(st, std::vector<initpart>{{mk<Field>(f, noOffset()), mk<SingleInit>(v)}});
  };
  EXPECT_TRUE(equal(compound(oneExp), compound(mk<Const>(mk<CInt64>(1, IInt)))));
  EXPECT_FALSE(equal(compound(oneExp), compound(zeroExp)));
  // The same value within, but a different kind of initializer around it.
  EXPECT_FALSE(equal(compound(oneExp), mk<SingleInit>(oneExp)));

  // All three stand for n * sizeof(int). p2 rebuilds the int type, so equality must compare types
  // within parameters by structure; p3 gives n an argument, so the matching name alone is not
  // enough.
  const attrparam* p1 = mk<ABinOp>(Mult, mk<ACons>("n"), mk<ASizeOf>(intType));
  const attrparam* p2 = mk<ABinOp>(Mult, mk<ACons>("n"), mk<ASizeOf>(mk<TInt>(IInt)));
  const attrparam* p3 = mk<ABinOp>(Mult, mk<ACons>("n", std::vector<const attrparam*>{mk<AInt>(1)}), mk<ASizeOf>(intType));
  EXPECT_TRUE(equal(p1, p2));
  EXPECT_FALSE(equal(p1, p3));
  // Same spelling, different kind: a string parameter never equals a name.
  EXPECT_FALSE(equal(mk<AStr>("x"), mk<ACons>("x")));
  EXPECT_TRUE(equal(mk<AQuestion>(mk<AInt>(1), mk<AStar>(mk<ACons>("p")), mk<ADot>(mk<ACons>("s"), "f")),
                    mk<AQuestion>(mk<AInt>(1), mk<AStar>(mk<ACons>("p")), mk<ADot>(mk<ACons>("s"), "f"))));
  EXPECT_FALSE(equal(mk<ADot>(mk<ACons>("s"), "f"), mk<ADot>(mk<ACons>("s"), "g")));
  // The shorter list is a prefix of the longer, so comparing pairs up to the shorter length would
  // wrongly report equality.
  EXPECT_FALSE(equal(attributes{attr("a"), attr("b")}, attributes{attr("a")}));

  // A const pointer to an array of int. An empty len means an array without a known length, which
  // must differ from one of length 4.
  auto sig = [&](std::optional<int64_t> len) {
    return mk<TSPtr>(mk<TSArray>(mk<TSBase>(intType), len, attributes{}), attributes{attr("const")});
  };
  EXPECT_TRUE(equal(sig(4), sig(4)));
  EXPECT_FALSE(equal(sig(4), sig(std::nullopt)));
  EXPECT_TRUE(equal(mk<TSFun>(mk<TSComp>(true, "s", attributes{}), std::vector<const typsig*>{mk<TSEnum>("e", attributes{})}, false, attributes{}),
                    mk<TSFun>(mk<TSComp>(true, "s", attributes{}), std::vector<const typsig*>{mk<TSEnum>("e", attributes{})}, false, attributes{})));
  EXPECT_FALSE(equal(mk<TSComp>(true, "s", attributes{}), mk<TSComp>(false, "s", attributes{})));
}

TEST_F(ZopCore, CompareLoc) {
  // The members are line, file name, then a further number that breaks ties. Against {3, "a.c", 4}
  // the lines tie and 10 > 4 gives a positive result; against {4, "a.c", 0} the line settles it
  // before the last number is looked at.
  location a{3, "a.c", 10};
  EXPECT_EQ(compareLoc(a, a), 0);
  EXPECT_LT(compareLoc(a, location{2, "b.c", 0}), 0);  // the file name decides first
  EXPECT_GT(compareLoc(a, location{3, "a.c", 4}), 0);
  EXPECT_LT(compareLoc(a, location{4, "a.c", 0}), 0);
  EXPECT_LT(compareLoc(unknownLoc, location{1, "a", 0}), 0);
  EXPECT_LT(compareLoc(location{1, "a", 0}, location{1, "ab", 0}), 0);  // a prefix first
  // Compares addresses, not text: equal strings must yield one stored copy, so the result cannot
  // simply point into the argument.
  EXPECT_EQ(internString(std::string("x.c")).data(), internString("x.c").data());
}

TEST_F(ZopCore, LocationPrinters) {
  EXPECT_EQ(Pretty::sprint(80, d_loc(unknownLoc)), ":-1");
  EXPECT_EQ(Pretty::sprint(80, d_loc(builtinLoc)), "<compiler builtins>:1");
  // d_thisloc is given no location and reads this cell, so it has to be set before printing. The 7
  // does not appear in the output, as only file and line are printed.
  currentLoc = location{42, "m.c", 7};
  EXPECT_EQ(Pretty::sprint(80, Pretty::dprintf("at %t", d_thisloc)), "at m.c:42");
  EXPECT_EQ(Pretty::sprint(80, Pretty::dprintf("%a!", Pretty::A(d_loc, builtinLoc))), "<compiler builtins>:1!");
}

TEST_F(ZopCore, LocationsOfConstructs) {
  // Three different locations, so that returning a neighbouring construct's location shows up as a
  // failure.
  location l1{1, "f.c", 1}, l2{2, "f.c", 2}, l3{3, "f.c", 3};
  varinfo* x = newVar("x", intType);
  const lval* lx = mk<lval>(mk<Var>(x), noOffset());
  const instr* as = mk<Assign>(lx, oneExp, l1);
  const instr* call = mk<Call>(nullptr, mk<Lval>(lx), std::vector<const exp*>{}, l2);
  const instr* asm_ = mk<Asm>(attributes{}, std::vector<std::string>{"nop"}, std::vector<asmoutput>{},
                              std::vector<asminput>{}, std::vector<std::string>{}, l3);
  EXPECT_EQ(get_instrLoc(as), l1);
  EXPECT_EQ(get_instrLoc(call), l2);
  EXPECT_EQ(get_instrLoc(asm_), l3);

  block* empty = mk<block>();
  block* withEmptyFirst = mk<block>();
  // The first statement has no location while the second has l3. The table expects unknownLoc, so
  // the search does not move on to later statements.
  withEmptyFirst->bstmts = {newStmt(mk<Instr>()), newStmt(mk<Return>(nullptr, l3))};
  block* inner = mk<block>();
  inner->bstmts = {newStmt(mk<Break>(l2))};
  block* outer = mk<block>();
  // Traced: Block(outer) leads to its first statement, Block(inner), whose first statement is
  // Break(l2), giving l2.
  outer->bstmts = {newStmt(mk<Block>(inner))};
  fundec* fd = mk<fundec>();
  // Instr and Block carry no location of their own. An Instr takes its first instruction's, so
  // {call, as} gives l2 and not l1, and an empty one must give unknownLoc instead of reading a
  // first element. The other kinds return the location they were built with, even with empty
  // bodies or, for the Goto, a null target.
  const struct {
    const stmtkind* k;
    location loc;
  } kinds[] = {
      {mk<Instr>(), unknownLoc},
      {mk<Instr>(std::vector<const instr*>{call, as}), l2},
      {mk<Return>(oneExp, l1), l1},
      {mk<Goto>(newStmtCell(nullptr), l2), l2},
      {mk<ComputedGoto>(oneExp, l3), l3},
      {mk<Break>(l1), l1},
      {mk<Continue>(l2), l2},
      {mk<If>(oneExp, empty, empty, l3), l3},
      {mk<Switch>(oneExp, empty, std::vector<stmt*>{}, l1), l1},
      {mk<Loop>(empty, l2), l2},
      {mk<Block>(empty), unknownLoc},
      {mk<Block>(withEmptyFirst), unknownLoc},  // only the first statement counts
      {mk<Block>(outer), l2},                   // descends into nested blocks
      {mk<TryFinally>(empty, empty, l3), l3},
      {mk<TryExcept>(empty, std::vector<const instr*>{}, oneExp, empty, l1), l1},
      {mk<TavSpawn>(oneExp, std::vector<const exp*>{}, l2), l2},
      {mk<TavFun>(fd, l3), l3},
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(get_stmtLoc(kinds[i].k), kinds[i].loc) << i;

  compinfo* c = mk<compinfo>();
  enuminfo* e = mk<enuminfo>();
  typeinfo* t = mk<typeinfo>();
  const struct {
    const global* g;
    location loc;
  } globals[] = {
      {mk<GType>(t, l1), l1},        {mk<GCompDef>(c, l2), l2},  {mk<GCompDecl>(c, l3), l3},
      {mk<GEnumDef>(e, l1), l1},     {mk<GEnumDecl>(e, l2), l2}, {mk<GVarDecl>(x, l3), l3},
      {mk<GVar>(x, x->vinit, l1), l1}, {mk<GFun>(fd, l2), l2},   {mk<GAsm>("nop", l3), l3},
      {mk<GPragma>(attr("pack"), l1), l1}, {mk<GText>("/* */"), unknownLoc},
  };
  for (std::size_t i = 0; i < std::size(globals); ++i) EXPECT_EQ(get_globalLoc(globals[i].g), globals[i].loc) << i;
}

TEST_F(ZopCore, SharedRecordsAreSeenFromEveryUse) {
  // Renaming a variable shows at every use; a GVar and its varinfo share the slot.
  varinfo* x = newVar("x", intType);
  // Built before the renaming, to show that the expression holds the varinfo itself and not a copy
  // of its name.
  const exp* use1 = mk<Lval>(mk<lval>(mk<Var>(x), noOffset()));
  const global* g = mk<GVar>(x, x->vinit, unknownLoc);
  x->vname = "x___0";
  EXPECT_EQ(cast<Var>(cast<Lval>(use1)->lv->host)->v->vname, "x___0");
  // Writes through the global's slot. Because the GVar was given x->vinit, the new initializer is
  // then visible from the variable too.
  cast<GVar>(g)->ii->init = mk<SingleInit>(oneExp);
  EXPECT_EQ(x->vinit->init, cast<GVar>(g)->ii->init);

  // Redirecting a goto writes its cell; the statement kind stays the same node.
  stmt* a = newStmt(mk<Instr>());
  stmt* b = newStmt(mk<Instr>());
  // The node is const, but target points to a separate cell that can be written. A redirected jump
  // thus needs no new Goto, and whoever holds the node sees the new target.
  const Goto* jump = mk<Goto>(newStmtCell(a), unknownLoc);
  stmt* s = newStmt(jump);
  *jump->target = b;
  EXPECT_EQ(s->skind, jump);
  EXPECT_EQ(*cast<Goto>(s->skind)->target, b);

  // A new statement's defaults; a loop starts without its continue and break statements.
  EXPECT_EQ(s->sid, -1);
  EXPECT_TRUE(s->slabels.empty() && s->ssuccs.empty() && s->spreds.empty());
  EXPECT_FALSE(s->scps);
  const Loop* loop = mk<Loop>(mk<block>(), unknownLoc);
  EXPECT_EQ(loop->continueStmt, nullptr);
  EXPECT_EQ(loop->breakStmt, nullptr);

  // An absent prototype and an empty parameter list both come out empty here, although type
  // equality keeps them apart. Code that needs the difference must look at the optional itself.
  EXPECT_TRUE(argsToList(std::nullopt).empty());
  std::optional<std::vector<funarg>> two = std::vector<funarg>{{"a", intType, {}}, {"", charType, {}}};
  EXPECT_EQ(argsToList(two).size(), 2u);
}

TEST_F(ZopCore, MapNoCopyRebuildsOnlyWhenSomethingChanged) {
  std::vector<const exp*> es = {zeroExp, oneExp, zeroExp};
  int calls = 0;
  // An empty result means that no element changed and the caller can keep its old vector.
  auto same = mapNoCopy(
      [&](const exp* e) {
        ++calls;
        return e;
      },
      es);
  EXPECT_FALSE(same);
  EXPECT_EQ(calls, 3);
  // Reset so that the second count stands alone; otherwise it would end at 6.
  calls = 0;
  auto changed = mapNoCopy(
      [&](const exp* e) {
        ++calls;
        return e == oneExp ? minusOneExp : e;
      },
      es);
  ASSERT_TRUE(changed);
  // The elements are pointers, so this also requires the unchanged entries to be the very same
  // nodes. Only the middle one is replaced: 0, 1, 0 becomes 0, -1, 0.
  EXPECT_EQ(*changed, (std::vector<const exp*>{zeroExp, minusOneExp, zeroExp}));
  EXPECT_EQ(calls, 3);  // each element visited once
}

TEST_F(ZopCore, KindHelpers) {
  const typ* p = charPtrType;
  EXPECT_TRUE(isa<TPtr>(p));
  EXPECT_FALSE(isa<TInt>(p));
  EXPECT_EQ(dyn_cast<TInt>(p), nullptr);
  // dyn_cast accepts null and returns null. The static_cast gives the null a node type, which a
  // bare nullptr lacks.
  EXPECT_EQ(dyn_cast<TInt>(static_cast<const typ*>(nullptr)), nullptr);
  // A pointer comparison: charPtrType is built on the charType node itself, not on an equal copy.
  EXPECT_EQ(cast<TPtr>(p)->base, charType);
  // Pins the numeric values of the kind and operator enumerators. Inserting or moving an entry
  // ahead of one of these shifts its number and fails here.
  EXPECT_EQ(typ::TBuiltin_va_list, 9);
  EXPECT_EQ(exp::StartOf, 13);
  EXPECT_EQ(stmtkind::TavFun, 13);
  EXPECT_EQ(global::GText, 10);
  EXPECT_EQ(attrparam::AQuestion, 15);
  EXPECT_EQ(LogOr, 21);
  EXPECT_EQ(IULongLong, 11);
}

}  // namespace
}  // namespace Zop
