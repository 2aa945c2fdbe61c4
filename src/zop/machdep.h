#pragma once
// The machine model: sizes and alignments of the C types, the C types
// behind size_t and wchar_t, the signedness of plain char, the byte order
// and a few facts about the target compiler. `Machdep` holds the built-in
// model and the model in use; `Machdepenv` reads a model from a description
// string of blank-separated key=value items (the "ZOP_MACHINE" variable).

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "errormsg.h"

namespace Machdep {

// Sizes and alignments are in bytes. Fields whose natural name is a C++
// keyword or a reserved identifier carry another spelling: `size_t_name`,
// `wchar_t_name`, `thread_is_keyword` (key "__thread_is_keyword") and
// `builtin_va_list` (key "__builtin_va_list").
struct machineModel {
  int version_major = 0;
  int version_minor = 0;
  std::string version;
  bool underscore_name = false;
  int sizeof_short = 0;
  int sizeof_int = 0;
  int sizeof_bool = 0;
  int sizeof_long = 0;
  int sizeof_long_long = 0;
  int sizeof_pointer = 0;
  int sizeof_float = 0;
  int sizeof_double = 0;
  int sizeof_long_double = 0;
  int sizeof_void = 0;
  int sizeof_fun = 0;
  std::string size_t_name;
  std::string wchar_t_name;
  int alignof_short = 0;
  int alignof_int = 0;
  int alignof_bool = 0;
  int alignof_long = 0;
  int alignof_long_long = 0;
  int alignof_pointer = 0;
  int alignof_enum = 0;
  int alignof_float = 0;
  int alignof_double = 0;
  int alignof_long_double = 0;
  int alignof_string = 0;
  int alignof_fun = 0;
  int max_alignment = 0;
  bool char_is_unsigned = false;
  bool const_string_literals = false;
  bool little_endian = false;
  bool thread_is_keyword = false;
  bool builtin_va_list = false;

  friend bool operator==(const machineModel&, const machineModel&) = default;
};

// The built-in model: a 32-bit little-endian GCC target.
extern const machineModel gccMachine;
// The model of MSVC mode: the very same record as gccMachine.
extern const machineModel& msvcMachine;
// The model in use, the only one: gccMachine from start-up unless the
// driver stores the one "ZOP_MACHINE" describes (before the intermediate
// language's initialisation, which derives its types from it).
extern machineModel currentMachine;

// The description string of the built-in model.
extern const std::string_view gccMachineDescription;

// Start-up: currentMachine := gccMachine.
void init();

}  // namespace Machdep

namespace Machdepenv {

// Every failure of this unit is the general failure with its text; a read
// of a key that is not in the table raises the not-found failure.
using Failure = Errormsg::Failure;
using KeyNotFound = Errormsg::NotFound;

// Key to the list of its value texts, in the order written. A key given
// twice keeps its later list.
using table = std::unordered_map<std::string, std::vector<std::string>>;

// The integers of the description are the program's small integers.
inline constexpr int intMin = -(1 << 30);
inline constexpr int intMax = (1 << 30) - 1;

// Parses the whole description; throws Failure with the text of the fault.
Machdep::machineModel modelParse(std::string_view description);

// Splits the description into items; throws Failure.
table preparse(std::string_view description);

// Calls read(key): a KeyNotFound becomes the failure key + " not specified",
// any other failure "invalid format for " + key.
template <class F>
auto errorWrap(const std::string& key, F&& read) -> decltype(read(key)) {
  try {
    return read(key);
  } catch (const KeyNotFound&) {
    throw Failure(key + " not specified");
  } catch (...) {
    throw Failure("invalid format for " + key);
  }
}

// The n-th value text of the key (from 0): KeyNotFound when the key is
// absent, std::out_of_range when the list is shorter; not wrapped.
const std::string& getNthString(int n, const table& t, const std::string& key);
// The n-th value read as an integer / as "true" or "false", wrapped.
int getNthInt(int n, const table& t, const std::string& key);
bool getNthBool(int n, const table& t, const std::string& key);

}  // namespace Machdepenv
