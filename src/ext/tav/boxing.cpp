// Stage "Avoid ampersand": address-taken locals live in boxes.
#include "ext/tav/internal.h"

namespace Tav {

void stageAvoidAmpersand(Zop::file*) { notBuiltYet("the stage \"Avoid ampersand\""); }

}  // namespace Tav
