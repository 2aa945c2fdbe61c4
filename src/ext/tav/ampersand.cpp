// Stage "Initialize ampersand table": the variables whose address is taken.
#include "ext/tav/internal.h"

namespace Tav {

void stageAmpersandTable(Zop::file*) { notBuiltYet("the stage \"Initialize ampersand table\""); }

}  // namespace Tav
