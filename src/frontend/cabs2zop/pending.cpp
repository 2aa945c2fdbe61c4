// Declarations that are not elaborated yet: each says so and stops.

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

[[noreturn]] static void notYet(const char* what) {
  Errormsg::s(Zop::unimp("%s is not elaborated yet", what));
}

initResult doInitializer(varinfo*, const Cabs::init_expression*) { notYet("an initialiser"); }
chunk assignInit(const lval*, const Zop::init*, const typ*, chunk) { notYet("an initialiser"); }

}  // namespace Cabs2zop
