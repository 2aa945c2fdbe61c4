#pragma once
// Zoputil: the driver's own switches, set while the command line is parsed and
// read for the rest of the run.

namespace Zoputil {

extern bool doCheck;      // [false] run the consistency checker ("--check")
extern bool strictCheck;  // [false] a failed check is an error ("--strictcheck")
extern bool doMakeCFG;    // [false] the "makeCFG" feature's switch
extern bool printStats;   // [false] timing report at exit ("--stats")
extern bool sliceGlobal;  // [false] keep only the "#pragma zopnoremove" slice

// Start-up values.
void init();

}  // namespace Zoputil
