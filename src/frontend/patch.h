#pragma once
// Patch: rewrites the definitions of a parsed file by the rules of a patch
// file.
//
// Only the entry point is here so far; the patcher itself is not built yet,
// and `applyPatch` stops the run with an error saying so.

#include "frontend/cabs.h"

namespace Patch {

// The file with its definitions rewritten by the patch's rules.
Cabs::file applyPatch(const Cabs::file& patch, const Cabs::file& f);

}  // namespace Patch
