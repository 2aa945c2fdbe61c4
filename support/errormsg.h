#pragma once
// Errormsg: the failure kinds the system catches, the message functions (error, bug,
// unimp, warn, warnOpt, log, logg, null, fail), the context stack and the log channel.
// (Parse positions and parse errors of the same unit live in errormsg_parse.h.)
//
// Usage
//   Errormsg::warn("unused variable %s", name);
//   return Errormsg::s(Errormsg::bug("bad kind %d in %a", k, Pretty::A(d_type, t)));
//   Errormsg::withContext([&] { return Pretty::dprintf("in %s", f); }, [&] { ... });
//
// Notes
// - Message functions take a format and arguments exactly as Pretty::dprintf does; the
//   format is expanded (its printers run) before anything is printed or any flag is set.
//   They return `Reported`, a token that `s` accepts, so that `s(error(...))` reads as
//   "report, then abort". `s` returns `Never`, which converts to any type, so that
//   `return s(...)` compiles in a function of any (non-reference) result type.
// - The context stack holds context functions most recent last (`state.contextStack.back()`
//   is the top); the context lines print from the top down.
// - `Errormsg::init()` sets every cell of this file to its start-up value.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pretty.h"

namespace Errormsg {

// ---------------------------------------------------------------------------
// Failure kinds.

// The abort: raised by `s` after an error was reported.
class Error : public std::exception {
 public:
  const char* what() const noexcept override { return "Errormsg.Error"; }
};

// A lookup found nothing.
class NotFound : public std::exception {
 public:
  const char* what() const noexcept override { return "Not_found"; }
};

// An operation was given an argument it cannot work with; the text names the
// operation or the fault.
class InvalidArgument : public std::exception {
 public:
  explicit InvalidArgument(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The general failure, with a message.
class Failure : public std::exception {
 public:
  explicit Failure(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// An exception of a higher unit that names itself in log lines and in the
// last-resort handler's "Fatal error: exception ..." line.
class Described {
 public:
  virtual ~Described() = default;
  virtual std::string describe() const = 0;
};

// `("text")` with newlines, quotes and backslashes escaped: how a named
// exception shows its message.
std::string quotedText(const std::string& s);

// The name of a caught exception (and its message, where it has one).
std::string exceptionText(std::exception_ptr e);

// The result of a performed report; `s` takes it.
struct Reported {};

// What `s` "returns": it never does, but converts to anything so that it can stand
// where a value is expected.
struct Never {
  template <class T>
  [[noreturn]] operator T() const {
    std::abort();
  }
};

// Raises Error; the argument (an already performed report) is ignored.
template <class... T>
[[noreturn]] Never s(const T&...) {
  throw Error();
}

// ---------------------------------------------------------------------------
// Cells; `init()` puts back these start-up values.

struct Options {
  std::FILE* logChannel = stderr;  // where messages, log and context lines go
  bool debugFlag = false;
  bool verboseFlag = false;
  bool colorFlag = false;          // wrap error, bug and warning messages in colours
  bool warnFlag = false;           // print optional warnings
  // Set by drivers that run the translator inside their own process (the
  // fuzz target): exitProcess throws ExitRequest after its clean-up instead
  // of ending the process.
  bool throwOnExit = false;
};
extern Options opts;

// What exitProcess throws under opts.throwOnExit.
struct ExitRequest {
  int status;
};

using ContextFn = std::function<Pretty::doc()>;
struct State {
  bool hadErrors = false;               // set by error, bug and unimplemented reports
  std::vector<ContextFn> contextStack;  // top is back()
};
extern State state;

inline constexpr const char* colorRed = "\x1b[31;1m";
inline constexpr const char* colorGreen = "\x1b[32;1m";
inline constexpr const char* colorYellow = "\x1b[33;1m";
inline constexpr const char* colorBlue = "\x1b[34m";
inline constexpr const char* colorPurple = "\x1b[35m";
inline constexpr const char* colorCyan = "\x1b[36m";
inline constexpr const char* colorWhite = "\x1b[37m";
inline constexpr const char* colorReset = "\x1b[m";

// Sets the cells above to their start-up values.
void init();

// ---------------------------------------------------------------------------
// Context.

// Prints "label: message" and a line break on the log channel, then the context lines.
void contextMessage(std::string_view label, const Pretty::doc& d);
void pushContext(ContextFn f);
// Removes the top context; on an empty stack prints "Bug: cannot pop error context" and
// raises Error.
void popContext();
// One "  Context : ..." line per context function, most recent first.
void showContext();

// Runs f() with the context pushed; the context is popped however f ends.
template <class F>
decltype(auto) withContext(ContextFn ctx, F&& f) {
  pushContext(std::move(ctx));
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    try {
      f();
    } catch (...) {
      popContext();
      throw;
    }
    popContext();
  } else {
    std::invoke_result_t<F&> r = [&]() -> std::invoke_result_t<F&> {
      try {
        return f();
      } catch (...) {
        popContext();
        throw;
      }
    }();
    popContext();
    return r;
  }
}
// The same, applying f to x.
template <class F, class X>
decltype(auto) withContext(ContextFn ctx, F&& f, X&& x) {
  return withContext(std::move(ctx), [&]() -> decltype(auto) { return f(std::forward<X>(x)); });
}

// ---------------------------------------------------------------------------
// Reports.

namespace detail {
enum class Kind { Error, Bug, Unimp, Warn };
void labelled(Kind k, const Pretty::doc& d);
void warnOptDoc(const Pretty::doc& d);
void logDoc(int width, const Pretty::doc& d);
[[noreturn]] void failDoc(const Pretty::doc& d);
}  // namespace detail

template <class... A>
Reported error(std::string_view fmt, A&&... a) {
  detail::labelled(detail::Kind::Error, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
template <class... A>
Reported bug(std::string_view fmt, A&&... a) {
  detail::labelled(detail::Kind::Bug, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
template <class... A>
Reported unimp(std::string_view fmt, A&&... a) {
  detail::labelled(detail::Kind::Unimp, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
template <class... A>
Reported warn(std::string_view fmt, A&&... a) {
  detail::labelled(detail::Kind::Warn, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
// Printed only when opts.warnFlag is set; the arguments' printers run either way.
template <class... A>
Reported warnOpt(std::string_view fmt, A&&... a) {
  detail::warnOptDoc(Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
// The document alone on the log channel at width 80.
template <class... A>
Reported log(std::string_view fmt, A&&... a) {
  detail::logDoc(80, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
// The document alone on the log channel, in effect never broken.
template <class... A>
Reported logg(std::string_view fmt, A&&... a) {
  detail::logDoc(10000000, Pretty::dprintf(fmt, std::forward<A>(a)...));
  return {};
}
// Expands the format and drops the document.
template <class... A>
Reported null(std::string_view fmt, A&&... a) {
  (void)Pretty::dprintf(fmt, std::forward<A>(a)...);
  return {};
}
// The document on standard error, then a Failure with an empty text.
template <class... A>
[[noreturn]] void fail(std::string_view fmt, A&&... a) {
  detail::failDoc(Pretty::dprintf(fmt, std::forward<A>(a)...));
}

}  // namespace Errormsg
