#pragma once
// Operations on a whole file or its list of globals: iterating, folding and
// mapping with the global-initialiser function, finding or declaring a
// function by name, and making the global initialiser on demand.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zop/core.h"

namespace Zop {

// f on each global in order (currentLoc set to the global's location first),
// then on GFun(globinit, unknownLoc) when the file has an initialiser.
// currentLoc is not restored.
void iterGlobals(file* fl, const std::function<void(const global*)>& f);

template <class Acc, class F>
Acc foldGlobals(file* fl, F&& f, Acc acc) {
  iterGlobals(fl, [&](const global* g) { acc = f(std::move(acc), g); });
  return acc;
}

// Replaces every global by f of it, in order; the initialiser is passed as
// GFun(globinit, unknownLoc) and must come back as a GFun (otherwise an
// internal error aborts the run). currentLoc is left alone.
void mapGlobals(file* fl, const std::function<const global*(const global*)>& f);

// The function of that name declared or defined in the file (its type is not
// compared with t), or a new declaration of it with t (typedefs unrolled),
// put at the head of the globals. A non-function of that name is an error.
varinfo* findOrCreateFunc(file* fl, const std::string& name, const typ* t);

// The file's global initialiser, made on first use as "__globinit_" + the
// file's base name, with a call to it put at the start of the main function.
fundec* getGlobInit(file* fl, std::string_view mainName = "main");

// Sorts a new global into the two lists a file under construction is
// built from (the file's globals are then types followed by vars). Both
// lists are in output order: new globals are appended. Type definitions and
// declarations (and "pack" pragmas) go to types, a typedef or composite
// definition preceded there by a GVarDecl (at its location) of every
// variable it uses; everything else goes to vars.
void pushGlobal(const global* g, std::vector<const global*>& types,
                std::vector<const global*>& vars);

// The variables used inside a typedef or a struct or union definition (in
// array lengths, for instance), the last met first, duplicates kept; empty
// for every other global. Leaves currentGlobal set to g.
std::vector<varinfo*> getVarsInGlobal(const global* g);

// s starts with p.
bool hasPrefix(std::string_view p, std::string_view s);

}  // namespace Zop
