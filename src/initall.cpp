#include "initall.h"

#include "errormsg.h"
#include "pretty.h"

void initAll() {
  // Each unit's init function is called here, in start-up order.
  Pretty::init();
  Errormsg::init();
}
