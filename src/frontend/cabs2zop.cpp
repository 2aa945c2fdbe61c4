#include "frontend/cabs2zop.h"

#include "errormsg.h"
#include "frontend/cabs2zop/elab.h"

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
  resetFile();
}

}  // namespace Cabs2zop
