// Stage "Percolating local variables".
#include "ext/tav/internal.h"

namespace Tav {

void percolateLocals(Zop::file*) { notBuiltYet("the stage \"Percolating local variables\""); }

}  // namespace Tav
