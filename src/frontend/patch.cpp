#include "frontend/patch.h"

#include "errormsg.h"

namespace Patch {

Cabs::file applyPatch(const Cabs::file& patch, const Cabs::file& f) {
  Errormsg::error("Cannot apply the patch file %s to %s: the patcher is not built yet", patch.name, f.name);
  return Errormsg::s();
}

}  // namespace Patch
