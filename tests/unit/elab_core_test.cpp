// Elaboration core: chunks and their limits, labels and loops, conversions
// (against gcc where C decides), produced globals, and the renaming of
// names through the context.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "elab_fixture.h"
#include "frontend/cabs2zop/elab.h"
#include "gcc_harness.h"
#include "zop_model_fixture.h"

namespace ElabTest {
namespace {

using namespace Zop;
using Cabs2zop::chunk;
using Cabs2zop::concat;
using Cabs2zop::emptyChunk;

// These tests hand the elaborator nodes built by hand instead of parsed C, which lets a row reach
// a state directly, such as a case with no switch around it. Expected results are mostly compared
// by pointer, so whether a node is reused or rebuilt is part of what is checked.
class ElabCore : public ElabFixture {
 protected:
  // The one number fills both integer fields of the location, so a test names a line and can later
  // find a node again by that line, as the popGlobals test does.
  static location L(int line) { return location{line, "t.c", line}; }
  static varinfo* local(fundec* f, const std::string& n) { return makeLocalVar(f, n, intType); }
  static const exp* rd(varinfo* v) { return mk<Lval>(var(v)); }
  // A fresh node comes back from each call, even for equal arguments. Tests that compare
  // instruction lists compare pointers, so the expected list must hold the same a, b and c that
  // went into the chunk.
  static const instr* set(varinfo* v, const exp* e) { return mk<Assign>(var(v), e, L(1)); }
  static const exp* add(const exp* a, const exp* b) { return mk<BinOp>(PlusA, a, b, intType); }
  static const exp* lt(const exp* a, const exp* b) { return mk<BinOp>(Lt, a, b, intType); }
  static stmt* instrStmt(std::vector<const instr*> is) { return mkStmt(mk<Instr>(std::move(is))); }

  // A function "main" returning int, made current.
  fundec* beginMain() {
    // The function's type is set by hand here, with int as its return type and an empty parameter
    // list. The scope opened at the end is left open for the caller: names bound afterwards are
    // local to it, and a test that goes on to look at file-level names must call exitScope first.
    fundec* f = emptyFunction("main");
    f->sfunvar->vtype = mk<TFun>(intType, std::vector<funarg>{}, false);
    cx().fn.currentFunction = f;
    enterScope();
    return f;
  }
};

// --- Chunks -----------------------------------------------------------------

TEST_F(ElabCore, JoiningPlacesPendingInstructionsOnce) {
  varinfo* x = makeGlobalVar("x", intType);
  const instr* a = set(x, integer(1));
  const instr* b = set(x, integer(2));
  const instr* c = set(x, integer(3));

  // Joining two chunks that hold nothing but pending instructions makes no statement yet.
  // pushPostIns then turns the pending list into a single Instr statement, with a before b.
  chunk ab = concat(i2c(a), i2c(b));
  EXPECT_TRUE(ab.stmts.empty());
  std::vector<stmt*> one = pushPostIns(std::move(ab));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(cast<Instr>(one[0]->skind)->instrs, (std::vector<const instr*>{a, b}));

  // An instruction statement takes the pending instruction itself.
  stmt* s = instrStmt({a});
  // The statement is changed in place: the result is the node s itself, now holding a and b, so
  // anything that already points to s sees the added instruction.
  std::vector<stmt*> same = pushPostIns(appendInstr(s2c(s), b));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], s);
  EXPECT_EQ(cast<Instr>(s->skind)->instrs, (std::vector<const instr*>{a, b}));

  // After any other statement a new one is made.
  stmt* r = mkStmt(mk<Return>(nullptr, L(2)));
  // A return cannot hold instructions, so c cannot be folded into r and lands in a new Instr
  // statement placed after it.
  std::vector<stmt*> two = pushPostIns(appendInstr(s2c(r), c));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], r);
  EXPECT_EQ(cast<Instr>(two[1]->skind)->instrs, (std::vector<const instr*>{c}));

  // Two instruction statements joined are compacted into one, and the
  // first chunk's pending instructions run between them.
  stmt* p = instrStmt({a});
  stmt* q = instrStmt({c});
  // The joined instructions may stay pending until the statement is sealed
  // (joining many chunks then copies the statement once, not once per join).
  chunk joined = concat(appendInstr(s2c(p), b), s2c(q));
  // Only the number of statements is checked before pushPostIns, because at this point b and c may
  // still be pending rather than stored in p. After sealing, p holds a, b, c and the node q is no
  // longer in the list.
  ASSERT_EQ(joined.stmts.size(), 1u);
  std::vector<stmt*> placed = pushPostIns(std::move(joined));
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], p);
  EXPECT_EQ(cast<Instr>(p->skind)->instrs, (std::vector<const instr*>{a, b, c}));

  // A statement that does not join seals the run: it keeps its order.
  stmt* p2 = instrStmt({a});
  stmt* r2 = mkStmt(mk<Return>(nullptr, L(2)));
  // The right half is joined first, so it already holds {c} followed by the return when it meets
  // the left half. The merge must still reach across: a, b and c end up in p2. No pushPostIns is
  // called, since the return behind them forces the instructions into p2 by itself.
  chunk run = concat(concat(s2c(p2), s2c(instrStmt({b}))), concat(s2c(instrStmt({c})), s2c(r2)));
  ASSERT_EQ(run.stmts.size(), 2u);
  EXPECT_EQ(run.stmts[0], p2);
  EXPECT_EQ(cast<Instr>(p2->skind)->instrs, (std::vector<const instr*>{a, b, c}));
  EXPECT_EQ(run.stmts[1], r2);
}

TEST_F(ElabCore, JoiningKeepsLabelsAndCasesApart) {
  varinfo* x = makeGlobalVar("x", intType);
  fundec* f = beginMain();
  (void)f;
  // A label has to hang on a statement, so the pending assignment is turned into one here. In the
  // join below, x = 1 must become a statement of its own in front of it; merged into one, a jump
  // to L would run x = 1 as well.
  chunk lab = consLabel("L", i2c(set(x, integer(2))), L(3), true);
  chunk joined = concat(i2c(set(x, integer(1))), std::move(lab));
  // The labelled statement is not merged into the one before it.
  ASSERT_EQ(joined.stmts.size(), 2u);
  ASSERT_EQ(joined.stmts[1]->slabels.size(), 1u);

  // A case may sit inside an if within a switch body. ifChunk therefore has to pass the case
  // statements of its branches upward, or the enclosing switch would not learn of them.
  chunk withCase = caseChunk(integer(1), L(4), i2c(set(x, integer(3))));
  chunk inIf = ifChunk(rd(x), L(5), std::move(withCase), emptyChunk());
  ASSERT_EQ(inIf.cases.size(), 1u);
  EXPECT_TRUE(isa<Instr>(inIf.cases[0]->skind));
}

TEST_F(ElabCore, DuplicateChunkLimitsAndReasons) {
  varinfo* x = makeGlobalVar("x", intType);
  // Statements are pushed straight into the list rather than joined with concat, which would
  // compact neighbouring instruction statements into one and spoil the count that the rows depend
  // on.
  auto instrs = [&](int n) {
    chunk c = emptyChunk();
    for (int i = 0; i < n; ++i) c.stmts.push_back(instrStmt({set(x, integer(i))}));
    return c;
  };
  auto loop = [&] {
    chunk c = emptyChunk();
    c.stmts.push_back(mkStmt(mk<Loop>(mkBlock({}), L(1))));
    return c;
  };
  struct Case {
    const char* what;
    std::function<chunk()> make;
    const char* reason;  // nullptr: copied
  };
  // The rows fix the limit at five: five one-instruction statements are copied and six are
  // refused. Pending instructions add to the count once statements follow, so 3 pending and 3
  // statements make 6 and are refused, yet 6 pending with no statement pass. Labels, cases and
  // loops are refused whatever the size.
  std::vector<Case> cases = {
      {"five instruction statements", [&] { return instrs(5); }, nullptr},
      {"six instruction statements", [&] { return instrs(6); }, "cannot duplicate: too many instr"},
      {"six pending instructions and no statement",
       [&] {
         chunk c = emptyChunk();
         for (int i = 0; i < 6; ++i) c = appendInstr(std::move(c), set(x, integer(i)));
         return c;
       },
       nullptr},
      {"a tiny loop", loop, "cannot duplicate: complex stmt"},
      {"a goto, a return and a break count one each",
       [&] {
         // Two instruction statements plus a goto, a return and a break make 2 + 1 + 1 + 1 = 5,
         // exactly at the limit, so one more of any of them would turn this row into a refusal.
         chunk c = instrs(2);
         c.stmts.push_back(mkStmt(mk<Goto>(newStmtCell(dummyStmt), L(1))));
         c.stmts.push_back(mkStmt(mk<Return>(nullptr, L(1))));
         c.stmts.push_back(mkStmt(mk<Break>(L(1))));
         return c;
       },
       nullptr},
      {"pending instructions count first",
       [&] {
         chunk c = instrs(3);
         c = appendInstr(std::move(c), set(x, integer(7)));
         c = appendInstr(std::move(c), set(x, integer(8)));
         c = appendInstr(std::move(c), set(x, integer(9)));
         return c;
       },
       "cannot duplicate: too many instr"},
      {"a labelled statement",
       [&] {
         chunk c = instrs(1);
         c.stmts[0]->slabels.push_back(mk<Label>("L", L(1), true));
         return c;
       },
       "cannot duplicate: has labels"},
      {"a case", [&] { return caseChunk(integer(1), L(1), instrs(1)); }, "cannot duplicate: has cases"},
  };
  for (auto& c : cases) {
    chunk src = c.make();
    if (!c.reason) {
      chunk d = duplicateChunk(src);
      ASSERT_EQ(d.stmts.size(), src.stmts.size()) << c.what;
      for (std::size_t i = 0; i < d.stmts.size(); ++i) {
        // A copy has statement nodes of its own, so it can be placed elsewhere in the body, but it
        // shares the kind nodes and the pending instructions with its source.
        EXPECT_NE(d.stmts[i], src.stmts[i]) << c.what;
        EXPECT_EQ(d.stmts[i]->skind, src.stmts[i]->skind) << c.what;
      }
      EXPECT_EQ(d.postins, src.postins) << c.what;
      continue;
    }
    // A refusal is thrown as a Failure that the caller can catch, unlike the errors read through
    // abortOf in other tests. The text is compared whole, so rewording a reason breaks this test.
    try {
      duplicateChunk(src);
      ADD_FAILURE() << c.what << ": copied";
    } catch (const Errormsg::Failure& f) {
      EXPECT_EQ(f.text(), c.reason) << c.what;
    }
  }
  Cabs2zop::elabOpts.allowDuplication = false;
  try {
    // One statement is well under the limit, so the refusal here can come from the option alone.
    duplicateChunk(instrs(1));
    ADD_FAILURE() << "copied against the option";
  } catch (const Errormsg::Failure& f) {
    EXPECT_EQ(f.text(), "cannot duplicate: disallowed by user");
  }
}

TEST_F(ElabCore, CanDropLooksForLabelsAtAnyDepth) {
  varinfo* x = makeGlobalVar("x", intType);
  stmt* labelled = instrStmt({set(x, integer(1))});
  labelled->slabels.push_back(mk<Label>("L", L(1), true));
  // The label sits two levels down, in the then branch of an if inside a block. A check of the top
  // statement's own labels would miss it, and dropping the block would leave a goto to L without a
  // target.
  stmt* deep = mkStmt(mk<Block>(mkBlock({mkStmt(mk<If>(rd(x), mkBlock({labelled}), mkBlock({}), L(1)))})));
  stmt* loop = mkStmt(mk<Loop>(mkBlock({instrStmt({set(x, integer(2))})}), L(1)));
  EXPECT_FALSE(canDropStatement(deep));
  EXPECT_FALSE(canDropStatement(labelled));
  EXPECT_TRUE(canDropStatement(loop));
  chunk c = s2c(loop);
  EXPECT_TRUE(canDrop(c));
  // One statement that cannot be dropped is enough to keep the whole chunk, even though the loop
  // before it could go.
  c.stmts.push_back(deep);
  EXPECT_FALSE(canDrop(c));
}

// --- Labels, switches, loops --------------------------------------------------

TEST_F(ElabCore, LabelAndLoopFailures) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  std::vector<Case> cases = {
      {"goto to a missing label",
       [] {
         // The missing label is reported when the body is finished, not when the goto is made,
         // because a goto may come before its label. The program test below relies on this with
         // its jump to fwd.
         chunk c = gotoChunk("nowhere", location{1, "t.c", 1});
         mkFunctionBody(std::move(c));
       },
       "Error: Label nowhere not found"},
      {"a case outside a switch", [] { mkFunctionBody(caseChunk(integer(1), unknownLoc, emptyChunk())); },
       "Error: Switch cases not inside a switch statement"},
      {"two defaults",
       [] {
         chunk b = concat(defaultChunk(unknownLoc, emptyChunk()), defaultChunk(unknownLoc, emptyChunk()));
         switchChunk(integer(1), std::move(b), location{7, "t.c", 7});
       },
       "Error: Switch statement at t.c:7 has duplicate default entries."},
      {"break outside", [] { breakChunk(unknownLoc); }, "Error: break outside of a loop or switch"},
      {"continue outside", [] { continueOrLabelChunk(unknownLoc); }, "Error: continue not in a loop"},
      {"continue in a switch only",
       [] {
         // A switch opens an environment that break may leave but continue may not. With no loop
         // outside it, continue has nowhere to go.
         enter_break_env();
         continueOrLabelChunk(unknownLoc);
       },
       "Error: continue not in a loop"},
      {"labContinue outside", [] { consLabContinue(emptyChunk()); }, "Error: labContinue not in a loop"},
      {"exitLoop outside", [] { exitLoop(); },
       "Error: trying to exit a breakable env without having entered it"},
      {"exitLoop after a switch env",
       [] {
         enter_break_env();
         exitLoop();
       },
       "Error: exit Loop not in a loop"},
      {"exitScope outside", [] { exitScope(); }, "Error: Not in a scope"},
      {"temporary outside a function", [] { newTempVar(Pretty::nil, true, intType); },
       "Error: This expression needs code to compute, which cannot run outside a function"},
      {"a variable bound outside a scope",
       [] { addLocalToEnv("v", envEntry::Var(makeGlobalVar("v", intType))); },
       "Bug: addLocalToEnv: not in a scope when adding v!"},
      {"a missing type", [] { lookupType("struct", "s"); }, "Error: Cannot find type s (kind:struct)"},
  };
  for (auto& c : cases) {
    // Some rows stop halfway and leave a break environment open. Without a reset, the next row
    // would start inside it and could give a different message.
    resetFile();
    EXPECT_EQ(abortOf(c.run), c.message) << c.what;
  }
}

TEST_F(ElabCore, SwitchCollectsCasesOnceAndReversesTheirLabels) {
  fundec* f = beginMain();
  varinfo* x = local(f, "x");
  // Both labels stand in front of the same assignment, as in case 1: case 2: x = 0. The chunk
  // lists two cases, but the switch must list the shared statement once, with label 2 ahead of
  // label 1.
  chunk s = caseChunk(integer(1), L(1), caseChunk(integer(2), L(2), i2c(set(x, integer(0)))));
  ASSERT_EQ(s.cases.size(), 2u);
  // A byte selector: 300 becomes 44, with a warning naming 300.
  const typ* uchar = mk<TInt>(IUChar);
  // The selector is an unsigned char, so the label is reduced to 8 bits: 300 - 256 = 44. The
  // warning names the value as written, while the stored label is the reduced one.
  chunk big = caseChunk(integer(300), L(3), i2c(set(x, integer(1))));
  chunk body = concat(std::move(s), std::move(big));
  Errormsg::opts.warnFlag = true;
  chunk sw;
  std::string err = stderrOf([&] { sw = switchChunk(mkCast(rd(x), uchar), std::move(body), L(4)); });
  EXPECT_NE(err.find("Case label 300 exceeds range for switch expression"), std::string::npos) << err;
  ASSERT_EQ(sw.stmts.size(), 1u);
  // The finished switch keeps its cases to itself. If they stayed on the chunk, a switch around
  // this one would collect them a second time.
  EXPECT_TRUE(sw.cases.empty());
  auto swk = cast<Switch>(sw.stmts[0]->skind);
  ASSERT_EQ(swk->cases.size(), 2u);
  stmt* first = swk->cases[0];
  ASSERT_EQ(first->slabels.size(), 2u);
  EXPECT_EQ(isInteger(cast<Case>(first->slabels[0])->e), 2);
  EXPECT_EQ(isInteger(cast<Case>(first->slabels[1])->e), 1);
  EXPECT_EQ(isInteger(cast<Case>(swk->cases[1]->slabels[0])->e), 44);
}

// A body built from chunks runs as the C it stands for.
class ChunkProgram : public ElabCore, public ::testing::WithParamInterface<bool> {};

TEST_P(ChunkProgram, BuildsAndRunsWithGcc) {
  if (!GccHarness::available(GccHarness::kFlags32)) GTEST_SKIP() << "gcc -m32 cannot build programs here";
  // With the option on, case 6 ... 8 is printed as a range; with it off, it is spelled out without
  // the range syntax. Both forms must run to the same result.
  opts.useCaseRange = GetParam();
  fundec* f = beginMain();
  varinfo* r = local(f, "r");
  varinfo* i = local(f, "i");
  varinfo* j = local(f, "j");
  auto inc = [&](varinfo* v, int n) { return set(v, add(rd(v), integer(n))); };

  // r = 0; i = 0; top: i++; if (i < 5) goto top; goto fwd; r = 100; fwd:
  chunk c = appendInstr(i2c(set(r, integer(0))), set(i, integer(0)));
  // The label covers just the increment, and the if after it jumps back while i < 5. Starting from
  // 0, i leaves the loop as 5.
  c = concat(std::move(c), consLabel("top", i2c(inc(i, 1)), L(2), true));
  c = concat(std::move(c), ifChunk(lt(rd(i), integer(5)), L(3), gotoChunk("top", L(3)), emptyChunk()));
  // The jump skips r = 100, so r is still 0 at the first switch. If the goto were lost, the exit
  // status would be off by 100.
  c = concat(std::move(c), gotoChunk("fwd", L(4)));
  c = concat(std::move(c), i2c(set(r, integer(100))));
  // switch (i) { case 4: case 5: r += 1; break; case 6 ... 8: r += 10; default: ; }
  auto aSwitch = [&](const exp* sel) {
    enter_break_env();
    chunk b = caseChunk(integer(4), L(5), caseChunk(integer(5), L(5), concat(i2c(inc(r, 1)), breakChunk(L(5)))));
    b = concat(std::move(b), caseRangeChunk(integer(6), integer(8), L(6), i2c(inc(r, 10))));
    b = concat(std::move(b), defaultChunk(L(7), emptyChunk()));
    exit_break_env();
    return switchChunk(sel, std::move(b), L(5));
  };
  c = concat(std::move(c), consLabel("fwd", aSwitch(rd(i)), L(5), true));
  c = concat(std::move(c), aSwitch(add(rd(i), integer(2))));
  // j = 0; do { j++; switch (j) { case 2: continue; } r += 100; } while (j < 3);
  c = concat(std::move(c), i2c(set(j, integer(0))));
  // Passing false asks for continue to become a jump to a label, since in a do loop it must still
  // reach the test at the bottom. The switch environment opened next lies inside the loop, and
  // continue has to look through it to find the loop.
  startLoop(false);
  enter_break_env();
  chunk cont = caseChunk(integer(2), L(8), continueOrLabelChunk(L(8)));
  exit_break_env();
  // Trace: j = 1 adds 100, j = 2 continues past the addition, j = 3 adds 100 and then fails j < 3.
  // The loop therefore adds 200.
  chunk body = concat(i2c(inc(j, 1)), switchChunk(rd(j), std::move(cont), L(8)));
  body = concat(std::move(body), i2c(inc(r, 100)));
  chunk test = ifChunk(lt(rd(j), integer(3)), L(9), emptyChunk(), breakChunk(L(9)));
  // The continue label goes on the test, so the jump from j = 2 still evaluates the condition.
  // This must happen before exitLoop, which closes the loop that the label belongs to.
  body = concat(std::move(body), consLabContinue(std::move(test)));
  exitLoop();
  c = concat(std::move(c), loopChunk(std::move(body)));
  // if (r > 1000) goto end; else goto end; (one chunk placed twice)
  chunk g = gotoChunk("end", L(10));
  // The goto is copied while end has no statement yet, so both copies must still find their target
  // when the body is finished. The r = -1 placed after the if would show up in the exit status if
  // either branch fell through.
  chunk g2 = duplicateChunk(g);
  c = concat(std::move(c), ifChunk(mk<BinOp>(Gt, rd(r), integer(1000), intType), L(10), std::move(g), std::move(g2)));
  c = concat(std::move(c), i2c(set(r, integer(-1))));
  c = concat(std::move(c), consLabel("end", returnChunk(rd(r), L(11)), L(11), true));
  exitScope();
  f->sbody = mkFunctionBody(std::move(c));

  file fl;
  fl.fileName = "t.c";
  fl.globals = {mk<GFun>(f, L(1))};
  std::string src = printFile(&fl);
  // The three dots appear in the printed source exactly when ranges are kept. This catches an
  // option that has no effect, which the exit status alone would not show.
  EXPECT_EQ(src.find("...") != std::string::npos, opts.useCaseRange) << src;
  EXPECT_NE(src.find("__Cont"), std::string::npos) << src;
  GccHarness::Result res = GccHarness::buildAndRun(GetParam() ? "chunks_range" : "chunks", GccHarness::kFlags32, src);
  // i ends at 5: r = 1 from the first switch, 10 from the range, 200 from the loop.
  EXPECT_EQ(res.status, 211) << res.output << "\n" << src;
}

INSTANTIATE_TEST_SUITE_P(CaseRanges, ChunkProgram, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Kept" : "Folded"; });

// --- Conversions -----------------------------------------------------------------

TEST_F(ElabCore, CastToPairs) {
  // s1 and s2 have the same single field but are separate compinfo nodes. The refused row between
  // them shows that structures are matched by identity, not by layout.
  compinfo* s1 = mkCompInfo(true, "s1", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}}; }, {});
  compinfo* s2 = mkCompInfo(true, "s2", [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}}; }, {});
  enuminfo* en = mk<enuminfo>();
  en->ename = "e";
  const typ* tS1 = mk<TComp>(s1);
  const typ* tS2 = mk<TComp>(s2);
  const typ* tEnum = mk<TEnum>(en);
  const typ* tFloat = mk<TFloat>(FFloat);
  const typ* tArr3 = mk<TArray>(intType, integer(3));
  const typ* tArrOpen = mk<TArray>(intType, nullptr);
  const typ* tFun = mk<TFun>(intType, std::nullopt, false);
  const typ* tVa = mk<TBuiltin_va_list>();
  const typ* tVoid = voidType;
  // The refusal for this type prints plain int, so the const does not show up in the message.
  const typ* tConstInt = mk<TInt>(IInt, attributes{mk<Attr>("const")});
  // Cast gives the target type and a cast expression. Old gives back the source type with the
  // expression untouched. NewNoCast gives the target type, but with the same expression node and
  // no cast around it.
  enum Outcome { Cast, Old, NewNoCast };
  struct Case {
    const char* what;
    const typ* from;
    const typ* to;
    // True stands for a cast written in the program, false for an implicit conversion. It matters
    // for a function to void *, which is accepted when written out and refused otherwise.
    bool fromSource;
    Outcome outcome;
    const char* message;  // when refused
  };
  std::vector<Case> cases = {
      {"same signature", intType, intType, false, Old, nullptr},
      {"int to long", intType, longType, false, Cast, nullptr},
      {"int to void", intType, tVoid, false, Old, nullptr},
      {"int to pointer", intType, intPtrType, false, Cast, nullptr},
      {"enum to float", tEnum, tFloat, false, Cast, nullptr},
      {"float to enum", tFloat, tEnum, false, Cast, nullptr},
      {"pointer to int", intPtrType, intType, false, Cast, nullptr},
      {"pointer to void", intPtrType, tVoid, false, Old, nullptr},
      {"pointer to array", intPtrType, tArr3, false, NewNoCast, nullptr},
      {"pointer to enum", intPtrType, tEnum, false, Cast, nullptr},
      {"array to pointer", tArr3, intPtrType, false, Cast, nullptr},
      {"array to open array", tArr3, tArrOpen, false, NewNoCast, nullptr},
      {"function to pointer in the source", tFun, voidPtrType, true, Cast, nullptr},
      {"struct to itself in the source", tS1, tS1, true, Cast, nullptr},
      {"int to va_list", intType, tVa, false, Cast, nullptr},
      {"va_list to pointer", tVa, voidPtrType, false, Cast, nullptr},
      {"function to pointer implicitly", tFun, voidPtrType, false, Cast,
       "Error: cabs2zop/castTo: illegal cast  int () -> void *"},
      {"void to int", tVoid, intType, false, Cast, "Error: cabs2zop/castTo: illegal cast  void  -> int "},
      {"float to pointer", tFloat, intPtrType, false, Cast, "Error: cabs2zop/castTo: illegal cast  float  -> int *"},
      {"enum to va_list", tEnum, tVa, false, Cast,
       "Error: cabs2zop/castTo: illegal cast  enum e  -> __builtin_va_list "},
      {"int to struct", tConstInt, tS1, false, Cast, "Error: cabs2zop/castTo: illegal cast  int  -> struct s1 "},
      {"struct to another struct", tS1, tS2, false, Cast,
       "Error: cabs2zop/castTo: illegal cast  struct s1  -> struct s2 "},
  };
  varinfo* v = makeGlobalVar("v", intType);
  for (auto& c : cases) {
    // The expression is an int variable in every row, whatever the row's source type says. castTo
    // decides by the types it is passed, not by the type of the expression.
    const exp* e = mk<Lval>(var(v));
    std::pair<const typ*, const exp*> got;
    // The result is stored from inside the lambda, so after an abort got is still empty. Rows that
    // expect a message must therefore leave the loop body before it is read.
    std::string msg = abortOf([&] { got = castTo(c.fromSource, c.from, c.to, e); });
    if (c.message) {
      EXPECT_EQ(msg, c.message) << c.what;
      continue;
    }
    ASSERT_EQ(msg, "no abort") << c.what;
    switch (c.outcome) {
      case Old:
        EXPECT_EQ(got.first, c.from) << c.what;
        EXPECT_EQ(got.second, e) << c.what;
        break;
      case NewNoCast:
        EXPECT_EQ(got.first, c.to) << c.what;
        EXPECT_EQ(got.second, e) << c.what;
        break;
      case Cast:
        EXPECT_EQ(got.first, c.to) << c.what;
        // Here the comparison is by structure, because both sides build their own cast node. The
        // Old and NewNoCast outcomes compare pointers instead, to show that nothing was wrapped.
        EXPECT_TRUE(equal(got.second, mkCastT(e, c.from, c.to))) << c.what;
        break;
    }
  }
}

TEST_F(ElabCore, CastToSelectsTheFirstMemberOfATransparentUnion) {
  compinfo* u = mkCompInfo(
      false, "tu", [](compinfo*) { return std::vector<fieldDesc>{{"p", intPtrType}, {"q", charPtrType}}; },
      {mk<Attr>("transparent_union")});
  varinfo* v = makeGlobalVar("v", mk<TComp>(u));
  // The conversion goes through the first member, so v becomes (void *) v.p even though q is a
  // pointer too. Selecting a member needs an lvalue to add the field to, which is why the constant
  // 0 is rejected below.
  auto [t, e] = castTo(false, v->vtype, voidPtrType, mk<Lval>(var(v)));
  EXPECT_EQ(t, voidPtrType);
  auto c = dyn_cast<CastE>(e);
  ASSERT_NE(c, nullptr);
  auto lv = cast<Lval>(c->e)->lv;
  ASSERT_TRUE(isa<Field>(lv->off));
  EXPECT_EQ(cast<Field>(lv->off)->fi->fname, "p");
  EXPECT_EQ(abortOf([&] { castTo(false, v->vtype, intType, integer(0)); }),
            "Unimplemented: castTo: transparent union expression is not an lval: 0");
  // Without the attribute the union is refused, printed with its attributes.
  compinfo* p = mkCompInfo(false, "pu", [](compinfo*) { return std::vector<fieldDesc>{{"p", intPtrType}}; }, {});
  const typ* packed = mk<TComp>(p, attributes{mk<Attr>("packed")});
  EXPECT_EQ(abortOf([&] { castTo(false, packed, intType, mk<Lval>(var(v))); }),
            "Error: cabs2zop/castTo: illegal cast  union pu  __attribute__((__packed__))  -> int ");
}

TEST_F(ElabCore, CharacterConstants) {
  auto [one, t1] = interpret_character_constant({0x41});
  EXPECT_EQ(t1, intType);
  ASSERT_TRUE(isa<CChr>(one));
  EXPECT_EQ(cast<CChr>(one)->c, 'A');
  // Several characters make an int, as gcc gives it.
  struct Case {
    std::vector<int64_t> bytes;
    int64_t value;
  };
  // Each byte shifts the value left by 8 bits: 0x41 then 0x42 gives 0x4142. The result is a signed
  // 32-bit int, so four 0xff bytes give -1, and with five characters the first is pushed out,
  // leaving 0x42434445.
  for (auto& c : std::vector<Case>{{{0x41, 0x42}, 0x4142},
                                   {{0x41, 0x42, 0x43, 0x44}, 0x41424344},
                                   {{0xff, 0xff, 0xff, 0xff}, -1},
                                   {{0x41, 0x42, 0x43, 0x44, 0x45}, 0x42434445}}) {
    auto [k, t] = interpret_character_constant(c.bytes);
    EXPECT_EQ(t, intType);
    ASSERT_TRUE(isa<CInt64>(k));
    EXPECT_EQ(cast<CInt64>(k)->ik, IInt);
    EXPECT_EQ(cast<CInt64>(k)->value, c.value);
  }
}

// The usual arithmetic conversions against gcc's own, for every pair of
// arithmetic types, under the built-in 32-bit model and under LP64.
class ArithmeticAgainstGcc : public ElabCore, public ::testing::WithParamInterface<bool> {};

TEST_P(ArithmeticAgainstGcc, EveryPair) {
  bool wide = GetParam();
  const char* flags = wide ? GccHarness::kFlagsLP64 : GccHarness::kFlags32;
  if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
  // The type model and the gcc flags must describe the same machine. Otherwise the sizes used by
  // arithmeticConversion and by gcc differ, and pairs mixing long with unsigned int would disagree
  // for no fault of the conversion.
  ZopTest::useModel(wide ? Machdepenv::modelParse(GccHarness::kLP64Machine) : Machdep::gccMachine);
  resetFile();
  std::vector<const typ*> ts;
  for (ikind k : {IChar, ISChar, IUChar, IBool, IInt, IUInt, IShort, IUShort, ILong, IULong, ILongLong, IULongLong})
    ts.push_back(mk<TInt>(k));
  for (fkind k : {FFloat, FDouble, FLongDouble}) ts.push_back(mk<TFloat>(k));
  std::string prog = "#include <stdio.h>\nint main(void) {\n";
  // Each pair becomes one printf in the generated program. gcc itself works out the type of the
  // sum of two zeros cast to a and b, and prints 1 if it is compatible with the type computed
  // here, followed by the pair so that a failing line explains itself.
  for (const typ* a : ts)
    for (const typ* b : ts) {
      std::string sa = Pretty::sprint(80, d_type(a)), sb = Pretty::sprint(80, d_type(b));
      std::string r = Pretty::sprint(80, d_type(arithmeticConversion(a, b)));
      prog += "  printf(\"%d " + sa + " + " + sb + " -> " + r + "\\n\", __builtin_types_compatible_p(__typeof__((" + sa +
              ")0 + (" + sb + ")0), " + r + "));\n";
    }
  prog += "  return 0;\n}\n";
  GccHarness::Result res = GccHarness::compile(wide ? "arith64" : "arith32", flags, prog, true);
  ASSERT_EQ(res.status, 0) << res.output;
  std::size_t pos = 0;
  int lines = 0;
  while (pos < res.output.size()) {
    std::size_t nl = res.output.find('\n', pos);
    std::string line = res.output.substr(pos, nl - pos);
    EXPECT_EQ(line[0], '1') << line;
    lines++;
    pos = nl + 1;
  }
  // Twelve integer and three floating types give 15 * 15 = 225 ordered pairs. The count guards
  // against a program that prints little or nothing, which the loop above would accept.
  EXPECT_EQ(lines, 225);
}

INSTANTIATE_TEST_SUITE_P(Models, ArithmeticAgainstGcc, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LP64" : "Builtin32"; });

TEST_F(ElabCore, PromotionFailures) {
  EXPECT_EQ(abortOf([] { integralPromotion(doubleType); }), "Error: integralPromotion: not expecting double ");
  EXPECT_EQ(abortOf([] { arithmeticConversion(intPtrType, intType); }), "Error: arithmeticConversion");
  // An enumeration promotes through its kind; float goes to double for varargs.
  enuminfo* en = mk<enuminfo>();
  en->ename = "e";
  // The kind is set to unsigned int so that the result differs from plain int; a promotion that
  // ignored the kind would be caught.
  en->ekind = IUInt;
  EXPECT_TRUE(equal(integralPromotion(mk<TEnum>(en)), uintType));
  EXPECT_TRUE(equal(defaultArgumentPromotion(mk<TFloat>(FFloat)), doubleType));
  EXPECT_TRUE(equal(defaultArgumentPromotion(mk<TInt>(IShort)), intType));
}

// --- Produced globals --------------------------------------------------------------

TEST_F(ElabCore, PopGlobalsPutsTypesFirstAndDefinesTheLastTentativeDeclaration) {
  varinfo* a = makeGlobalVar("a", intType);
  varinfo* ex = makeGlobalVar("ex", intType);
  ex->vstorage = Extern;
  typeinfo* ti = mk<typeinfo>();
  ti->tname = "T";
  ti->ttype = intType;
  cabsPushGlobal(mk<GVarDecl>(a, L(1)));
  cabsPushGlobal(mk<GType>(ti, L(2)));
  cabsPushGlobal(mk<GVarDecl>(ex, L(3)));
  cabsPushGlobal(mk<GVarDecl>(a, L(4)));
  cx().tentativeDefinitionIds.insert(a->vid);
  cx().tentativeDefinitionIds.insert(ex->vid);
  std::vector<const global*> gs = popGlobals();
  ASSERT_EQ(gs.size(), 4u);
  EXPECT_TRUE(isa<GType>(gs[0]));
  EXPECT_TRUE(isa<GVarDecl>(gs[1]));
  EXPECT_EQ(get_globalLoc(gs[1]).line, 1);
  EXPECT_TRUE(isa<GVarDecl>(gs[2]));  // extern stays a declaration
  ASSERT_TRUE(isa<GVar>(gs[3]));
  EXPECT_EQ(get_globalLoc(gs[3]).line, 4);
  EXPECT_FALSE(cx().tentativeDefinitionIds.count(a->vid));
  EXPECT_TRUE(cx().tentativeDefinitionIds.count(ex->vid));

  // A tentative definition that gained an initialiser is an internal error.
  initGlobals();
  varinfo* b = makeGlobalVar("b", intType);
  if (!b->vinit) b->vinit = mk<initinfo>();
  // Turning this declaration into a definition assumes there is no initialiser yet. One found here
  // means that the variable should have left the tentative set earlier, hence a Bug message and
  // not an Error.
  b->vinit->init = mk<SingleInit>(integer(1));
  cabsPushGlobal(mk<GVarDecl>(b, L(5)));
  cx().tentativeDefinitionIds.insert(b->vid);
  EXPECT_EQ(abortOf([] { popGlobals(); }), "Bug: GVarDecl b should have empty initializer");
}

TEST_F(ElabCore, FindCompTypePushesOneForwardDeclaration) {
  const typ* t1 = findCompType("struct", "s", {});
  const typ* t2 = findCompType("struct", "s", {});
  // The second lookup returns the same compinfo and pushes nothing more, so the four calls leave
  // two globals in order of first use.
  EXPECT_EQ(cast<TComp>(t1)->ci, cast<TComp>(t2)->ci);
  const typ* e1 = findCompType("enum", "e", {});
  findCompType("enum", "e", {});
  std::vector<const global*> gs = popGlobals();
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(cast<GCompDecl>(gs[0])->ci, cast<TComp>(t1)->ci);
  EXPECT_EQ(cast<GEnumDecl>(gs[1])->ei, cast<TEnum>(e1)->ei);
  // Enumerations and structures draw on one counter, so the struct gets 2 after the enum's 1.
  // startFile sets the counter back, which keeps names independent of files handled before.
  EXPECT_EQ(anonStructName("enum", ""), "__anonenum_1");
  EXPECT_EQ(anonStructName("struct", "pt"), "__anonstruct_pt_2");
  startFile();
  EXPECT_EQ(anonStructName("enum", ""), "__anonenum_1");
}

// --- Renaming through the context --------------------------------------------------

TEST_F(ElabCore, LocalsAreNumberedPerFunctionAndGlobalsKeepTheirNames) {
  varinfo* gx = alphaConvertVarAndAddToEnv(true, makeGlobalVar("x", intType));
  auto localNamed = [](const std::string& n) {
    return alphaConvertVarAndAddToEnv(true, makeVarinfo(false, n, nullptr, intType))->vname;
  };
  std::vector<std::string> names;
  for (int fn = 0; fn < 2; ++fn) {
    beginMain();
    names.push_back(localNamed("i"));
    enterScope();
    names.push_back(localNamed("i"));
    names.push_back(localNamed("x"));
    // Lookup goes by the source name, while the variable found carries the new name x___0. The
    // inner x thus hides the global until its scope closes, and lookupVar then finds gx again.
    EXPECT_NE(lookupVar("x")->first, gx);
    names.push_back(newTempVar(Pretty::nil, true, intType)->vname);
    names.push_back(newTempVar(Pretty::nil, true, intType)->vname);
    exitScope();
    EXPECT_EQ(lookupVar("i")->first->vname, "i");
    exitScope();
    EXPECT_EQ(lookupVar("x")->first, gx);
    EXPECT_FALSE(lookupVar("i"));
  }
  // The inner i is renamed because the outer one still holds the name, and x because the global
  // does. The second function gets the same five names, so numbers taken by locals are given back
  // when their scopes end.
  EXPECT_EQ(names, (std::vector<std::string>{"i", "i___0", "x___0", "tmp", "tmp___0",  //
                                             "i", "i___0", "x___0", "tmp", "tmp___0"}));
  // A global that clashes with an earlier holder of its name stops.
  EXPECT_EQ(abortOf([] { alphaConvertVarAndAddToEnv(true, makeGlobalVar("x", intType)); }),
            "Error: It seems that we would need to rename global x (to x___0) because of previous occurrence at "
            ":-1");
}

TEST_F(ElabCore, NamesTakenForTheFileInsideAFunctionStayTaken) {
  // Two functions, each with a local n and an inner typedef n: the second
  // typedef must not get the first one's name.
  std::vector<std::string> typedefs;
  for (int fn = 0; fn < 2; ++fn) {
    beginMain();
    alphaConvertVarAndAddToEnv(true, makeVarinfo(false, "n", nullptr, intType));
    // In both functions the local holds n, so the typedef needs a suffix. A typedef moves to file
    // level, so its name must outlive exitScope: the second function finds n___0 taken and gets
    // n___1.
    typedefs.push_back(newAlphaName(true, "", "n").first);
    exitScope();
  }
  EXPECT_EQ(typedefs, (std::vector<std::string>{"n___0", "n___1"}));
}

TEST_F(ElabCore, LiftedStaticAndTypedefGiveWayToAGlobal) {
  beginMain();
  varinfo* lifted = makeGlobalVar("s", intType);
  alphaConvertVarAndAddToEnv(true, lifted);
  // The map is keyed by source name and lets a later global of that name find the lifted variable.
  // The global keeps s, and the lifted one is renamed in place, so expressions that point to its
  // varinfo follow the change.
  cx().liftedStaticLocals["s"] = lifted;
  exitScope();
  varinfo* g = alphaConvertVarAndAddToEnv(true, makeGlobalVar("s", intType));
  EXPECT_EQ(g->vname, "s");
  EXPECT_EQ(lifted->vname, "s___0");

  typeinfo* ti = mk<typeinfo>();
  ti->tname = newAlphaName(true, "", "t").first;
  // The typedef is registered under its source name for the same purpose. When the global t
  // arrives, the typeinfo is renamed to t___0 rather than the global being refused.
  cx().globalTypedefsByName["t"] = ti;
  varinfo* gt = alphaConvertVarAndAddToEnv(true, makeGlobalVar("t", intType));
  EXPECT_EQ(gt->vname, "t");
  EXPECT_EQ(ti->tname, "t___0");
}

TEST_F(ElabCore, ContinueLabelsAreNumberedPerFunctionAndAvoidSourceLabels) {
  auto twoDoLoops = [] {
    std::vector<std::string> labels;
    for (int l = 0; l < 2; ++l) {
      startLoop(false);
      chunk c = continueOrLabelChunk(unknownLoc);
      c = consLabContinue(std::move(c));
      labels.push_back(cast<Label>(c.stmts[0]->slabels[0])->name);
      exitLoop();
    }
    return labels;
  };
  beginMain();
  EXPECT_EQ(twoDoLoops(), (std::vector<std::string>{"__Cont", "__Cont___0"}));
  // Label names are local to a function in C, so the numbering may start again. Without this call
  // the second function would go on from the names used by the first.
  initLabels();
  exitScope();
  beginMain();
  EXPECT_EQ(twoDoLoops(), (std::vector<std::string>{"__Cont", "__Cont___0"}));
  initLabels();
  exitScope();
  // A source label __Cont in the function: the made-up one is renamed.
  std::vector<const Cabs::definition*> defs = parse("void f(void) { __Cont: ; }");
  beginMain();
  // Source labels must be recorded before the first continue label is made up, since a label
  // further down the body could carry the same name.
  registerLabels(Cabs::cast<Cabs::FUNDEF>(defs[0])->body);
  startLoop(false);
  chunk c = consLabContinue(continueOrLabelChunk(unknownLoc));
  EXPECT_NE(cast<Label>(c.stmts[0]->slabels[0])->name, "__Cont");
  exitLoop();
  // A while loop continues directly and gets no label.
  startLoop(true);
  chunk w = continueOrLabelChunk(unknownLoc);
  EXPECT_TRUE(isa<Continue>(w.stmts[0]->skind));
  EXPECT_TRUE(consLabContinue(emptyChunk()).stmts.empty());
  exitLoop();
}

TEST_F(ElabCore, LocalLabelsHideTheFunctionsLabelInsideTheirBlock) {
  beginMain();
  enterScope();
  std::string fresh = genNewLocalLabel("L");
  // The fresh name is tied to the inner scope and goes away with it. A label with no local
  // declaration is looked up as itself, which is why L comes back after exitScope.
  EXPECT_EQ(lookupLabel("L"), fresh);
  exitScope();
  EXPECT_EQ(lookupLabel("L"), "L");
}

TEST_F(ElabCore, StripConstLocalType) {
  attributes cst{mk<Attr>("const")};
  const typ* ci = mk<TInt>(IInt, cst);
  const typ* ptrToConst = mk<TPtr>(ci);
  struct Case {
    const typ* in;
    const typ* want;  // nullptr: the very same node
  };
  // Const is removed from the type itself and, for an array, from its elements, since that is
  // where an array's const sits. A pointer to const is returned as the very same node: its const
  // belongs to the object pointed at, not to the local variable.
  for (auto& c : std::vector<Case>{{ci, intType},
                                   {mk<TPtr>(intType, cst), intPtrType},
                                   {ptrToConst, nullptr},
                                   {mk<TArray>(ci, integer(3)), mk<TArray>(intType, integer(3))}}) {
    const typ* got = stripConstLocalType(c.in);
    if (c.want)
      EXPECT_TRUE(equal(got, c.want)) << Pretty::sprint(80, d_type(got));
    else
      EXPECT_EQ(got, c.in);
  }
}

}  // namespace
}  // namespace ElabTest
