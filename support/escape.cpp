#include "escape.h"

#include <cstdio>

#include "errormsg.h"

namespace Escape {

namespace {
// The bounds between the four forms of a wide-character escape.
constexpr int64_t kByte = 0x100;
constexpr int64_t kOctal = 0x200;
constexpr int64_t kShortUcn = 0x10000;
constexpr int64_t kLongUcn = 0x100000000LL;

void appendFormatted(std::string& buf, const char* fmt, unsigned long long v) {
  char tmp[16];
  int n = std::snprintf(tmp, sizeof tmp, fmt, v);
  buf.append(tmp, static_cast<size_t>(n));
}
}  // namespace

bool limit(int64_t bound, int64_t code) { return code < bound; }

void appendChar(std::string& buf, unsigned char c) {
  switch (c) {
    case 7: buf += "\\a"; return;
    case 8: buf += "\\b"; return;
    case 9: buf += "\\t"; return;
    case 10: buf += "\\n"; return;
    case 11: buf += "\\v"; return;
    case 12: buf += "\\f"; return;
    case 13: buf += "\\r"; return;
    case '"': buf += "\\\""; return;
    case '\'': buf += "\\'"; return;
    case '\\': buf += "\\\\"; return;
    default: break;
  }
  if (c >= 32 && c <= 126)
    buf += static_cast<char>(c);
  else
    appendFormatted(buf, "\\%03llo", c);
}

void append(std::string& buf, int64_t code) {
  // A negative code has no escape: the printer that asked must not get a
  // silently wrapped character.
  if (code < 0) throw Errormsg::InvalidArgument("Cprint.escape_string_intlist");
  if (limit(kByte, code))
    appendChar(buf, static_cast<unsigned char>(code));
  else if (limit(kOctal, code))
    appendFormatted(buf, "\\%03llo", static_cast<unsigned long long>(code));
  else if (limit(kShortUcn, code))
    appendFormatted(buf, "\\u%04llx", static_cast<unsigned long long>(code));
  else if (limit(kLongUcn, code))
    appendFormatted(buf, "\\U%08llx", static_cast<unsigned long long>(code));
  else
    throw Errormsg::InvalidArgument("Cprint.escape_string_intlist");
}

std::string escape_char(unsigned char c) {
  std::string r;
  appendChar(r, c);
  return r;
}

std::string escape_string(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (unsigned char c : s) appendChar(r, c);
  return r;
}

std::string escape_wchar(int64_t code) {
  std::string r;
  append(r, code);
  return r;
}

std::string escape_wstring(const std::vector<int64_t>& codes) {
  std::string r;
  r.reserve(codes.size());
  for (int64_t c : codes) append(r, c);
  return r;
}

}  // namespace Escape
