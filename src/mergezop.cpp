/*
 * Keeps the merge option, which init puts back to false, and answers each merge call with an
 * error.
 */
#include "mergezop.h"

#include "errormsg.h"

namespace Mergezop {

bool ignoreMergeConflicts = false;

void init() { ignoreMergeConflicts = false; }

Zop::file* merge(const std::vector<Zop::file*>& files, const std::string&) {
  Errormsg::error("Cannot merge %d files: the merger is not built yet", static_cast<int>(files.size()));
  return Errormsg::s();
}

}  // namespace Mergezop
