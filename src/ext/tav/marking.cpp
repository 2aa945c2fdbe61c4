// Stage "Cps marking".
#include "ext/tav/internal.h"

namespace Tav {

void cps_marking(Zop::file*) { notBuiltYet("the stage \"Cps marking\""); }

}  // namespace Tav
