// Stages "Adding an empty environment with frees and mallocs" and "Filling environments" (--etav).
#include "ext/tav/internal.h"

namespace Tav {

void stageAddEnvironment(Zop::file*) { notBuiltYet("the stage \"Adding an empty environment with frees and mallocs\""); }
void stageFillEnvironments(Zop::file*) { notBuiltYet("the stage \"Filling environments\""); }

}  // namespace Tav
