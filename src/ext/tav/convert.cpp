// Stage "Cps conversion".
#include "ext/tav/internal.h"

namespace Tav {

void stageCpsConversion(Zop::file*) { notBuiltYet("the stage \"Cps conversion\""); }

}  // namespace Tav
