// Statement numbering and successor links, the lowering of switches, breaks
// and continues, the folding of case ranges, and the control-flow graphs
// with their dot output.

#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "ir_fixture.h"
#include "errormsg.h"
#include "passes/cfg.h"
#include "zop/cfginfo.h"
#include "zop/constants.h"

namespace ZopTest {
namespace {

using Succs = std::vector<stmt*>;

// Case and default labels appear as <case>. A test that compares with plain names thereby also
// shows that the lowering left none of them behind.
std::vector<std::string> labelNames(const stmt* s) {
  std::vector<std::string> out;
  for (const label* l : s->slabels)
    out.push_back(isa<Label>(l) ? cast<Label>(l)->name : std::string("<case>"));
  return out;
}

// The goto holds a pointer to a cell that contains the target, hence the extra dereference. The
// cast demands that s is a goto.
stmt* gotoTarget(const stmt* s) { return *cast<Goto>(s->skind)->target; }

// Gives the message of an Errormsg::Failure, or an empty string if f returns normally. Other
// exceptions pass through and fail the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Errormsg::Failure& e) {
    return e.text();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Numbering and successor links

class Numbering : public CfgTest {};

// Numbers follow the text, with an if or a loop before its contents: a 0, emptyIf 1, s 2, lp 3, la
// 4, lb 5, twoWay 6, t1 7, e1 8, last 9. smaxsid is one past the last, so 10.
TEST_F(Numbering, LocalNumbersAndTheLinksOfEachKind) {
  varinfo* x = var_("x", intType);
  stmt* a = set(x, num(1));
  stmt* emptyIf = ifs(rd(x), blk(), blk());
  stmt* s = set(x, num(2));
  stmt* la = set(x, num(3));
  stmt* lb = set(x, num(4));
  stmt* lp = loop(blk({la, lb}));
  stmt* t1 = set(x, num(5));
  stmt* e1 = set(x, num(6));
  stmt* twoWay = ifs(rd(x), blk({t1}), blk({e1}));
  stmt* last = set(x, num(7));
  fundec* f = function("f", voidType);
  f->sbody = blk({a, emptyIf, s, lp, twoWay, last});

  // False asks for local numbering, which starts at 0.
  computeCFGInfo(f, false);
  EXPECT_EQ(a->sid, 0);
  EXPECT_EQ(f->smaxsid, 10);
  EXPECT_EQ(f->sstmts, (Succs{a, emptyIf, s, lp, la, lb, twoWay, t1, e1, last}));
  EXPECT_EQ(emptyIf->ssuccs, (Succs{s}));  // two empty blocks: the fall-through once
  EXPECT_EQ(lp->ssuccs, (Succs{la}));
  EXPECT_EQ(la->ssuccs, (Succs{lb}));
  EXPECT_EQ(lb->ssuccs, (Succs{la}));  // back to the top of the loop
  // A new link goes to the front of the list: lp was linked to la first and lb later, so lb leads.
  // For the same reason the else target comes before the then target in the if below.
  EXPECT_EQ(la->spreds, (Succs{lb, lp}));
  EXPECT_EQ(twoWay->ssuccs, (Succs{e1, t1}));  // the else target first
  EXPECT_EQ(t1->ssuccs, (Succs{last}));
  EXPECT_TRUE(last->ssuccs.empty());

  // Global numbering goes on where the last function stopped.
  fundec* g = function("g", voidType);
  stmt* g1 = set(x, num(8));
  g->sbody = blk({g1});
  computeCFGInfo(g, true);
  EXPECT_EQ(g1->sid, 10);
  EXPECT_EQ(g->smaxsid, 11);
  // new_sid hands out the counter's value and then raises it, which leaves 12.
  EXPECT_EQ(new_sid(), 11);
  EXPECT_EQ(sidCounter, 12);
}

TEST_F(Numbering, LinkNeverDuplicates) {
  stmt* a = empty();
  stmt* b = empty();
  link(a, b);
  link(a, b);
  // A null target is ignored, so a statement with nothing after it needs no check by the caller.
  trylink(a, nullptr);
  EXPECT_EQ(a->ssuccs, (Succs{b}));
  EXPECT_EQ(b->spreds, (Succs{a}));
}

// The whole-graph builder gives the lists that linking one at a time with
// link gives, also where a list grows long: 40 gotos (each target twice) to
// two labels, a computed goto to labels taken more than once, ifs whose
// branches both fall through to one statement.
TEST_F(Numbering, GraphBuilderListsEqualLinkByLink) {
  varinfo* p = var_("p", voidPtrType);
  stmt* l1 = empty();
  l1->slabels = {lab("L1")};
  stmt* l2 = empty();
  l2->slabels = {lab("L2")};
  std::vector<const instr*> takes;
  // Takes the address of l1 or l2 forty times over. The computed goto must still get each label
  // once.
  for (int k = 0; k < 40; ++k)
    takes.push_back(mk<Assign>(lv(p), mk<AddrOfLabel>(newStmtCell(k % 3 ? l1 : l2)), at(1)));
  std::vector<stmt*> body{st(mk<Instr>(takes))};
  for (int k = 0; k < 40; ++k) {
    // The then branch jumps to l1 for the 20 odd values of k, the else branch for the 8 multiples
    // of five. Each goto is a statement of its own, so they all count as separate predecessors.
    body.push_back(ifs(num(k), blk({gotoS(k % 2 ? l1 : l2)}), blk({gotoS(k % 5 ? l2 : l1)})));
    // Both branches are empty and lead to the same following statement, which must be listed once.
    body.push_back(ifs(num(k), blk(), blk()));
  }
  body.push_back(st(mk<ComputedGoto>(rd(p), at(2))));
  body.push_back(l1);
  body.push_back(l2);
  body.push_back(ret());
  fundec* f = function("f", voidType);
  f->sbody = blk(body);
  computeCFGInfo(f, false);
  std::vector<std::pair<Succs, Succs>> built;
  // The builder's lists are copied before the links are cleared, so that the second method starts
  // from nothing over the same statements.
  for (stmt* s : f->sstmts) built.emplace_back(s->ssuccs, s->spreds);
  for (stmt* s : f->sstmts) s->ssuccs.clear(), s->spreds.clear();
  // Links one statement at a time. It is given the labels whose address is taken, because a
  // computed goto can go to any of them.
  succpred_block(f->sbody, nullptr, findAddrOfLabelStmts(f->sbody));
  for (std::size_t i = 0; i < f->sstmts.size(); ++i) {
    EXPECT_EQ(built[i].first, f->sstmts[i]->ssuccs) << "successors of statement " << i;
    EXPECT_EQ(built[i].second, f->sstmts[i]->spreds) << "predecessors of statement " << i;
  }
  EXPECT_EQ(l1->spreds.size(), 29u);  // 20 + 8 gotos and the computed goto
}

// findAddrOfLabelStmts lists the label found last first. Linking puts each new successor in front,
// which turns the order round once more, so the jump ends up with l1 before l2.
TEST_F(Numbering, ComputedGotoReachesTheTakenLabelsInTextOrder) {
  varinfo* p = var_("p", voidPtrType);
  stmt* l1 = empty();
  l1->slabels = {lab("L1")};
  stmt* l2 = empty();
  l2->slabels = {lab("L2")};
  stmt* take = st(mk<Instr>(std::vector<const instr*>{
      mk<Assign>(lv(p), mk<AddrOfLabel>(newStmtCell(l1)), at(1)),
      mk<Assign>(lv(p), mk<AddrOfLabel>(newStmtCell(l2)), at(1))}));
  stmt* jump = st(mk<ComputedGoto>(rd(p), at(2)));
  fundec* f = function("f", voidType);
  f->sbody = blk({take, jump, l1, l2});
  EXPECT_EQ(findAddrOfLabelStmts(f->sbody), (Succs{l2, l1}));
  computeCFGInfo(f, false);
  EXPECT_EQ(jump->ssuccs, (Succs{l1, l2}));
}

// computeCFGInfo expects a lowered body. Each entry pairs one statement it cannot handle with the
// exact message.
TEST_F(Numbering, RefusesWhatIsNotLowered) {
  fundec* nested = function("inner", voidType);
  const struct {
    stmt* s;
    const char* message;
  } cases[] = {
      {sw(num(1), blk(), {}),
       "computeCFGInfo: cannot be called on functions with break, continue or switch statements. "
       "Use prepareCFG first to remove them."},
      {loop(blk({brk()})),
       "computeCFGInfo: cannot be called on functions with break, continue or switch statements. "
       "Use prepareCFG first to remove them."},
      {loop(blk()), "computeCFGInfo: empty loop"},
      {st(mk<TryFinally>(blk(), blk(), at(1))), "computeCFGInfo: structured exception handling not implemented"},
      {st(mk<TavSpawn>(num(0), std::vector<const exp*>{}, at(1))),
       "computeCFGInfo: TAV constructs handling not implemented"},
      {st(mk<TavFun>(nested, at(1))), "computeCFGInfo: TAV constructs handling not implemented"},
  };
  for (const auto& c : cases) {
    fundec* f = function("f", voidType);
    // A fresh function for each case, with a harmless statement in front of the refused one.
    f->sbody = blk({empty(), c.s});
    EXPECT_EQ(failureOf([&] { computeCFGInfo(f, false); }), c.message);
    EXPECT_TRUE(f->smaxsid.has_value());  // set before the refusal
    // The refusal comes before the statement list is filled, so no half-built list stays behind.
    EXPECT_TRUE(f->sstmts.empty());
  }
}

// ---------------------------------------------------------------------------
// Lowering

class Lowering : public CfgTest {};

// switch (x) { case 1: case 2: a; default: b; }
struct twoCaseSwitch {
  varinfo* x = var_("x", intType);
  varinfo* y = var_("y", intType);
  stmt* a = set(y, num(10));
  stmt* b = set(y, num(20));
  stmt* s;
  fundec* f = function("f", voidType);
  twoCaseSwitch() {
    // One statement carries two labels, so it needs two tests but appears once in the case list.
    // It has no break and falls through into b.
    a->slabels = {caseL(1), caseL(2)};
    b->slabels = {defaultL()};
    // The last argument names the labelled statements a second time. They have to be the same
    // objects as in the body.
    s = sw(rd(x), blk({a, b}), {a, b});
    f->sbody = blk({s});
  }
};

TEST_F(Lowering, SwitchBecomesTestsAndGotos) {
  twoCaseSwitch t;
  // Fetched before the lowering, because afterwards the statement is no longer a Switch.
  block* body = cast<Switch>(t.s->skind)->body;
  prepareCFG(t.f);
  ASSERT_TRUE(isa<Block>(t.s->skind));
  EXPECT_EQ(cast<Block>(t.s->skind)->b, body);  // the same block record
  const Succs& ss = body->bstmts;
  // Two tests, the goto for the default, the statements a and b, and an empty statement that
  // carries the break label.
  ASSERT_EQ(ss.size(), 6u);
  for (int i = 0; i < 2; ++i) {
    auto test = cast<If>(ss[i]->skind);
    auto c = cast<BinOp>(test->cond);
    // The tests come in label order, x == 1 and then x == 2. A failed test has an empty else block
    // and simply falls through to the next one.
    EXPECT_EQ(c->op, Eq);
    EXPECT_EQ(isInteger(c->e2), std::optional<int64_t>(i + 1));
    EXPECT_EQ(gotoTarget(test->thenBlock->bstmts.at(0)), t.a);
    EXPECT_TRUE(test->elseBlock->bstmts.empty());
  }
  EXPECT_EQ(gotoTarget(ss[2]), t.b);  // the default goto
  EXPECT_EQ(ss[3], t.a);
  EXPECT_EQ(ss[4], t.b);
  EXPECT_EQ(labelNames(t.a), (std::vector<std::string>{"case_1", "case_2"}));
  EXPECT_EQ(labelNames(t.b), (std::vector<std::string>{"switch_default"}));
  EXPECT_EQ(labelNames(ss[5]), (std::vector<std::string>{"switch_break"}));
  // Marks the label as made by the lowering and not written in the program.
  EXPECT_FALSE(cast<Label>(ss[5]->slabels[0])->fromSource);

  // The result is what the numbering accepts.
  computeCFGInfo(t.f, false);
  // The fall-through from a into b survives, as b still follows directly and no goto was put
  // between them.
  EXPECT_EQ(t.a->ssuccs, (Succs{t.b}));
}

TEST_F(Lowering, LogicalOperatorsJoinTheTestsOfOneStatement) {
  opts.useLogicalOperators = true;
  twoCaseSwitch t;
  // A third label on the same statement, so that single values and a range meet in one condition.
  t.a->slabels.push_back(rangeL(5, 7));
  prepareCFG(t.f);
  opts.useLogicalOperators = false;
  const Succs& ss = cast<Block>(t.s->skind)->b->bstmts;
  // One if with one goto now serves all three labels, and the default goto moves up to index 1.
  auto test = cast<If>(ss.at(0)->skind);
  auto top = cast<BinOp>(test->cond);  // (x == 1 || x == 2) || (x >= 5 && x <= 7)
  EXPECT_EQ(top->op, LogOr);
  EXPECT_EQ(cast<BinOp>(top->e1)->op, LogOr);
  EXPECT_EQ(cast<BinOp>(top->e2)->op, LogAnd);
  EXPECT_EQ(gotoTarget(test->thenBlock->bstmts.at(0)), t.a);
  EXPECT_EQ(gotoTarget(ss.at(1)), t.b);
  EXPECT_EQ(labelNames(t.a), (std::vector<std::string>{"case_1", "case_2", "caserange_5_7"}));
}

TEST_F(Lowering, CaseRangeGivesTwoNestedTests) {
  varinfo* x = var_("x", intType);
  stmt* a = set(x, num(0));
  a->slabels = {rangeL(1, 5)};
  stmt* s = sw(rd(x), blk({a}), {a});
  fundec* f = function("f", voidType);
  f->sbody = blk({s});
  prepareCFG(f);
  const Succs& ss = cast<Block>(s->skind)->b->bstmts;
  // The outer test is x >= 1, the one inside it x <= 5. Only when both hold is the goto to a
  // reached; otherwise control falls through to the default goto.
  auto outer = cast<If>(ss.at(0)->skind);
  EXPECT_EQ(cast<BinOp>(outer->cond)->op, Ge);
  auto inner = cast<If>(outer->thenBlock->bstmts.at(0)->skind);
  EXPECT_EQ(cast<BinOp>(inner->cond)->op, Le);
  EXPECT_EQ(gotoTarget(inner->thenBlock->bstmts.at(0)), a);
  EXPECT_EQ(labelNames(a), (std::vector<std::string>{"caserange_1_5"}));
  // No default: the default goto leaves the switch.
  EXPECT_EQ(gotoTarget(ss.at(1)), ss.back());
  EXPECT_EQ(labelNames(ss.back()), (std::vector<std::string>{"switch_break"}));
}

TEST_F(Lowering, BreaksAndContinuesFindTheirTargets) {
  // L: while (1) { switch (x) { case -3: continue; default: break; } break; }
  varinfo* x = var_("x", intType);
  // A continue inside a switch belongs to the loop around it, while the break below leaves only
  // the switch.
  stmt* c = cont();
  c->slabels = {caseL(-3)};
  stmt* b1 = brk();
  b1->slabels = {defaultL()};
  stmt* s = sw(rd(x), blk({c, b1}), {c, b1});
  stmt* b2 = brk();
  stmt* lp = loop(blk({s, b2}));
  lp->slabels = {lab("L")};
  fundec* f = function("f", voidType);
  f->sbody = blk({lp});
  prepareCFG(f);

  // The labelled loop is now a block: the new loop, then while_break.
  EXPECT_EQ(labelNames(lp), (std::vector<std::string>{"L"}));
  // The original statement object stays where it was and keeps its label L, so a goto to L still
  // enters at the top. The loop proper moves into a new statement inside it.
  const Succs& outer = cast<Block>(lp->skind)->b->bstmts;
  ASSERT_EQ(outer.size(), 2u);
  auto newLoop = cast<Loop>(outer[0]->skind);
  stmt* whileBreak = outer[1];
  // The continue target is the first statement of the loop body, so a goto to it starts the next
  // round.
  stmt* whileContinue = newLoop->body->bstmts.at(0);
  EXPECT_EQ(labelNames(whileBreak), (std::vector<std::string>{"while_break"}));
  EXPECT_EQ(labelNames(whileContinue), (std::vector<std::string>{"while_continue"}));
  EXPECT_EQ(newLoop->continueStmt, whileContinue);
  EXPECT_EQ(newLoop->breakStmt, whileBreak);
  EXPECT_EQ(gotoTarget(c), whileContinue);  // continue passes through the switch
  // b1 stands in the switch and ends there; b2 stands directly in the loop and goes to
  // while_break.
  EXPECT_EQ(gotoTarget(b1), cast<Block>(s->skind)->b->bstmts.back());  // switch_break
  EXPECT_EQ(gotoTarget(b2), whileBreak);
  // A minus sign cannot appear in a C label, so -3 is written as neg_3.
  EXPECT_EQ(labelNames(c), (std::vector<std::string>{"case_neg_3"}));
}

TEST_F(Lowering, MadeNamesAvoidEachOtherAndTheSourceLabels) {
  varinfo* x = var_("x", intType);
  auto oneCase = [&] {
    stmt* a = set(x, num(0));
    a->slabels = {caseL(1)};
    return std::pair{sw(rd(x), blk({a}), {a}), a};
  };
  auto [s1, a1] = oneCase();
  auto [s2, a2] = oneCase();
  stmt* src = empty();
  // A source label with a name the lowering would like to use. It keeps it, and the made labels
  // get ___0 and ___1.
  src->slabels = {lab("switch_break")};
  fundec* f = function("f", voidType);
  f->sbody = blk({src, s1, s2});
  prepareCFG(f);
  EXPECT_EQ(labelNames(a1), (std::vector<std::string>{"case_1"}));
  EXPECT_EQ(labelNames(a2), (std::vector<std::string>{"case_1___0"}));
  EXPECT_EQ(labelNames(cast<Block>(s1->skind)->b->bstmts.back()), (std::vector<std::string>{"switch_break___0"}));
  EXPECT_EQ(labelNames(cast<Block>(s2->skind)->b->bstmts.back()), (std::vector<std::string>{"switch_break___1"}));
  // Names given out during the lowering stay reserved after it: case_1 and case_1___0 are taken,
  // so ___1 is next.
  EXPECT_EQ(freshLabel("case_1"), "case_1___1");
}

TEST_F(Lowering, BreakOutsideALoopFails) {
  fundec* f = function("f", voidType);
  f->sbody = blk({empty(), brk()});
  EXPECT_EQ(failureOf([&] { prepareCFG(f); }), "prepareCFG: break with no enclosing loop");
  EXPECT_TRUE(Errormsg::state.hadErrors);
  fundec* g = function("g", voidType);
  // The lowering refuses structured exception handling itself, before the numbering would.
  g->sbody = blk({st(mk<TryFinally>(blk(), blk(), at(1)))});
  EXPECT_EQ(failureOf([&] { prepareCFG(g); }),
            "xform_switch_statement: structured exception handling not implemented");
}

TEST_F(Lowering, CaseStatementWithoutCaseLabelsAborts) {
  varinfo* x = var_("x", intType);
  stmt* a = set(x, num(0));
  fundec* f = function("f", voidType);
  // The case list names a statement that carries no case label, so there is no value to test
  // against. That is an error and not an unreachable statement.
  f->sbody = blk({sw(rd(x), blk({a}), {a})});
  EXPECT_THROW(prepareCFG(f), Errormsg::Error);
}

// Lowering the outer function does not reach into the body of a function defined inside it, so the
// inner switch is still there.
TEST_F(Lowering, NestedCpsFunctionIsLeftAlone) {
  twoCaseSwitch t;
  fundec* outer = function("outer", voidType);
  outer->sbody = blk({st(mk<TavFun>(t.f, at(1)))});
  prepareCFG(outer);
  EXPECT_TRUE(isa<Switch>(t.s->skind));
}

// A pass that replaced a case statement leaves the switch's case list
// pointing at the old statement; the lowering must jump to the statement
// that is in the body, never to one outside the function.
TEST_F(Lowering, StaleCaseListNeverGivesADanglingGoto) {
  twoCaseSwitch t;
  stmt* replacement = set(t.y, num(11));
  // The replacement takes over the labels. The lowering must find it through them, as the case
  // list leads only to the old statement.
  replacement->slabels = t.a->slabels;
  cast<Switch>(t.s->skind)->body->bstmts[0] = replacement;  // the list still names t.a
  prepareCFG(t.f);
  std::vector<stmt*> all;
  allStatements(t.f->sbody, all);
  // Collects the statements that really are in the function, as the measure for each goto target.
  std::unordered_set<stmt*> inBody(all.begin(), all.end());
  int gotos = 0;
  for (stmt* s : all)
    if (isa<Goto>(s->skind)) {
      ++gotos;
      EXPECT_TRUE(inBody.count(gotoTarget(s))) << "goto out of the function";
    }
  EXPECT_EQ(gotos, 3);  // two cases and the default
  // Confirms the setup: the statement in the outdated list is not part of the body, so a goto to
  // it would leave the function.
  EXPECT_FALSE(inBody.count(t.a));
}

// ---------------------------------------------------------------------------
// Case ranges

class CaseRanges : public CfgTest {};

TEST_F(CaseRanges, NarrowRangesExpandInPlace) {
  const label* c0 = caseL(0);
  const label* d = defaultL();
  // The bounds have different integer types on purpose. Each case made from the range must have
  // the type common to both.
  const label* r = mk<CaseRange>(num(1, IUChar), num(3, ILong), at(1));
  std::vector<const label*> out = caseRangeFold({c0, r, d});
  // The range becomes three cases at its own position, between case 0 and the default: 1 + 3 + 1.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], c0);
  EXPECT_EQ(out[4], d);
  for (int i = 1; i <= 3; ++i) {
    auto c = cast<Case>(out[i]);
    auto k = cast<CInt64>(cast<Const>(c->e)->c);
    EXPECT_EQ(k->value, i);
    EXPECT_EQ(k->ik, commonIntKind(IUChar, ILong));
  }
}

// The limit counts values, not the distance: 0 ... limit - 1 holds exactly limit values and is
// expanded, while one more keeps the range whole.
TEST_F(CaseRanges, WideRangesStayRanges) {
  // Expanding 0 ... 0x7fffffff would make two billion labels.
  const struct {
    int64_t lo, hi;
    std::size_t labels;
  } cases[] = {
      {0, caseRangeFoldLimit - 1, std::size_t(caseRangeFoldLimit)},
      {0, caseRangeFoldLimit, 1},
      {0, 0x7fffffff, 1},
      {-5, -5, 1},
  };
  for (const auto& c : cases) {
    const label* r = rangeL(c.lo, c.hi);
    std::vector<const label*> out = caseRangeFold({r});
    EXPECT_EQ(out.size(), c.labels) << c.lo << " ... " << c.hi;
    // A range that is kept must be the very same label object. The single value -5 ... -5 gives
    // one label as well, so it is left out of this check.
    if (c.labels == 1 && c.lo != c.hi) EXPECT_EQ(out[0], r);
  }
}

TEST_F(CaseRanges, EmptyOrNonConstantRangesAreErrors) {
  varinfo* x = var_("x", intType);
  for (const label* r : std::vector<const label*>{rangeL(5, 1), mk<CaseRange>(rd(x), num(3), at(1))}) {
    // Cleared for each range, so that the second check does not pass on the error of the first.
    Errormsg::state.hadErrors = false;
    EXPECT_THROW(caseRangeFold({r}), Errormsg::Error);
    EXPECT_TRUE(Errormsg::state.hadErrors);
  }
}

// ---------------------------------------------------------------------------
// Lowered code behaves as before

// int f(int i): a switch with cases, a narrow and a wide range, a default
// and a fall-through, inside a loop with break and continue; main prints
// f over a range of inputs.
file* switchProgram(stmt** theSwitch) {
  // The caller gets the switch statement through theSwitch, so that it can look at the same object
  // again after the lowering.
  file* fl = mk<file>();
  fl->fileName = "sw.c";
  varinfo* pf = printfVar();
  fl->globals.push_back(mk<GVarDecl>(pf, at(1)));

  varinfo* i = var_("i", intType);
  fundec* f = function("f", intType, {i});
  varinfo* r = var_("r", intType);
  varinfo* k = var_("k", intType);
  f->slocals = {r, k};
  stmt* c1 = set(r, bin(PlusA, rd(r), num(1)));
  c1->slabels = {caseL(1), caseL(3)};
  stmt* c2 = set(r, bin(PlusA, rd(r), num(10)));  // falls through into the next
  c2->slabels = {rangeL(4, 6)};
  // f(1) enters at c1 and falls through c2 to here, adding 1 + 10 + 100. With the doubling after
  // the switch, three rounds give 222, 666 and 1554.
  stmt* c3 = set(r, bin(PlusA, rd(r), num(100)));
  stmt* c3b = brk();
  stmt* wide = set(r, bin(PlusA, rd(r), num(1000)));
  // Reaches up to the largest int, far too wide to expand, so it must be lowered as a pair of
  // comparisons.
  wide->slabels = {mk<CaseRange>(num(50), num(0x7fffffff), at(1))};
  // Skips the doubling at the end of the loop body: f(50) adds 1000 three times and returns 3000.
  stmt* wideCont = cont();
  stmt* dflt = set(r, bin(MinusA, rd(r), num(1)));
  dflt->slabels = {defaultL()};
  // The case on c3 sits inside a nested block.
  c3->slabels = {caseL(7)};
  stmt* inner =
      sw(rd(i), blk({c1, c2, st(mk<Block>(blk({c3, c3b}))), wide, wideCont, dflt}), {c1, c2, c3, wide, dflt});
  *theSwitch = inner;
  // k counts the rounds, and the loop is left when it reaches 4, so the switch runs three times
  // per call.
  stmt* body = loop(blk({
      set(k, bin(PlusA, rd(k), num(1))),
      ifs(bin(Gt, rd(k), num(3)), blk({brk()})),
      inner,
      set(r, bin(Mult, rd(r), num(2))),
  }));
  f->sbody = blk({set(r, num(0)), set(k, num(0)), body, ret(rd(r))});
  fl->globals.push_back(mk<GFun>(f, at(2)));

  fundec* mainf = function("main", intType);
  varinfo* n = var_("n", intType);
  varinfo* v = var_("v", intType);
  mainf->slocals = {n, v};
  // Calls f for n from -2 to 60, which covers the default, each single case, the narrow range and
  // the start of the wide one.
  mainf->sbody = blk({
      set(n, num(-2)),
      loop(blk({
          ifs(bin(Gt, rd(n), num(60)), blk({brk()})),
          call(lv(v), rd(f->sfunvar), {rd(n)}),
          call(nullptr, rd(pf), {str("%d:%d "), rd(n), rd(v)}),
          set(n, bin(PlusA, rd(n), num(1))),
      })),
      ret(num(0)),
  });
  fl->globals.push_back(mk<GFun>(mainf, at(3)));
  return fl;
}

class LoweredProgram : public CfgTest {};

TEST_F(LoweredProgram, PrintsCompilesAndBehavesAsBefore) {
  stmt* s = nullptr;
  file* fl = switchProgram(&s);
  std::string original = printed(fl);
  EXPECT_NE(original.find("case 50 ... 2147483647:"), std::string::npos) << original;
  runResult before = compileAndRun(original);
  ASSERT_EQ(before.status, 0) << before.output << original;
  // With no output at all, the comparison at the end would hold without showing anything.
  ASSERT_FALSE(before.output.empty());

  for (const global* g : fl->globals)
    if (auto gf = dyn_cast<GFun>(g)) {
      // The order matters: computeCFGInfo refuses break, continue and switch, so prepareCFG has to
      // remove them first.
      prepareCFG(gf->fd);
      computeCFGInfo(gf->fd, true);
    }
  EXPECT_TRUE(isa<Block>(s->skind));
  std::string text = printed(fl);
  EXPECT_EQ(text.find("switch ("), std::string::npos) << text;
  // Compiling again also checks that the printed gotos and made labels are valid C.
  runResult after = compileAndRun(text);
  EXPECT_EQ(after.status, 0) << after.output << text;
  EXPECT_EQ(after.output, before.output);
}

// ---------------------------------------------------------------------------
// Control-flow graphs over unlowered bodies

class Graphs : public CfgTest {};

// cfgFun works on the body as written, with break and without lowering.
TEST_F(Graphs, LoopWithABreakAndItsTargets) {
  varinfo* x = var_("x", intType);
  stmt* a = set(x, num(1));
  stmt* b1 = brk();
  stmt* cond = ifs(rd(x), blk({b1}));
  stmt* b = set(x, num(2));
  stmt* lp = loop(blk({a, cond, b}));
  stmt* n = ret();
  fundec* f = function("f", voidType);
  f->sbody = blk({lp, n});
  Cfg::cfgFun(f);
  EXPECT_EQ(lp->sid, 1);
  // The numbers start at 1, and smaxsid is the last one used, unlike with computeCFGInfo, where it
  // is one past the last.
  EXPECT_EQ(f->smaxsid, 6);
  EXPECT_EQ(f->sstmts, (Succs{lp, a, cond, b1, b, n}));
  EXPECT_EQ(lp->ssuccs, (Succs{a}));
  EXPECT_EQ(b1->ssuccs, (Succs{n}));
  // The end of the body leads back to the loop statement itself, which then leads to a. It is a
  // node of the graph, not skipped.
  EXPECT_EQ(b->ssuccs, (Succs{lp}));
  EXPECT_EQ(cond->ssuccs, (Succs{b, b1}));
  // No statements are added here: the loop itself serves as the continue target and the statement
  // after it as the break target.
  EXPECT_EQ(cast<Loop>(lp->skind)->continueStmt, lp);
  EXPECT_EQ(cast<Loop>(lp->skind)->breakStmt, n);

  // Rebuilding needs a clear first, and gives new numbers.
  EXPECT_EQ(failureOf([&] { Cfg::cfgFun(f); }), "CFG bug");
  Cfg::clearCFGinfo(f);
  EXPECT_EQ(a->sid, -1);
  EXPECT_TRUE(a->ssuccs.empty() && a->spreds.empty());
  Cfg::cfgFun(f);
  // Clearing one function resets its statements to -1 but leaves the counter running, so the new
  // numbers lie above the old ones.
  EXPECT_GT(lp->sid, 6);
}

// cfgFun accepts a loop without a body, which computeCFGInfo refuses, and records it as an edge
// from the loop to itself.
TEST_F(Graphs, EmptyLoopIsItsOwnSuccessor) {
  stmt* lp = loop(blk());
  fundec* f = function("f", voidType);
  f->sbody = blk({lp});
  Cfg::cfgFun(f);
  EXPECT_EQ(lp->ssuccs, (Succs{lp}));
}

TEST_F(Graphs, SwitchSuccessors) {
  varinfo* x = var_("x", intType);
  stmt* c1 = set(x, num(1));
  c1->slabels = {caseL(1)};
  // This case sits in a block inside the switch and still belongs to it. The one in innerSwitch
  // belongs to that switch and must not be found.
  stmt* nestedCase = set(x, num(2));
  nestedCase->slabels = {caseL(2)};
  stmt* innerCase = set(x, num(3));
  innerCase->slabels = {caseL(9)};
  stmt* innerSwitch = sw(rd(x), blk({innerCase}), {innerCase});
  stmt* s = sw(rd(x), blk({c1, st(mk<Block>(blk({nestedCase}))), innerSwitch}), {c1, nestedCase});
  stmt* n = ret();
  fundec* f = function("f", voidType);
  f->sbody = blk({s, n});
  EXPECT_EQ(Cfg::findCaseLabeledStmts(cast<Switch>(s->skind)->body), (Succs{nestedCase, c1}));
  Cfg::cfgFun(f);
  // No default: the next statement first, then the cases last found first.
  EXPECT_EQ(s->ssuccs, (Succs{n, nestedCase, c1}));

  stmt* d = set(x, num(4));
  d->slabels = {defaultL()};
  stmt* s2 = sw(rd(x), blk({d}), {d});
  fundec* g = function("g", voidType);
  g->sbody = blk({s2, ret()});
  Cfg::cfgFun(g);
  // With a default some case is always taken, so the statement after the switch is no direct
  // successor.
  EXPECT_EQ(s2->ssuccs, (Succs{d}));
}

TEST_F(Graphs, CallsOfNoreturnFunctionsEndTheStatement) {
  varinfo* die = var_("die", mk<TFun>(voidType, std::vector<funarg>{}, false), true);
  die->vattr = {mk<attribute>("noreturn")};
  varinfo* ok = var_("ok", mk<TFun>(voidType, std::vector<funarg>{}, false), true);
  stmt* s1 = call(nullptr, rd(ok), {});
  // Two calls in one statement, with the noreturn one second. The whole list has to be looked at,
  // not just its first call.
  stmt* s2 = st(mk<Instr>(std::vector<const instr*>{mk<Call>(nullptr, rd(ok), std::vector<const exp*>{}, at(1)),
                                                    mk<Call>(nullptr, rd(die), std::vector<const exp*>{}, at(1))}));
  stmt* s3 = ret();
  fundec* f = function("f", voidType);
  f->sbody = blk({s1, s2, s3});
  Cfg::cfgFun(f);
  EXPECT_EQ(s1->ssuccs, (Succs{s2}));
  // The return after it gets no edge from here, although it comes next in the text.
  EXPECT_TRUE(s2->ssuccs.empty());
}

TEST_F(Graphs, NestedCpsFunctionHasItsOwnGraph) {
  fundec* inner = function("inner", voidType);
  stmt* i1 = empty();
  stmt* i2 = ret();
  inner->sbody = blk({i1, i2});
  stmt* tf = st(mk<TavFun>(inner, at(1)));
  stmt* spawn = st(mk<TavSpawn>(rd(inner->sfunvar), std::vector<const exp*>{}, at(2)));
  stmt* last = ret();
  fundec* f = function("outer", voidType);
  f->sbody = blk({tf, spawn, last});
  // One call builds both graphs. The inner body takes its numbers right after the statement that
  // defines it, 2 and 3, and the outer function goes on with 4.
  Cfg::cfgFun(f);
  EXPECT_EQ(tf->sid, 1);
  EXPECT_EQ(i1->sid, 2);
  EXPECT_EQ(i2->sid, 3);
  EXPECT_EQ(spawn->sid, 4);
  EXPECT_EQ(inner->sstmts, (Succs{i1, i2}));
  EXPECT_EQ(f->sstmts, (Succs{tf, spawn, last}));
  // Defining a function does not run it, so the edge goes past the inner body to the next
  // statement.
  EXPECT_EQ(tf->ssuccs, (Succs{spawn}));
  EXPECT_EQ(spawn->ssuccs, (Succs{last}));

  // The inner function's nodes are printed in the same graph, in number order. No edge joins them
  // to the outer nodes, and a node without successors keeps an empty edge line.
  std::string dot = written([&](std::FILE* o) { Cfg::printCfgChannel(o, f); });
  EXPECT_EQ(dot,
            "digraph CFG_outer {\n"
            "1 [label=\"1: tav-fun\"]\n\t1 -> 4\n"
            "2 [label=\"2: instr\"]\n\t2 -> 3\n"
            "3 [label=\"3: return\"]\n\t\n"
            "4 [label=\"4: tav-spawn\"]\n\t4 -> 5\n"
            "5 [label=\"5: return\"]\n\t\n"
            "}\n");
}

// The counter wraps around past the largest int (the marking of a long
// function numbers about the cube of its length), in defined arithmetic.
TEST_F(Graphs, NumbersRunOnPastTheLargestInt) {
  constexpr int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  // The counter is raised before each use, so the first statement gets the largest int and the
  // second already lies past the wrap.
  Cfg::state.cfgNodeCounter = top - 1;
  stmt* a = empty();
  stmt* b = empty();
  stmt* c = ret();
  fundec* f = function("f", voidType);
  f->sbody = blk({a, b, c});
  Cfg::cfgFun(f);
  EXPECT_EQ(a->sid, top);
  EXPECT_EQ(b->sid, bottom);
  EXPECT_EQ(f->smaxsid, bottom + 1);
  // A plain subtraction would overflow here. Counted across the wrap, the steps go from the
  // largest int to the smallest and then one further, which makes 2.
  EXPECT_EQ(Cfg::counterDistance(a->sid, c->sid), 2);
  EXPECT_EQ(Cfg::counterPlus(top, 3), bottom + 2);
  // Puts the counter back, so that later graphs do not start at the wrapped number.
  Cfg::init();
}

TEST_F(Graphs, DotFilesAreValidGraphviz) {
  // A function without statements still gives a complete, empty graph.
  fundec* e = function("nothing", voidType);
  EXPECT_EQ(written([&](std::FILE* o) { Cfg::printCfgChannel(o, e); }), "digraph CFG_nothing {\n}\n");

  stmt* s = nullptr;
  file* fl = switchProgram(&s);
  Cfg::computeFileCFG(fl);
  std::vector<stmt*> all = Cfg::allStmts(fl);
  // Index 0 holds the declaration of printf, so the two functions come at 1 and 2.
  fundec* f = cast<GFun>(fl->globals[1])->fd;
  fundec* mainf = cast<GFun>(fl->globals[2])->fd;
  ASSERT_EQ(all.size(), f->sstmts.size() + mainf->sstmts.size());
  EXPECT_EQ(all.front(), mainf->sstmts.front());  // the last function first

  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz is not installed";
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/zop_dot_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string base(dir);
  for (fundec* fd : {e, f, mainf}) {
    std::string name = base + "/" + fd->sfunvar->vname + ".dot";
    Cfg::printCfgFilename(name, fd);
    std::string cmd = "dot -Tsvg " + name + " -o " + name + ".svg 2>" + name + ".err";
    // Success means that Graphviz could parse and draw the file. Its messages go into a file next
    // to it.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
  }
  std::system(("rm -rf " + base).c_str());

  Cfg::clearFileCFG(fl);
  // Clearing the whole file also sets the counter back to 0, which clearing a single function does
  // not do.
  EXPECT_EQ(Cfg::state.cfgNodeCounter, 0);
  EXPECT_EQ(s->sid, -1);
  // A file that cannot be opened is reported as an error and not passed over.
  EXPECT_THROW(Cfg::printCfgFilename("/nonexistent-dir/x.dot", f), Errormsg::Error);
}

}  // namespace
}  // namespace ZopTest
