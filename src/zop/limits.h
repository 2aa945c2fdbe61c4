#pragma once
// Nesting the intermediate language accepts. Chains (statement lists, else-if
// spines, left-deep operator chains) are walked iteratively and have no limit;
// real nesting of expressions inside expressions (operands of operands, casts of
// casts, types inside types) is walked recursively by some passes, so whoever
// makes the intermediate language refuses deeper nesting with a located error,
// and every file that passes can be printed, visited, saved and read back.

namespace Zop {

// Deepest nesting of expressions (and of types inside types) that a producer
// of the intermediate language may build.
constexpr int maxExpDepth = 3000;

}  // namespace Zop
