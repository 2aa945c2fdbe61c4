#pragma once
// Integers written as text, as the option reader and the machine
// description read them: a sign, then decimal digits or a 0x/0o/0b prefix
// (either case) and digits of that base. Each reader keeps its own range
// and sign rules; this is the part they share.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Util {

struct IntText {
  bool negative = false;
  int base = 10;
  uint64_t magnitude = 0;
};

// The value of a digit in any base up to 36; 99 for anything else.
inline int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The parts of s, or nothing when it is no such integer. A '-' may lead,
// and a '+' where `plus`; with `underscores`, a '_' after the first digit is
// skipped. A magnitude that grows past limit(base, negative) is refused as
// soon as it does.
template <class Limit>
std::optional<IntText> readIntText(std::string_view s, bool plus, bool underscores, Limit limit) {
  IntText r;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || (plus && s[i] == '+'))) r.negative = s[i++] == '-';
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    if (p == 'x' || p == 'X') r.base = 16;
    if (p == 'o' || p == 'O') r.base = 8;
    if (p == 'b' || p == 'B') r.base = 2;
    if (r.base != 10) i += 2;
  }
  if (i >= s.size() || digitValue(s[i]) >= r.base) return std::nullopt;
  const uint64_t most = limit(r.base, r.negative);
  for (; i < s.size(); ++i) {
    if (underscores && s[i] == '_') continue;
    int d = digitValue(s[i]);
    if (d >= r.base) return std::nullopt;
    r.magnitude = r.magnitude * r.base + d;
    if (r.magnitude > most) return std::nullopt;
  }
  return r;
}

}  // namespace Util
