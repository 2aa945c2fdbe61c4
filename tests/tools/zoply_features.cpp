// A test-only driver: zoply with every whole-file feature the project has
// on its list, not only those the installed program offers. Each feature
// gets its "--do" or "--dont" switch and its own options, as in zoply.
// Add a feature by adding its record to the list below.
//
// Two more features are the tests' own: "--docheckThreeAddress" reports every
// place of the file that is not in the three-address form the simplification
// promises (the weaker form under its options) and ends the run with status 2;
// "--doptrSoundness" instruments the file to check the points-to analysis
// against a run (tests/tools/pta_soundness.h).
#include <string>
#include <vector>

#include "errormsg.h"
#include "passes/partial/partial.h"
#include "passes/pta/ptranal.h"
#include "passes/simplify.h"
#include "passes/tav/tav.h"
#include "driver/initall.h"
#include "driver/main.h"
#include "tests/tools/pta_soundness.h"
#include "tests/tools/three_address_check.h"

namespace {

bool checkEnabled = false;

Zop::feature threeAddressCheck() {
  Zop::feature f;
  f.ft_enabled = &checkEnabled;
  f.ft_name = "checkThreeAddress";
  f.ft_description = "check the three-address form (tests only)";
  f.ft_run = [](Zop::file* fl) {
    ThreeAddress::form form{Simplify::opts.convertFieldOffsets, Simplify::opts.convertDirectCalls};
    std::vector<std::string> faults = ThreeAddress::check(fl, form);
    for (const std::string& s : faults) Errormsg::error("not three-address: %s", s);
    if (!faults.empty()) Errormsg::s();
  };
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  initAll();
  static Zop::feature check = threeAddressCheck();
  static Zop::feature soundness = PtaSoundness::feature();
  // The check follows the simplification directly: the control-flow
  // preparation rewrites switches and loops into conditions that the
  // three-address form does not promise to keep.
  Main::features = {
      &Simplify::feature,
      &check,
      &Main::makeCFGFeature,
      &Ptranal::feature,
      &soundness,
      &Partial::feature,
      &Tav::feature,
  };
  Main::run(argc, argv);
}
