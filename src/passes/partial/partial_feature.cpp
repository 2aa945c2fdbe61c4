// The "partial" feature: its record and options, the const globals whose
// initialisers seed the state, and the top-level run from the root function.
#include <cstdio>
#include <exception>

#include "errormsg.h"
#include "passes/partial/partial.h"
#include "passes/pta/ptranal.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/constants.h"
#include "zop/globals.h"
#include "zop/visit.h"

namespace Partial {

using namespace Zop;

Options opts;
Zop::feature feature;

bool is_const(const varinfo* v) { return hasAttribute("const", typeAttrs(v->vtype)); }

namespace {

// Records each const global defined with a single initialiser, and gives it
// its folded initialiser; the recorded pair keeps the initialiser as it was.
class globalConstVisitor : public nopZopVisitor {
 public:
  visitAction<globalList> vglob(const global* g) override {
    auto gv = dyn_cast<GVar>(g);
    if (!gv || !is_const(gv->v) || !gv->ii || !gv->ii->init) return SkipChildren;
    auto si = dyn_cast<SingleInit>(gv->ii->init);
    if (!si) return SkipChildren;
    init_const.insert(init_const.begin(), {var(gv->v), si->e});
    const exp* folded = constFold(true, si->e);
    if (folded != si->e) gv->ii->init = mk<SingleInit>(folded);
    return SkipChildren;
  }
  const initialPairs& get_initialized_constants() const { return init_const; }

 private:
  initialPairs init_const;
};

void out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

bool ptranalEnabled() { return *Ptranal::feature.ft_enabled; }

}  // namespace

void setup_alias_analysis(file* f) {
  if (opts.usePtranalAlias) {
    PtranalAlias::setup(f);
  } else {
    EasyAlias::setup(f);
  }
}

void partial(file* f, const std::string& root, const initialPairs& pairs) {
  try {
    setup_alias_analysis(f);
    callgraph cg = opts.usePtranalAlias ? compute<PtranalAlias>(f) : compute<EasyAlias>(f);
    try {
      bool found = false;
      iterGlobals(f, [&](const global* g) {
        auto gf = dyn_cast<GFun>(g);
        if (found || !gf || gf->fd->sfunvar->vname != root) return;
        found = true;
        if (opts.usePtranalAlias) {
          simplify<PtranalAlias>(f, cg, gf->fd, pairs);
        } else {
          simplify<EasyAlias>(f, cg, gf->fd, pairs);
        }
      });
      if (!found) out("Warning: root function \"" + root + "\" not found\n");
    } catch (...) {
      out("Error in DataFlow: " + Errormsg::exceptionText(std::current_exception()) + "\n");
      throw;
    }
  } catch (...) {
    out("Error in Partial: " + Errormsg::exceptionText(std::current_exception()) + "\n");
    throw;
  }
}

void do_feature_partial(file* f) {
  if (!opts.doMakeCFG) Errormsg::s(Errormsg::error("--dopartial: you must also specify --domakeCFG\n"));
  if (opts.usePtranalAlias && !ptranalEnabled())
    Errormsg::s(Errormsg::error("--dopartial: you must also specify --doptranal\n"));
  initialPairs pairs;
  if (opts.partialGlobalConst) {
    globalConstVisitor vis;
    visitZopFile(vis, f);
    pairs = vis.get_initialized_constants();
  }
  partial(f, opts.partialRootFunction, pairs);
}

void init() {
  opts = {};
  // A run adds to the list and never takes from it; a fresh start (a test
  // fixture's, after another file) must not reach the functions of a file
  // gone.
  addressTakenFunctions.clear();
  feature = Zop::feature{};
  feature.ft_enabled = &opts.doPartial;
  feature.ft_name = "partial";
  feature.ft_description = "interprocedural partial evaluation and constant folding";
  feature.ft_options = {
      {"--partial_global_const", optSet{&opts.partialGlobalConst}, " treat global constants as initialized"},
      {"--partial_no_global_const", optClear{&opts.partialGlobalConst},
       " treat global constants as unknown values"},
      {"--partial_root_function",
       std::function<void(const std::string&)>([](const std::string& s) { opts.partialRootFunction = s; }),
       " where to start simplification"},
      {"--partial_use_easy_alias", optClear{&opts.usePtranalAlias}, " to analyze pointers"},
      {"--partial_use_ptranal_alias", optSet{&opts.usePtranalAlias},
       " to analyze pointers (also see options of ptranal feature)"},
  };
  feature.ft_run = do_feature_partial;
  feature.ft_postcheck = false;
}

}  // namespace Partial
