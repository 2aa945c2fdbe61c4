#pragma once
// Simplify: three-address simplification, offered by the driver as the
// feature "simplify".
//
// So far only the feature record, its options and the cells they set are
// here; the simplification is not built yet, and running the feature stops
// the run with an error saying so.

#include "zop/core.h"

namespace Simplify {

extern bool enabled;              // [false] the feature's switch ("--dosimplify")
extern bool splitStructs;         // [true] split local struct variables
extern bool convertDirectCalls;   // [true] calls of address-taken functions go through a pointer
extern bool convertFieldOffsets;  // [true] field offsets become byte arithmetic

extern Zop::feature feature;

void init();

}  // namespace Simplify
