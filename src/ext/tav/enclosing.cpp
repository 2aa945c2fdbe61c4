// Which function a statement belongs to.
#include "ext/tav/internal.h"

namespace Tav {

Zop::visitAction<Zop::fundec*> enclosingFunction::vfunc(Zop::fundec*) { notBuiltYet("enclosingFunction"); }
Zop::fundec* findEnclosingFunction(Zop::stmt*, Zop::file*) { notBuiltYet("findEnclosingFunction"); }
bool containsStmt(Zop::stmt*, Zop::fundec*) { notBuiltYet("containsStmt"); }

}  // namespace Tav
