#include "zop/diag.h"

#include <cstdio>

#include "zop/state.h"

namespace Zop::diag_detail {

namespace {
// The file name, a colon and the line: what d_loc prints, kept here so that
// the diagnostics do not depend on the printer.
Pretty::doc locDoc(const location& l) { return Pretty::dprintf("%s:%d", l.file, l.line); }
}  // namespace

namespace {
std::uint64_t reports = 0;
}

Pretty::doc finish(Kind k, const location* loc, const Pretty::doc& msg) {
  ++reports;
  const char* label = ": Warning: ";
  bool context = false;
  bool print = true;
  switch (k) {
    case Kind::Error:
      label = ": Error: ";
      Errormsg::state.hadErrors = true;
      // Only errorLoc (the located error) prints the context.
      context = loc != nullptr;
      break;
    case Kind::Unimp:
      label = ": Unimplemented: ";
      Errormsg::state.hadErrors = true;
      break;
    case Kind::Bug:
      label = ": Bug: ";
      Errormsg::state.hadErrors = true;
      context = true;
      break;
    case Kind::Warn: break;
    case Kind::WarnOpt: print = Errormsg::opts.warnFlag; break;
    case Kind::WarnContext: context = true; break;
    case Kind::WarnContextOpt:
      print = Errormsg::opts.warnFlag;
      context = true;
      break;
  }
  if (print) {
    // The location is taken when the line is printed, not when the format
    // was expanded.
    const location& where = loc ? *loc : currentLoc;
    Pretty::fprintf(stderr, "%a%s%a@!", locDoc(where), label, msg);
  }
  if (context) Errormsg::showContext();
  return Pretty::nil;
}

}  // namespace Zop::diag_detail

std::uint64_t Zop::reportsMade() { return diag_detail::reports; }
