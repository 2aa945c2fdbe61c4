// Messages under a kind label, the context stack and the log channel.
#include "errormsg.h"

#include "errormsg_parse.h"
#include "scoped.h"

#include <new>

namespace Errormsg {

Options opts;
State state;

void init() {
  opts = {};
  state = {};
}

namespace {
// Before init() runs (a report from a test that skipped start-up), messages still go
// somewhere visible.
std::FILE* logOut() { return opts.logChannel ? opts.logChannel : stderr; }
}  // namespace

void pushContext(ContextFn f) { state.contextStack.push_back(std::move(f)); }

void popContext() {
  if (state.contextStack.empty()) {
    Pretty::fprintf(logOut(), "Bug: cannot pop error context");
    throw Error();
  }
  state.contextStack.pop_back();
}

void showContext() {
  // While a context line prints, only the contexts below it are on the stack, so a
  // report made by a context printer cannot repeat itself without end.
  Util::ScopedValue whole(state.contextStack);
  const std::vector<ContextFn>& all = whole.saved();
  for (std::size_t k = all.size(); k-- > 0;) {
    state.contextStack.assign(all.begin(), all.begin() + static_cast<long>(k));
    const ContextFn& f = all[k];
    Pretty::fprintf(logOut(), "  Context : %t@!", [&f] { return f(); });
  }
}

void contextMessage(std::string_view label, const Pretty::doc& d) {
  Pretty::fprintf(logOut(), "%s: %a@!", label, d);
  showContext();
}

namespace detail {

void labelled(Kind k, const Pretty::doc& d) {
  const char* label = "Error";
  const char* color = nullptr;
  switch (k) {
    case Kind::Error: label = "Error"; color = colorRed; break;
    case Kind::Bug: label = "Bug"; color = colorGreen; break;
    case Kind::Unimp: label = "Unimplemented"; color = nullptr; break;
    case Kind::Warn: label = "Warning"; color = colorYellow; break;
  }
  if (k != Kind::Warn) state.hadErrors = true;
  std::FILE* out = logOut();
  if (opts.colorFlag && color) std::fputs(color, out);
  contextMessage(label, d);
  if (opts.colorFlag && color) std::fputs(colorReset, out);
  std::fflush(out);
}

void warnOptDoc(const Pretty::doc& d) {
  if (opts.warnFlag)
    labelled(Kind::Warn, d);
  else
    std::fflush(logOut());
}

void logDoc(int width, const Pretty::doc& d) {
  std::FILE* out = logOut();
  Pretty::fprint(out, width, d);
  std::fflush(out);
}

void failDoc(const Pretty::doc& d) {
  Pretty::fprint(stderr, 80, d);
  throw Failure("");
}

}  // namespace detail
}  // namespace Errormsg

namespace Errormsg {

std::string quotedText(const std::string& s) {
  std::string out = "(\"";
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\")";
}

std::string exceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Described& x) {
    return x.describe();
  } catch (const Error&) {
    return "Errormsg.Error";
  } catch (const Failure& x) {
    return "Failure" + quotedText(x.text());
  } catch (const InvalidArgument& x) {
    return "Invalid_argument" + quotedText(x.text());
  } catch (const NotFound&) {
    return "Not_found";
  } catch (const SyntaxError&) {
    return "Parsing.Parse_error";
  } catch (const std::bad_alloc&) {
    return "Out_of_memory";
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace Errormsg
