// A test-only driver: zoply with every whole-file feature the project has
// on its list, not only those the installed program offers. Each feature
// gets its "--do" or "--dont" switch and its own options, as in zoply.
// Add a feature by adding its record to the list below.
#include "ext/simplify.h"
#include "ext/tav/tav.h"
#include "initall.h"
#include "main.h"

int main(int argc, char** argv) {
  initAll();
  Main::features = {
      &Simplify::feature,
      &Main::makeCFGFeature,
      // ptranal and partial go here once they are built.
      &Tav::feature,
  };
  Main::run(argc, argv);
}
