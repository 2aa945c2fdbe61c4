/*
 * Checks function copying and the renaming of locals on small hand-built functions. The copy tests
 * share one function holding a label, a goto, a switch, a loop and a recursive call, then compare
 * source and copy largely by pointer, because a copy that still refers to the source's records
 * could look equal by name. The renaming tests place functions and globals in a file, run
 * uniqueVarNames and read the names back. Both operations change their input in place, so values
 * needed for comparison are saved before the call.
 */
#include <set>
#include <string>
#include <vector>

#include "ir_fixture.h"

namespace ZopTest {
namespace {

// Collects every variable use of a function.
struct Uses : nopZopVisitor {
  // In walk order and with repeats. Pointers are kept rather than names, so a variable of the copy
  // can be told from its namesake in the source.
  std::vector<varinfo*> vars;
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    vars.push_back(v);
    return SkipChildren;
  }
};

std::vector<varinfo*> usesOf(fundec* f) {
  Uses u;
  // Walk the body only: a whole-function visit would rebuild f's type.
  visitZopBlock(u, f->sbody);
  return u.vars;
}

// Holds the function described below and pointers to its parts, so that tests can check the source
// after the copy as well.
class CopyTest : public IrTest {
 protected:
  // int f(int a) { int x;
  //   x = a + 1;
  //   lab: if (x) { x = a; }
  //   switch (x) { case 1: return 1; default: return 2; }
  //   while (1) { goto lab; }
  //   f(x); return x; }
  void SetUp() override {
    IrTest::SetUp();
    f = function("f", {"a"}, {"x"});
    a = f->sformals[0];
    x = f->slocals[0];
    sIf = ifs(rd(x), {instrs({set(x, rd(a), 3)})}, {}, 3);
    // The label sits on the if statement itself, which makes that statement the target of the goto
    // in the loop.
    sIf->slabels = {mk<Label>("lab", L(3), true)};
    sCase1 = ret(num(1), 4);
    sCase1->slabels = {mk<Case>(num(1), L(4))};
    sCase2 = ret(num(2), 4);
    sCase2->slabels = {mk<Default>(L(4))};
    // The two case statements appear both in the body and in the list of cases, as the same
    // pointers. A copy has to keep the two in agreement.
    sSwitch = mkStmt(mk<Switch>(rd(x), mkBlock({sCase1, sCase2}), std::vector<stmt*>{sCase1, sCase2}, L(4)));
    // The jump holds a cell that points to its target, which is why the tests dereference target
    // once more.
    sGoto = mkStmt(mk<Goto>(newStmtCell(sIf), L(5)));
    // Tests reach these statements by position, such as 1 for the if and 4 for the call, so new
    // ones belong at the end.
    f->sbody->bstmts = {instrs({set(x, plus(rd(a), num(1)), 2)}), sIf, sSwitch,
                        mkStmt(mk<Loop>(mkBlock({sGoto}), L(5))),
                        instrs({call(f->sfunvar, {rd(x)}, 6)}), ret(rd(x), 6)};
  }

  fundec* f;
  varinfo *a, *x;
  stmt *sIf, *sCase1, *sCase2, *sSwitch, *sGoto;
};

TEST_F(CopyTest, TheCopyIsIndependentOfTheSource) {
  std::vector<stmt*> srcStmts;
  allStatements(f->sbody, srcStmts);
  // Kinds are saved by pointer to show later that the copy did not replace them in the source.
  std::vector<const stmtkind*> srcKinds;
  for (stmt* s : srcStmts) srcKinds.push_back(s->skind);
  block* srcBody = f->sbody;
  int vidBefore = f->sfunvar->vid;

  fundec* g = copyFunction(f, "g");

  // New records for the function and its variables.
  ASSERT_NE(g, f);
  EXPECT_NE(g->sfunvar, f->sfunvar);
  EXPECT_EQ(g->sfunvar->vname, "g");
  EXPECT_NE(g->sfunvar->vid, vidBefore);
  EXPECT_EQ(f->sfunvar->vname, "f");
  ASSERT_EQ(g->sformals.size(), 1u);
  ASSERT_EQ(g->slocals.size(), 1u);
  EXPECT_NE(g->sformals[0], a);
  EXPECT_NE(g->slocals[0], x);
  EXPECT_EQ(g->sformals[0]->vname, "a");
  EXPECT_NE(g->sformals[0]->vid, a->vid);
  // The argument list in the function type has to follow the formals.
  EXPECT_EQ((*cast<TFun>(g->sfunvar->vtype)->args)[0].name, "a");

  // New statements and blocks, numbered like their sources; the source is
  // numbered 0, 1, 2, ... in walk order and otherwise untouched.
  std::vector<stmt*> copyStmts;
  allStatements(g->sbody, copyStmts);
  ASSERT_EQ(copyStmts.size(), srcStmts.size());
  EXPECT_NE(g->sbody, srcBody);
  EXPECT_EQ(f->sbody, srcBody);
  std::set<stmt*> src(srcStmts.begin(), srcStmts.end());
  for (std::size_t i = 0; i < srcStmts.size(); ++i) {
    EXPECT_EQ(srcStmts[i]->sid, static_cast<int>(i));
    EXPECT_EQ(copyStmts[i]->sid, srcStmts[i]->sid);
    EXPECT_EQ(src.count(copyStmts[i]), 0u) << "statement " << i << " is shared";
    EXPECT_EQ(srcStmts[i]->skind, srcKinds[i]);
    // The label records are shared between the two functions; it is the statements carrying them
    // that differ.
    EXPECT_EQ(copyStmts[i]->slabels, srcStmts[i]->slabels);
  }

  // Uses: the copy's own locals, the source's own, and globals shared.
  varinfo* ga = g->sformals[0];
  varinfo* gx = g->slocals[0];
  // The source's function variable is accepted because the recursive call is not redirected to the
  // copy.
  for (varinfo* v : usesOf(g)) EXPECT_TRUE(v == ga || v == gx || v == f->sfunvar) << v->vname;
  for (varinfo* v : usesOf(f)) EXPECT_TRUE(v == a || v == x || v == f->sfunvar) << v->vname;
  auto callInstr = cast<Call>(cast<Instr>(g->sbody->bstmts[4]->skind)->instrs[0]);
  EXPECT_EQ(cast<Var>(cast<Lval>(callInstr->fn)->lv->host)->v, f->sfunvar) << "recursion calls f";

  // Jumps point into the copy; the source's still point into the source.
  stmt* gIf = g->sbody->bstmts[1];
  stmt* gSwitch = g->sbody->bstmts[2];
  stmt* gGoto = cast<Loop>(g->sbody->bstmts[3]->skind)->body->bstmts[0];
  EXPECT_EQ(*cast<Goto>(gGoto->skind)->target, gIf);
  EXPECT_EQ(*cast<Goto>(sGoto->skind)->target, sIf);
  auto gsw = cast<Switch>(gSwitch->skind);
  // Equal as lists of pointers: the copied cases must be the very statements in the copied body,
  // not a second set.
  EXPECT_EQ(gsw->cases, gsw->body->bstmts);
  EXPECT_EQ(cast<Switch>(sSwitch->skind)->cases, (std::vector<stmt*>{sCase1, sCase2}));
}

TEST_F(CopyTest, LocalInitialisersAreCopiedToo) {
  varinfo* y = makeLocalVar(f, "y", intType, mk<SingleInit>(rd(x)));
  // Saved before the copy. If both variables shared one initialiser record, redirecting x in the
  // copy would change the source too.
  const init* before = y->vinit->init;
  fundec* g = copyFunction(f, "g");
  varinfo* gy = g->slocals[1];
  ASSERT_NE(gy->vinit, y->vinit);
  EXPECT_EQ(y->vinit->init, before) << "the source's initialiser was rewritten";
  EXPECT_EQ(cast<Var>(cast<Lval>(cast<SingleInit>(gy->vinit->init)->e)->lv->host)->v, g->slocals[0]);
}

TEST_F(CopyTest, NamelessVariablesGetFreshNames) {
  struct Case {
    std::vector<std::string> formals, locals;
    // Expected in source and copy alike, as the missing names are filled in on the source itself.
    // With a local arg0 present, the nameless formal becomes arg0___0.
    std::vector<std::string> formalsAfter;
  } cases[] = {
      {{"", ""}, {"x"}, {"arg0", "arg1"}},
      // A local already called arg0 keeps its name and its own copy.
      {{"", "b"}, {"arg0"}, {"arg0___0", "b"}},
  };
  for (const auto& c : cases) {
    fundec* h = function("h", c.formals, c.locals);
    varinfo* last = h->slocals.back();
    // Assigns the first formal to the last local, so both ends of the assignment can be traced to
    // the copy's own declarations.
    h->sbody->bstmts = {instrs({set(last, rd(h->sformals[0]))})};
    fundec* g = copyFunction(h, "g");
    std::vector<std::string> srcNames, copyNames;
    for (varinfo* v : h->sformals) srcNames.push_back(v->vname);
    for (varinfo* v : g->sformals) copyNames.push_back(v->vname);
    EXPECT_EQ(srcNames, c.formalsAfter);
    EXPECT_EQ(copyNames, c.formalsAfter);
    EXPECT_EQ(h->slocals.back()->vname, c.locals.back());
    // Every declaration has its own copy.
    std::set<varinfo*> copies(g->sformals.begin(), g->sformals.end());
    copies.insert(g->slocals.begin(), g->slocals.end());
    // The set merges equal pointers, so a matching size means that no two declarations share a
    // copy.
    EXPECT_EQ(copies.size(), g->sformals.size() + g->slocals.size());
    auto as = cast<Assign>(cast<Instr>(g->sbody->bstmts[0]->skind)->instrs[0]);
    EXPECT_EQ(cast<Var>(as->lv->host)->v, g->slocals.back());
    EXPECT_EQ(cast<Var>(cast<Lval>(as->e)->lv->host)->v, g->sformals[0]);
  }
}

TEST_F(CopyTest, NestedFunctionsArePartOfTheCopy) {
  fundec* inner = function("inner", {}, {"y"});
  inner->sbody->bstmts = {instrs({set(inner->slocals[0], rd(x))})};
  f->slocals.push_back(inner->slocals[0]);  // declared in the outer scope too
  f->sbody->bstmts.push_back(mkStmt(mk<TavFun>(inner, L(7))));
  fundec* g = copyFunction(f, "g");
  EXPECT_EQ(g->sfunvar->vname, "g");
  auto nested = cast<TavFun>(g->sbody->bstmts.back()->skind)->fd;
  // The inner function is copied as well but keeps its name; the new name goes to the outer one
  // alone.
  EXPECT_NE(nested, inner);
  EXPECT_EQ(nested->sfunvar->vname, "inner");
  EXPECT_EQ(inner->sfunvar->vname, "inner");
  // Uses inside the inner function must resolve to the outer copy's x and y, at positions 0 and 1.
  for (varinfo* v : usesOf(nested)) EXPECT_TRUE(v == g->slocals[0] || v == g->slocals[1]) << v->vname;
}

TEST_F(CopyTest, AUseOfAnUndeclaredLocalStopsTheCopy) {
  // Neither global nor listed among f's formals or locals, so the copy has nothing to replace it
  // with.
  varinfo* stray = makeVarinfo(false, "stray", nullptr, intType);
  f->sbody->bstmts.push_back(instrs({set(stray, num(1))}));
  EXPECT_THROW(copyFunction(f, "g"), Errormsg::Error);
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

class UniqueNamesTest : public IrTest {
 protected:
  static std::vector<std::string> names(const std::vector<varinfo*>& vs) {
    std::vector<std::string> out;
    for (varinfo* v : vs) out.push_back(v->vname);
    return out;
  }
};

TEST_F(UniqueNamesTest, LocalsAvoidGlobalsAndEachOther) {
  varinfo* gx = globalVar("x");
  varinfo* gy = globalVar("y___4");
  fundec* f1 = function("f1", {"a", "i"}, {"x", "i", "y"});
  fundec* f2 = function("f2", {"i"}, {"x"});
  file* fl = mk<file>();
  // gx appears twice, as declaration and definition, but it is one record and therefore no clash.
  fl->globals = {mk<GVarDecl>(gx, L(1)), mk<GVar>(gx, gx->vinit, L(2)), mk<GVarDecl>(gy, L(3)),
                 mk<GFun>(f1, L(4)), mk<GFun>(f2, L(5))};
  uniqueVarNames(fl);

  EXPECT_EQ(gx->vname, "x");
  EXPECT_EQ(names(f1->sformals), (std::vector<std::string>{"a", "i"}));
  // x gives way to the global and i to the formal of that name, as formals keep theirs first. The
  // global y___4 does not reserve plain y.
  EXPECT_EQ(names(f1->slocals), (std::vector<std::string>{"x___0", "i___0", "y"}));
  // Each function starts again from the global names alone.
  EXPECT_EQ(names(f2->sformals), (std::vector<std::string>{"i"}));
  EXPECT_EQ(names(f2->slocals), (std::vector<std::string>{"x___0"}));
  // The formal kept its name, and the function type must still show the same one.
  EXPECT_EQ((*cast<TFun>(f1->sfunvar->vtype)->args)[1].name, "i");
  EXPECT_FALSE(Errormsg::state.hadErrors);
}

// Typedef and enum item names are global names: two merged files may bring
// a typedef and a local of one name together.
TEST_F(UniqueNamesTest, LocalsAvoidTypedefAndEnumItemNames) {
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "code";
  ti->ttype = intType;
  enuminfo* ei = mk<enuminfo>();
  ei->ename = "color";
  ei->eitems.push_back({"RED", num(0), L(2)});
  fundec* f = function("f", {"RED"}, {"code", "z"});
  file* fl = mk<file>();
  // The typedef and the enumeration come before the function, and their names stay as they are;
  // the formal RED and the local code are the ones renamed.
  fl->globals = {mk<GType>(ti, L(1)), mk<GEnumDef>(ei, L(2)), mk<GFun>(f, L(3))};
  uniqueVarNames(fl);
  EXPECT_EQ(names(f->sformals), (std::vector<std::string>{"RED___0"}));
  EXPECT_EQ(names(f->slocals), (std::vector<std::string>{"code___0", "z"}));
  EXPECT_EQ(ti->tname, "code");
  EXPECT_EQ(ei->eitems[0].name, "RED");
}

TEST_F(UniqueNamesTest, TwoGlobalsWithOneNameAreOnlyReported) {
  varinfo* g1 = globalVar("g");
  varinfo* g2 = globalVar("g");
  fundec* f = function("f", {}, {"g"});
  file* fl = mk<file>();
  fl->globals = {mk<GVarDecl>(g1, L(1)), mk<GVarDecl>(g2, L(2)), mk<GFun>(f, L(3))};
  ::testing::internal::CaptureStderr();
  uniqueVarNames(fl);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g1->vname, "g");
  EXPECT_EQ(g2->vname, "g");
  // The local still gets out of the way, although the two globals keep their shared name.
  EXPECT_EQ(f->slocals[0]->vname, "g___0");
  const std::string warning = "The name g is used for two distinct globals";
  std::size_t first = err.find(warning);
  ASSERT_NE(first, std::string::npos) << err;
  // The search resumes one character past the first hit, so a second warning would be found.
  EXPECT_EQ(err.find(warning, first + 1), std::string::npos) << "one warning only";
}

}  // namespace
}  // namespace ZopTest
