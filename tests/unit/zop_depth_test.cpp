// Hostile shapes built in code (else-if chains of 100,000 links, long block
// lists) go through every walker of the intermediate language on the default
// stack. A walker that recursed along the chain would die with a signal here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_fixture.h"
#include "passes/cfg.h"
#include "passes/usedef.h"
#include "passes/rmtmps.h"
#include "scoped.h"
#include "zop/constants.h"
#include "zop/copyfun.h"
#include "zop/image.h"
#include "zop/limits.h"
#include "zop/peephole.h"
#include "zop/typesig.h"
#include "zop/visit.h"

namespace ZopTest {
namespace {

constexpr int chainLength = 100000;

// The two shapes of a chain link's else block: the next if alone (else if),
// or an instruction before it (what an else-if whose condition has side
// effects becomes).
enum class elseShape { Alone, AfterInstr };

struct chain {
  fundec* f;
  varinfo* a;  // tested by every condition
  varinfo* x;  // set in every then block (and before the next if)
  stmt* first;
};

// int f(int a) { int x; [loop {] if (a == 0) { x = 0; [break;] } else if (a == 1) ... [}] return x; }
chain elseIfChain(int n, elseShape shape, bool inLoop = false) {
  varinfo* a = var_("a", intType);
  fundec* f = function("f", intType, {a});
  varinfo* x = makeLocalVar(f, "x", intType);
  stmt* next = nullptr;
  for (int k = n - 1; k >= 0; --k) {
    std::vector<stmt*> thenS{set(x, num(k))};
    if (inLoop) thenS.push_back(brk());
    std::vector<stmt*> elseS;
    if (next) {
      if (shape == elseShape::AfterInstr) elseS.push_back(set(x, num(-k)));
      elseS.push_back(next);
    }
    next = ifs(bin(Eq, rd(a), num(k)), blk(thenS), blk(elseS));
  }
  if (inLoop)
    f->sbody->bstmts = {loop(blk({next, brk()})), ret(rd(x))};
  else
    f->sbody->bstmts = {next, ret(rd(x))};
  return {f, a, x, next};
}

file* oneFunctionFile(fundec* f) {
  file* fl = mk<file>();
  fl->fileName = "t.c";
  fl->globals.push_back(mk<GFun>(f, at(1)));
  return fl;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

std::size_t statementCount(fundec* f) {
  std::size_t n = 0;
  Cfg::forallStmts([&n](stmt*) { ++n; }, f);
  return n;
}

// Renames one variable everywhere: every link of the chain is rebuilt.
struct renamer : nopZopVisitor {
  varinfo* from;
  varinfo* to;
  renamer(varinfo* f, varinfo* t) : from(f), to(t) {}
  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v == from) return ChangeTo(to);
    return SkipChildren;
  }
};

// Counts statements and blocks, asking for the post step on each.
struct counter : nopZopVisitor {
  int stmts = 0, blocks = 0, posts = 0;
  visitAction<stmt*> vstmt(stmt* s) override {
    ++stmts;
    return ChangeVisitPost(s, [this](stmt* r) {
      ++posts;
      return r;
    });
  }
  visitAction<block*> vblock(block* b) override {
    ++blocks;
    return DoChildren;
  }
};

class DepthTest : public CfgTest, public ::testing::WithParamInterface<elseShape> {};

TEST_P(DepthTest, VisitorEngineWalksTheChainAndKeepsIdentity) {
  chain c = elseIfChain(chainLength, GetParam());
  block* body = c.f->sbody;
  nopZopVisitor nop;
  EXPECT_EQ(visitZopFunction(nop, c.f), c.f);
  EXPECT_EQ(c.f->sbody, body) << "a visit that changes nothing rebuilds nothing";

  counter cnt;
  visitZopBlock(cnt, c.f->sbody);
  const std::size_t all = statementCount(c.f);
  EXPECT_EQ(static_cast<std::size_t>(cnt.stmts), all);
  EXPECT_EQ(cnt.posts, cnt.stmts);
  EXPECT_EQ(cnt.blocks, 1 + 2 * chainLength);

  varinfo* y = var_("y", intType);
  renamer r(c.a, y);
  visitZopFunction(r, c.f);
  const If* last = cast<If>(c.f->sbody->bstmts[0]->skind);
  for (int k = 1; k < chainLength; ++k) last = cast<If>(last->elseBlock->bstmts.back()->skind);
  EXPECT_EQ(cast<Var>(cast<Lval>(cast<BinOp>(last->cond)->e1)->lv->host)->v, y);
  EXPECT_EQ(c.f->sbody->bstmts[0], c.first) << "statements keep their identity";
}

TEST_P(DepthTest, CopierCopiesTheWholeChain) {
  chain c = elseIfChain(chainLength, GetParam());
  fundec* g = copyFunction(c.f, "g");
  EXPECT_EQ(g->sfunvar->vname, "g");
  EXPECT_EQ(statementCount(g), statementCount(c.f));
  EXPECT_NE(g->sbody->bstmts[0], c.first);
}

TEST_P(DepthTest, PrinterPrintsEveryLink) {
  chain c = elseIfChain(chainLength, GetParam());
  // Nested else blocks are real nesting: indented, the text would grow with
  // the square of the chain.
  Util::ScopedValue noIndent(Pretty::opts.printIndent, GetParam() == elseShape::Alone);
  std::string text = printed(oneFunctionFile(c.f));
  EXPECT_EQ(count(text, "if ("), static_cast<std::size_t>(chainLength));
  if (GetParam() == elseShape::Alone) {
    EXPECT_EQ(count(text, "else"), static_cast<std::size_t>(chainLength - 1));
    EXPECT_EQ(count(text, "{"), count(text, "}"));
  } else {
    EXPECT_EQ(count(text, "{"), count(text, "}"));
  }
}

TEST_P(DepthTest, ControlFlowOfTheLoweredChain) {
  chain c = elseIfChain(chainLength, GetParam(), true);
  prepareCFG(c.f);
  computeCFGInfo(c.f, false);
  EXPECT_EQ(c.f->sstmts.size(), statementCount(c.f));
  // Every break reaches the one statement after the loop.
  std::size_t gotos = 0;
  for (stmt* s : c.f->sstmts)
    if (isa<Goto>(s->skind)) ++gotos;
  EXPECT_EQ(gotos, static_cast<std::size_t>(chainLength + 1));
  stmt* target = *cast<Goto>(cast<If>(c.first->skind)->thenBlock->bstmts[1]->skind)->target;
  EXPECT_EQ(target->spreds.size(), static_cast<std::size_t>(chainLength + 1));
}

TEST_P(DepthTest, GraphOfTheUnloweredChain) {
  chain c = elseIfChain(chainLength, GetParam(), true);
  Cfg::clearCFGinfo(c.f);
  Cfg::cfgFun(c.f);
  EXPECT_EQ(c.f->sstmts.size(), statementCount(c.f));
  EXPECT_EQ(c.first->ssuccs.size(), 2u);
}

TEST_P(DepthTest, UseDefAndPeepholeSeeTheLastLink) {
  chain c = elseIfChain(chainLength, GetParam());
  varinfo* z = var_("z", intType);
  // Only the innermost then block uses z.
  const If* last = cast<If>(c.first->skind);
  for (int k = 1; k < chainLength; ++k) last = cast<If>(last->elseBlock->bstmts.back()->skind);
  last->thenBlock->bstmts.push_back(set(c.x, rd(z)));
  auto [used, defined] = Usedef::computeDeepUseDefStmtKind(c.first->skind);
  EXPECT_TRUE(used.mem(z));
  EXPECT_TRUE(used.mem(c.a));
  EXPECT_TRUE(defined.mem(c.x));

  int seen = 0;
  peepHole1(
      [&seen](const instr*) -> instrReplacement {
        ++seen;
        return std::nullopt;
      },
      c.f->sbody->bstmts);
  EXPECT_EQ(seen, chainLength + 1 + (GetParam() == elseShape::AfterInstr ? chainLength - 1 : 0));
}

TEST_P(DepthTest, RemovalKeepsTheChain) {
  chain c = elseIfChain(chainLength, GetParam());
  file* fl = oneFunctionFile(c.f);
  c.f->sfunvar->vstorage = NoStorage;
  Rmtmps::removeUnusedTemps(fl);
  ASSERT_EQ(fl->globals.size(), 1u);
  EXPECT_EQ(statementCount(c.f), GetParam() == elseShape::Alone ? 2u * chainLength + 1
                                                               : 3u * chainLength);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DepthTest, ::testing::Values(elseShape::Alone, elseShape::AfterInstr),
                         [](const auto& info) {
                           return info.param == elseShape::Alone ? std::string("ElseIf")
                                                                 : std::string("ElseBlockEndingInIf");
                         });

// A block of 200,000 statements through the same walkers.
TEST_F(CfgTest, LongBlockThroughEveryWalker) {
  constexpr int n = 200000;
  varinfo* a = var_("a", intType);
  fundec* f = function("f", intType, {a});
  std::vector<stmt*> ss;
  ss.reserve(n + 1);
  for (int k = 0; k < n; ++k) ss.push_back(set(a, bin(PlusA, rd(a), num(1))));
  ss.push_back(ret(rd(a)));
  f->sbody->bstmts = std::move(ss);
  nopZopVisitor nop;
  EXPECT_EQ(visitZopFunction(nop, f), f);
  EXPECT_EQ(statementCount(copyFunction(f, "g")), static_cast<std::size_t>(n + 1));
  std::string text = printed(oneFunctionFile(f));
  EXPECT_EQ(count(text, "a ++;"), static_cast<std::size_t>(n));
  prepareCFG(f);
  computeCFGInfo(f, false);
  EXPECT_EQ(f->sstmts.size(), static_cast<std::size_t>(n + 1));
  EXPECT_TRUE(Usedef::computeDeepUseDefStmtKind(mk<Block>(f->sbody)).second.mem(a));
}

// ---------------------------------------------------------------------------
// Left-deep operator chains: a + a + ... + a with 1,000,000 terms.

constexpr int chainTerms = 1000000;

// leaf(0) + leaf(1) + ... + leaf(n - 1), grouped to the left as C groups it.
template <class Leaf>
const exp* sum(int n, Leaf leaf) {
  const exp* e = leaf(0);
  for (int k = 1; k < n; ++k) e = bin(PlusA, e, leaf(k));
  return e;
}

TEST_F(CfgTest, LeftDeepSumThroughTheSimpleWalkers) {
  varinfo* a = var_("a", intType, true);
  auto readA = [a](int) { return rd(a); };
  const exp* e = sum(chainTerms, readA);

  EXPECT_EQ(constFold(true, e), e) << "nothing folds, nothing is rebuilt";
  const exp* ones = sum(chainTerms, [](int) { return num(1); });
  EXPECT_EQ(intConstOf(constFold(true, ones))->value, chainTerms);
  EXPECT_TRUE(isConstant(ones));
  EXPECT_FALSE(isConstant(e));

  EXPECT_TRUE(equal(e, sum(chainTerms, readA)));
  // Only the innermost left operand differs.
  EXPECT_FALSE(equal(e, sum(chainTerms, [a](int k) { return k == 0 ? num(0) : rd(a); })));

  std::string c = Pretty::sprint(80, d_exp(e));
  EXPECT_EQ(count(c, "+"), static_cast<std::size_t>(chainTerms - 1));
  EXPECT_EQ(count(c, "("), count(c, ")"));
  // Each operator of the constructor tree aligns its operands, so indented
  // continuation lines would grow with the square of the chain: laid out
  // unindented, breaking where the line is full.
  Util::ScopedValue noIndent(Pretty::opts.printIndent, false);
  Util::ScopedValue fast(Pretty::opts.fastMode, true);
  std::string plain = Pretty::sprint(80, d_plainexp(e));
  EXPECT_EQ(count(plain, "PlusA("), static_cast<std::size_t>(chainTerms - 1));
  EXPECT_EQ(count(plain, "Lval("), static_cast<std::size_t>(chainTerms));

  // Array lengths: folded to a number, or kept (and compared) as written.
  const typsig* folded = typeSig(mk<TArray>(intType, ones));
  EXPECT_EQ(cast<TSArray>(folded)->len, std::optional<int64_t>(chainTerms));
  const typsig* kept = typeSig(mk<TArray>(intType, e));
  ASSERT_TRUE(isa<TSBase>(kept));
  EXPECT_TRUE(equal(kept, typeSig(mk<TArray>(intType, sum(chainTerms, readA)))));
}

// The parenthesised forms of a short chain say which way the chain
// groups, as the C printer must keep it.
TEST_F(CfgTest, ChainsPrintAsTheyGroup) {
  varinfo* a = var_("a", intType, true);
  varinfo* b = var_("b", intType, true);
  struct row {
    const exp* e;
    const char* c;
    const char* plain;
  } rows[] = {
      {bin(PlusA, bin(PlusA, rd(a), rd(b)), num(1)), "(a + b) + 1", "PlusA(PlusA(Lval(Var(a, NoOffset)), Lval(Var(b, NoOffset))), Const(Int64(1,int,None)))"},
      {bin(PlusA, rd(a), bin(PlusA, rd(b), num(1))), "a + (b + 1)", nullptr},
      {bin(Mult, bin(PlusA, rd(a), rd(b)), bin(MinusA, rd(a), num(2))), "(a + b) * (a - 2)", nullptr},
      {bin(PlusA, bin(Mult, rd(a), rd(b)), num(1)), "a * b + 1", nullptr},
      {bin(BitAnd, bin(BitAnd, rd(a), bin(PlusA, rd(b), num(1))), num(3)), "(a & (b + 1)) & 3", nullptr},
      {bin(Lt, bin(PlusA, bin(PlusA, rd(a), rd(a)), rd(b)), num(9)), "(a + a) + b < 9", nullptr},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Pretty::sprint(80, d_exp(r.e)), r.c);
    if (r.plain) EXPECT_EQ(Pretty::sprint(200, d_plainexp(r.e)), r.plain);
  }
}

// ---------------------------------------------------------------------------
// Real nesting at the limit: every recursive walker takes it.

enum class nest { RightSum, Casts, Derefs, Indexes, Pointers };
const char* const nestNames[] = {"RightSum", "Casts", "Derefs", "Indexes", "Pointers"};

// The deepest value of the shape that the limit allows.
const exp* nested(nest shape, varinfo* a) {
  auto build = [&](int k) -> const exp* {
    const exp* e = nullptr;
    switch (shape) {
      case nest::RightSum:
        e = rd(a);
        for (int i = 0; i < k; ++i) e = bin(PlusA, rd(a), e);
        break;
      case nest::Casts:
        e = rd(a);
        for (int i = 0; i < k; ++i) e = mk<CastE>(i % 2 ? intType : uintType, e);
        break;
      case nest::Derefs:
        // *(void *)*(void *)...a
        e = rd(a);
        for (int i = 0; i < k; ++i) e = mk<CastE>(voidPtrType, mk<Lval>(mk<lval>(mk<Mem>(e), noOffset())));
        break;
      case nest::Indexes:
        e = num(0);
        for (int i = 0; i < k; ++i) e = rd(a, mk<Index>(e, noOffset()));
        break;
      case nest::Pointers: {
        const typ* t = intType;
        for (int i = 0; i < k; ++i) t = mk<TPtr>(t);
        e = mk<SizeOf>(t);
        break;
      }
    }
    return e;
  };
  // Grow k to the largest that fits.
  int lo = 0, hi = maxExpDepth;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (nestingDepth(build(mid)) <= maxExpDepth)
      lo = mid;
    else
      hi = mid - 1;
  }
  return build(lo);
}

class AtTheLimit : public CfgTest, public ::testing::WithParamInterface<nest> {};

TEST_P(AtTheLimit, EveryRecursiveWalkerTakesIt) {
  varinfo* a = var_("a", mk<TArray>(intType, num(10)), true);
  if (GetParam() != nest::Indexes) a = var_("a", intType, true);
  const exp* e = nested(GetParam(), a);
  const exp* twin = nested(GetParam(), a);
  ASSERT_GE(nestingDepth(e), maxExpDepth - 3);
  ASSERT_LE(nestingDepth(e), maxExpDepth);

  nopZopVisitor nop;
  EXPECT_EQ(visitZopExpr(nop, e), e);
  varinfo* b = var_(a->vname, a->vtype, true);
  renamer r(a, b);
  const exp* renamed = visitZopExpr(r, e);
  EXPECT_EQ(renamed == e, GetParam() == nest::Pointers);
  EXPECT_TRUE(equal(e, twin));
  EXPECT_FALSE(GetParam() != nest::Pointers && equal(e, renamed));
  constFold(true, e);
  constFold(false, e);
  isConstant(e);
  Usedef::computeUseExp(e);
  typeSig(mk<TArray>(intType, e));
  EXPECT_FALSE(Pretty::sprint(80, d_exp(e)).empty());
  {
    Util::ScopedValue noIndent(Pretty::opts.printIndent, false);
    EXPECT_FALSE(Pretty::sprint(80, d_plainexp(e)).empty());
  }

  // In a function: copied, removed around, printed, saved and read back.
  fundec* f = function("f", intType);
  varinfo* x = makeLocalVar(f, "x", intType);
  f->sbody->bstmts = {set(x, mk<CastE>(intType, e)), ret(rd(x))};
  file* fl = oneFunctionFile(f);
  fl->globals.insert(fl->globals.begin(), mk<GVarDecl>(a, at(1)));
  copyFunction(f, "g");
  Rmtmps::removeUnusedTemps(fl);
  EXPECT_FALSE(printed(fl).empty());
  std::string bytes = encodeImage(fl);
  EXPECT_EQ(encodeImage(decodeImage(bytes).f), bytes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AtTheLimit,
                         ::testing::Values(nest::RightSum, nest::Casts, nest::Derefs, nest::Indexes,
                                           nest::Pointers),
                         [](const auto& info) { return std::string(nestNames[static_cast<int>(info.param)]); });

TEST(NestingDepth, CountsEveryKindOfValueOnTheWayDown) {
  initAll();
  varinfo* a = var_("a", intType, true);
  struct row {
    const exp* e;
    int depth;
  } rows[] = {
      {num(1), 2},                                                        // Const, CInt64
      {rd(a), 3},                                                         // Lval, lval, NoOffset
      {mk<SizeOf>(mk<TPtr>(intType)), 3},                                 // SizeOf, TPtr, TInt
      {bin(PlusA, rd(a), num(1)), 4},                                     // BinOp, then Lval's 3
      {rd(a, mk<Index>(rd(a), noOffset())), 6},                           // Lval, lval, Index, Lval, ...
      {mk<CastE>(intType, bin(PlusA, bin(PlusA, rd(a), rd(a)), rd(a))), 6},
  };
  for (const row& r : rows) EXPECT_EQ(nestingDepth(r.e), r.depth) << Pretty::sprint(80, d_exp(r.e));
  // A shared operand counts where it lies deepest, and costs one visit.
  const exp* shared = rd(a);
  for (int i = 0; i < 60; ++i) shared = bin(PlusA, shared, shared);
  EXPECT_EQ(nestingDepth(shared), 63);
}

// Beside chains, a left operand stays on its operator's level; a right
// operand and every other kind still count.
TEST(NestingDepth, BesideChainsALeftOperandIsNoLevel) {
  initAll();
  varinfo* a = var_("a", intType, true);
  const exp* left = rd(a);
  const exp* right = rd(a);
  for (int i = 0; i < 5000; ++i) {
    left = bin(PlusA, left, num(1));
    right = bin(PlusA, num(1), right);
  }
  struct row {
    const exp* e;
    int depth;
  } rows[] = {
      {bin(PlusA, rd(a), num(1)), 3},  // a's Lval on the BinOp's level
      {left, 3},
      {mk<CastE>(intType, left), 4},
      {bin(PlusA, num(1), bin(PlusA, num(2), rd(a))), 5},
      {right, 5003},
      {rd(a, mk<Index>(left, noOffset())), 6},
  };
  for (const row& r : rows) EXPECT_EQ(nestingDepthBesideChains(r.e), r.depth);
  EXPECT_EQ(nestingDepth(left), 5003);

  // The bounded question gives the same answer at the depth and below it,
  // also where the walk's visits run past the bound (a long chain, a value
  // shared so often that its paths are far more than its nodes).
  const exp* shared = rd(a);
  for (int i = 0; i < 60; ++i) shared = bin(PlusA, num(1), bin(PlusA, shared, shared));
  const int sharedDepth = nestingDepthBesideChains(shared);
  for (const row& r : rows) {
    EXPECT_TRUE(nestingDepthBesideChainsAtMost(r.e, r.depth)) << r.depth;
    EXPECT_FALSE(nestingDepthBesideChainsAtMost(r.e, r.depth - 1)) << r.depth;
  }
  for (int limit : {sharedDepth, sharedDepth - 1, 3000})
    EXPECT_EQ(nestingDepthBesideChainsAtMost(shared, limit), sharedDepth <= limit) << limit;
  // An lvalue counts as the expression that reads it.
  const lval* indexed = cast<Lval>(rows[5].e)->lv;
  EXPECT_TRUE(nestingDepthBesideChainsAtMost(indexed, 6));
  EXPECT_FALSE(nestingDepthBesideChainsAtMost(indexed, 5));
}

}  // namespace
}  // namespace ZopTest
