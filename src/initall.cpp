#include "initall.h"

void initAll() {
  // Each unit's init function is called here, in start-up order.
}
