// Stage "Handle assignment cps return values".
#include "ext/tav/internal.h"

namespace Tav {

void stageCpsReturnValues(Zop::file*) { notBuiltYet("the stage \"Handle assignment cps return values\""); }

}  // namespace Tav
