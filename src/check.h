#pragma once
// Check: the consistency checker of the intermediate language.
//
// Only the entry point is here so far; the checker itself is not built yet,
// and `checkFile` stops the run with an error saying so.

#include <string>
#include <vector>

#include "zop/core.h"

namespace Check {

// True when no invariant is broken.
bool checkFile(const std::vector<std::string>& flags, Zop::file* f);

}  // namespace Check
