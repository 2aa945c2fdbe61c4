/*
 * Tests the visitor that walks and rewrites the IR, from whole files down to single attributes. A
 * hook answers with DoChildren, ChangeTo or ChangeVisitPost, and it may queue instructions to be
 * placed before the code being visited. Two promises run through the tests: nodes that do not
 * change keep their identity, and a change rebuilds the path above it while statements are edited
 * in place. Hooks turns callbacks into a visitor, Program builds a small file to walk, and most
 * checks compare pointers taken before and after.
 */
#include <functional>
#include <string>
#include <vector>

#include "ir_fixture.h"

namespace ZopTest {
namespace {

using VisitTest = IrTest;

// A visitor assembled from callbacks, so each test states only what it
// changes.
struct Hooks : nopZopVisitor {
  // A callback left empty means DoChildren. The tests' lambdas spell out their return type so that
  // one body can return both DoChildren and a change.
  std::function<visitAction<const exp*>(const exp*)> onExpr;
  std::function<visitAction<instrList>(const instr*)> onInstr;
  std::function<visitAction<stmt*>(stmt*)> onStmt;
  std::function<visitAction<globalList>(const global*)> onGlob;
  std::function<visitAction<const typ*>(const typ*)> onType;
  std::function<visitAction<attributes>(const attribute*)> onAttr;
  std::function<visitAction<varinfo*>(varinfo*)> onVar;
  std::function<visitAction<const init*>(varinfo*, const offset*, const init*)> onInit;

  visitAction<const exp*> vexpr(const exp* e) override { return onExpr ? onExpr(e) : DoChildren; }
  visitAction<instrList> vinst(const instr* i) override { return onInstr ? onInstr(i) : DoChildren; }
  visitAction<stmt*> vstmt(stmt* s) override { return onStmt ? onStmt(s) : DoChildren; }
  visitAction<globalList> vglob(const global* g) override { return onGlob ? onGlob(g) : DoChildren; }
  visitAction<const typ*> vtype(const typ* t) override { return onType ? onType(t) : DoChildren; }
  visitAction<attributes> vattr(const attribute* a) override { return onAttr ? onAttr(a) : DoChildren; }
  visitAction<varinfo*> vvrbl(varinfo* v) override { return onVar ? onVar(v) : DoChildren; }
  visitAction<const init*> vinit(varinfo* v, const initOffset& o, const init* i) override {
    return onInit ? onInit(v, o, i) : DoChildren;
  }
};

// The file most tests walk: a typedef, a self-referential struct, a global
// array with a braced initialiser, a pragma, and a function
//   int f(int a) { int x;
//     x = a + 1; x = 2; x = 3;
//     lab: if (x) { x = a; } else {}
//     switch (x) { case 1: return 1; }
//     while (1) { goto lab; }
//     return x; }
// with a global initialiser function.
class Program : public VisitTest {
 protected:
  void SetUp() override {
    VisitTest::SetUp();
    ti = mk<typeinfo>(typeinfo{"T", intType, false});
    ci = mkCompInfo(
        true, "s",
        [](compinfo* c) {
          return std::vector<fieldDesc>{{"x", intType, std::nullopt, {}, L(2)},
                                        {"next", mk<TPtr>(mk<TComp>(c)), std::nullopt, {}, L(2)}};
        },
        {});
    arr = globalVar("arr", mk<TArray>(intType, num(2)));
    // Just element [1] is given, so its index differs from its position in the list. A walk that
    // reported the position would give [0].
    arr->vinit->init = mk<CompoundInit>(
        arr->vtype, std::vector<initpart>{{mk<Index>(num(1), noOffset()), mk<SingleInit>(num(5))}});
    pragma = mk<attribute>("pack", std::vector<const attrparam*>{mk<AInt>(4)});

    f = function("f", {"a"}, {"x"});
    a = f->sformals[0];
    x = f->slocals[0];
    // Kept as a node of its own, apart from the other num(1) calls, so a hook that compares with
    // one matches the addend in a + 1 and not the returned value or the case label.
    one = num(1);
    sum = plus(rd(a), one);
    i1 = set(x, sum, 10);
    i2 = set(x, num(2), 11);
    i3 = set(x, num(3), 12);
    sInstr = instrs({i1, i2, i3});
    sThen = instrs({set(x, rd(a), 13)});
    sIf = ifs(rd(x), {sThen}, {}, 13);
    sIf->slabels = {mk<Label>("lab", L(13), true)};
    sCase = ret(num(1), 14);
    sCase->slabels = {mk<Case>(num(1), L(14))};
    sSwitch = mkStmt(mk<Switch>(rd(x), mkBlock({sCase}), std::vector<stmt*>{sCase}, L(14)));
    sGoto = mkStmt(mk<Goto>(newStmtCell(sIf), L(15)));
    sLoop = mkStmt(mk<Loop>(mkBlock({sGoto}), L(15)));
    sRet = ret(rd(x), 16);
    f->sbody->bstmts = {sInstr, sIf, sSwitch, sLoop, sRet};

    file_ = mk<file>();
    file_->fileName = "t.c";
    file_->globals = {mk<GType>(ti, L(1)), mk<GCompDef>(ci, L(2)), mk<GVar>(arr, arr->vinit, L(3)),
                      mk<GPragma>(pragma, L(4)), mk<GFun>(f, L(9))};
    // This function is not in globals, so a walk over that list alone does not reach it.
    file_->globinit = function("init");
  }

  typeinfo* ti;
  compinfo* ci;
  varinfo* arr;
  const attribute* pragma;
  fundec* f;
  varinfo *a, *x;
  const exp *one, *sum;
  const instr *i1, *i2, *i3;
  stmt *sInstr, *sThen, *sIf, *sCase, *sSwitch, *sGoto, *sLoop, *sRet;
  file* file_;
};

struct Snapshot {
  // Holds plain pointers, so equal snapshots mean the same nodes and not just equal content. The
  // statement list alone would not show a rebuild, because a statement keeps its address when its
  // skind is replaced; kinds and labels are therefore recorded beside it.
  std::vector<const global*> globals;
  std::vector<stmt*> stmts;
  std::vector<const stmtkind*> kinds;
  std::vector<std::vector<const label*>> labels;
  const init* arrInit;
  const typ* fieldType;
  fundec* globinit;
  block* body;
};

Snapshot snap(file* fl, fundec* f, varinfo* arr, compinfo* ci) {
  Snapshot s;
  s.globals = fl->globals;
  // The list starts with the first statement of the body, so kinds[0] belongs to sInstr.
  // ChangeToRebuildsExactlyThePathToTheChange indexes it that way.
  allStatements(f->sbody, s.stmts);
  for (stmt* st : s.stmts) {
    s.kinds.push_back(st->skind);
    s.labels.push_back(st->slabels);
  }
  s.arrInit = arr->vinit->init;
  s.fieldType = ci->cfields[1]->ftype;
  s.globinit = fl->globinit;
  s.body = f->sbody;
  return s;
}

TEST_F(Program, VisitorThatChangesNothingKeepsEveryNode) {
  Snapshot before = snap(file_, f, arr, ci);
  const typ* oldFunType = f->sfunvar->vtype;
  nopZopVisitor nop;
  visitZopFile(nop, file_);
  Snapshot after = snap(file_, f, arr, ci);

  EXPECT_EQ(after.globals, before.globals);
  EXPECT_EQ(after.stmts, before.stmts);
  EXPECT_EQ(after.kinds, before.kinds);
  EXPECT_EQ(after.labels, before.labels);
  EXPECT_EQ(after.arrInit, before.arrInit);
  EXPECT_EQ(after.fieldType, before.fieldType);
  EXPECT_EQ(after.globinit, before.globinit);
  EXPECT_EQ(after.body, before.body);
  EXPECT_EQ(f->sformals[0], a);
  EXPECT_EQ(f->slocals[0], x);
  // The function type already lists the formals: it is kept, not rebuilt
  // (a rebuilt one at every visit was kept to the end of the run).
  EXPECT_EQ(f->sfunvar->vtype, oldFunType);
  // The location must be unknown again after the walk, or later messages could point into this
  // file.
  EXPECT_EQ(currentLoc, unknownLoc);
}

TEST_F(Program, NothingIsAllocatedOutsideFunctions) {
  file_->globals.pop_back();  // the function
  file_->globinit = nullptr;
  nopZopVisitor nop;
  std::size_t used = arena().bytesUsed();
  visitZopFile(nop, file_);
  EXPECT_EQ(arena().bytesUsed(), used);
}

TEST_F(Program, ChangeToRebuildsExactlyThePathToTheChange) {
  const exp* seven = num(7);
  int seenSeven = 0;
  Hooks h;
  // Replacing one by seven gives a new sum, a new assignment and a new Instr kind. Their untouched
  // parts are shared: the lvalue, the left operand, i2 and i3 are the old pointers.
  h.onExpr = [&](const exp* e) -> visitAction<const exp*> {
    if (e == seven) seenSeven++;
    if (e == one) return ChangeTo(seven);
    return DoChildren;
  };
  Snapshot before = snap(file_, f, arr, ci);
  visitZopFile(h, file_);

  EXPECT_EQ(seenSeven, 0) << "a ChangeTo replacement is not visited";
  // The statement stays; its kind, the assignment and the sum are new.
  ASSERT_EQ(f->sbody->bstmts[0], sInstr);
  auto k = cast<Instr>(sInstr->skind);
  ASSERT_NE(sInstr->skind, before.kinds[0]);
  ASSERT_EQ(k->instrs.size(), 3u);
  auto as = cast<Assign>(k->instrs[0]);
  EXPECT_NE(as, i1);
  EXPECT_EQ(as->lv, cast<Assign>(i1)->lv);
  EXPECT_EQ(as->loc, L(10));
  auto b = cast<BinOp>(as->e);
  EXPECT_EQ(b->op, PlusA);
  EXPECT_EQ(b->e1, cast<BinOp>(sum)->e1);
  EXPECT_EQ(b->e2, seven);
  EXPECT_EQ(b->t, intType);
  EXPECT_EQ(k->instrs[1], i2);
  EXPECT_EQ(k->instrs[2], i3);
  // Nothing else was rebuilt.
  Snapshot after = snap(file_, f, arr, ci);
  EXPECT_EQ(after.body, before.body);
  for (std::size_t i = 1; i < after.kinds.size(); ++i) EXPECT_EQ(after.kinds[i], before.kinds[i]) << i;
}

TEST_F(Program, ChangeVisitPostAppliesItsFunctionAfterTheChildren) {
  const exp* seven = num(7);
  const exp* postSaw = nullptr;
  const exp* wrapped = nullptr;
  Hooks h;
  // Two answers combine here. The sum asks for a visit of its children followed by a function, and
  // its child one is replaced on the way. The function therefore receives a + 7, already rebuilt,
  // and its cast takes the place of the sum.
  h.onExpr = [&](const exp* e) -> visitAction<const exp*> {
    if (e == one) return ChangeTo(seven);
    if (e == sum)
      return ChangeVisitPost(e, [&](const exp* r) {
        postSaw = r;
        return wrapped = mk<CastE>(intType, r);
      });
    return DoChildren;
  };
  visitZopFile(h, file_);
  ASSERT_NE(postSaw, nullptr);
  EXPECT_EQ(cast<BinOp>(postSaw)->e2, seven) << "the children were visited first";
  EXPECT_EQ(cast<Assign>(cast<Instr>(sInstr->skind)->instrs[0])->e, wrapped);
}

// A pass may rewrite the statement around the one it visits (the thread
// translation wraps an enclosing if or loop into a block that continues
// elsewhere); an unchanged child must not put the old kind back.
TEST_F(Program, AKindRewrittenWhileItsChildrenAreVisitedStays) {
  const stmtkind* newIf = mk<Block>(mkBlock({}));
  const stmtkind* newLoop = mk<Block>(mkBlock({}));
  Hooks h;
  h.onStmt = [&](stmt* s) -> visitAction<stmt*> {
    // The visit of the parent is still under way at this point, and the child comes back
    // unchanged. The parent may store a kind only if its own children gave it a new one.
    if (s == sThen) sIf->skind = newIf;
    if (s == sGoto) sLoop->skind = newLoop;
    return DoChildren;
  };
  visitZopFile(h, file_);
  EXPECT_EQ(sIf->skind, newIf);
  EXPECT_EQ(sLoop->skind, newLoop);
}

TEST_F(Program, VariableUses) {
  varinfo* w = makeLocalVar(f, "w", intType);
  varinfo* got = nullptr;
  Hooks h;
  // DoChildren keeps the variable; ChangeVisitPost (w, g) gives g(w).
  h.onVar = [&](varinfo* v) -> visitAction<varinfo*> {
    if (v != a) return DoChildren;
    // The first argument already is the replacement, so the function receives w and not a. Uses of
    // x get DoChildren, which is why the left side of x = a + 1 keeps its lvalue node.
    return ChangeVisitPost(w, [&](varinfo* r) {
      got = r;
      return r;
    });
  };
  visitZopFile(h, file_);
  EXPECT_EQ(got, w);
  auto as = cast<Assign>(cast<Instr>(sInstr->skind)->instrs[0]);
  EXPECT_EQ(cast<Var>(cast<Lval>(cast<BinOp>(as->e)->e1)->lv->host)->v, w);
  EXPECT_EQ(cast<Var>(as->lv->host)->v, x);
  EXPECT_EQ(as->lv, cast<Assign>(i1)->lv);
}

TEST_F(Program, InstructionsQueuedAtAnInstructionGoJustBeforeIt) {
  const instr* q1 = set(x, num(100));
  const instr* q2 = set(x, num(101));
  Hooks h;
  h.onInstr = [&](const instr* i) -> visitAction<instrList> {
    // An instruction list can take the new entries directly, so the statement stays an Instr and
    // needs no block around it.
    if (i == i2) h.queueInstr({q1, q2});
    return DoChildren;
  };
  visitZopFile(h, file_);
  EXPECT_EQ(f->sbody->bstmts[0], sInstr);
  EXPECT_EQ(cast<Instr>(sInstr->skind)->instrs, (instrList{i1, q1, q2, i2, i3}));
}

TEST_F(Program, InstructionsQueuedByAConditionGoBeforeTheWholeStatement) {
  const instr* c1 = set(x, num(100));
  const instr* c2 = set(x, num(101));
  const instr* t1 = set(x, num(102));
  // Saved before the walk, which replaces both skind pointers. The old ones are needed to show
  // that the kinds were moved into the new blocks and not rebuilt.
  const stmtkind* ifKind = sIf->skind;
  const stmtkind* thenKind = sThen->skind;
  auto labels = sIf->slabels;
  Hooks h;
  h.onExpr = [&](const exp* e) -> visitAction<const exp*> {
    // c1 and c2 are queued at the condition, t1 later, while the same if is still being processed.
    // The queue has to be kept apart for each statement, or t1 would land before the if and run
    // even when the branch is not taken.
    if (e == cast<If>(ifKind)->cond) h.queueInstr({c1, c2});
    return DoChildren;
  };
  h.onStmt = [&](stmt* s) -> visitAction<stmt*> {
    if (s != sThen) return DoChildren;
    return ChangeVisitPost(s, [&](stmt* r) {
      h.queueInstr({t1});
      return r;
    });
  };
  visitZopFile(h, file_);

  // The labelled statement keeps its identity and labels (gotos to it reach
  // the new instructions first); its kind is now { c1; c2; if ... }.
  ASSERT_EQ(f->sbody->bstmts[1], sIf);
  EXPECT_EQ(sIf->slabels, labels);
  auto blk = cast<Block>(sIf->skind)->b;
  ASSERT_EQ(blk->bstmts.size(), 2u);
  EXPECT_EQ(cast<Instr>(blk->bstmts[0]->skind)->instrs, (instrList{c1, c2}));
  EXPECT_EQ(blk->bstmts[1]->skind, ifKind) << "the If itself was not rebuilt";
  // The labels stay on the outer statement alone; a copy on the inner one would define lab twice.
  EXPECT_TRUE(blk->bstmts[1]->slabels.empty());
  // The then-branch statement got its own instruction in front.
  auto thenBlk = cast<Block>(sThen->skind)->b;
  ASSERT_EQ(thenBlk->bstmts.size(), 2u);
  EXPECT_EQ(cast<Instr>(thenBlk->bstmts[0]->skind)->instrs, (instrList{t1}));
  EXPECT_EQ(thenBlk->bstmts[1]->skind, thenKind);
}

TEST_F(Program, InstructionsQueuedAfterAStatementsChildrenGoBeforeIt) {
  const instr* q = set(x, num(100));
  const stmtkind* retKind = sRet->skind;
  Hooks h;
  h.onStmt = [&](stmt* s) -> visitAction<stmt*> {
    if (s != sRet) return DoChildren;
    // This runs when the return's children are done, and what it queues must still be emitted. A
    // return has no instruction list, so the statement becomes a block with the instruction first
    // and the old kind second.
    return ChangeVisitPost(s, [&](stmt* r) {
      h.queueInstr({q});
      return r;
    });
  };
  visitZopFile(h, file_);
  auto blk = cast<Block>(sRet->skind)->b;
  ASSERT_EQ(blk->bstmts.size(), 2u);
  EXPECT_EQ(cast<Instr>(blk->bstmts[0]->skind)->instrs, (instrList{q}));
  EXPECT_EQ(blk->bstmts[1]->skind, retKind);
}

TEST_F(Program, QueueingOutsideAFunctionBodyStopsTheRun) {
  Hooks h;
  h.onType = [&](const typ* t) -> visitAction<const typ*> {
    // intType is shared by many nodes, so currentGlobal is tested as well to hit the typedef.
    // There is no statement to put the instruction before, and the walk must fail instead of
    // dropping it silently.
    if (isa<GType>(currentGlobal) && t == ti->ttype) h.queueInstr({set(x, num(1))});
    return DoChildren;
  };
  LogCapture log;
  EXPECT_THROW(visitZopFile(h, file_), Errormsg::Error);
  EXPECT_TRUE(Errormsg::state.hadErrors);
  EXPECT_NE(log.text().find("Visitor's instruction queue is not empty."), std::string::npos);
}

TEST_F(Program, ReplacingACaseStatementLeavesTheCasesList) {
  stmt* other = ret(num(9));
  Hooks h;
  h.onStmt = [&](stmt* s) -> visitAction<stmt*> {
    // The body and cases are separate lists. The replacement reaches the body, while cases still
    // names sCase, so a pass that reads cases afterwards has to account for that.
    if (s == sCase) return ChangeTo(other);
    return DoChildren;
  };
  visitZopFile(h, file_);
  auto sw = cast<Switch>(sSwitch->skind);
  EXPECT_EQ(sw->body->bstmts, (std::vector<stmt*>{other}));
  EXPECT_EQ(sw->cases, (std::vector<stmt*>{sCase}));
}

TEST_F(Program, InitialisersSeeTheirOffsetInsideTheVariable) {
  std::vector<std::string> seen;
  Hooks h;
  h.onInit = [&](varinfo* v, const offset* o, const init* i) -> visitAction<const init*> {
    std::string where = isa<NoOffset>(o) ? "top" : "?";
    // The plus sign marks a path that goes on after its first index. For arr it must be absent:
    // the compound is met at the top and its element at [1], no deeper.
    if (auto ix = dyn_cast<Index>(o))
      where = "[" + std::to_string(Zopint::int64_of_zopint(*getInteger(ix->index))) + "]" +
              (isa<NoOffset>(ix->rest) ? "" : "+");
    seen.push_back(v->vname + where + (isa<CompoundInit>(i) ? " compound" : " single"));
    return DoChildren;
  };
  visitZopFile(h, file_);
  EXPECT_EQ(seen, (std::vector<std::string>{"arrtop compound", "arr[1] single"}));
}

// The offset of an element of a nested initialiser is the path from the
// variable: the brace levels around it, then its own step.
TEST_F(Program, NestedInitialisersSeeTheWholePath) {
  const typ* row = mk<TArray>(intType, num(2));
  varinfo* m = globalVar("m", mk<TArray>(row, num(3)));
  // Stores a single step with nothing after it, so the visitor has to put longer paths together
  // from the enclosing brace levels.
  auto at = [](int k, const init* i) { return initpart{mk<Index>(num(k), noOffset()), i}; };
  m->vinit->init = mk<CompoundInit>(
      m->vtype, std::vector<initpart>{at(0, mk<CompoundInit>(row, std::vector<initpart>{at(1, mk<SingleInit>(num(7)))})),
                                      at(2, mk<CompoundInit>(row, std::vector<initpart>{at(0, mk<SingleInit>(num(8))),
                                                                                        at(1, mk<SingleInit>(num(9)))}))});
  file_->globals = {mk<GVar>(m, m->vinit, L(3))};
  std::vector<std::string> seen;
  Hooks h;
  h.onInit = [&](varinfo*, const offset* o, const init*) -> visitAction<const init*> {
    std::string path;
    for (; !isa<NoOffset>(o); o = cast<Index>(o)->rest)
      path += "[" + std::to_string(Zopint::int64_of_zopint(*getInteger(cast<Index>(o)->index))) + "]";
    seen.push_back(path.empty() ? "top" : path);
    return DoChildren;
  };
  visitZopFile(h, file_);
  // A compound is met before its parts. Row 1 has no initialiser and so does not appear, and the 9
  // in the second column of row 2 is seen at [2][1].
  EXPECT_EQ(seen, (std::vector<std::string>{"top", "[0]", "[0][1]", "[2]", "[2][0]", "[2][1]"}));
}

// The order in which declarations, statements, labels and uses are met.
struct Recorder : nopZopVisitor {
  std::vector<std::string> log;
  visitAction<varinfo*> vvdec(varinfo* v) override {
    log.push_back("dec " + v->vname);
    return DoChildren;
  }
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    log.push_back("use " + v->vname);
    return DoChildren;
  }
  visitAction<stmt*> vstmt(stmt* s) override {
    // Statements are named by line, so nested ones on one line look alike: 13 stands for the if
    // and also for its then branch.
    log.push_back("stmt " + std::to_string(get_stmtLoc(s->skind).line));
    return DoChildren;
  }
  visitAction<const exp*> vexpr(const exp* e) override {
    if (auto c = dyn_cast<Const>(e))
      if (auto i = dyn_cast<CInt64>(c->c)) log.push_back("const " + std::to_string(i->value));
    return DoChildren;
  }
};

TEST_F(Program, ChildrenAreVisitedInOrder) {
  file_->globals = {file_->globals.back()};
  file_->globinit = nullptr;
  Recorder r;
  visitZopFile(r, file_);
  // In an assignment the target comes before the value. The case statement is met once although
  // the switch holds it in both body and cases, and the goto does not cause a second visit of the
  // if it targets.
  EXPECT_EQ(r.log, (std::vector<std::string>{
                       "dec f", "dec x", "dec a",                            // own, locals, formals
                       "stmt 10", "use x", "use a", "const 1", "use x", "const 2", "use x", "const 3",
                       "stmt 13", "use x", "stmt 13", "use x", "use a",      // condition, then branch
                       "stmt 14", "use x", "stmt 14", "const 1", "const 1",  // kind, then the label
                       "stmt 15", "stmt 15",                                 // loop, goto
                       "stmt 16", "use x"}));
}

TEST_F(Program, RemovingAGlobal) {
  Hooks h;
  h.onGlob = [&](const global* g) -> visitAction<globalList> {
    if (isa<GPragma>(g)) return ChangeTo(globalList{});
    return DoChildren;
  };
  globalList before = file_->globals;
  visitZopFile(h, file_);
  globalList expected = before;
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(file_->globals, expected);
}

TEST_F(Program, SameGlobalsNeverChangesTheList) {
  const global* pragmaG = file_->globals[3];
  Hooks h;
  h.onGlob = [&](const global* g) -> visitAction<globalList> {
    if (g == pragmaG) return ChangeTo(globalList{});
    return DoChildren;
  };
  globalList before = file_->globals;
  LogCapture log;
  visitZopFileSameGlobals(h, file_);
  EXPECT_EQ(file_->globals, before);
  EXPECT_NE(log.text().find("You used visitZopFilSameGlobals but the global got changed:"),
            std::string::npos);
}

TEST_F(Program, SameGlobalsAcceptsAnEqualRebuildOfARecursiveStruct) {
  // A new GCompDef naming the same (self-referential) struct is the same
  // global: records compare by identity, so the check cannot loop.
  Hooks h;
  h.onGlob = [&](const global* g) -> visitAction<globalList> {
    // Both answers are new nodes. The struct one names the same ci and passes, while the typedef
    // one names a copied record and is reported, which shows that the comparison did run.
    if (auto d = dyn_cast<GCompDef>(g)) return ChangeTo(globalList{mk<GCompDef>(d->ci, d->loc)});
    if (auto d = dyn_cast<GType>(g))  // a different typedef record is a change
      return ChangeTo(globalList{mk<GType>(mk<typeinfo>(*d->ti), d->loc)});
    return DoChildren;
  };
  LogCapture log;
  visitZopFileSameGlobals(h, file_);
  std::string text = log.text();
  EXPECT_NE(text.find("typedef"), std::string::npos);
  EXPECT_EQ(text.find("struct s"), std::string::npos) << text;
}

TEST_F(Program, APragmaMustStayOneAttribute) {
  Hooks h;
  h.onAttr = [&](const attribute* at) -> visitAction<attributes> {
    // A GPragma holds one attribute, so a list of two does not fit and the walk stops. In the
    // attribute list of a type, several are accepted.
    if (at == pragma) return ChangeTo(attributes{at, mk<attribute>("aligned")});
    return DoChildren;
  };
  LogCapture log;
  EXPECT_THROW(visitZopFile(h, file_), Errormsg::Error);
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

TEST_F(VisitTest, ChangedAttributeListsAreSortedAgain) {
  const attribute* b = mk<attribute>("b");
  const attribute* c = mk<attribute>("c");
  const typ* t = mk<TInt>(IInt, attributes{c});
  Hooks h;
  h.onAttr = [&](const attribute* at) -> visitAction<attributes> {
    // t carries c, so the hook returns c, b, c. The expected list is b, c: ordered by name, with
    // the duplicate gone.
    return ChangeTo(attributes{at, b, at});
  };
  const typ* r = visitZopType(h, t);
  ASSERT_EQ(r->attrs.size(), 2u);
  EXPECT_EQ(r->attrs[0]->name, "b");
  EXPECT_EQ(r->attrs[1]->name, "c");
}

TEST_F(VisitTest, FunctionTypesKeepTheirArgumentLists) {
  nopZopVisitor nop;
  // std::nullopt means no prototype and an empty vector means no parameters. Getting the same node
  // back for both shows that the visitor does not turn one into the other.
  const typ* noProto = mk<TFun>(intType, std::nullopt, false);
  const typ* empty = mk<TFun>(intType, std::vector<funarg>{}, false);
  EXPECT_EQ(visitZopType(nop, noProto), noProto);
  EXPECT_EQ(visitZopType(nop, empty), empty);

  // A changed argument type rebuilds the list; an absent list stays absent.
  const typ* lng = mk<TInt>(ILong);
  Hooks h;
  h.onType = [&](const typ* t) -> visitAction<const typ*> {
    // Matches by pointer. In withArgs the void * argument keeps its node while n becomes long, and
    // the argument name and the variadic flag are carried over to the new type.
    if (t == intType) return ChangeTo(lng);
    return DoChildren;
  };
  auto r = cast<TFun>(visitZopType(h, noProto));
  EXPECT_FALSE(r->args.has_value());
  EXPECT_EQ(r->ret, lng);
  auto withArgs = mk<TFun>(voidType, std::vector<funarg>{{"p", voidPtrType, {}}, {"n", intType, {}}}, true);
  auto r2 = cast<TFun>(visitZopType(h, withArgs));
  ASSERT_EQ(r2->args->size(), 2u);
  EXPECT_EQ((*r2->args)[0].type, voidPtrType);
  EXPECT_EQ((*r2->args)[1].name, "n");
  EXPECT_EQ((*r2->args)[1].type, lng);
  EXPECT_TRUE(r2->isva);
}

TEST(MapNoCopy, ReportsAChangeOnlyWhenAnElementIsADifferentObject) {
  int p = 1, q = 2, r = 3;
  std::vector<int*> l{&p, &q};
  // An empty result says that nothing changed, so a caller can keep the list it has and allocate
  // nothing new.
  EXPECT_FALSE(mapNoCopy([](int* v) { return v; }, l));
  EXPECT_EQ(*mapNoCopy([&](int* v) { return v == &q ? &r : v; }, l), (std::vector<int*>{&p, &r}));

  // std::nullopt and an empty vector are different answers: the first means unchanged, the second
  // that all elements were removed. In the third case r is put before p, which gives r, p, q.
  struct Case {
    std::function<std::vector<int*>(int*)> f;
    std::optional<std::vector<int*>> expected;
  } cases[] = {
      {[](int* v) { return std::vector<int*>{v}; }, std::nullopt},
      {[](int*) { return std::vector<int*>{}; }, std::vector<int*>{}},
      {[&](int* v) { return v == &p ? std::vector<int*>{&r, v} : std::vector<int*>{v}; },
       std::vector<int*>{&r, &p, &q}},
      {[&](int* v) { return std::vector<int*>{v == &q ? &r : v}; }, std::vector<int*>{&p, &r}},
  };
  for (auto& c : cases) EXPECT_EQ(mapNoCopyList(c.f, l), c.expected);
}

}  // namespace
}  // namespace ZopTest
