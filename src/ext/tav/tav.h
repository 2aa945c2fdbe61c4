#pragma once
// Tav: the thread translation, offered by the driver as the feature "tav".
//
// So far only the feature record, its options and the cells they set are
// here; the stages of the translation are not built yet, and `doit` stops the
// run with an error saying so.

#include <climits>

#include "feature.h"
#include "zop/core.h"

namespace Tav {

extern bool enabled;          // [true] the feature's switch ("--donttav" clears it)
extern int lastStage;         // [INT_MAX] last stage to run ("--stage")
extern bool pauseStages;      // [false] step through the marking ("--pause")
extern bool dumpCfg;          // [false] dot files of cps functions ("--dumpcfg")
extern int gotoMode;          // [1] goto conversion mode 0..2 ("--goto")
extern bool useEnvironments;  // [false] heap environments ("--etav")
extern bool alignArglist;     // [true] aligned argument lists ("--packed" clears it)

// The record the driver lists; built by init().
extern Zop::feature feature;

// Start-up values of the cells, and the record with its options.
void init();

// Rewrites the file in place through the translation's stages.
void doit(Zop::file* f);

}  // namespace Tav
