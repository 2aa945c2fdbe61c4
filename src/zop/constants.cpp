// Integer kinds, integer constants and truncation, integer literals.
#include "zop/constants.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "errormsg.h"
#include "pretty.h"
#include "zop/attrs.h"
#include "zop/diag.h"
#include "zop/machdep.h"
#include "zop/sizes.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Zop {

using namespace Zopint;

namespace {
// The int value of a character constant: codes 128..255 are negative.
int64_t charCode(char c) {
  // Going through unsigned char makes the result independent of whether the host's char is signed:
  // the byte 0xFF becomes 255 here and -1 on the next line.
  int code = static_cast<unsigned char>(c);
  return code < 128 ? code : code - 256;
}
}  // namespace

// ---- Integer kinds -------------------------------------------------------

bool isSigned(ikind k) {
  // Only plain char depends on the machine model; IBool and the unsigned kinds reach the default
  // and count as unsigned.
  switch (k) {
    case IChar: return !Machdep::currentMachine.char_is_unsigned;
    case ISChar:
    case IInt:
    case IShort:
    case ILong:
    case ILongLong: return true;
    default: return false;
  }
}

// Apart from the one-byte char kinds, sizes are read from the current machine on each call, so a
// result is valid only while that model is in force.
int bytesSizeOfInt(ikind k) {
  switch (k) {
    case IChar:
    case ISChar:
    case IUChar: return 1;
    case IBool: return Machdep::currentMachine.sizeof_bool;
    case IInt:
    case IUInt: return Machdep::currentMachine.sizeof_int;
    case IShort:
    case IUShort: return Machdep::currentMachine.sizeof_short;
    case ILong:
    case IULong: return Machdep::currentMachine.sizeof_long;
    case ILongLong:
    case IULongLong: return Machdep::currentMachine.sizeof_long_long;
  }
  return Machdep::currentMachine.sizeof_int;
}

ikind unsignedVersionOf(ikind k) {
  switch (k) {
    case IChar:
    case ISChar:
    case IUChar: return IUChar;
    case IInt:
    case IUInt: return IUInt;
    case IShort:
    case IUShort: return IUShort;
    case ILong:
    case IULong: return IULong;
    case ILongLong:
    case IULongLong: return IULongLong;
    // IBool has no unsigned counterpart and comes back unchanged.
    default: return k;
  }
}

ikind signedVersionOf(ikind k) {
  switch (k) {
    case IChar:
    case ISChar:
    // Plain char becomes ISChar even on machines where it is already signed, so the result can
    // differ from a k that isSigned accepts.
    case IUChar: return ISChar;
    case IInt:
    case IUInt: return IInt;
    case IShort:
    case IUShort: return IShort;
    case ILong:
    case IULong: return ILong;
    case ILongLong:
    case IULongLong: return ILongLong;
    default: return k;
  }
}

// Rank orders kinds independently of size: long outranks int even where both have four bytes,
// which commonIntKind relies on.
int intRank(ikind k) {
  switch (k) {
    case IBool: return 0;
    case IChar:
    case ISChar:
    case IUChar: return 1;
    case IShort:
    case IUShort: return 2;
    case IInt:
    case IUInt: return 3;
    case ILong:
    case IULong: return 4;
    case ILongLong:
    case IULongLong: return 5;
  }
  return 3;
}

// Compares the kinds as given, without first promoting those narrower than int: IUChar with IShort
// yields IShort.
ikind commonIntKind(ikind k1, ikind k2) {
  int r1 = intRank(k1), r2 = intRank(k2);
  bool s1 = isSigned(k1), s2 = isSigned(k2);
  if (s1 == s2) return r1 > r2 ? k1 : k2;
  ikind s = s1 ? k1 : k2, u = s1 ? k2 : k1;
  if (intRank(u) >= intRank(s)) return u;
  // The signed kind outranks the unsigned one here, but wins only if it is also wider. ILong with
  // IUInt gives ILong when long has 8 bytes, but IULong when both have 4, since a 4-byte long
  // cannot hold every unsigned int.
  if (bytesSizeOfInt(s) > bytesSizeOfInt(u)) return s;
  return unsignedVersionOf(s);
}

ikind intKindForSize(int size, bool isUnsigned) {
  if (size == 1) return isUnsigned ? IUChar : ISChar;
  // The order settles ties: where int and long have the same size the int kind is returned, and
  // long is likewise preferred to long long.
  if (size == Machdep::currentMachine.sizeof_int) return isUnsigned ? IUInt : IInt;
  if (size == Machdep::currentMachine.sizeof_long) return isUnsigned ? IULong : ILong;
  if (size == Machdep::currentMachine.sizeof_short) return isUnsigned ? IUShort : IShort;
  if (size == Machdep::currentMachine.sizeof_long_long) return isUnsigned ? IULongLong : ILongLong;
  throw Errormsg::NotFound();
}

fkind floatKindForSize(int size) {
  // Double comes first, so a long double of the same size as double yields FDouble.
  if (size == Machdep::currentMachine.sizeof_double) return FDouble;
  if (size == Machdep::currentMachine.sizeof_float) return FFloat;
  if (size == Machdep::currentMachine.sizeof_long_double) return FLongDouble;
  throw Errormsg::NotFound();
}

// ---- Integer constants and truncation -------------------------------------

std::pair<zopint, truncation> truncateZopint(ikind k, const zopint& v) {
  // Conversion to bool tests for non-zero instead of keeping low bits: 256 becomes 1, where
  // cutting to 8 bits would give 0. It reports TruncNone whatever v is, so fitsInInt accepts any
  // value for IBool.
  if (k == IBool) return {is_zero_zopint(v) ? zero_zopint : one_zopint, TruncNone};
  int n = 8 * bytesSizeOfInt(k);
  return isSigned(k) ? truncate_signed_zopint(v, n) : truncate_unsigned_zopint(v, n);
}

zopint mkZopint(ikind k, int64_t i) { return truncateZopint(k, zopint_of_int64(i)).first; }

bool fitsInInt(ikind k, const zopint& v) { return truncateZopint(k, v).second == TruncNone; }

ikind intKindForValue(const zopint& v, bool isUnsigned) {
  static const ikind uns[] = {IUChar, IUShort, IUInt, IULong};
  static const ikind sig[] = {ISChar, IShort, IInt, ILong};
  // Tries the kinds from narrow to wide, so 300 as signed skips ISChar and takes a 16-bit IShort.
  // The long long fallback is not checked against v.
  for (ikind k : isUnsigned ? uns : sig)
    if (fitsInInt(k, v)) return k;
  return isUnsigned ? IULongLong : ILongLong;
}

namespace {

// The constant of a value that fits its kind. Small constants are shared
// (values are compared by structure, never by identity): a table's indices
// would otherwise cost 80 bytes each.
const exp* fittingConst(ikind k, int64_t v64) {
  constexpr int64_t lo = -256, hi = 1 << 16;
  if (v64 < lo || v64 >= hi) return mk<Const>(mk<CInt64>(v64, k));
  // One row per kind, indexed by the kind's enum value, so no kind may have a value above
  // ILongLong + 1.
  static std::vector<const exp*> shared[ILongLong + 2];
  static std::uint64_t seen = 0;
  // When stale reports true all rows are emptied, so no node cached earlier is handed out again;
  // each row is resized at its next use.
  if (stale(seen))
    for (auto& r : shared) r.clear();
  auto& row = shared[static_cast<int>(k)];
  // A row gets its 65792 slots only when its kind is first used; the new slots are null, meaning
  // no node has been made yet.
  if (row.empty()) row.resize(static_cast<std::size_t>(hi - lo));
  // Shifting by lo maps -256 to slot 0 and 0 to slot 256. The reference lets the assignment below
  // fill the slot itself.
  const exp*& e = row[static_cast<std::size_t>(v64 - lo)];
  if (!e) e = mk<Const>(mk<CInt64>(v64, k));
  return e;
}

}  // namespace

const exp* kintegerZopint(ikind k, const zopint& v) {
  auto [tv, rep] = truncateZopint(k, v);
  // Only TruncBitsLost warns; any other change made by the truncation passes silently.
  if (rep == TruncBitsLost && opts.warnTruncate)
    warnOpt("Truncating integer %s to %s", string_of_zopint(v), string_of_zopint(tv));
  return fittingConst(k, int64_of_zopint(tv));
}

const exp* kinteger64(ikind k, int64_t i) {
  // A value its kind holds needs no big-integer truncation; at 64 bits the
  // two's-complement bits are the value either way.
  if (k != IBool) {
    int n = 8 * bytesSizeOfInt(k);
    // Returning here also keeps the shifts below under 64 bits. A negative i of an unsigned 64-bit
    // kind is stored as is, and getInteger reads it back as unsigned.
    if (n >= 64) return fittingConst(k, i);
    bool fits = isSigned(k) ? (i >= -(int64_t(1) << (n - 1)) && i < (int64_t(1) << (n - 1)))
                            : (i >= 0 && i < (int64_t(1) << n));
    if (fits) return fittingConst(k, i);
  }
  // Reached for IBool and for values out of range: 300 as IUChar ends up as 44, with the optional
  // warning handled there.
  return kintegerZopint(k, zopint_of_int64(i));
}
const exp* kinteger(ikind k, int i) { return kinteger64(k, i); }
const exp* integer(int i) { return kinteger(IInt, i); }

std::optional<zopint> getInteger(const exp* e) {
  if (auto c = dyn_cast<Const>(e)) {
    const constant* k = c->c;
    // The stored 64 bits are read again under their kind: an IULongLong held as -1 comes back as
    // 2^64 - 1.
    if (auto ci = dyn_cast<CInt64>(k)) return truncateZopint(ci->ik, zopint_of_int64(ci->value)).first;
    if (auto cc = dyn_cast<CChr>(k)) return zopint_of_int64(charCode(cc->c));
    if (auto ce = dyn_cast<CEnum>(k)) return getInteger(ce->value);
    return std::nullopt;
  }
  if (auto ce = dyn_cast<CastE>(e)) {
    const typ* t = unrollType(ce->t);
    // The operand is evaluated first and each enclosing cast then truncates the result, so an
    // IUChar cast of 300 gives 44.
    std::optional<zopint> v = getInteger(ce->e);
    if (auto ti = dyn_cast<TInt>(t)) {
      if (!v) return std::nullopt;
      return truncateZopint(ti->ik, *v).first;
    }
    if (isa<TPtr>(t)) {
      if (!v) return std::nullopt;
      // A pointer cast wraps like the unsigned integer of pointer size, which must therefore be a
      // TInt by now.
      auto pk = dyn_cast<TInt>(pointerSizedUIntType);
      if (!pk) throw Errormsg::Failure("pointer size unknown");
      return truncateZopint(pk->ik, *v).first;
    }
    if (auto te = dyn_cast<TEnum>(t)) {
      if (!v) return std::nullopt;
      return truncateZopint(te->ei->ekind, *v).first;
    }
    // A cast to a floating type passes the integer through, so an outer integer cast still finds a
    // value: (int)(double)3 gives 3.
    if (isa<TFloat>(t)) return v;
    return std::nullopt;
  }
  return std::nullopt;
}

const CInt64* intConstOf(const exp* e) {
  auto c = dyn_cast<Const>(e);
  return c ? dyn_cast<CInt64>(c->c) : nullptr;
}

bool isZero(const exp* e) {
  auto v = getInteger(e);
  // False means either non-zero or not a constant at all. Casts count, so 256 cast to IUChar is
  // zero.
  return v && is_zero_zopint(*v);
}

std::optional<int64_t> isInteger(const exp* e) {
  // Strips casts without applying them: where getInteger gives 44 for 300 cast to IUChar, this
  // gives 300. An enum item's value may itself be a cast or another item, hence the loop.
  for (;;) {
    if (auto ce = dyn_cast<CastE>(e)) {
      e = ce->e;
      continue;
    }
    auto c = dyn_cast<Const>(e);
    if (!c) return std::nullopt;
    if (auto ci = dyn_cast<CInt64>(c->c)) return ci->value;
    if (auto cc = dyn_cast<CChr>(c->c)) return charCode(cc->c);
    if (auto en = dyn_cast<CEnum>(c->c)) {
      e = en->value;
      continue;
    }
    return std::nullopt;
  }
}

std::pair<int64_t, bool> truncateInteger64(ikind k, int64_t i) {
  int n = 8 * bytesSizeOfInt(k);
  // Must come before the shifts: i >> n below is undefined once n reaches 64.
  if (n >= 64) return {i, false};
  int sh = 64 - n;
  uint64_t up = static_cast<uint64_t>(i) << sh;
  // With the low n bits moved to the top, the shift back extends the sign for signed kinds and
  // fills with zeros for unsigned ones: 200 as an 8-bit signed kind becomes -56.
  int64_t r = isSigned(k) ? (static_cast<int64_t>(up) >> sh) : static_cast<int64_t>(up >> sh);
  if (r == i) return {r, false};
  // The bits above the kind count as lost unless they are all zeros or all ones, that is, mere
  // sign. For IUChar, 300 gives 44 and h = 1, so lost; -1 gives 255 and h = -1, so not lost.
  int64_t h = i >> n;
  return {r, h != 0 && h != -1};
}

std::tuple<int64_t, int64_t, ikind> convertInts(int64_t i1, ikind k1, int64_t i2, ikind k2) {
  // Values of equal kinds are returned as they are, without truncation.
  if (k1 == k2) return {i1, i2, k1};
  ikind k = commonIntKind(k1, k2);
  // Whether bits were lost is dropped here. With a 32-bit int, -1 of IInt and 1 of IUInt become
  // 4294967295 and 1 of IUInt.
  return {truncateInteger64(k, i1).first, truncateInteger64(k, i2).first, k};
}

// In C a character constant has type int, hence IInt and not a char kind.
const constant* charConstToInt(char c) { return mk<CInt64>(charCode(c), IInt); }

int i64_to_int(int64_t i) {
  int n = static_cast<int>(i);
  if (static_cast<int64_t>(n) != i) {
    Errormsg::unimp("%a: Int constant too large: %Ld\n", Pretty::A(d_loc, currentLoc), i);
    Errormsg::s();
  }
  return n;
}

int zopint_to_int(const zopint& v) {
  // Through 64 bits: a value that does not survive the round trip is too big.
  int64_t w = int64_of_zopint(v);
  // The first test catches values beyond 64 bits, the second those beyond int: 2^32 passes the
  // first and fails the second.
  if (compare_zopint(zopint_of_int64(w), v) != 0 || static_cast<int64_t>(static_cast<int>(w)) != w) {
    Errormsg::unimp("%a: Int constant too large: %s\n", Pretty::A(d_loc, currentLoc), string_of_zopint(v));
    Errormsg::s();
  }
  return static_cast<int>(w);
}

// ---- Integer literals ------------------------------------------------------

namespace {

struct SuffixRow {
  // Alternative spellings in upper case, as endsWithUpper folds only the text; null where there is
  // just one.
  const char* suffixes[2];
  // Must equal the length of every spelling in the row, since parseInt cuts this many characters
  // off the end.
  int len;
  bool msvcOnly;
  // Kinds are tried in list order and the first that holds the value wins, so narrower ones must
  // come first.
  std::initializer_list<ikind> decimal;
  std::initializer_list<ikind> octHex;
};

// Tested from top to bottom so that the longer suffix wins. Unsuffixed
// decimals take the C99 list (int, long, long long) that the compilers
// building our output use; unsigned long long stays as the last resort for
// values beyond long long, as those compilers accept them too.
const SuffixRow kSuffixes[] = {
    {{"ULL", "LLU"}, 3, false, {IULongLong}, {IULongLong}},
    {{"LL", nullptr}, 2, false, {ILongLong}, {ILongLong, IULongLong}},
    {{"UL", "LU"}, 2, false, {IULong, IULongLong}, {IULong, IULongLong}},
    {{"L", nullptr}, 1, false, {ILong, ILongLong}, {ILong, IULong, ILongLong, IULongLong}},
    {{"U", nullptr}, 1, false, {IUInt, IULong, IULongLong}, {IUInt, IULong, IULongLong}},
    {{"UI64", nullptr}, 4, true, {IULongLong}, {IULongLong}},
    {{"I64", nullptr}, 3, true, {ILongLong}, {ILongLong}},
};
const std::initializer_list<ikind> kNoSuffixDecimal = {IInt, ILong, ILongLong, IULongLong};
// Octal and hex literals may turn unsigned at each size: with a 32-bit int 0xFFFFFFFF is IUInt,
// while decimal 4294967295 moves on to a wider signed kind.
const std::initializer_list<ikind> kNoSuffixOctHex = {IInt, IUInt, ILong, IULong, ILongLong, IULongLong};

bool endsWithUpper(std::string_view text, const char* suf) {
  std::string_view s(suf);
  // Without this check the subtraction below would wrap around for a text shorter than the suffix.
  if (text.size() < s.size()) return false;
  std::string_view tail = text.substr(text.size() - s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = tail[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != s[i]) return false;
  }
  return true;
}

}  // namespace

const exp* parseInt(std::string_view text) {
  // A lone 0 counts as octal with no digits after the prefix; the digit loops then do nothing and
  // the value stays 0.
  bool octHex = !text.empty() && text[0] == '0';
  size_t suffixLen = 0;
  const std::initializer_list<ikind>* kinds = octHex ? &kNoSuffixOctHex : &kNoSuffixDecimal;
  // Every suffix ends in U, L or (MSVC's) 4: a literal ending otherwise has
  // none, and most in a table of constants do.
  const char last = text.empty() ? '\0' : text.back();
  // This only decides whether the table is searched: in MSVC mode 14 passes, matches no row and
  // keeps its suffix length of 0.
  const bool suffixed = last == 'u' || last == 'U' || last == 'l' || last == 'L' || (last == '4' && opts.msvcMode);
  for (const SuffixRow& row : kSuffixes) {
    if (!suffixed) break;
    if (row.msvcOnly && !opts.msvcMode) continue;
    bool match = false;
    for (const char* s : row.suffixes)
      if (s && endsWithUpper(text, s)) match = true;
    if (match) {
      suffixLen = static_cast<size_t>(row.len);
      kinds = octHex ? &row.octHex : &row.decimal;
      break;
    }
  }
  int base = 10;
  size_t first = 0;
  if (octHex) {
    if (text.size() >= 2 && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      first = 2;
    } else {
      base = 8;
      first = 1;
    }
  }
  size_t end = text.size() - suffixLen;
  // A literal below 2^64 (nearly every one) is read and classified natively.
  {
    uint64_t u = 0;
    bool fits = true;
    // Nineteen decimal digits cannot overflow: no check per digit before
    // the twentieth.
    size_t i = first;
    if (base == 10) {
      for (const size_t unchecked = std::min(end, first + 19); i < unchecked; i++) {
        // Characters below '0' wrap to huge unsigned values, so the single test d > 9 rejects both
        // sides.
        unsigned d = unsigned(static_cast<unsigned char>(text[i])) - unsigned('0');
        if (d > 9) {
          fits = false;  // the slow path reports it
          break;
        }
        u = u * 10 + d;
      }
    }
    // Decimal literals arrive here only from the twentieth digit on, other bases from their first.
    // The 99 for a non-digit exceeds every base, so it fails the same test as a digit too large.
    for (; i < end && fits; i++) {
      char c = text[i];
      unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0')
                   : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                          : 99u;
      // Without a division per digit: tables of long literals are common.
      if (d >= unsigned(base) || __builtin_mul_overflow(u, uint64_t(base), &u) || __builtin_add_overflow(u, uint64_t(d), &u))
        fits = false;  // the slow path decides
    }
    if (fits) {
      for (ikind k : *kinds) {
        int n = 8 * bytesSizeOfInt(k);
        // Compares magnitudes, as a literal has no sign: 2147483648 fails a 32-bit IInt, whose
        // limit is below 2^31, and moves on to the next kind. If no kind fits, control falls
        // through to the slow path, which reports it.
        bool ok = isSigned(k) ? (n >= 64 ? u <= uint64_t(INT64_MAX) : u < (uint64_t(1) << (n - 1)))
                              : (n >= 64 || u < (uint64_t(1) << n));
        // Values above INT64_MAX keep their bits: 18446744073709551615 is stored as -1 under an
        // unsigned 64-bit kind.
        if (ok) return fittingConst(k, static_cast<int64_t>(u));
      }
    }
  }
  // Accumulate natively while the value is small, in zopint beyond that.
  zopint value = zero_zopint;
  zopint zbase = zopint_of_int64(base);
  uint64_t acc = 0;
  bool small = true;
  for (size_t i = first; i < end; i++) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else {
      bug("Invalid integer constant: %s (char %c at idx=%d)", std::string(text), c, static_cast<int>(i));
      Errormsg::s();
    }
    // Below 2^56 one more step stays under 2^60 even in base 16, so neither acc nor its later
    // conversion to int64_t can overflow.
    if (small && acc < (uint64_t(1) << 56)) {
      acc = acc * base + d;
    } else {
      if (small) {
        // Hands the digits read so far over to the big integer once; from then on acc is no longer
        // used.
        value = zopint_of_int64(static_cast<int64_t>(acc));
        small = false;
      }
      value = add_zopint(mul_zopint(value, zbase), zopint_of_int64(d));
    }
  }
  if (small) value = zopint_of_int64(static_cast<int64_t>(acc));
  // The kind is chosen only if the value fits, so kintegerZopint has nothing to cut off and does
  // not warn.
  for (ikind k : *kinds)
    if (fitsInInt(k, value)) return kintegerZopint(k, value);
  Errormsg::unimp("Cannot represent the integer %s\n", string_of_zopint(value));
  Errormsg::s();
}

}  // namespace Zop
