#pragma once
// Diagnostics of the intermediate language: like the Errormsg reports, but
// every message line starts with a source location (the current location
// `currentLoc`, or one passed in) and always goes to standard error, even when
// a log file is in use. Context lines, where a function prints them, go to the
// log channel as Errormsg prints them.
//
//   Zop::warn("unused label %s", name);
//   return Errormsg::s(Zop::bug("bad offset in %a", Pretty::A(d_exp, e)));
//
// None of them stops the run; each returns the empty document once the
// message is out, so that a caller that cannot go on writes
// `Errormsg::s(Zop::error(...))`.

#include <string_view>
#include <utility>

#include "errormsg.h"
#include "pretty.h"
#include "zop/base.h"

namespace Zop {

namespace diag_detail {
enum class Kind : uint8_t { Error, Unimp, Bug, Warn, WarnOpt, WarnContext, WarnContextOpt };
// Prints the message line (at loc, or at currentLoc when loc is null) and
// whatever else the kind asks for; returns Pretty::nil.
Pretty::doc finish(Kind k, const location* loc, const Pretty::doc& msg);
}  // namespace diag_detail

// How many reports (errors, warnings of every kind, bugs) have been made so
// far, printed or not: a caller that would repeat some work can tell
// whether doing it once said anything.
std::uint64_t reportsMade();

// "<loc>: Error: msg"; sets Errormsg::state.hadErrors.
template <class... A>
Pretty::doc error(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::Error, nullptr, d); }, fmt,
      std::forward<A>(a)...);
}

// "<loc>: Unimplemented: msg"; sets Errormsg::state.hadErrors.
template <class... A>
Pretty::doc unimp(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::Unimp, nullptr, d); }, fmt,
      std::forward<A>(a)...);
}

// "<loc>: Bug: msg", then the context lines; sets Errormsg::state.hadErrors.
template <class... A>
Pretty::doc bug(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::Bug, nullptr, d); }, fmt,
      std::forward<A>(a)...);
}

// An error at the given location (currentLoc is left alone), then the
// context lines; sets Errormsg::state.hadErrors.
template <class... A>
Pretty::doc errorLoc(const location& l, std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [&l](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::Error, &l, d); }, fmt,
      std::forward<A>(a)...);
}

// "<loc>: Warning: msg".
template <class... A>
Pretty::doc warn(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::Warn, nullptr, d); }, fmt,
      std::forward<A>(a)...);
}

// A warning printed only under --warnall; the format's printers run anyway.
template <class... A>
Pretty::doc warnOpt(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::WarnOpt, nullptr, d); },
      fmt, std::forward<A>(a)...);
}

// A warning followed by the context lines.
template <class... A>
Pretty::doc warnContext(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::WarnContext, nullptr, d); },
      fmt, std::forward<A>(a)...);
}

// The warning line only under --warnall; the context lines always.
template <class... A>
Pretty::doc warnContextOpt(std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [](Pretty::doc d) {
        return diag_detail::finish(diag_detail::Kind::WarnContextOpt, nullptr, d);
      },
      fmt, std::forward<A>(a)...);
}

// A warning at the given location, then the context lines.
template <class... A>
Pretty::doc warnLoc(const location& l, std::string_view fmt, A&&... a) {
  return Pretty::gprintf(
      [&l](Pretty::doc d) { return diag_detail::finish(diag_detail::Kind::WarnContext, &l, d); },
      fmt, std::forward<A>(a)...);
}

}  // namespace Zop
