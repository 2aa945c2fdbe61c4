#pragma once
// The big-integer side of Zopint, for the few callers that compute with
// arbitrary-precision integers themselves. Includes GMP's C++ bindings.

#include <gmpxx.h>

#include "zop/zopint.h"

namespace Zopint {

struct BigRep {
  mpz_class v;
};

// Small of a number in the small range, Big of any other.
zopint zopint_of_big_int(const mpz_class& v);
// The number as a big integer.
mpz_class big_int_of_zopint(const zopint& x);

}  // namespace Zopint
