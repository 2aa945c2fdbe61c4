#pragma once
// Cabs2zop: elaboration of a parsed file into the intermediate language.
//
// Only the option cells and the whole-file entry are here so far; the
// elaboration itself is not built yet, and `convFile` stops the run with an
// error saying so.

#include "frontend/cabs.h"
#include "zop/core.h"

namespace Cabs2zop {

extern bool forceRLArgEval;     // [false] evaluate non-constant call arguments into temporaries
extern int nozop;               // [-1] index of a global kept in source form ("--nozop")
extern bool allowDuplication;   // [true] small chunks may be duplicated
extern bool doCollapseCallCast; // [true] no option changes it

// Start-up values.
void init();

// The intermediate-language file of one parsed file.
Zop::file* convFile(const Cabs::file& f);

}  // namespace Cabs2zop
