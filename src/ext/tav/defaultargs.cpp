// Stage "Add defaults arguments".
#include "ext/tav/internal.h"

namespace Tav {

void stageDefaultArgs(Zop::file*) { notBuiltYet("the stage \"Add defaults arguments\""); }

}  // namespace Tav
