#pragma once
// What the driver offers on its command line: option-table entries and the
// optional whole-file passes ("features") with their own options. Kept apart
// from the intermediate language's records, which know nothing of the
// command line.

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace Zop {

struct file;

// One entry of a command-line option table: key, action, help text. The
// action calls a function, sets or clears a bool cell, or takes one string
// or integer argument.
struct optSet {
  bool* cell;
};
struct optClear {
  bool* cell;
};
using optionAction = std::variant<std::function<void()>, optSet, optClear,
                                  std::function<void(const std::string&)>, std::function<void(int)>>;
struct optionEntry {
  std::string key;
  optionAction action;
  std::string help;
};

// " (default)" after the help text of an option whose cell holds its default.
inline std::string is_default(bool b) { return b ? " (default)" : ""; }

// One optional whole-file pass offered by the driver.
struct feature {
  bool* ft_enabled = nullptr;
  std::string ft_name;
  std::string ft_description;
  std::vector<optionEntry> ft_options;
  std::function<void(file*)> ft_run;
  bool ft_postcheck = false;
};

}  // namespace Zop
