#pragma once
// Rmtmps: removal of unused declarations.
//
// Only the option cells are here so far; the removal itself is not built yet.

namespace Rmtmps {

extern bool keepUnused;       // [false] "--keepunused"
extern bool rmUnusedInlines;  // [false] "--rmUnusedInlines"

void init();

}  // namespace Rmtmps
