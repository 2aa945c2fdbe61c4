/*
 * Holds the elaboration options and restores them together with the file state.
 */
#include "frontend/cabs2zop.h"

#include "errormsg.h"
#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

Options elabOpts;

void init() {
  elabOpts = {};
  resetFile();
}

}  // namespace Cabs2zop
