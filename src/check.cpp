/*
 * Reports an error naming the given file, then leaves through Errormsg::s, so callers get no
 * verdict.
 */
#include "check.h"

#include "errormsg.h"

namespace Check {

bool checkFile(const std::vector<std::string>&, Zop::file* f) {
  Errormsg::error("Cannot check %s: the consistency checker is not built yet", f->fileName);
  return Errormsg::s();
}

}  // namespace Check
