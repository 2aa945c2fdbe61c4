// The conversion of a whole parsed file. So far only the removal of
// parentheses; the conversion itself waits for the elaboration of
// declarations.

#include "frontend/cabs2zop/code.h"
#include "frontend/cabsvisit.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

const Cabs::expression* stripParenLocal(const Cabs::expression* e) {
  while (auto p = Cabs::dyn_cast<Cabs::PAREN>(e)) e = p->expr;
  return e;
}

class stripParenClass : public Cabsvisit::nopCabsVisitor {
 public:
  Cabsvisit::visitAction<const Cabs::expression*> vexpr(const Cabs::expression* e) override {
    if (Cabs::isa<Cabs::PAREN>(e)) return Cabsvisit::ChangeVisitPost(stripParenLocal(e), stripParenLocal);
    return Cabsvisit::DoChildren;
  }
};

}  // namespace

Cabs::file stripParenFile(const Cabs::file& f) {
  stripParenClass v;
  return Cabsvisit::visitCabsFile(v, f);
}

Zop::file* convFile(const Cabs::file& f) {
  // Until declarations are elaborated, saying so is the only honest answer:
  // the run must not look as if it had produced anything.
  Errormsg::error("Cannot convert %s to ZOP: elaboration into the intermediate language is not built yet "
                  "(only --cabsonly runs work)",
                  f.name);
  return Errormsg::s();
}

}  // namespace Cabs2zop
