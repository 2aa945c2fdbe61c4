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
#include "zop/globals.h"
#include "zop/machdep.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"
#include "zopoptions.h"

namespace Tav {

// Sets up the translation's options and runs its stages in a fixed order. init resets the shared
// opts and tables and builds the record whose options write into opts; doit later reads opts to
// choose the stage list, then runs each stage followed by a cleaning of the whole file.
// markingTurn does one turn of the marking and can pause for commands. A StopTranslation thrown by
// a stage or by the stage limit ends doit early but normally.
Options opts;
RunTables tables;
Zop::feature feature;

void init() {
  // Must come before the option texts are built, since they read opts.useEnvironments to tell
  // which choice is the default.
  opts = {};
  opts.maxAlignment = Machdep::currentMachine.max_alignment;
  resetTables();
  initMarking();

  using Zop::optClear;
  using Zop::optSet;
  feature = Zop::feature{};
  feature.ft_enabled = &opts.enabled;
  feature.ft_name = "tav";
  feature.ft_description = "tav translation to C";
  // The entries keep pointers into opts, so parsing an option changes the live settings. --goto
  // clamps its number: -3 becomes 0 and 7 becomes 2.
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

namespace {

// Whether compactStmts would change the list: a block it flattens (no label,
// no attribute) or an instruction statement it joins to the one before (no
// label, empty or of the same cps flag). Most lists of most turns are
// compact already, and this asks without building a new list.
bool compactable(const std::vector<Zop::stmt*>& ss) {
  // The statement just before, if it is an instruction statement; null at the start and after any
  // other kind.
  const Zop::stmt* prev = nullptr;
  for (const Zop::stmt* s : ss) {
    if (auto b = Zop::dyn_cast<Zop::Block>(s->skind); b && s->slabels.empty() && b->b->battrs.empty()) return true;
    auto in = Zop::dyn_cast<Zop::Instr>(s->skind);
    // Only the later statement's label matters, as a jump to it needs its own start. Two
    // unlabelled, non-empty statements with flags false, false can be joined; false, true cannot.
    if (in && prev && s->slabels.empty() && (in->instrs.empty() || s->scps == prev->scps)) return true;
    prev = in ? s : nullptr;
  }
  return false;
}

void cleanFunction(Zop::fundec* top) {
  Zop::setFormals(top, top->sformals);
  // Every block is listed before the blocks inside it, so the list taken
  // backwards compacts the inner ones first, as a bottom-up walk does
  // (the outer list takes in the statements of an inner block it
  // flattens).
  std::vector<Zop::block*> blocks;
  // An explicit stack in place of recursion, so deeply nested blocks do not use up the call stack.
  std::vector<Zop::block*> todo{top->sbody};
  while (!todo.empty()) {
    Zop::block* b = todo.back();
    todo.pop_back();
    blocks.push_back(b);
    for (Zop::stmt* s : b->bstmts) {
      if (auto tf = Zop::dyn_cast<Zop::TavFun>(s->skind)) Zop::setFormals(tf->fd, tf->fd->sformals);
      Zop::childBlocks(s->skind, todo);
    }
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    if (compactable((*it)->bstmts)) (*it)->bstmts = Zop::compactStmts((*it)->bstmts);
}

}  // namespace

void cleanGlobal(const Zop::global* g) {
  Zop::currentGlobal = g;
  if (auto fn = Zop::dyn_cast<Zop::GFun>(g)) cleanFunction(fn->fd);
}

void cleanFile(Zop::file* f) { Zop::iterGlobals(f, cleanGlobal); }

bool is_label(const Zop::label* l) { return l->kind == Zop::label::Label; }

// The label table is kept outside tables, so it needs its own reset.
void resetTables() {
  resetLabelTable();
  tables = {};
}

// Must not return: callers such as isCpsType have a result type but no return statement after this
// call.
void notBuiltYet(const char* what) {
  Errormsg::error("Cannot translate: %s is not built yet", what);
  Errormsg::s();
}

// ---------------------------------------------------------------------------
// Stages

std::vector<stage> stages() {
  // A stage's number is its position here, so it shifts with the options: "Cps marking" is stage 9
  // without environments and 7 with them.
  std::vector<stage> l;
  auto add = [&](const char* d, std::function<void(Zop::file*)> p) { l.push_back({d, std::move(p)}); };
  add("Initialize safe functions\n", stageSafeFunctions);
  add("Add defaults arguments\n", stageDefaultArgs);
  add("Lambda-lifting\n", stageLambdaLifting);
  // Has to precede the stages that move or insert gotos, because replaceGotos finds only the gotos
  // recorded in the table.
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
  // The choice of stages is fixed here; changing opts.useEnvironments during the run would not
  // alter this list.
  auto list = stages();
  try {
    int i = 0;
    for (auto& st : list) {
      // The limit is inclusive: with --stage 3, stages 0 to 3 run and the stop comes before stage
      // 4. A negative limit runs none.
      if (opts.lastStage < i) throw StopTranslation{};
      Trace::trace("tav", Pretty::dprintf("Stage %d: %s", i, st.description));
      Stats::time(st.description, [&] { st.pass(f); });
      Stats::time("Cleaning things a bit\n", [&] { cleanFile(f); });
      ++i;
    }
  } catch (const StopTranslation&) {
    // The file keeps the changes of the stages already run, and the caller sees a normal return.
    Errormsg::log("Exit\n");
    return;
  }
  Trace::trace("tav", Pretty::dprintf("Finished\n"));
}

// ---------------------------------------------------------------------------
// Stepping through the marking

void markingTurn(Zop::file* f, const std::function<void()>& mark, const std::function<void()>& clean) {
  // Marks once and returns; the commands "d" and "r" go round again first, cleaning anew without
  // marking.
  for (;;) {
    Trace::trace("tav", Pretty::dprintf("New turn\n"));
    if (clean) {
      clean();
    } else {
      cleanFile(f);
    }
    // Stays empty when not pausing, so no command matches and the marking goes ahead. An empty
    // line typed by the user does the same.
    std::string line;
    if (opts.pauseStages) {
      if (!std::getline(std::cin, line)) {
        Errormsg::error("End of input while stepping through the marking");
        Errormsg::s();
      }
    }
    // Caught in doit, so quitting also skips the remaining stages.
    if (line == "q") throw StopTranslation{};
    if (line == "d") {
      Zop::dumpFile(*Zop::defaultZopPrinter, stdout, "", f);
      continue;
    }
    if (line == "r") {
      // Stepping stays off for later turns too; the next round reads no input and marks.
      opts.pauseStages = false;
      continue;
    }
    mark();
    return;
  }
}

}  // namespace Tav
