#include "zop/machdep.h"

#include <cstdint>

#include "inttext.h"

namespace Machdep {

const machineModel gccMachine = {
    .version_major = 4,
    .version_minor = 7,
    .version = "4.7.3",
    .underscore_name = true,
    .sizeof_short = 2,
    .sizeof_int = 4,
    .sizeof_bool = 1,
    .sizeof_long = 4,
    .sizeof_long_long = 8,
    .sizeof_pointer = 4,
    .sizeof_float = 4,
    .sizeof_double = 8,
    .sizeof_long_double = 12,
    .sizeof_void = 1,
    .sizeof_fun = 1,
    .size_t_name = "unsigned int",
    // glibc on i386 (and gcc -m32 with it) makes wchar_t a signed long.
    .wchar_t_name = "long",
    .alignof_short = 2,
    .alignof_int = 4,
    .alignof_bool = 1,
    .alignof_long = 4,
    // gcc's 32-bit x86 places long long and double members of structs at
    // 4-byte boundaries; with 8 here the byte offsets of such members would
    // miss theirs. (gcc answers 8 to __alignof__ of the bare types, which
    // is only its preference for variables, not the layout rule.)
    .alignof_long_long = 4,
    .alignof_pointer = 4,
    .alignof_enum = 4,
    .alignof_float = 4,
    .alignof_double = 4,
    .alignof_long_double = 4,
    .alignof_string = 1,
    .alignof_fun = 1,
    .max_alignment = 16,
    .char_is_unsigned = false,
    .const_string_literals = true,
    .little_endian = true,
    .thread_is_keyword = true,
    .builtin_va_list = true,
};

const machineModel& msvcMachine = gccMachine;

machineModel currentMachine;

const std::string_view gccMachineDescription =
    "underscore_name=true short=2,2 int=4,4 bool=1,1 long=4,4 long_long=8,4 pointer=4,4 "
    "float=4,4 double=8,4 long_double=12,4 void=1 fun=1,1 size_t=unsigned_int "
    "wchar_t=long alignof_enum=4 alignof_string=1 max_alignment=16 char_signed=true "
    "const_string_literals=true big_endian=false __thread_is_keyword=true __builtin_va_list=true";

void init() { currentMachine = gccMachine; }

}  // namespace Machdep

namespace Machdepenv {

namespace {

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Malformed {};

// The program's integer reader: optional "-", then decimal digits or a
// 0x/0o/0b prefix and digits of that base; "_" skipped after the first
// digit. Decimal values must lie in the small range; prefixed values may
// use the full 31 bits and wrap, as the native reader does.
int parseInt(const std::string& s) {
  auto r = Util::readIntText(s, false, true, [](int base, bool neg) {
    return uint64_t(base == 10 ? (neg ? -int64_t(intMin) : intMax) : (int64_t(1) << 31) - 1);
  });
  if (!r) throw Malformed{};
  int64_t m = int64_t(r->magnitude);
  if (r->base != 10 && m > intMax) m -= int64_t(1) << 31;
  if (r->negative) m = -m;
  if (m > intMax) m -= int64_t(1) << 31;  // -(-2^30) wraps back
  return static_cast<int>(m);
}

}  // namespace

table preparse(std::string_view d) {
  table t;
  std::size_t i = 0;
  while (i < d.size()) {
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t')) ++i;
    if (i >= d.size()) break;
    std::size_t start = i;
    while (i < d.size() && d[i] != ' ' && d[i] != '\t') ++i;
    std::string_view item = d.substr(start, i - start);

    std::size_t k = 0;
    while (k < item.size() && isKeyChar(item[k])) ++k;
    if (k == 0 || k >= item.size() || item[k] != '=')
      throw Failure("invalid specification string " + std::string(item));
    std::string key(item.substr(0, k));
    std::string_view value = item.substr(k + 1);
    std::size_t nl = value.find_first_of("\n\r");
    if (nl != std::string_view::npos) value = value.substr(0, nl);

    // Split at commas; a comma at either end adds no text.
    std::vector<std::string> parts;
    if (!value.empty()) {
      std::size_t p = 0;
      for (;;) {
        std::size_t c = value.find(',', p);
        parts.emplace_back(value.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p));
        if (c == std::string_view::npos) break;
        p = c + 1;
      }
      if (value.front() == ',' && !parts.empty()) parts.erase(parts.begin());
      if (value.back() == ',' && !parts.empty()) parts.pop_back();
    }
    t[key] = std::move(parts);
  }
  return t;
}

const std::string& getNthString(int n, const table& t, const std::string& key) {
  auto it = t.find(key);
  if (it == t.end()) throw KeyNotFound();
  return it->second.at(static_cast<std::size_t>(n));
}

int getNthInt(int n, const table& t, const std::string& key) {
  return errorWrap(key, [&](const std::string& k) { return parseInt(getNthString(n, t, k)); });
}

bool getNthBool(int n, const table& t, const std::string& key) {
  return errorWrap(key, [&](const std::string& k) {
    const std::string& v = getNthString(n, t, k);
    if (v == "true") return true;
    if (v == "false") return false;
    throw Malformed{};
  });
}

namespace {

// A size must not be negative.
int readSize(const table& t, const std::string& key) {
  int v = getNthInt(0, t, key);
  if (v < 0) throw Failure("invalid format for " + key);
  return v;
}

// An alignment must be a power of two (so at least 1).
int checkAlign(int v, const std::string& key) {
  if (v < 1 || (v & (v - 1)) != 0) throw Failure("invalid format for " + key);
  return v;
}
int readAlign(const table& t, const std::string& key) { return checkAlign(getNthInt(1, t, key), key); }
int readAlignFirst(const table& t, const std::string& key) { return checkAlign(getNthInt(0, t, key), key); }

bool readBool(const table& t, const std::string& key) { return getNthBool(0, t, key); }

std::string readName(const table& t, const std::string& key) {
  std::string v = errorWrap(key, [&](const std::string& k) { return getNthString(0, t, k); });
  for (char& c : v)
    if (c == '_') c = ' ';
  return v;
}

}  // namespace

Machdep::machineModel modelParse(std::string_view description) {
  table t;
  try {
    t = preparse(description);
  } catch (const Failure&) {
    throw;
  } catch (...) {
    throw Failure("invalid machine specification");
  }
  Machdep::machineModel m;
  // Read in reverse field order, so that the first fault of this order is
  // the one reported.
  m.builtin_va_list = readBool(t, "__builtin_va_list");
  m.thread_is_keyword = readBool(t, "__thread_is_keyword");
  m.little_endian = !readBool(t, "big_endian");
  m.const_string_literals = readBool(t, "const_string_literals");
  m.char_is_unsigned = !readBool(t, "char_signed");
  m.max_alignment = readAlignFirst(t, "max_alignment");
  m.alignof_fun = readAlign(t, "fun");
  m.alignof_string = readAlignFirst(t, "alignof_string");
  m.alignof_long_double = readAlign(t, "long_double");
  m.alignof_double = readAlign(t, "double");
  m.alignof_float = readAlign(t, "float");
  m.alignof_enum = readAlignFirst(t, "alignof_enum");
  m.alignof_pointer = readAlign(t, "pointer");
  m.alignof_long_long = readAlign(t, "long_long");
  m.alignof_long = readAlign(t, "long");
  m.alignof_bool = readAlign(t, "bool");
  m.alignof_int = readAlign(t, "int");
  m.alignof_short = readAlign(t, "short");
  m.wchar_t_name = readName(t, "wchar_t");
  m.size_t_name = readName(t, "size_t");
  m.sizeof_fun = readSize(t, "fun");
  m.sizeof_void = readSize(t, "void");
  m.sizeof_long_double = readSize(t, "long_double");
  m.sizeof_double = readSize(t, "double");
  m.sizeof_float = readSize(t, "float");
  m.sizeof_pointer = readSize(t, "pointer");
  m.sizeof_long_long = readSize(t, "long_long");
  m.sizeof_long = readSize(t, "long");
  m.sizeof_bool = readSize(t, "bool");
  m.sizeof_int = readSize(t, "int");
  m.sizeof_short = readSize(t, "short");
  m.underscore_name = readBool(t, "underscore_name");
  m.version_major = 0;
  m.version_minor = 0;
  m.version = "machine model " + std::string(description);
  return m;
}

}  // namespace Machdepenv
