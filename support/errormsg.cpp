// Messages under a kind label, the context stack and the log channel.
#include "errormsg.h"

namespace Errormsg {

std::FILE* logChannel = nullptr;
bool debugFlag = false;
bool verboseFlag = false;
bool colorFlag = false;
bool warnFlag = false;
bool hadErrors = false;
std::vector<ContextFn> contextStack;

void init() {
  logChannel = stderr;
  debugFlag = false;
  verboseFlag = false;
  colorFlag = false;
  warnFlag = false;
  hadErrors = false;
  contextStack.clear();
}

namespace {
// Before init() runs (a report from a test that skipped start-up), messages still go
// somewhere visible.
std::FILE* logOut() { return logChannel ? logChannel : stderr; }
}  // namespace

void pushContext(ContextFn f) { contextStack.push_back(std::move(f)); }

void popContext() {
  if (contextStack.empty()) {
    Pretty::fprintf(logOut(), "Bug: cannot pop error context");
    throw Error();
  }
  contextStack.pop_back();
}

void showContext() {
  // While a context line prints, only the contexts below it are on the stack, so a
  // report made by a context printer cannot repeat itself without end.
  struct Restore {
    std::vector<ContextFn> saved;
    ~Restore() { contextStack = std::move(saved); }
  } restore{contextStack};
  for (std::size_t k = restore.saved.size(); k-- > 0;) {
    contextStack.assign(restore.saved.begin(), restore.saved.begin() + static_cast<long>(k));
    const ContextFn& f = restore.saved[k];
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
  if (k != Kind::Warn) hadErrors = true;
  std::FILE* out = logOut();
  if (colorFlag && color) std::fputs(color, out);
  contextMessage(label, d);
  if (colorFlag && color) std::fputs(colorReset, out);
  std::fflush(out);
}

void warnOptDoc(const Pretty::doc& d) {
  if (warnFlag)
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
