#pragma once
// Cabs2zop: elaboration of a parsed file into the intermediate language.
//
// The option cells and the whole-file entry; the elaboration itself is in
// src/frontend/cabs2zop/.

#include <cstddef>
#include <functional>

#include "frontend/cabs.h"
#include "zop/core.h"

namespace Cabs2zop {

// The option cells, with their defaults. (Not `opts`: the elaboration's
// files read `Zop::opts` by that name unqualified.)
struct Options {
  bool forceRLArgEval = false;     // evaluate non-constant call arguments into temporaries
  int nozop = -1;                  // index of a global kept in source form ("--nozop")
  bool allowDuplication = true;    // small chunks may be duplicated
  bool doCollapseCallCast = true;  // no option changes it
};
extern Options elabOpts;

// Start-up: `elabOpts = {}` and a fresh file state.
void init();

// The intermediate-language file of one parsed file. `elaborated`, when
// given, is told the index of each definition as soon as it is done, and
// no definition before it is looked at again (the driver drops their nodes).
Zop::file* convFile(const Cabs::file& f, const std::function<void(std::size_t)>& elaborated = nullptr);

}  // namespace Cabs2zop
