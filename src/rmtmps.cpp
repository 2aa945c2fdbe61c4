/*
 * Defines the two option flags and puts both back to false.
 */
#include "rmtmps.h"

namespace Rmtmps {

bool keepUnused = false;
bool rmUnusedInlines = false;

void init() {
  keepUnused = false;
  rmUnusedInlines = false;
}

}  // namespace Rmtmps
