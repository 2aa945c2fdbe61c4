/*
 * Integer arithmetic of unbounded size: values in the small range sit inline as an int, the rest
 * in a shared, read-only GMP number. Work on small operands runs natively; otherwise toBig widens
 * them, GMP computes, and zopint_of_big_int usually narrows the result. Some results skip that
 * narrowing, so a value in the small range may also be held as a Big. Code that asks about
 * magnitude must therefore compare the value and not rely on isSmall alone.
 */
#include "zop/zopint.h"

#include "zop/zopint_gmp.h"

namespace Zopint {

// constinit forces compile-time initialisation, so static initialisers in other units can use
// these constants whatever order they run in.
constinit const zopint zero_zopint{0};
constinit const zopint one_zopint{1};

namespace {

bool inSmall(int64_t v) { return v >= smallMin && v <= smallMax; }

// Picks the representation by value, which lets the native paths compute in int64_t and pass a
// result that has left the small range.
zopint ofInt64Exact(int64_t v) {
  if (inSmall(v)) return zopint::Small(static_cast<int>(v));
  auto r = std::make_shared<BigRep>();
  mpz_set_si(r->v.get_mpz_t(), static_cast<long>(v));
  return zopint::Big(std::move(r));
}

// Big without normalising.
zopint mkBig(mpz_class v) {
  auto r = std::make_shared<BigRep>();
  r->v = std::move(v);
  return zopint::Big(std::move(r));
}

bool mpzInSmall(const mpz_class& v) { return v >= smallMin && v <= smallMax; }

mpz_class toBig(const zopint& x) {
  if (x.isSmall()) return mpz_class(static_cast<long>(x.smallValue()));
  return x.bigValue().v;
}

// Euclidean division: x = q*y + r, 0 <= r < |y|.
void euclid(const mpz_class& x, const mpz_class& y, mpz_class& q, mpz_class& r) {
  if (y == 0) throw DivisionByZero();
  mpz_class ay = abs(y);
  // The modulus is taken by |y|, so r is never negative. x - r is then an exact multiple of y,
  // which mpz_divexact requires. For x = -7, y = -2: r = 1, d = -8, q = 4.
  mpz_mod(r.get_mpz_t(), x.get_mpz_t(), ay.get_mpz_t());
  mpz_class d = x - r;
  mpz_divexact(q.get_mpz_t(), d.get_mpz_t(), y.get_mpz_t());
}

void euclid64(int64_t x, int64_t y, int64_t& q, int64_t& r) {
  if (y == 0) throw DivisionByZero();
  q = x / y;
  r = x % y;
  // C++ division truncates towards zero and leaves r with the sign of x, so a negative r is moved
  // up by |y| and q adjusted to match. -7 / 2 gives q = -3, r = -1, corrected to q = -4, r = 1.
  if (r < 0) {
    if (y > 0) {
      q -= 1;
      r += y;
    } else {
      q += 1;
      r -= y;
    }
  }
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

zopint zopint::Big(std::shared_ptr<const BigRep> v) {
  zopint z;
  z.big_ = std::move(v);
  return z;
}

zopint zopint_of_big_int(const mpz_class& v) {
  if (mpzInSmall(v)) return zopint::Small(static_cast<int>(v.get_si()));
  return mkBig(v);
}

mpz_class big_int_of_zopint(const zopint& x) { return toBig(x); }

// ---------------------------------------------------------------------------
// Conversions

zopint zopint_of_int(int i) { return ofInt64Exact(i); }

int int_of_zopint(const zopint& x) {
  if (x.isSmall()) return x.smallValue();
  const mpz_class& v = x.bigValue().v;
  // A Big may still hold a small value, so the range is tested here. Values outside the small
  // range throw, even those an int could hold.
  if (!mpzInSmall(v)) throw ConversionFailure("int_of_big_int");
  return static_cast<int>(v.get_si());
}

zopint zopint_of_int64(int64_t v) { return ofInt64Exact(v); }

int64_t int64_of_zopint(const zopint& x) {
  if (x.isSmall()) return x.smallValue();
  // The low 64 two's-complement bits, read as a signed value.
  mpz_class low;
  mpz_fdiv_r_2exp(low.get_mpz_t(), x.bigValue().v.get_mpz_t(), 64);
  // mpz_export writes nothing for zero, so u must start at 0; 2^64, for instance, has low bits of
  // zero.
  uint64_t u = 0;
  mpz_export(&u, nullptr, -1, sizeof u, 0, 0, low.get_mpz_t());
  return static_cast<int64_t>(u);
}

zopint zopint_of_string(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size()) throw ParseFailure("zopint_of_string");
  // A lone sign or an empty string has already thrown. Checking each character keeps out input
  // that GMP's own parser would accept, such as embedded blanks.
  for (std::size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') throw ParseFailure("zopint_of_string");
  std::string digits(s.substr(i));
  mpz_class v(digits, 10);
  if (s[0] == '-') v = -v;
  return zopint_of_big_int(v);
}

std::string string_of_zopint(const zopint& x) {
  if (x.isSmall()) return std::to_string(x.smallValue());
  return x.bigValue().v.get_str(10);
}

// ---------------------------------------------------------------------------
// Arithmetic

zopint neg_zopint(const zopint& x) {
  if (x.isSmall()) {
    // The small range has one more negative value than positive, so negating smallMin needs a Big.
    if (x.smallValue() == smallMin) return mkBig(mpz_class(-smallMin));
    return zopint::Small(-x.smallValue());
  }
  return mkBig(-x.bigValue().v);
}

zopint add_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return ofInt64Exact(int64_t(x.smallValue()) + y.smallValue());
  return zopint_of_big_int(toBig(x) + toBig(y));
}

zopint sub_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return ofInt64Exact(int64_t(x.smallValue()) - y.smallValue());
  return zopint_of_big_int(toBig(x) - toBig(y));
}

zopint mul_zopint(const zopint& x, const zopint& y) {
  // Two small factors give at most 2^60 in magnitude, well within int64_t.
  if (x.isSmall() && y.isSmall()) return ofInt64Exact(int64_t(x.smallValue()) * y.smallValue());
  return zopint_of_big_int(toBig(x) * toBig(y));
}

zopint div_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) {
    int64_t q, r;
    euclid64(x.smallValue(), y.smallValue(), q, r);
    return ofInt64Exact(q);
  }
  mpz_class q, r;
  euclid(toBig(x), toBig(y), q, r);
  return zopint_of_big_int(q);
}

zopint mod_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) {
    int64_t q, r;
    euclid64(x.smallValue(), y.smallValue(), q, r);
    return ofInt64Exact(r);
  }
  mpz_class q, r;
  euclid(toBig(x), toBig(y), q, r);
  return zopint_of_big_int(r);
}

zopint div0_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) {
    if (y.smallValue() == 0) throw DivisionByZero();
    // -2^30 / -1 is the one quotient outside the small range.
    return ofInt64Exact(int64_t(x.smallValue()) / y.smallValue());
  }
  mpz_class b = toBig(y);
  if (b == 0) throw DivisionByZero();
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), toBig(x).get_mpz_t(), b.get_mpz_t());
  // The quotient stays a Big even when it is small: 2^31 / 2^31 yields a Big holding 1.
  return mkBig(std::move(q));
}

// Remainder of the truncating division, so it takes the sign of x: -7 and 2 give -7 - 2 * -3 = -1,
// where mod_zopint gives 1.
zopint rem_zopint(const zopint& x, const zopint& y) {
  return sub_zopint(x, mul_zopint(y, div0_zopint(x, y)));
}

// ---------------------------------------------------------------------------
// Comparison and tests

int compare_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return sign((x.smallValue() > y.smallValue()) - (x.smallValue() < y.smallValue()));
  // Mixed representations are compared by value, so a Big holding 5 equals a Small 5.
  return sign(cmp(toBig(x), toBig(y)));
}

bool is_zero_zopint(const zopint& x) {
  return x.isSmall() ? x.smallValue() == 0 : sgn(x.bigValue().v) == 0;
}

bool negative_zopint(const zopint& x) {
  return x.isSmall() ? x.smallValue() < 0 : sgn(x.bigValue().v) < 0;
}

bool is_int_zopint(const zopint& x) { return x.isSmall() || mpzInSmall(x.bigValue().v); }

// ---------------------------------------------------------------------------
// Bitwise operations (GMP's are those of the infinite two's complement)

zopint logand_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return zopint::Small(x.smallValue() & y.smallValue());
  return zopint_of_big_int(toBig(x) & toBig(y));
}

zopint logor_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return zopint::Small(x.smallValue() | y.smallValue());
  return zopint_of_big_int(toBig(x) | toBig(y));
}

zopint logxor_zopint(const zopint& x, const zopint& y) {
  if (x.isSmall() && y.isSmall()) return zopint::Small(x.smallValue() ^ y.smallValue());
  return zopint_of_big_int(toBig(x) ^ toBig(y));
}

zopint lognot_zopint(const zopint& x) {
  // Complement maps the small range onto itself, so no range check is needed.
  if (x.isSmall()) return zopint::Small(~x.smallValue());
  return mkBig(~x.bigValue().v);
}

zopint shift_left_zopint(const zopint& x, int n) {
  // n must not be negative. Up to 32, the product is at most 2^62 in magnitude and fits int64_t.
  if (x.isSmall() && n <= 32) return ofInt64Exact(int64_t(x.smallValue()) * (int64_t(1) << n));
  mpz_class r;
  mpz_mul_2exp(r.get_mpz_t(), toBig(x).get_mpz_t(), static_cast<mp_bitcnt_t>(n));
  return zopint_of_big_int(r);
}

zopint shift_right_zopint(const zopint& x, int n) {
  if (x.isSmall()) {
    int k = x.smallValue();
    // Every small value is used up after 31 shifts, leaving just the sign; shifting an int by its
    // full width or more would be undefined.
    if (n >= 31) return zopint::Small(k < 0 ? -1 : 0);
    return zopint::Small(k >> n);
  }
  mpz_class r;
  // Rounds towards minus infinity, matching the native arithmetic shift: -5 shifted by 1 is -3.
  mpz_fdiv_q_2exp(r.get_mpz_t(), x.bigValue().v.get_mpz_t(), static_cast<mp_bitcnt_t>(n));
  return zopint_of_big_int(r);
}

// ---------------------------------------------------------------------------
// Truncation

std::pair<zopint, truncation> truncate_signed_zopint(const zopint& x, int n) {
  if (x.isSmall()) {
    if (n >= 31) return {x, TruncNone};
    // Native: |x| < 2^30 and cap <= 2^30.
    int64_t v = x.smallValue(), max = int64_t(1) << (n - 1), cap = int64_t(1) << n;
    // Adding cap before the second % makes the residue non-negative for negative v. With n = 8,
    // 200 has bits 200 and becomes -56 (TruncValueChanged), while 300 becomes 44 (TruncBitsLost).
    // n must be at least 1.
    int64_t bits = ((v % cap) + cap) % cap;
    int64_t r = bits < max ? bits : bits - cap;
    truncation t = (v >= -max && v < max) ? TruncNone : (v >= cap ? TruncBitsLost : TruncValueChanged);
    return {ofInt64Exact(r), t};
  }
  const mpz_class& v = x.bigValue().v;
  mpz_class max, cap, bits;
  mpz_ui_pow_ui(max.get_mpz_t(), 2, static_cast<unsigned long>(n - 1));
  cap = max * 2;
  mpz_fdiv_r_2exp(bits.get_mpz_t(), v.get_mpz_t(), static_cast<mp_bitcnt_t>(n));
  mpz_class r = bits < max ? bits : mpz_class(bits - cap);
  truncation t = (v >= -max && v < max) ? TruncNone : (v >= cap ? TruncBitsLost : TruncValueChanged);
  return {zopint_of_big_int(r), t};
}

std::pair<zopint, truncation> truncate_unsigned_zopint(const zopint& x, int n) {
  if (x.isSmall()) {
    int64_t v = x.smallValue();
    if (v > 0 && n >= 30) return {x, TruncNone};
    // At n = 62 the sum (v % cap) + cap still stays below 2^63; wider cases go to GMP.
    if (n <= 62) {
      int64_t max = int64_t(1) << (n - 1), cap = int64_t(1) << n;
      int64_t r = ((v % cap) + cap) % cap;
      // With n = 8, -1 becomes 255 and counts as TruncValueChanged, as it fits the signed range of
      // that width; -200 becomes 56 with TruncBitsLost.
      truncation t = (v >= 0 && v < cap) ? TruncNone : (v < -max ? TruncBitsLost : TruncValueChanged);
      return {ofInt64Exact(r), t};
    }
  }
  mpz_class v = toBig(x);
  mpz_class max, cap, r;
  mpz_ui_pow_ui(max.get_mpz_t(), 2, static_cast<unsigned long>(n - 1));
  cap = max * 2;
  mpz_fdiv_r_2exp(r.get_mpz_t(), v.get_mpz_t(), static_cast<mp_bitcnt_t>(n));
  truncation t = (v >= 0 && v < cap) ? TruncNone : (v < -max ? TruncBitsLost : TruncValueChanged);
  return {zopint_of_big_int(r), t};
}

void init() {}

}  // namespace Zopint
