#pragma once
// Everything of the intermediate language in one include.

#include "zop/core.h"
#include "zop/machdep.h"
#include "zop/state.h"
#include "zop/zopint.h"
#include "zop/constants.h"
#include "zop/sizes.h"
#include "zop/print.h"
#include "zop/diag.h"
#include "zop/attrs.h"
#include "zop/typequery.h"
#include "zop/makers.h"
#include "zop/visit.h"
