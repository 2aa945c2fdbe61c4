#pragma once
// Zoputil: the driver's own switches, set while the command line is parsed and
// read for the rest of the run.

namespace Zoputil {

struct Options {
  bool doCheck = false;      // run the consistency checker ("--check")
  bool strictCheck = false;  // a failed check is an error ("--strictcheck")
  bool doMakeCFG = false;    // the "makeCFG" feature's switch
  bool printStats = false;   // timing report at exit ("--stats")
  bool sliceGlobal = false;  // keep only the "#pragma zopnoremove" slice
};
extern Options opts;

// Start-up values: `opts = {}`.
void init();

}  // namespace Zoputil
