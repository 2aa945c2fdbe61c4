#pragma once
// Sizes, alignments and field offsets of types under the machine model in
// force and the dialect (GCC rules by default, MSVC rules in opts.msvcMode).
//
// Sizes and bit offsets are counted in bits, alignments in bytes. Sizes are
// 64-bit so that large objects of a 64-bit target are measured exactly; a
// size beyond what the target can address is a SizeOfError, never a wrapped
// number.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "zop/core.h"

namespace Zop {

// A type has no size (or alignment, or offset): the reason and the type.
struct SizeOfError : std::runtime_error {
  std::string reason;
  const typ* type;
  SizeOfError(std::string why, const typ* t)
      : std::runtime_error("SizeOfError: " + why), reason(std::move(why)), type(t) {}
};

int64_t bitsSizeOf(const typ* t);       // throws SizeOfError
const exp* sizeOf(const typ* t);        // the int constant of the size, or SizeOf t
int alignOf_int(const typ* t);          // bytes; throws SizeOfError
int alignOfField(const fieldinfo* fi);  // bytes
// bits rounded up to roundTo (in bits) by the mask rule.
int64_t addTrailing(int64_t bits, int64_t roundTo);
std::optional<int64_t> intOfAttrparam(const attrparam* a);

// (start bit, width in bits) of the part designated by the path in an object
// of type t. Throws SizeOfError.
std::pair<int64_t, int64_t> bitsOffset(const typ* t, const offset* path);

// The largest object size in bits the target can hold (half its address
// space, as the C compilers of the target allow).
int64_t maxObjectBits();

// Internal state: true while an attribute parameter is evaluated.
extern bool evaluatingAttrparam;
void resetSizes();

}  // namespace Zop
