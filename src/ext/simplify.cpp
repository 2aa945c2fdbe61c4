// The simplification's feature record and its command-line options.
#include "ext/simplify.h"

#include "errormsg.h"

namespace Simplify {

// Keeps the switches of the simplification and the feature record that points at them; init() must
// run before the record is used, since only there do its name, options and action get filled in.
bool enabled = false;
bool splitStructs = true;
bool convertDirectCalls = true;
bool convertFieldOffsets = true;
Zop::feature feature;

void init() {
  enabled = false;
  splitStructs = true;
  convertDirectCalls = true;
  convertFieldOffsets = true;

  // Starting from a fresh record returns fields not assigned below to their defaults when init()
  // runs again.
  feature = Zop::feature{};
  feature.ft_enabled = &enabled;
  feature.ft_name = "simplify";
  feature.ft_description = "compiles ZOP to 3-address code";
  feature.ft_options = {
      {"--no-split-structs", Zop::optClear{&splitStructs}, " do not split structured variables"},
      {"--no-convert-direct-calls", Zop::optClear{&convertDirectCalls},
       " do not convert direct function calls to function pointer calls if the address of the function was taken"},
      {"--no-convert-field-offsets", std::function<void()>([] {
         convertFieldOffsets = false;
         // Clears the second cell too, so this option alone gives both effects; no option here
         // sets either back to true, so their order does not matter.
         splitStructs = false;
       }),
       " do not convert field offsets to offsets by integer.    Implies --no-split-structs.  To be used by static "
       "code verification tools."},
  };
  feature.ft_run = [](Zop::file* f) {
    Errormsg::error("Cannot simplify %s: three-address simplification is not built yet", f->fileName);
    Errormsg::s();
  };
  feature.ft_postcheck = true;
}

}  // namespace Simplify
