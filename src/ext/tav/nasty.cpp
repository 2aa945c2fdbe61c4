// Stage "Remove nasty expressions".
#include "ext/tav/internal.h"

namespace Tav {

void stageNastyExpressions(Zop::file*) { notBuiltYet("the stage \"Remove nasty expressions\""); }

}  // namespace Tav
