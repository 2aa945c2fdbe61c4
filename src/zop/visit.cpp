// The visitor engine: the base visitor, the visit functions and the
// children step of every node kind.

#include "zop/visit.h"

namespace Zop {

// ---------------------------------------------------------------------------
// The base visitor

visitAction<varinfo*> nopZopVisitor::vvrbl(varinfo*) { return DoChildren; }
visitAction<varinfo*> nopZopVisitor::vvdec(varinfo*) { return DoChildren; }
visitAction<const exp*> nopZopVisitor::vexpr(const exp*) { return DoChildren; }
visitAction<const lval*> nopZopVisitor::vlval(const lval*) { return DoChildren; }
visitAction<const offset*> nopZopVisitor::voffs(const offset*) { return DoChildren; }
visitAction<const offset*> nopZopVisitor::vinitoffs(const offset*) { return DoChildren; }
visitAction<instrList> nopZopVisitor::vinst(const instr*) { return DoChildren; }
visitAction<stmt*> nopZopVisitor::vstmt(stmt*) { return DoChildren; }
visitAction<block*> nopZopVisitor::vblock(block*) { return DoChildren; }
visitAction<fundec*> nopZopVisitor::vfunc(fundec*) { return DoChildren; }
visitAction<globalList> nopZopVisitor::vglob(const global*) { return DoChildren; }
visitAction<const init*> nopZopVisitor::vinit(varinfo*, const offset*, const init*) {
  return DoChildren;
}
visitAction<const typ*> nopZopVisitor::vtype(const typ*) { return DoChildren; }
visitAction<attributes> nopZopVisitor::vattr(const attribute*) { return DoChildren; }
visitAction<const attrparam*> nopZopVisitor::vattrparam(const attrparam*) { return DoChildren; }

void nopZopVisitor::queueInstr(const instrList& il) {
  instrQueue.insert(instrQueue.end(), il.begin(), il.end());
}

instrList nopZopVisitor::unqueueInstr() {
  instrList out;
  out.swap(instrQueue);
  return out;
}

}  // namespace Zop
