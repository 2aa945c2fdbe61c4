#include "frontend/cabs2zop.h"

#include "errormsg.h"

namespace Cabs2zop {

bool forceRLArgEval = false;
int nozop = -1;
bool allowDuplication = true;
bool doCollapseCallCast = true;

void init() {
  forceRLArgEval = false;
  nozop = -1;
  allowDuplication = true;
  doCollapseCallCast = true;
}

Zop::file* convFile(const Cabs::file& f) {
  // Until elaboration exists, saying so is the only honest answer: the run
  // must not look as if it had produced anything.
  Errormsg::error("Cannot convert %s to ZOP: elaboration into the intermediate language is not built yet "
                  "(only --cabsonly runs work)",
                  f.name);
  return Errormsg::s();
}

}  // namespace Cabs2zop
