// Stage "Initialize safe functions": the functions that need no boxed arguments.
#include "ext/tav/internal.h"

namespace Tav {

void stageSafeFunctions(Zop::file*) { notBuiltYet("the stage \"Initialize safe functions\""); }

}  // namespace Tav
