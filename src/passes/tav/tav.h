#pragma once
// Tav: the thread translation, offered by the driver as the feature "tav".
//
// `doit` rewrites the elaborated file in place through a fixed list of
// stages (see `stages`), each a whole-file pass in its own file under
// src/passes/tav/, each followed by a clean-up that compacts every block. What
// the stages share is declared in src/passes/tav/internal.h.

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "passes/feature.h"
#include "zop/core.h"

namespace Tav {

struct Options {
  bool enabled = true;          // the feature's switch ("--donttav" clears it)
  int lastStage = INT_MAX;      // last stage to run ("--stage")
  bool pauseStages = false;     // step through the marking ("--pause"); "r" clears it
  bool dumpCfg = false;         // dot files of cps functions ("--dumpcfg")
  int gotoMode = 1;             // goto conversion mode 0..2 ("--goto")
  bool useEnvironments = false; // heap environments ("--etav")
  bool alignArglist = true;     // aligned argument lists ("--packed" clears it)
  // The machine model's largest alignment when the unit started (argument
  // lists are aligned to it); later model changes do not move it.
  int maxAlignment = 16;
  // The most turns the marking takes before it gives up with an internal
  // error naming the function that keeps asking for repairs; 0: a bound
  // computed from the size of the file.
  long markingTurnLimit = 0;
  // Each repair of the marking walks the whole file (not only the function
  // that raised it): the plain way, kept to check the other against.
  bool markingWholeFile = false;
  // A stage that the file provably gives nothing to change in its function
  // bodies (see `stage::idle`) skips its walk and the clean-up after it;
  // cleared, every stage walks the file: the plain way, kept to check the
  // other against.
  bool skipIdleStages = true;
};
extern Options opts;

// The record the driver lists; built by init().
extern Zop::feature feature;

// Start-up values of the cells, and the record with its options.
void init();

// What the file holds that decides which stages have work (internal.h).
struct fileSummary;

// One stage: its description (ending with a line break) and its pass.
// `idle`, when given, tells from the file's summary that the pass would
// change no function body; `idlePass` then does what the pass still does
// outside the bodies (declarations it adds), or nothing when empty.
// `tidy`, when given, tells after the pass ran that it left every statement
// list as compact as it found it, so the clean-up after it is skipped.
struct stage {
  std::string description;
  std::function<void(Zop::file*)> pass;
  std::function<bool(const fileSummary&)> idle;
  std::function<void(Zop::file*)> idlePass;
  std::function<bool()> tidy;
};

// The stage list for the current value of opts.useEnvironments.
std::vector<stage> stages();

// Rewrites the file in place through the translation's stages.
void doit(Zop::file* f);

}  // namespace Tav
