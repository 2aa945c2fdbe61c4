// Control-flow graphs whose lists grow long: one switch with N cases (the
// switch statement gets N successors) and N gotos to one label (the label
// gets N predecessors). Both builders link in linear time; the complexity
// fit below says so.
#include <benchmark/benchmark.h>

#include <vector>

#include "passes/cfg.h"
#include "driver/initall.h"
#include "zop/cfginfo.h"
#include "zop/zop.h"

namespace {

using namespace Zop;

location at() { return location{1, "b.c", 0}; }
const exp* num(int64_t n) { return mk<Const>(mk<CInt64>(n, IInt)); }

fundec* emptyFunction() {
  fundec* f = mk<fundec>();
  f->sfunvar = makeVarinfo(true, "f", nullptr, mk<TFun>(voidType, std::vector<funarg>{}, false));
  f->sbody = mkBlock({});
  return f;
}

// switch (0) { case 0: ; case 1: ; ... } return;
fundec* bigSwitch(int n) {
  fundec* f = emptyFunction();
  std::vector<stmt*> body, cases;
  for (int k = 0; k < n; ++k) {
    stmt* s = mkStmt(mk<Instr>());
    s->slabels = {mk<Case>(num(k), at())};
    body.push_back(s);
    cases.push_back(s);
  }
  f->sbody->bstmts = {mkStmt(mk<Switch>(num(0), mkBlock(body), cases, at())), mkStmt(mk<Return>(nullptr, at()))};
  return f;
}

// goto L; goto L; ... L: return;
fundec* manyGotos(int n) {
  fundec* f = emptyFunction();
  stmt* target = mkStmt(mk<Return>(nullptr, at()));
  target->slabels = {mk<Label>("L", at(), true)};
  std::vector<stmt*> body;
  for (int k = 0; k < n; ++k) body.push_back(mkStmt(mk<Goto>(newStmtCell(target), at())));
  body.push_back(target);
  f->sbody->bstmts = std::move(body);
  return f;
}

void BM_SwitchCases(benchmark::State& st) {
  initAll();
  fundec* f = bigSwitch(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    Cfg::clearCFGinfo(f);
    Cfg::cfgFun(f);
    benchmark::DoNotOptimize(f->sstmts.data());
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_SwitchCases)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_GotosToOneLabel(benchmark::State& st) {
  initAll();
  fundec* f = manyGotos(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    computeCFGInfo(f, false);
    benchmark::DoNotOptimize(f->sstmts.data());
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_GotosToOneLabel)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
