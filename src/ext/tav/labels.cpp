// The label table (targets and the gotos aiming at them) and goto insertion.
#include "ext/tav/internal.h"

namespace Tav {

std::vector<labelPair> labelTable;
Zop::stmt* recordGoto(Zop::stmt*) { notBuiltYet("recordGoto"); }
void initLabelTbl(Zop::file*) { notBuiltYet("the stage \"Initialize label table\""); }
void add_goto(Zop::stmt*, Zop::stmt*) { notBuiltYet("add_goto"); }
void add_goto_after(Zop::stmt*, Zop::stmt*) { notBuiltYet("add_goto_after"); }
Zop::stmt* copyClearStmt(Zop::stmt*) { notBuiltYet("copyClearStmt"); }
void replaceGotos(Zop::stmt*, const std::function<std::vector<Zop::stmt*>(Zop::stmt*)>&) { notBuiltYet("replaceGotos"); }
std::string newPcLabel() { notBuiltYet("newPcLabel"); }

}  // namespace Tav
