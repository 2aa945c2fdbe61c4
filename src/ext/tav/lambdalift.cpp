// Stage "Lambda-lifting": nested functions become top-level ones.
#include "ext/tav/internal.h"

namespace Tav {

void stageLambdaLifting(Zop::file*) { notBuiltYet("the stage \"Lambda-lifting\""); }

}  // namespace Tav
