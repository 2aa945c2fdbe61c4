// Cps function types: the test for the "cps" mark and its setting.
#include "ext/tav/internal.h"

namespace Tav {

const Zop::typ* visitReturnType(Zop::nopZopVisitor&, const Zop::typ*) { notBuiltYet("visitReturnType"); }
bool isCpsType(const Zop::typ*) { notBuiltYet("isCpsType"); }
bool is_cps_exp(const Zop::exp*) { notBuiltYet("is_cps_exp"); }
const Zop::typ* stripCps(const Zop::typ*) { notBuiltYet("stripCps"); }
void set_cps(Zop::varinfo*, bool) { notBuiltYet("set_cps"); }

}  // namespace Tav
