#pragma once
// Integers of any size, for constant arithmetic. Most numbers are small and
// are held natively (`Small`); every other number is an arbitrary-precision
// integer (`Big`). The form is a representation detail: every operation
// gives the same result for both forms of the same number.
//
// Failures: a zero divisor throws DivisionByZero; int_of_zopint of a number
// outside the small range throws ConversionFailure; zopint_of_string of an
// empty or malformed text throws ParseFailure (both the general failure).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "errormsg.h"

namespace Zopint {

// The program's native small integers: -2^30 .. 2^30-1.
inline constexpr int64_t smallMin = -(int64_t(1) << 30);
inline constexpr int64_t smallMax = (int64_t(1) << 30) - 1;

struct DivisionByZero : std::domain_error {
  DivisionByZero() : std::domain_error("Division_by_zero") {}
};
// Both are the general failure, with the texts "int_of_big_int" and
// "zopint_of_string".
using ConversionFailure = Errormsg::Failure;
using ParseFailure = Errormsg::Failure;

struct BigRep;  // an arbitrary-precision integer, defined with the arithmetic

class zopint {
 public:
  // Small 0.
  zopint() = default;

  // The two constructors. Small requires a value in the small range.
  static zopint Small(int v) { return zopint(v); }
  // Small of v (v in the small range).
  constexpr explicit zopint(int v) : small_(v) {}
  static zopint Big(std::shared_ptr<const BigRep> v);

  bool isSmall() const { return big_ == nullptr; }
  bool isBig() const { return big_ != nullptr; }
  int smallValue() const { return small_; }
  const BigRep& bigValue() const { return *big_; }

 private:
  int32_t small_ = 0;
  std::shared_ptr<const BigRep> big_;
};

enum truncation : uint8_t { TruncNone, TruncValueChanged, TruncBitsLost };

extern const zopint zero_zopint;
extern const zopint one_zopint;

// Conversions
zopint zopint_of_int(int i);
int int_of_zopint(const zopint& x);
zopint zopint_of_int64(int64_t v);
int64_t int64_of_zopint(const zopint& x);
zopint zopint_of_string(std::string_view s);
std::string string_of_zopint(const zopint& x);

// Arithmetic
zopint neg_zopint(const zopint& x);
zopint add_zopint(const zopint& x, const zopint& y);
zopint sub_zopint(const zopint& x, const zopint& y);
zopint mul_zopint(const zopint& x, const zopint& y);
zopint div_zopint(const zopint& x, const zopint& y);   // Euclidean quotient
zopint mod_zopint(const zopint& x, const zopint& y);   // Euclidean remainder
zopint div0_zopint(const zopint& x, const zopint& y);  // C quotient (toward zero)
zopint rem_zopint(const zopint& x, const zopint& y);   // C remainder

// Comparison and tests
int compare_zopint(const zopint& x, const zopint& y);
bool is_zero_zopint(const zopint& x);
bool negative_zopint(const zopint& x);
bool is_int_zopint(const zopint& x);

// Bitwise operations on the infinite two's-complement representation
zopint logand_zopint(const zopint& x, const zopint& y);
zopint logor_zopint(const zopint& x, const zopint& y);
zopint logxor_zopint(const zopint& x, const zopint& y);
zopint lognot_zopint(const zopint& x);
zopint shift_left_zopint(const zopint& x, int n);
zopint shift_right_zopint(const zopint& x, int n);

// Truncation to n bits (n >= 1): the number and the report.
std::pair<zopint, truncation> truncate_signed_zopint(const zopint& x, int n);
std::pair<zopint, truncation> truncate_unsigned_zopint(const zopint& x, int n);

// Start-up (the unit keeps no state; present for the start-up sequence).
void init();

}  // namespace Zopint
