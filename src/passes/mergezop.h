#pragma once
// Mergezop: the merger of several elaborated files into one. Globals of one
// name in different files are grouped into classes whose types must agree
// (first pass); then one global of each class is kept, statics and kept
// types get names unique in the merged file, and every reference points at
// the kept global (second pass).

#include <string>
#include <vector>

#include "zop/core.h"

namespace Mergezop {

struct Options {
  bool ignoreMergeConflicts = false;  // "--ignore-merge-conflicts"
};
extern Options opts;

// Start-up values: opts = {}.
void init();

// One file holding the given files, in order; `mergedName` names the result.
Zop::file* merge(const std::vector<Zop::file*>& files, const std::string& mergedName);

}  // namespace Mergezop
