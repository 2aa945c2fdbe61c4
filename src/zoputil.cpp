#include "zoputil.h"

namespace Zoputil {

bool doCheck = false;
bool strictCheck = false;
bool doMakeCFG = false;
bool printStats = false;
bool sliceGlobal = false;

void init() {
  doCheck = false;
  strictCheck = false;
  doMakeCFG = false;
  printStats = false;
  sliceGlobal = false;
}

}  // namespace Zoputil
