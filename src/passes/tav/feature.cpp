// The translation's feature record, its options, the stage list and the
// runner that holds the stages together.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "errormsg.h"
#include "passes/rmtmps.h"
#include "zop/copyfun.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "scoped.h"
#include "stats.h"
#include "trace.h"
#include "zop/globals.h"
#include "zop/machdep.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/stmtwalk.h"

namespace Tav {

Options opts;
Zop::feature feature;

namespace {
// The run under way; the standing one outside doit.
Run* current = nullptr;
std::unique_ptr<Run> standing;
}  // namespace

Run& run() {
  if (current) return *current;
  if (!standing) standing = std::make_unique<Run>();
  return *standing;
}

RunScope::RunScope() : saved_(current) { current = &own_; }
RunScope::RunScope(Run& r) : saved_(current) { current = &r; }
RunScope::~RunScope() { current = saved_; }

void init() {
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
  feature.ft_options = {
      {"--stage", std::function<void(int)>([](int n) { opts.lastStage = n; }), "<n> how far you want to go"},
      {"--pause", optSet{&opts.pauseStages}, " step by step execution"},
      {"--dumpcfg", optSet{&opts.dumpCfg}, " dump the cfg of cps functions in cfg/"},
      {"--goto", std::function<void(int)>([](int n) { opts.gotoMode = n < 0 ? 0 : n > 2 ? 2 : n; }),
       "<n> how to convert gotos (0-2)"},
      {"--etav", optSet{&opts.useEnvironments}, " use environments" + Zop::is_default(opts.useEnvironments)},
      {"--no-etav", optClear{&opts.useEnvironments},
       " do not use environments" + Zop::is_default(!opts.useEnvironments)},
      {"--packed", optClear{&opts.alignArglist}, " compact continuations"},
  };
  feature.ft_run = [](Zop::file* f) { doit(f); };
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
  const Zop::stmt* prev = nullptr;
  for (const Zop::stmt* s : ss) {
    if (auto b = Zop::dyn_cast<Zop::Block>(s->skind); b && s->slabels.empty() && b->b->battrs.empty()) return true;
    auto in = Zop::dyn_cast<Zop::Instr>(s->skind);
    if (in && prev && s->slabels.empty() && (in->instrs.empty() || s->scps == prev->scps)) return true;
    prev = in ? s : nullptr;
  }
  return false;
}

void noteNames(const Zop::fundec* fd, fileSummary& sum) {
  for (const Zop::varinfo* v : fd->sformals) sum.primitiveNames = sum.primitiveNames || hasDefaultArguments(v->vname);
  for (const Zop::varinfo* v : fd->slocals) sum.primitiveNames = sum.primitiveNames || hasDefaultArguments(v->vname);
}

// What a statement tells the summary (its kind alone).
void noteStmt(const Zop::stmt* s, fileSummary& sum) {
  switch (s->skind->kind) {
    case Zop::stmtkind::TavFun:
      sum.nested = true;
      noteNames(Zop::cast<Zop::TavFun>(s->skind)->fd, sum);
      break;
    case Zop::stmtkind::TavSpawn: sum.nested = true; break;
    case Zop::stmtkind::TryFinally:
    case Zop::stmtkind::TryExcept: sum.tryStmt = true; break;
    case Zop::stmtkind::ComputedGoto: sum.computedGoto = true; break;
    default: break;
  }
}

void cleanFunction(Zop::fundec* top, fileSummary* sum) {
  Zop::setFormals(top, top->sformals);
  if (sum) noteNames(top, *sum);
  // Every block is listed before the blocks inside it, so the list taken
  // backwards compacts the inner ones first, as a bottom-up walk does
  // (the outer list takes in the statements of an inner block it
  // flattens).
  std::vector<Zop::block*> blocks;
  std::vector<Zop::block*> todo{top->sbody};
  while (!todo.empty()) {
    Zop::block* b = todo.back();
    todo.pop_back();
    blocks.push_back(b);
    for (Zop::stmt* s : b->bstmts) {
      if (auto tf = Zop::dyn_cast<Zop::TavFun>(s->skind)) Zop::setFormals(tf->fd, tf->fd->sformals);
      // The compaction below keeps every labelled statement (it joins
      // only unlabelled ones to the statement before) and its kind.
      if (sum && !s->slabels.empty() && Zop::isa<Zop::Instr>(s->skind)) sum->labelledInstrs.push_back(s);
      if (sum) noteStmt(s, *sum);
      Zop::childBlocks(s->skind, todo);
    }
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    if (compactable((*it)->bstmts)) (*it)->bstmts = Zop::compactStmts((*it)->bstmts);
}

void cleanGlobal(const Zop::global* g, fileSummary* sum) {
  Zop::currentGlobal = g;
  if (auto fn = Zop::dyn_cast<Zop::GFun>(g)) {
    if (sum) sum->primitiveNames = sum->primitiveNames || hasDefaultArguments(fn->fd->sfunvar->vname);
    cleanFunction(fn->fd, sum);
  } else if (sum) {
    if (auto d = Zop::dyn_cast<Zop::GVarDecl>(g)) sum->primitiveNames = sum->primitiveNames || hasDefaultArguments(d->v->vname);
    if (auto d = Zop::dyn_cast<Zop::GVar>(g)) sum->primitiveNames = sum->primitiveNames || hasDefaultArguments(d->v->vname);
  }
}

}  // namespace

void cleanGlobal(const Zop::global* g) { cleanGlobal(g, nullptr); }

void cleanNested(const Zop::global* top, Zop::fundec* fd) {
  Zop::currentGlobal = top;
  cleanFunction(fd, nullptr);
}

void cleanFile(Zop::file* f) { Zop::iterGlobals(f, [](const Zop::global* g) { cleanGlobal(g, nullptr); }); }

fileSummary cleanFileSummarised(Zop::file* f) {
  fileSummary sum;
  Zop::iterGlobals(f, [&sum](const Zop::global* g) { cleanGlobal(g, &sum); });
  return sum;
}

bool is_label(const Zop::label* l) { return l->kind == Zop::label::Label; }

void resetTables() {
  resetLabelTable();
  run().tables = {};
}

void notBuiltYet(const char* what) {
  Errormsg::error("Cannot translate: %s is not built yet", what);
  Errormsg::s();
}

// ---------------------------------------------------------------------------
// Stages

namespace {

// No attribute "cps" exists: no function, call, type or spawn is cps.
bool noCps() { return Zop::threadMarksMade.cps == 0; }
// Nor a "tav_need_cont" one.
bool noMarks() { return noCps() && Zop::threadMarksMade.needCont == 0; }

}  // namespace

std::vector<stage> stages() {
  std::vector<stage> l;
  using pass = std::function<void(Zop::file*)>;
  using test = std::function<bool(const fileSummary&)>;
  auto add = [&](const char* d, pass p, test idle = {}, pass idlePass = {}) {
    l.push_back({d, std::move(p), std::move(idle), std::move(idlePass), {}});
  };
  auto cpsOnly = [](const fileSummary&) { return noCps(); };
  // Nested functions come from the input, from spawns (cps) and from the
  // marking's cuts (in cps functions only).
  auto noNested = [](const fileSummary& s) { return noCps() && !s.nested; };
  auto liftFlat = [](Zop::file* f) { lambdaLiftFlat(f); };
  add("Initialize safe functions\n", stageSafeFunctions);
  add("Add defaults arguments\n", stageDefaultArgs, [](const fileSummary& s) { return !s.primitiveNames; });
  add("Lambda-lifting\n", stageLambdaLifting, [](const fileSummary& s) { return !s.nested; }, liftFlat);
  add(
      "Initialize label table\n",
      [](Zop::file* f) {
        refuseUnsupported(f);
        initLabelTbl(f);
      },
      cpsOnly);
  if (!opts.useEnvironments) {
    add("Initialize ampersand table\n", stageAmpersandTable, cpsOnly);
    add("Avoid ampersand\n", stageAvoidAmpersand, cpsOnly, declareBoxingFunctions);
    add("Remove nasty expressions\n", stageNastyExpressions, cpsOnly);
  } else {
    add("Adding an empty environment with frees and mallocs\n", stageAddEnvironment, cpsOnly,
        [](Zop::file* f) { freeFunction(f); });
  }
  add("Handle assignment cps return values\n", stageCpsReturnValues, cpsOnly);
  add("Insert gotos after cps assignments\n", stageGotosAfterCps, cpsOnly, stageGotosAfterCpsIdle);
  // Besides the chains of cps functions, the marking refuses try statements
  // and computed gotos anywhere, repairs a goto out of a nested function,
  // and reads its steps from the input under "--pause".
  add(
      "Cps marking\n", cps_marking,
      [](const fileSummary& s) { return noCps() && !s.nested && !s.tryStmt && !s.computedGoto && !opts.pauseStages; },
      [](Zop::file*) { resetFunctionNames(); });
  if (opts.useEnvironments)
    add("Filling environments\n", stageFillEnvironments, cpsOnly, [](Zop::file* f) { mallocFunction(f); });
  add("Percolating local variables\n", percolateLocals, noNested);
  add("Lambda-lifting\n", [](Zop::file* f) { lambdaLift(f, false); }, noNested, liftFlat);
  add("Remove identity functions\n", removeIdentityFunctions, cpsOnly);
  add("Dumping Cfg\n", stageDumpCfg, [](const fileSummary&) { return !opts.dumpCfg; });
  add("Cps conversion\n", stageCpsConversion, [](const fileSummary& s) { return noMarks() && !s.nested; },
      stageCpsConversionIdle);
  add("Clean CPS types\n", stageCleanCpsTypes, cpsOnly);
  // Renaming touches no statement.
  add("Alpha-conversion\n", Zop::uniqueVarNames);
  l.back().tidy = [] { return true; };
  // The removal takes labels off statements, and a block or an instruction
  // statement that loses its last label may be joined to its list; nothing
  // else it does makes a list less compact.
  auto unlabelled = std::make_shared<std::size_t>(0);
  add("Removing unused variables\n", [unlabelled](Zop::file* f) { *unlabelled = Rmtmps::removeUnusedTemps(f).unlabelled; });
  l.back().tidy = [unlabelled] { return *unlabelled == 0; };
  return l;
}

void doit(Zop::file* f) {
  // The run's own tables, gone with it.
  Run r;
  doit(f, r);
}

void doit(Zop::file* f, Run& r) {
  RunScope scope(r);
  auto list = stages();
  // Gathered by the clean-up after the first stage, which walks every
  // statement anyway: the stages after it neither add nor remove what it
  // notes before they run, except through cps code, which the marks'
  // count tells.
  fileSummary summary;
  bool summarised = false;
  // The summary goes with this call.
  Util::ScopedValue noted(r.labelledInstrs, nullptr);
  try {
    int i = 0;
    for (auto& st : list) {
      if (opts.lastStage < i) throw StopTranslation{};
      Trace::trace("tav", Pretty::dprintf("Stage %d: %s", i, st.description));
      // An idle stage would change no function body: its clean-up would
      // find every list compact already, and is skipped with it.
      const bool idle = summarised && opts.skipIdleStages && st.idle && st.idle(summary);
      if (idle) traceTav("Stage %d has nothing to do\n", i);
      // A stage that runs may change any body; idle passes add
      // declarations and rename variables but keep every statement.
      if (!idle) r.labelledInstrs = nullptr;
      Stats::time(st.description, [&] {
        if (!idle)
          st.pass(f);
        else if (st.idlePass)
          st.idlePass(f);
      });
      if (!idle && !(summarised && st.tidy && st.tidy())) {
        Stats::time("Cleaning things a bit\n", [&] {
          if (summarised) {
            cleanFile(f);
          } else {
            summary = cleanFileSummarised(f);
            summarised = true;
            r.labelledInstrs = &summary.labelledInstrs;
          }
        });
      }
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
      cleanFile(f);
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
