// Stage "Clean CPS types".
#include "ext/tav/internal.h"

namespace Tav {

void stageCleanCpsTypes(Zop::file*) { notBuiltYet("the stage \"Clean CPS types\""); }

}  // namespace Tav
