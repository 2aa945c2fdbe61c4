// The translation's feature record, its options, the stage list and the
// runner that holds the stages together.
#include <cstdio>
#include <iostream>
#include <string>

#include "errormsg.h"
#include "rmtmps.h"
#include "zop/copyfun.h"
#include "ext/tav/internal.h"
#include "ext/tav/tav.h"
#include "stats.h"
#include "trace.h"
#include "zop/machdep.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zopoptions.h"

namespace Tav {

Options opts;
int maxAlignment = 16;
Zop::feature feature;

void init() {
  opts = {};
  resetTables();
  maxAlignment = Machdep::currentMachine.max_alignment;
  initMarking();

  using Zop::optClear;
  using Zop::optSet;
  feature = Zop::feature{};
  feature.ft_enabled = &opts.enabled;
  feature.ft_name = "tav";
  feature.ft_description = "tav translation to C";
  feature.ft_options = {
      {"--stage", std::function<void(int)>([](int n) { opts.lastStage = n; }), "<n> how far you want to go"},
      {"--pause", optSet{&opts.pauseStages}, " step by step execution"},
      {"--dumpcfg", optSet{&opts.dumpCfg}, " dump the cfg of cps functions in cfg/"},
      {"--goto", std::function<void(int)>([](int n) { opts.gotoMode = n < 0 ? 0 : n > 2 ? 2 : n; }),
       "<n> how to convert gotos (0-2)"},
      {"--etav", optSet{&opts.useEnvironments}, " use environments" + Zopoptions::is_default(opts.useEnvironments)},
      {"--no-etav", optClear{&opts.useEnvironments},
       " do not use environments" + Zopoptions::is_default(!opts.useEnvironments)},
      {"--packed", optClear{&opts.alignArglist}, " compact continuations"},
  };
  feature.ft_run = doit;
  feature.ft_postcheck = true;
}

// ---------------------------------------------------------------------------
// Base visitors

Zop::visitAction<const Zop::typ*> mynopZopVisitor::vtype(const Zop::typ*) { return Zop::SkipChildren; }

Zop::visitAction<Zop::globalList> onlyFunctions(const Zop::global* g) {
  if (Zop::isa<Zop::GFun>(g)) return Zop::DoChildren;
  return Zop::SkipChildren;
}

// Blocks live only in function bodies.
Zop::visitAction<Zop::globalList> cleaner::vglob(const Zop::global* g) { return onlyFunctions(g); }

Zop::visitAction<Zop::block*> cleaner::vblock(Zop::block* b) {
  return Zop::ChangeVisitPost(b, [](Zop::block* r) {
    r->bstmts = Zop::compactStmts(r->bstmts);
    return r;
  });
}

bool is_label(const Zop::label* l) { return l->kind == Zop::label::Label; }

void resetTables() {
  resetLabelTable();
  pcLabelCounter = 0;
  safeSet.clear();
  ampSet.clear();
  envTable.clear();
}

void notBuiltYet(const char* what) {
  Errormsg::error("Cannot translate: %s is not built yet", what);
  Errormsg::s();
}

// ---------------------------------------------------------------------------
// Stages

std::vector<stage> stages() {
  std::vector<stage> l;
  auto add = [&](const char* d, std::function<void(Zop::file*)> p) { l.push_back({d, std::move(p)}); };
  add("Initialize safe functions\n", stageSafeFunctions);
  add("Add defaults arguments\n", stageDefaultArgs);
  add("Lambda-lifting\n", stageLambdaLifting);
  add("Initialize label table\n", initLabelTbl);
  if (!opts.useEnvironments) {
    add("Initialize ampersand table\n", stageAmpersandTable);
    add("Avoid ampersand\n", stageAvoidAmpersand);
    add("Remove nasty expressions\n", stageNastyExpressions);
  } else {
    add("Adding an empty environment with frees and mallocs\n", stageAddEnvironment);
  }
  add("Handle assignment cps return values\n", stageCpsReturnValues);
  add("Insert gotos after cps assignments\n", stageGotosAfterCps);
  add("Cps marking\n", cps_marking);
  if (opts.useEnvironments) add("Filling environments\n", stageFillEnvironments);
  add("Percolating local variables\n", percolateLocals);
  add("Lambda-lifting\n", [](Zop::file* f) { lambdaLift(f, false); });
  add("Remove identity functions\n", removeIdentityFunctions);
  add("Dumping Cfg\n", stageDumpCfg);
  add("Cps conversion\n", stageCpsConversion);
  add("Clean CPS types\n", stageCleanCpsTypes);
  add("Alpha-conversion\n", Zop::uniqueVarNames);
  add("Removing unused variables\n", [](Zop::file* f) { Rmtmps::removeUnusedTemps(f); });
  return l;
}

void doit(Zop::file* f) {
  auto list = stages();
  try {
    int i = 0;
    for (auto& st : list) {
      if (opts.lastStage < i) throw StopTranslation{};
      Trace::trace("tav", Pretty::dprintf("Stage %d: %s", i, st.description));
      Stats::time(st.description, [&] { st.pass(f); });
      Stats::time("Cleaning things a bit\n", [&] {
        cleaner c;
        Zop::visitZopFileSameGlobals(c, f);
      });
      ++i;
    }
  } catch (const StopTranslation&) {
    Errormsg::log("Exit\n");
    return;
  }
  Trace::trace("tav", Pretty::dprintf("Finished\n"));
}

// ---------------------------------------------------------------------------
// Stepping through the marking

void markingTurn(Zop::file* f, const std::function<void()>& mark, const std::function<void()>& clean) {
  for (;;) {
    Trace::trace("tav", Pretty::dprintf("New turn\n"));
    if (clean) {
      clean();
    } else {
      cleaner c;
      Zop::visitZopFileSameGlobals(c, f);
    }
    std::string line;
    if (opts.pauseStages) {
      if (!std::getline(std::cin, line)) {
        Errormsg::error("End of input while stepping through the marking");
        Errormsg::s();
      }
    }
    if (line == "q") throw StopTranslation{};
    if (line == "d") {
      Zop::dumpFile(*Zop::defaultZopPrinter, stdout, "", f);
      continue;
    }
    if (line == "r") {
      opts.pauseStages = false;
      continue;
    }
    mark();
    return;
  }
}

}  // namespace Tav
