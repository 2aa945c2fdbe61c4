#include "driver/initall.h"

#include "errormsg.h"
#include "errormsg_parse.h"
#include "passes/cfg.h"
#include "passes/partial/partial.h"
#include "passes/pta/ptranal.h"
#include "passes/simplify.h"
#include "passes/tav/tav.h"
#include "passes/usedef.h"
#include "frontend/cabs.h"
#include "frontend/cabs2zop.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "driver/frontend.h"
#include "frontend/whitetrack.h"
#include "driver/main.h"
#include "passes/mergezop.h"
#include "pretty.h"
#include "passes/rmtmps.h"
#include "stats.h"
#include "trace.h"
#include "zop/attrs.h"
#include "zop/builtins.h"
#include "zop/cfginfo.h"
#include "zop/image.h"
#include "zop/machdep.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typesig.h"
#include "zop/zopint.h"
#include "driver/zopoptions.h"
#include "driver/zoputil.h"

void initAll() {
  // Each unit's init function is called here, in start-up order.
  Pretty::init();
  Errormsg::init();
  Errormsg::initParse();
  Machdep::init();
  Stats::init();
  Zopint::init();
  Zop::initState();
  Zop::initAttributeClasses();
  Zop::initMakers();
  Zop::initBuiltinTable();
  Zop::resetSizes();
  Zop::initPrinter();
  Zop::initTypeSig();
  Zop::initCFG();
  Cfg::init();
  Usedef::init();
  Clexer::startup();
  Cparser::init();
  Cprint::reset();
  Whitetrack::reset();
  // Units that start after the parsed-syntax units.
  Trace::init();
  // Option cells of the passes, then the option table that names them, then
  // the driver.
  Zoputil::init();
  Cabs2zop::init();
  Mergezop::init();
  Rmtmps::init();
  Simplify::init();
  Partial::init();
  Ptranal::init();
  Tav::init();
  Frontend::init();
  Zopoptions::init();
  Main::init();
  // Keep last: a saved file image may only be loaded while the id counters
  // still stand where start-up left them.
  Zop::recordImageStartIds();
}

void releaseRun() {
  Cabs::arena().releaseAll();
  Zop::releaseNodes();
}
