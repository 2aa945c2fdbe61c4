// The translation's feature record and its command-line options.
#include "errormsg.h"
#include "ext/tav/tav.h"
#include "zopoptions.h"

namespace Tav {

bool enabled = true;
int lastStage = INT_MAX;
bool pauseStages = false;
bool dumpCfg = false;
int gotoMode = 1;
bool useEnvironments = false;
bool alignArglist = true;
Zop::feature feature;

void init() {
  enabled = true;
  lastStage = INT_MAX;
  pauseStages = false;
  dumpCfg = false;
  gotoMode = 1;
  useEnvironments = false;
  alignArglist = true;

  using Zop::optClear;
  using Zop::optSet;
  feature = Zop::feature{};
  feature.ft_enabled = &enabled;
  feature.ft_name = "tav";
  feature.ft_description = "tav translation to C";
  feature.ft_options = {
      {"--stage", std::function<void(int)>([](int n) { lastStage = n; }), "<n> how far you want to go"},
      {"--pause", optSet{&pauseStages}, " step by step execution"},
      {"--dumpcfg", optSet{&dumpCfg}, " dump the cfg of cps functions in cfg/"},
      {"--goto", std::function<void(int)>([](int n) { gotoMode = n < 0 ? 0 : n > 2 ? 2 : n; }),
       "<n> how to convert gotos (0-2)"},
      {"--etav", optSet{&useEnvironments}, " use environments" + Zopoptions::is_default(useEnvironments)},
      {"--no-etav", optClear{&useEnvironments}, " do not use environments" + Zopoptions::is_default(!useEnvironments)},
      {"--packed", optClear{&alignArglist}, " compact continuations"},
  };
  feature.ft_run = doit;
  feature.ft_postcheck = true;
}

void doit(Zop::file* f) {
  Errormsg::error("Cannot translate %s: the thread translation is not built yet", f->fileName);
  Errormsg::s();
}

}  // namespace Tav
