// Stage "Remove identity functions".
#include "ext/tav/internal.h"

namespace Tav {

void removeIdentityFunctions(Zop::file*) { notBuiltYet("the stage \"Remove identity functions\""); }

}  // namespace Tav
