#pragma once
// Mergezop: the merger of several elaborated files into one.
//
// Only the option cell and the entry point are here so far; the merger itself
// is not built yet, and `merge` stops the run with an error saying so.

#include <string>
#include <vector>

#include "zop/core.h"

namespace Mergezop {

extern bool ignoreMergeConflicts;  // [false] "--ignore-merge-conflicts"

void init();

// One file holding the given files, in order; `mergedName` names the result.
Zop::file* merge(const std::vector<Zop::file*>& files, const std::string& mergedName);

}  // namespace Mergezop
