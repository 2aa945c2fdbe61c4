// Lookups of the run-time library's declarations by name.
#include "ext/tav/internal.h"

namespace Tav {

// The signatures promise a callable that yields the declaration when called, not the declaration
// itself; each body is a single notBuiltYet call naming the lookup.
std::function<Zop::compinfo*()> findCompinfo(const std::string&, Zop::file*) { notBuiltYet("findCompinfo"); }
std::function<Zop::fieldinfo*()> findField(const std::string&, const std::string&, Zop::file*) { notBuiltYet("findField"); }
std::function<const Zop::typ*()> findTypedef(const std::string&, Zop::file*) { notBuiltYet("findTypedef"); }
std::function<Zop::varinfo*()> findFunction(const std::string&, Zop::file*) { notBuiltYet("findFunction"); }

}  // namespace Tav
