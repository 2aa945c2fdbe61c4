#include "initall.h"

#include "errormsg.h"
#include "pretty.h"
#include "zop/machdep.h"
#include "zop/state.h"
#include "zop/zopint.h"

void initAll() {
  // Each unit's init function is called here, in start-up order.
  Pretty::init();
  Errormsg::init();
  Machdep::init();
  Zopint::init();
  Zop::initState();
}
