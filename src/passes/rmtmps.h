#pragma once
// Rmtmps: removal of unused declarations.
//
//   Rmtmps::removeUnusedTemps(f);                    // roots: what the linker sees
//   Rmtmps::removeUnusedTemps(f, isCompleteProgramRoot);
//
// Reachability starts from the root globals (the predicate's, plus those
// that a "zopnoremove" pragma, the dworex pragmas, an alias or the "used"
// attribute name) and follows every use of a variable, function, typedef,
// struct, union and enum. Globals that nothing reachable uses are dropped,
// and so are the locals a kept function never uses; then the gotos that
// jump to the next statement and the labels no goto uses are tidied away.
// Everything a kept global needs stays, so the output still compiles and
// links.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Rmtmps {

struct Options {
  bool keepUnused = false;       // "--keepunused": the pass does nothing
  bool rmUnusedInlines = false;  // "--rmUnusedInlines": inline functions are no roots
  bool sliceGlobal = false;      // "--sliceGlobal": keep only the "#pragma zopnoremove" slice
};
extern Options opts;

using rootPredicate = std::function<bool(const Zop::global*)>;

// The globals visible to the linker (the default roots).
bool isExportedRoot(const Zop::global* g);
// For a file that is a whole program: main (unless static) and the
// constructor and destructor functions.
bool isCompleteProgramRoot(const Zop::global* g);

// What a removal did to the statements it kept.
struct removal {
  std::size_t unlabelled = 0;  // statements whose last label went
};

// Rewrites the file's globals, and the locals and labels of its functions,
// in place. An empty predicate means isExportedRoot.
removal removeUnusedTemps(Zop::file* f, const rootPredicate& isRoot = rootPredicate());

// The tidying of one kept function's gotos and labels, as removeUnusedTemps
// runs it: gotos that only jump to the statement after their if go, and
// every statement keeps at most the one named label that a goto or a label
// address uses. Returns the number of statements left without a label that
// had one.
std::size_t removeUnusedGotosAndLabels(Zop::fundec* f);

// (the label to keep: name, location, from-source flag; the case, case-range
// and default labels). The name is "" when the statement has no named
// label; of several case labels and defaults only the first default stays.
struct keptLabels {
  std::string name;
  Zop::location loc = Zop::unknownLoc;
  bool fromSource = false;
  std::vector<const Zop::label*> rest;
};
keptLabels labelsToKeep(const std::vector<const Zop::label*>& labels);

// Start-up values of the cells.
void init();

}  // namespace Rmtmps
