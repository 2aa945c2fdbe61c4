#include "errormsg_parse.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "errormsg.h"

namespace Errormsg {

namespace {
LexBuffer dummyBuffer;
}
parseinfo dummyParseInfo{1, 0, "", "", 0, &dummyBuffer, nullptr, 0};
parseinfo* currentParseInfo = &dummyParseInfo;
bool readingFromStdin = false;
SymbolSpanQuery symbolSpanQuery = nullptr;
const location locUnknown{"", -1, "", -1};

namespace {
// Records and buffers stay allocated for the whole run: a lexer may still
// hold its buffer when the input is finished.
std::deque<parseinfo>& records() {
  static std::deque<parseinfo> r;
  return r;
}
std::deque<LexBuffer>& buffers() {
  static std::deque<LexBuffer> b;
  return b;
}
LexBuffer& newBuffer() {
  buffers().emplace_back();
  return buffers().back();
}

std::map<int, std::function<void()>>& exitHooks() {
  static std::map<int, std::function<void()>> h;
  return h;
}
int nextHookId = 0;

std::string lastComponent(const std::string& name) {
  std::size_t p = name.find_last_of("/\\:");
  return p == std::string::npos ? name : name.substr(p + 1);
}

int column(int offset, int lineStart) { return offset < lineStart ? 0 : offset - lineStart; }
}  // namespace

void initParse() {
  dummyBuffer = LexBuffer{};
  dummyBuffer.fromString = true;
  dummyParseInfo = parseinfo{1, 0, "", "", 0, &dummyBuffer, nullptr, 0};
  currentParseInfo = &dummyParseInfo;
  readingFromStdin = false;
  symbolSpanQuery = nullptr;
  exitHooks().clear();
}

LexBuffer& startParsing(const std::string& fileName, bool useBasename) {
  if (currentParseInfo != &dummyParseInfo) {
    error("Errormsg.startParsing supports only one open file: You want to open %s and %s is still open\n", fileName,
          currentParseInfo->fileName);
    s();
  }
  std::FILE* chan;
  if (fileName == "-") {
    readingFromStdin = true;
    chan = stdin;
  } else {
    readingFromStdin = false;
    chan = std::fopen(fileName.c_str(), "rb");
    if (!chan) {
      error("Cannot find input file %s (exception %s", fileName, std::string(std::strerror(errno)));
      s();
    }
  }
  LexBuffer& buf = newBuffer();
  buf.chan = chan;
  records().push_back(parseinfo{1, 0, cleanFileName(useBasename ? lastComponent(fileName) : fileName), "", 0, &buf,
                                chan, 0});
  currentParseInfo = &records().back();
  return buf;
}

LexBuffer& startParsingFromString(std::string text, const std::string& fileName, int line) {
  LexBuffer& buf = newBuffer();
  buf.text = std::move(text);
  buf.fromString = true;
  records().push_back(parseinfo{line, 0, fileName, "", 0, &buf, nullptr, 0});
  currentParseInfo = &records().back();
  return buf;
}

void finishParsing() {
  parseinfo* p = currentParseInfo;
  if (p->inchan) {
    std::fclose(p->inchan);
    p->inchan = nullptr;
    p->lexbuf->chan = nullptr;
  }
  currentParseInfo = &dummyParseInfo;
}

void newline() {
  currentParseInfo->lineNum++;
  currentParseInfo->lineStart = currentParseInfo->lexbuf->tokenStart;
}
void newHline() { currentParseInfo->hline++; }
void setCurrentLine(int n) { currentParseInfo->lineNum = n; }
void setCurrentFile(const std::string& name) { currentParseInfo->fileName = cleanFileName(name); }
void setHLine(int n) { currentParseInfo->hline = n; }
void setHFile(const std::string& name) { currentParseInfo->hfile = name; }

std::string rem_quotes(const std::string& s) { return s.size() < 2 ? std::string() : s.substr(1, s.size() - 2); }

std::string cleanFileName(const std::string& name) {
  // A lone double quote has no pair of ends to drop; it is kept as it is.
  std::string s = (name.size() >= 2 && name[0] == '"') ? rem_quotes(name) : name;
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\') {
      r += '/';
      if (i + 1 < s.size() && s[i + 1] == '\\') i++;
    } else {
      r += s[i];
    }
  }
  return r;
}

void parse_error(const std::string& msg, int startOffset, int endOffset) {
  parseinfo* p = currentParseInfo;
  std::string line = p->fileName + "[" + std::to_string(p->lineNum) + ":" +
                     std::to_string(column(startOffset, p->lineStart)) + "-" +
                     std::to_string(column(endOffset, p->lineStart)) + "] : " + msg;
  // A file name from a line directive may hold any byte, a NUL included.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  p->errorCount++;
  if (p->errorCount > maxParseErrors) {
    std::fputs("Too many errors. Aborting.\n", stderr);
    exitProcess(1);
  }
  state.hadErrors = true;
  throw SyntaxError();
}

void parse_error(const std::string& msg) {
  std::pair<int, int> span;
  if (symbolSpanQuery) {
    try {
      span = symbolSpanQuery();
    } catch (const std::exception& e) {
      warn("Parsing raised %s\n", std::string(e.what()));
      span = {0, 0};
    }
  } else {
    const LexBuffer* b = currentParseInfo->lexbuf;
    span = {b->tokenStart, b->tokenEnd};
  }
  parse_error(msg, span.first, span.second);
}

Position getPosition() {
  const parseinfo* p = currentParseInfo;
  return Position{p->lineNum, p->fileName, p->lexbuf->tokenStart};
}

std::pair<int, std::string_view> getHPosition() { return {currentParseInfo->hline, currentParseInfo->hfile}; }

location getLocation() {
  const parseinfo* p = currentParseInfo;
  return location{p->fileName, p->lineNum, p->hfile, p->hline};
}

Pretty::doc d_loc(const location& loc) { return Pretty::text(loc.file + ":" + std::to_string(loc.line)); }

Pretty::doc d_hloc(const location& loc) {
  Pretty::doc second = loc.hline > 0 ? Pretty::dprintf(" (%s:%d)", loc.hfile, loc.hline) : Pretty::nil;
  return Pretty::dprintf("%s:%d%a", loc.file, loc.line, second);
}

int addExitHook(std::function<void()> hook) {
  int id = nextHookId++;
  exitHooks().emplace(id, std::move(hook));
  return id;
}

void removeExitHook(int id) { exitHooks().erase(id); }

void exitProcess(int status) {
  // Take the hooks out first, so that a hook ending the process again does
  // not run them twice.
  auto hooks = std::move(exitHooks());
  exitHooks().clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      it->second();
    } catch (...) {
    }
  }
  // A log file nobody closed is closed here, after the hooks have had their
  // last say on it.
  if (opts.logChannel && opts.logChannel != stderr && opts.logChannel != stdout) {
    std::fclose(opts.logChannel);
    opts.logChannel = stderr;
  }
  std::fflush(nullptr);
  if (opts.throwOnExit) throw ExitRequest{status};
  std::exit(status);
}

}  // namespace Errormsg
