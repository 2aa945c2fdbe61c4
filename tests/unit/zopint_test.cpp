/*
 * Checks the arithmetic, conversions and text handling of zopint against native 128-bit integers.
 * Helpers carry a number between i128 and zopint as decimal text, so an operation's result can be
 * compared with what the compiler computes for the same inputs. Two tests sweep a shared table of
 * boundary values, and several repeat each input with its operands forced into the Big form, so
 * that results must depend on the number and not on how it is stored. The other tests pin
 * hand-worked rows for division, truncation, shifts, negation and parsing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zop/zopint.h"
#include "zop/zopint_gmp.h"

using namespace Zopint;
using i128 = __int128;

namespace {

std::string str128(i128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  // Negating after the cast to unsigned avoids signed overflow: the lowest i128, -2^127, has no
  // positive i128 counterpart, but its magnitude 2^127 fits in the unsigned type.
  unsigned __int128 u = neg ? -(unsigned __int128)v : (unsigned __int128)v;
  std::string s;
  while (u) {
    s.insert(s.begin(), char('0' + int(u % 10)));
    u /= 10;
  }
  return neg ? "-" + s : s;
}

// n must stay at 126 or below, since 2^127 does not fit in a signed i128.
i128 pow2(int n) { return i128(1) << n; }

zopint z(i128 v) { return zopint_of_string(str128(v)); }

// The same number held as a Big, whatever its size.
zopint bigForm(i128 v) {
  // Filling the BigRep by hand skips normalisation, so even 0 or 7 ends up as a Big. The value
  // goes through decimal text because mpz_class has no constructor from __int128.
  auto r = std::make_shared<BigRep>();
  r->v = mpz_class(str128(v), 10);
  return zopint::Big(r);
}

// Reads a zopint of either form back through its decimal text. There is no overflow check, so the
// magnitude must stay below 2^127. A fault in string_of_zopint would show up in the sweeps too;
// DecimalText checks the text conversions directly.
i128 val(const zopint& x) {
  std::string s = string_of_zopint(x);
  bool neg = s[0] == '-';
  i128 v = 0;
  for (std::size_t i = neg ? 1 : 0; i < s.size(); ++i) v = v * 10 + (s[i] - '0');
  return neg ? -v : v;
}

// Boundary values: around the small range, 32 and 64 bits.
const std::vector<i128> values = {
    0, 1, -1, 2, -2, 7, -7, 255, 256, -129,
    pow2(29), pow2(30) - 1, -pow2(30), pow2(30), -pow2(30) - 1, pow2(31) - 1, pow2(31), -pow2(31),
    pow2(32), pow2(40) + 12345, -pow2(40), pow2(62), pow2(63) - 1, -pow2(63), pow2(63), -pow2(63) - 1,
};

}  // namespace

TEST(Zopint, SmallRangeDecidesTheForm) {
  struct Case {
    int64_t v;
    bool small;
  } cases[] = {{smallMax, true}, {smallMin, true}, {smallMax + 1, false}, {smallMin - 1, false},
               {INT64_MAX, false}, {INT64_MIN, false}, {0, true}};
  // The value one past each end of the range must switch to the other form, while int64_of_zopint
  // has to return the same number from both forms.
  for (auto c : cases) {
    zopint x = zopint_of_int64(c.v);
    EXPECT_EQ(x.isSmall(), c.small) << c.v;
    EXPECT_EQ(int64_of_zopint(x), c.v);
    EXPECT_EQ(is_int_zopint(x), c.small);
  }
}

TEST(Zopint, BinaryOperationsAgreeWithInt128InBothForms) {
  for (i128 a : values) {
    for (i128 b : values) {
      for (int form = 0; form < 4; ++form) {
        // Bit 0 of form forces x to Big and bit 1 forces y, so 0 leaves both as parsed and 3 makes
        // both Big. This reaches the mixed pairs as well.
        zopint x = (form & 1) ? bigForm(a) : z(a);
        zopint y = (form & 2) ? bigForm(b) : z(b);
        SCOPED_TRACE(str128(a) + " , " + str128(b) + " form " + std::to_string(form));
        EXPECT_EQ(val(add_zopint(x, y)), a + b);
        EXPECT_EQ(val(sub_zopint(x, y)), a - b);
        // The largest magnitude in the table is 2^63 + 1, whose square is 2^126 + 2^64 + 1, so the
        // expected product still fits in i128. Larger table entries could overflow here.
        EXPECT_EQ(val(mul_zopint(x, y)), a * b);
        EXPECT_EQ(compare_zopint(x, y), a < b ? -1 : (a > b ? 1 : 0));
        // Negative operands behave as endless two's complement: -1 & 255 must give 255 whichever
        // form holds the -1.
        EXPECT_EQ(val(logand_zopint(x, y)), a & b);
        EXPECT_EQ(val(logor_zopint(x, y)), a | b);
        EXPECT_EQ(val(logxor_zopint(x, y)), a ^ b);
        if (b == 0) {
          EXPECT_THROW(div_zopint(x, y), DivisionByZero);
          EXPECT_THROW(mod_zopint(x, y), DivisionByZero);
          EXPECT_THROW(div0_zopint(x, y), DivisionByZero);
          EXPECT_THROW(rem_zopint(x, y), DivisionByZero);
        } else {
          // The Euclidean pair by what defines it: x = q * y + r with
          // 0 <= r < |y| (ZopintDivision has hand-checked rows).
          i128 q = val(div_zopint(x, y)), r = val(mod_zopint(x, y));
          EXPECT_EQ(q * b + r, a);
          EXPECT_TRUE(r >= 0 && r < (b < 0 ? -b : b)) << str128(r);
          EXPECT_EQ(val(div0_zopint(x, y)), a / b);
          EXPECT_EQ(val(rem_zopint(x, y)), a % b);
        }
        // Results of the normalising operations are Small exactly in the small range.
        zopint s = add_zopint(x, y);
        // 2^30 + -2^30 is 0 and must come back Small even when both operands were Big.
        EXPECT_EQ(s.isSmall(), a + b >= smallMin && a + b <= smallMax);
      }
    }
  }
}

// Division in the four sign cases, worked out by hand: div and mod are
// Euclidean (the remainder is never negative), div0 and rem truncate towards
// zero (the remainder takes the dividend's sign). Small operands, operands
// past 32 bits, a small dividend over a large divisor, and quotients that
// leave the small range.
TEST(Zopint, DivisionInTheFourSignCases) {
  struct Case {
    const char *x, *y, *div, *mod, *div0, *rem;
  };
  // For -7 over 2^31, the Euclidean quotient is -1 and the remainder 2^31 - 7 = 2147483641, while
  // truncation gives 0 and -7.
  const Case cases[] = {
      {"7", "2", "3", "1", "3", "1"},
      {"-7", "2", "-4", "1", "-3", "-1"},
      {"7", "-2", "-3", "1", "-3", "1"},
      {"-7", "-2", "4", "1", "3", "-1"},
      {"-6", "3", "-2", "0", "-2", "0"},
      // 2^40 + 12345 over 2^31.
      {"1099511640121", "2147483648", "512", "12345", "512", "12345"},
      {"-1099511640121", "2147483648", "-513", "2147471303", "-512", "-12345"},
      {"1099511640121", "-2147483648", "-512", "12345", "-512", "12345"},
      {"-1099511640121", "-2147483648", "513", "2147471303", "512", "-12345"},
      {"7", "2147483648", "0", "7", "0", "7"},
      {"-7", "2147483648", "-1", "2147483641", "0", "-7"},
      {"7", "-2147483648", "0", "7", "0", "7"},
      {"-7", "-2147483648", "1", "2147483641", "0", "-7"},
      // -2^30 and -2^63 over -1.
      {"-1073741824", "-1", "1073741824", "0", "1073741824", "0"},
      {"-9223372036854775808", "-1", "9223372036854775808", "0", "9223372036854775808", "0"},
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 4; ++form) {
      // Passing through val limits the rows to numbers that fit in i128.
      zopint x = (form & 1) ? bigForm(val(zopint_of_string(c.x))) : zopint_of_string(c.x);
      zopint y = (form & 2) ? bigForm(val(zopint_of_string(c.y))) : zopint_of_string(c.y);
      SCOPED_TRACE(std::string(c.x) + " / " + c.y + " form " + std::to_string(form));
      EXPECT_EQ(string_of_zopint(div_zopint(x, y)), c.div);
      EXPECT_EQ(string_of_zopint(mod_zopint(x, y)), c.mod);
      EXPECT_EQ(string_of_zopint(div0_zopint(x, y)), c.div0);
      EXPECT_EQ(string_of_zopint(rem_zopint(x, y)), c.rem);
    }
  }
}

TEST(Zopint, UnaryOperationsAgreeWithInt128) {
  for (i128 a : values) {
    for (int form = 0; form < 2; ++form) {
      zopint x = form ? bigForm(a) : z(a);
      SCOPED_TRACE(str128(a) + " form " + std::to_string(form));
      EXPECT_EQ(val(neg_zopint(x)), -a);
      EXPECT_EQ(val(lognot_zopint(x)), ~a);
      EXPECT_EQ(is_zero_zopint(x), a == 0);
      EXPECT_EQ(negative_zopint(x), a < 0);
      // The answer follows the value, not the form: a Big holding 7 still counts as an int here.
      EXPECT_EQ(is_int_zopint(x), a >= smallMin && a <= smallMax);
      EXPECT_EQ(int64_of_zopint(x), static_cast<int64_t>(static_cast<uint64_t>(a)));
      // The limit is the small range rather than the width of int, so 2^30 must throw although an
      // int could hold it.
      if (a >= smallMin && a <= smallMax)
        EXPECT_EQ(int_of_zopint(x), static_cast<int>(a));
      else
        EXPECT_THROW(int_of_zopint(x), Errormsg::Failure);
      // Counts of 31 and above leave nothing of a small value but its sign: 7 >> 40 is 0 and -7 >>
      // 40 is -1.
      for (int n : {0, 1, 10, 29, 30, 31, 33, 40, 60}) {
        EXPECT_EQ(val(shift_right_zopint(x, n)), a >> n) << n;
        if (n <= 60 && a < pow2(63) && a > -pow2(63)) {
          // The expected value uses multiplication because left-shifting a negative number was
          // undefined before C++20.
          EXPECT_EQ(val(shift_left_zopint(x, n)), a * pow2(n)) << n;
        }
      }
      for (int n : {1, 7, 8, 16, 29, 30, 31, 32, 63, 64}) {
        i128 max = pow2(n - 1), cap = pow2(n);
        // C++ % keeps the dividend's sign, so cap is added and reduced again to get the low n bits
        // as a non-negative number. With n = 8 and a = -129, this goes -129, then 127, and stays
        // 127.
        i128 bits = ((a % cap) + cap) % cap;
        auto [sv, st] = truncate_signed_zopint(x, n);
        EXPECT_EQ(val(sv), bits < max ? bits : bits - cap) << n;
        // The status is not symmetric: bits count as lost only from 2^n upwards, and anything
        // below -2^(n-1) is just a changed value.
        EXPECT_EQ(st, (a >= -max && a < max) ? TruncNone : (a >= cap ? TruncBitsLost : TruncValueChanged)) << n;
        auto [uv, ut] = truncate_unsigned_zopint(x, n);
        EXPECT_EQ(val(uv), bits) << n;
        // Here the loss is reported on the negative side instead: at 8 bits, 256 is a changed
        // value while -129 has lost bits.
        EXPECT_EQ(ut, (a >= 0 && a < cap) ? TruncNone : (a < -max ? TruncBitsLost : TruncValueChanged)) << n;
      }
    }
  }
}

TEST(Zopint, Int64ConversionTakesTheLow64Bits) {
  EXPECT_EQ(int64_of_zopint(z(pow2(64))), 0);
  EXPECT_EQ(int64_of_zopint(z(pow2(63))), INT64_MIN);
  EXPECT_EQ(int64_of_zopint(z(pow2(64) - 1)), -1);
  EXPECT_EQ(int64_of_zopint(z(-pow2(64) - 5)), -5);
  auto [v, t] = truncate_unsigned_zopint(z(-1), 64);
  // A Small input can yield a Big result, as the 64 one bits of -1 read as unsigned give 2^64 - 1.
  EXPECT_EQ(val(v), pow2(64) - 1);
  EXPECT_TRUE(v.isBig());
  EXPECT_EQ(t, TruncValueChanged);
  EXPECT_EQ(int64_of_zopint(v), -1);
}

TEST(Zopint, NegationAtTheEdgeOfTheSmallRange) {
  // -2^30 is still in the small range but 2^30 is not, so negating it, or dividing it by -1 below,
  // has to move to Big.
  zopint m = zopint_of_int(-(1 << 30));
  zopint p = neg_zopint(m);
  EXPECT_TRUE(p.isBig());
  EXPECT_EQ(val(p), pow2(30));
  zopint back = neg_zopint(p);  // a Big holding -2^30
  EXPECT_TRUE(is_int_zopint(back));
  EXPECT_EQ(compare_zopint(back, m), 0);
  EXPECT_EQ(int_of_zopint(back), -(1 << 30));
  zopint q = div0_zopint(m, zopint_of_int(-1));
  EXPECT_EQ(val(q), pow2(30));
}

TEST(Zopint, TruncationReportsAtEightBits) {
  struct Case {
    int x;
    int value;
    truncation t;
  };
  // A set top bit makes the result negative: 200 becomes 200 - 256 = -56, and 300 keeps its low
  // bits, 300 - 256 = 44.
  const Case signedCases[] = {{127, 127, TruncNone},          {128, -128, TruncValueChanged},
                              {200, -56, TruncValueChanged},  {256, 0, TruncBitsLost},
                              {300, 44, TruncBitsLost},       {-128, -128, TruncNone},
                              {-200, 56, TruncValueChanged}};
  for (auto c : signedCases) {
    auto [v, t] = truncate_signed_zopint(zopint_of_int(c.x), 8);
    EXPECT_EQ(int_of_zopint(v), c.value) << c.x;
    EXPECT_EQ(t, c.t) << c.x;
  }
  const Case unsignedCases[] = {{255, 255, TruncNone},          {256, 0, TruncValueChanged},
                                {300, 44, TruncValueChanged},   {-1, 255, TruncValueChanged},
                                {-128, 128, TruncValueChanged}, {-129, 127, TruncBitsLost}};
  for (auto c : unsignedCases) {
    auto [v, t] = truncate_unsigned_zopint(zopint_of_int(c.x), 8);
    EXPECT_EQ(int_of_zopint(v), c.value) << c.x;
    EXPECT_EQ(t, c.t) << c.x;
  }
}

TEST(Zopint, ShiftRightNormalises) {
  zopint big = shift_left_zopint(one_zopint, 40);
  EXPECT_TRUE(big.isBig());
  // 2^40 >> 10 is 2^30, one past the largest Small; one more shift gives 2^29, which must drop
  // back to Small.
  zopint a = shift_right_zopint(big, 10);
  EXPECT_TRUE(a.isBig());
  EXPECT_EQ(val(a), pow2(30));
  zopint b = shift_right_zopint(big, 11);
  EXPECT_TRUE(b.isSmall());
  EXPECT_EQ(int_of_zopint(b), 1 << 29);
  // Right shift rounds down, so -5 >> 1 is -3, where truncating division would give -2.
  EXPECT_EQ(int_of_zopint(shift_right_zopint(zopint_of_int(-5), 1)), -3);
  EXPECT_EQ(int_of_zopint(shift_right_zopint(zopint_of_int(-999), 40)), -1);
  EXPECT_EQ(int_of_zopint(shift_right_zopint(zopint_of_int(999), 40)), 0);
  EXPECT_TRUE(logxor_zopint(big, big).isSmall());
}

TEST(Zopint, DecimalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0", "0"},     {"-0", "0"},   {"+17", "17"},
               {"007", "7"},   {"-1073741825", "-1073741825"},
               {"123456789012345678901234567890", "123456789012345678901234567890"}};
  // Output is canonical: a plus sign, leading zeros and the sign of zero are all dropped.
  for (auto c : cases) EXPECT_EQ(string_of_zopint(zopint_of_string(c.in)), c.out) << c.in;
  // The whole string must be an optional sign followed by decimal digits; a lone sign, a leading
  // space, trailing letters and a hex prefix each throw.
  for (const char* bad : {"", "-", "+", "12a", " 1", "0x10"})
    EXPECT_THROW(zopint_of_string(bad), Errormsg::Failure) << bad;
  EXPECT_TRUE(zopint_of_string("1073741823").isSmall());
  EXPECT_TRUE(zopint_of_string("1073741824").isBig());
}
