// Stage "Insert gotos after cps assignments".
#include "ext/tav/internal.h"

namespace Tav {

void stageGotosAfterCps(Zop::file*) { notBuiltYet("the stage \"Insert gotos after cps assignments\""); }

}  // namespace Tav
