// Stage "Dumping Cfg" (--dumpcfg).
#include "ext/tav/internal.h"

namespace Tav {

void stageDumpCfg(Zop::file*) { notBuiltYet("the stage \"Dumping Cfg\""); }

}  // namespace Tav
