// Integer kinds, truncation, integer literals and folding, checked against
// tables and against the C compiler's own evaluation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gcc_harness.h"
#include "zop_model_fixture.h"

using namespace Zop;
using Zopint::zopint;
using ZopTest::ModelTest;

namespace {

// Gives the C spelling of a kind, which ends up in failure messages and, as a cast type, in the C
// source generated further down. A kind without a case yields "?", which would not compile there.
const char* cName(ikind k) {
  switch (k) {
    case IChar: return "char";
    case ISChar: return "signed char";
    case IUChar: return "unsigned char";
    case IBool: return "_Bool";
    case IInt: return "int";
    case IUInt: return "unsigned int";
    case IShort: return "short";
    case IUShort: return "unsigned short";
    case ILong: return "long";
    case IULong: return "unsigned long";
    case ILongLong: return "long long";
    case IULongLong: return "unsigned long long";
  }
  return "?";
}

// Gives null both for an expression that is not a constant and for a character, string or real
// constant, so a caller must check before reading value or ik.
const CInt64* asInt(const exp* e) {
  auto c = dyn_cast<Const>(e);
  return c ? dyn_cast<CInt64>(c->c) : nullptr;
}

// Builds the node directly rather than through kinteger, so no truncation is asked for here. A row
// can therefore pass a value outside the kind on purpose, as with -1 in IUInt.
const exp* ci(int64_t v, ikind k = IInt) { return mk<Const>(mk<CInt64>(v, k)); }
const typ* tint(ikind k) { return mk<TInt>(k); }

zopint Z(int64_t v) { return Zopint::zopint_of_int64(v); }

Machdep::machineModel lp64() { return Machdepenv::modelParse(GccHarness::kLP64Machine); }

}  // namespace

// ---- Integer kinds -----------------------------------------------------------

struct KindRow {
  ikind k;
  bool sig;
  // Rank is a separate order from size: under the built-in model int and long both take 4 bytes,
  // yet rank 3 and 4.
  int size, rank;
  // The unsigned and signed counterparts. Plain char maps to ISChar rather than to itself, and
  // IBool is its own counterpart both ways.
  ikind uns, sgn;
};

TEST_F(ModelTest, KindTableUnderBuiltinModel) {
  const KindRow rows[] = {
      {IChar, true, 1, 1, IUChar, ISChar},
      {ISChar, true, 1, 1, IUChar, ISChar},
      {IUChar, false, 1, 1, IUChar, ISChar},
      {IBool, false, 1, 0, IBool, IBool},
      {IInt, true, 4, 3, IUInt, IInt},
      {IUInt, false, 4, 3, IUInt, IInt},
      {IShort, true, 2, 2, IUShort, IShort},
      {IUShort, false, 2, 2, IUShort, IShort},
      {ILong, true, 4, 4, IULong, ILong},
      {IULong, false, 4, 4, IULong, ILong},
      {ILongLong, true, 8, 5, IULongLong, ILongLong},
      {IULongLong, false, 8, 5, IULongLong, ILongLong},
  };
  for (const KindRow& r : rows) {
    SCOPED_TRACE(cName(r.k));
    EXPECT_EQ(isSigned(r.k), r.sig);
    EXPECT_EQ(bytesSizeOfInt(r.k), r.size);
    EXPECT_EQ(intRank(r.k), r.rank);
    EXPECT_EQ(unsignedVersionOf(r.k), r.uns);
    EXPECT_EQ(signedVersionOf(r.k), r.sgn);
  }
}

TEST_F(ModelTest, KindsFollowTheModelInForce) {
  // Works on a copy, so the built-in description stays unchanged for tests that use it later.
  Machdep::machineModel m = Machdep::gccMachine;
  m.char_is_unsigned = true;
  m.sizeof_bool = 4;
  m.sizeof_short = 4;
  ZopTest::useModel(m);
  EXPECT_FALSE(isSigned(IChar));
  // Resizing bool and short must not leak into the character kinds, which stay at one byte.
  EXPECT_EQ(bytesSizeOfInt(IUChar), 1);
  EXPECT_EQ(bytesSizeOfInt(IBool), 4);
  ZopTest::useModel(lp64());
  // At 8 bytes long can hold every unsigned int value, so the signed kind wins. With the 4-byte
  // long of the built-in model the same pair gives IULong.
  EXPECT_EQ(commonIntKind(ILong, IUInt), ILong);
  // Both long and long long are 8 bytes here, and the lower-ranked one is picked.
  EXPECT_EQ(intKindForSize(8, false), ILong);
}

// The pairs follow C's usual arithmetic conversions but without promotion to int, so IUShort with
// IShort gives IUShort. For long and unsigned int, both 4 bytes, neither covers the other and the
// result is the unsigned form of the higher rank. Plain and signed char have equal rank and sign,
// and the second operand's kind is returned.
TEST_F(ModelTest, CommonKindAndKindForSize) {
  struct {
    ikind a, b, want;
  } rows[] = {
      {ILong, IUInt, IULong},     {ILongLong, IULong, ILongLong},
      {IInt, IUShort, IInt},      {IInt, IUInt, IUInt},
      {IBool, IInt, IInt},        {IChar, IUChar, IUChar},
      {IUShort, IShort, IUShort}, {IChar, ISChar, ISChar},
      {ISChar, IChar, IChar},
  };
  for (auto& r : rows) EXPECT_EQ(commonIntKind(r.a, r.b), r.want) << cName(r.a) << " with " << cName(r.b);
  EXPECT_EQ(intKindForSize(4, false), IInt);
  EXPECT_EQ(intKindForSize(2, true), IUShort);
  EXPECT_EQ(intKindForSize(1, false), ISChar);
  EXPECT_EQ(intKindForSize(8, true), IULongLong);
  // A size that matches no kind is an error, not rounded up to the next one.
  EXPECT_THROW(intKindForSize(3, true), Errormsg::NotFound);
  EXPECT_EQ(floatKindForSize(12), FLongDouble);
  EXPECT_EQ(floatKindForSize(8), FDouble);
  // Under this model long double takes 12 bytes, so 16 matches nothing.
  EXPECT_THROW(floatKindForSize(16), Errormsg::NotFound);
}

// ---- Truncation and constants -------------------------------------------------

TEST_F(ModelTest, TruncationReports) {
  struct {
    ikind k;
    int64_t v, want;
    // Tells a changed reading from a loss of bits. For ISChar, 200 keeps its low eight bits and
    // reads as 200 - 256 = -56, a changed value; 300 is 256 + 44, so a set bit above the byte is
    // dropped. IBool does not mask: a nonzero value becomes 1 and nothing is reported.
    Zopint::truncation rep;
  } rows[] = {
      {IBool, 5, 1, Zopint::TruncNone},         {IBool, 0, 0, Zopint::TruncNone},
      {IBool, -1, 1, Zopint::TruncNone},        {ISChar, 200, -56, Zopint::TruncValueChanged},
      {ISChar, 300, 44, Zopint::TruncBitsLost}, {IUInt, -1, 4294967295LL, Zopint::TruncValueChanged},
      {IUChar, 255, 255, Zopint::TruncNone},    {IInt, 2147483648LL, INT32_MIN, Zopint::TruncValueChanged},
  };
  for (auto& r : rows) {
    auto [v, rep] = truncateZopint(r.k, Z(r.v));
    EXPECT_EQ(Zopint::int64_of_zopint(v), r.want) << cName(r.k) << " " << r.v;
    EXPECT_EQ(rep, r.rep) << cName(r.k) << " " << r.v;
  }
  // The constant is truncated while it is built, so the node already holds 44 and not 300.
  const CInt64* c = asInt(kinteger(ISChar, 300));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, 44);
  EXPECT_EQ(c->ik, ISChar);
  EXPECT_FALSE(c->text);
  c = asInt(kinteger64(IULongLong, -1));
  // The field is a signed 64-bit pattern. The largest unsigned long long is stored as -1, and
  // getInteger uses the kind to turn it back into 18446744073709551615.
  EXPECT_EQ(c->value, -1);
  EXPECT_EQ(Zopint::string_of_zopint(*getInteger(kinteger64(IULongLong, -1))), "18446744073709551615");
  // The second argument asks for an unsigned kind. 255 is the last value that fits one byte, 256
  // needs two, and -129 is one below the signed char minimum.
  EXPECT_EQ(intKindForValue(Z(255), true), IUChar);
  EXPECT_EQ(intKindForValue(Z(256), true), IUShort);
  EXPECT_EQ(intKindForValue(Z(-129), false), IShort);
  // 2 to the power 63 fits no signed kind, and the widest one is returned instead of an error.
  EXPECT_EQ(intKindForValue(Zopint::shift_left_zopint(Z(1), 63), false), ILongLong);
}

// What kinteger prints while the optional warnings are on.
std::string truncationMessages(bool warnTrunc, int64_t v) {
  // Both options are globals that stay set after the return, so each call sets the pair again and
  // does not depend on the one before.
  Errormsg::opts.warnFlag = true;
  opts.warnTruncate = warnTrunc;
  testing::internal::CaptureStderr();
  // The constant itself is dropped; what matters is the text written to stderr while it is made.
  kinteger64(ISChar, v);
  return testing::internal::GetCapturedStderr();
}

TEST_F(ModelTest, TruncationWarnsOnlyWhenBitsAreLost) {
  EXPECT_NE(truncationMessages(true, 300).find("Truncating integer 300 to 44"), std::string::npos);
  EXPECT_EQ(truncationMessages(true, 200), "");  // the value changed, no bits lost
  EXPECT_EQ(truncationMessages(false, 300), "");
}

TEST_F(ModelTest, ReadingValuesThroughCasts) {
  // getInteger applies the cast, so 300 becomes 300 - 256 = 44. The isInteger check below looks
  // through the same cast without converting and still sees 300.
  EXPECT_EQ(Zopint::int64_of_zopint(*getInteger(mk<CastE>(tint(IUChar), ci(300)))), 44);
  EXPECT_EQ(Zopint::int64_of_zopint(*getInteger(mk<CastE>(doubleType, ci(7)))), 7);
  // A cast to void has no value to read, so the result is empty rather than 7.
  EXPECT_FALSE(getInteger(mk<CastE>(voidType, ci(7))));
  // Characters are read as signed: byte 200 gives 200 - 256 = -56.
  EXPECT_EQ(Zopint::int64_of_zopint(*getInteger(mk<Const>(mk<CChr>(static_cast<char>(200))))), -56);
  EXPECT_EQ(*isInteger(mk<CastE>(tint(IUChar), ci(300))), 300);
  // A string is not an integer constant, whatever its characters spell.
  EXPECT_FALSE(isZero(mk<Const>(mk<CStr>("0"))));
  // The value is 2 to the power 32, whose low 32 bits are zero, so it is the cast to int that
  // makes it zero.
  EXPECT_TRUE(isZero(mk<CastE>(intType, ci(4294967296LL, ILongLong))));
  EXPECT_TRUE(isZero(mk<CastE>(voidPtrType, ci(0))));
  // Pointer casts are read through this type, and void is no integer type to convert to. The
  // global is changed last because the pointer check above needs it intact.
  pointerSizedUIntType = voidType;  // as before the initialisation
  EXPECT_THROW(getInteger(mk<CastE>(voidPtrType, ci(0))), Errormsg::Failure);
}

TEST_F(ModelTest, SixtyFourBitTruncationAndConversion) {
  struct {
    ikind k;
    int64_t v, want;
    // True when dropped bits carried information. Casting -1 to IUInt removes 32 ones that merely
    // repeat the sign, so it is false; 256 in IUChar loses its one set bit, so it is true.
    bool lost;
  } rows[] = {{ISChar, 255, -1, false},
              {IUChar, 256, 0, true},
              {IUInt, -1, 4294967295LL, false},
              {ILongLong, INT64_MIN, INT64_MIN, false}};
  for (auto& r : rows) EXPECT_EQ(truncateInteger64(r.k, r.v), std::make_pair(r.want, r.lost)) << r.v;
  // Both values are converted to the common kind and returned with it: -1 beside an unsigned int
  // becomes 4294967295.
  EXPECT_EQ(convertInts(-1, IInt, 1, IUInt), std::make_tuple(int64_t(4294967295LL), int64_t(1), IUInt));
  // Equal kinds pass through unchanged, with no promotion of short to int.
  EXPECT_EQ(convertInts(5, IShort, 6, IShort), std::make_tuple(int64_t(5), int64_t(6), IShort));
  EXPECT_EQ(cast<CInt64>(charConstToInt(static_cast<char>(255)))->value, -1);
  EXPECT_EQ(i64_to_int(7), 7);
  // Narrowing to a host int must fail loudly. 2 to the power 40 is too wide for int, and 2 to the
  // power 70 below does not even fit 64 bits.
  EXPECT_THROW(i64_to_int(int64_t(1) << 40), Errormsg::Error);
  EXPECT_THROW(zopint_to_int(Zopint::shift_left_zopint(Z(1), 70)), Errormsg::Error);
}

// ---- Integer literals ------------------------------------------------------------

struct LiteralRow {
  const char* text;
  ikind kind;
  // The 64-bit pattern seen as signed, which is why the largest unsigned long long is listed as
  // -1.
  int64_t value;
};

// The kind is the first in the literal's list that can hold the value. Hex may turn unsigned, so
// 0x80000000 is IUInt, while decimal 2147483648 passes over the 4-byte long and becomes ILongLong.
// A suffix sets where the list starts: 10lu begins at IULong.
TEST_F(ModelTest, LiteralKindsUnderBuiltinModel) {
  // Digits are weighed by their own value even when they exceed the base. "09" gives 0 * 8 + 9 =
  // 9, and "12abc" gives 12000 + 1000 + 110 + 12 = 13122. A bare "0x" has no digits and gives 0.
  const LiteralRow rows[] = {
      {"0", IInt, 0},
      {"0x", IInt, 0},
      {"2147483647", IInt, 2147483647},
      // Unsuffixed decimals go int, long, long long: never unsigned.
      {"2147483648", ILongLong, 2147483648LL},
      {"4294967296", ILongLong, 4294967296LL},
      {"0x80000000", IUInt, 2147483648LL},
      {"0xFFFFFFFF", IUInt, 4294967295LL},
      {"18446744073709551615", IULongLong, -1},
      {"0x8000000000000000LL", IULongLong, INT64_MIN},
      {"10u", IUInt, 10},
      {"10lu", IULong, 10},
      {"10LU", IULong, 10},
      {"10Ul", IULong, 10},
      {"10lL", ILongLong, 10},
      {"2147483648L", ILongLong, 2147483648LL},
      {"0x80000000L", IULong, 2147483648LL},
      {"09", IInt, 9},
      {"0x1F", IInt, 31},
      {"0X1f", IInt, 31},
      {"12abc", IInt, 12 * 1000 + 10 * 100 + 11 * 10 + 12},
      {"0777", IInt, 511},
  };
  for (const LiteralRow& r : rows) {
    const CInt64* c = asInt(parseInt(r.text));
    ASSERT_TRUE(c) << r.text;
    EXPECT_EQ(c->ik, r.kind) << r.text;
    EXPECT_EQ(c->value, r.value) << r.text;
    EXPECT_FALSE(c->text) << r.text;
  }
}

TEST_F(ModelTest, MalformedAndUnrepresentableLiteralsAbort) {
  // The first literal is one past the unsigned 64-bit maximum. The second is 2 to the power 63
  // with LL, a decimal that may not become unsigned. The last two carry suffixes unknown in this
  // mode.
  for (const char* text : {"18446744073709551616", "9223372036854775808LL", "5i64", "12g"})
    EXPECT_THROW(parseInt(text), Errormsg::Error) << text;
  // The same "5i64" rejected above is accepted once this mode is on, and the suffix may be in
  // either letter case.
  opts.msvcMode = true;
  EXPECT_EQ(asInt(parseInt("5i64"))->ik, ILongLong);
  EXPECT_EQ(asInt(parseInt("5ui64"))->ik, IULongLong);
  EXPECT_EQ(asInt(parseInt("5I64"))->value, 5);
}

// The kind and value of every literal agree with the compiler's, under the
// built-in 32-bit model and under an LP64 description.
TEST_F(ModelTest, LiteralKindsAgreeWithTheCompiler) {
  // Values sit on either side of the 31, 32, 63 and 64-bit limits, where the kind changes. The
  // octal ones do the same: 017777777777 is 2147483647 and 020000000000 is one more.
  const char* literals[] = {
      "0",
      "7",
      "2147483647",
      "2147483648",
      "4294967295",
      "4294967296",
      "9223372036854775807",
      "0x7fffffff",
      "0x80000000",
      "0xffffffff",
      "0x100000000",
      "0x7fffffffffffffff",
      "0x8000000000000000",
      "0xffffffffffffffff",
      "017777777777",
      "020000000000",
      "037777777777",
      "040000000000",
      "10u",
      "4294967296u",
      "10l",
      "2147483648l",
      "4294967295l",
      "0x80000000l",
      "0xffffffffl",
      "10ul",
      "4294967296ul",
      "10ll",
      "0x8000000000000000ll",
      "10ull",
      "0xFFFFFFFFFFFFFFFFULL",
      "10LLU",
      "1uLL",
  };
  for (bool wide : {false, true}) {
    const char* flags = wide ? GccHarness::kFlagsLP64 : GccHarness::kFlags32;
    // The skip returns from the whole test, not just from this pass of the loop.
    if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
    // The model has to be in force before parseInt runs and has to match the compiler flags, since
    // kinds are chosen from its sizes.
    ZopTest::useModel(wide ? lp64() : Machdep::gccMachine);
    std::ostringstream src;
    // _Generic selects by type without evaluating x, which turns the literal's type into a number.
    // The numbers must stay in step with the switch below.
    src << "#define K(x) _Generic((x), int: 1, unsigned int: 2, long: 3, unsigned long: 4, long long: 5, "
           "unsigned long long: 6, default: 0)\n";
    int n = 0;
    for (const char* lit : literals) {
      const CInt64* c = asInt(parseInt(lit));
      ASSERT_TRUE(c) << lit;
      int code = 0;
      switch (c->ik) {
        case IInt: code = 1; break;
        case IUInt: code = 2; break;
        case ILong: code = 3; break;
        case IULong: code = 4; break;
        case ILongLong: code = 5; break;
        case IULongLong: code = 6; break;
        default: break;
      }
      src << "_Static_assert(K(" << lit << ") == " << code << ", \"kind of " << lit << "\");\n";
      // The pattern is printed as unsigned and cast back to the kind, so a value stored as -1
      // comes out as 18446744073709551615ULL.
      src << "_Static_assert(" << lit << " == (" << cName(c->ik) << ")" << static_cast<uint64_t>(c->value)
          << "ULL, \"value of " << lit << "\");\n";
      // A negated literal must stay negative when its kind is signed.
      src << "_Static_assert((-" << lit << " < 0) == " << (isSigned(c->ik) && c->value != 0 ? 1 : 0)
          << ", \"sign of -" << lit << "\");\n";
      n++;
    }
    // The checks are static assertions, so a successful compile is the whole test. On failure the
    // output names the literal through the assertion's message.
    GccHarness::Result r = GccHarness::compile(wide ? "literals64" : "literals32", flags, src.str(), false);
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

// ---- Folding ------------------------------------------------------------------------

namespace {

// Sets just the three fields that these tests look at. The variable is not added to the locals or
// formals of a function.
varinfo* mkVar(const char* name, const typ* t, bool global) {
  varinfo* v = mk<varinfo>();
  v->vname = name;
  v->vtype = t;
  v->vglob = global;
  return v;
}

// Makes a new node at each call. Tests that compare by pointer must keep the result instead of
// calling again.
const exp* lvalOf(varinfo* v) { return mk<Lval>(mk<lval>(mk<Var>(v), noOffset())); }

int64_t foldedValue(const exp* e) {
  const CInt64* c = asInt(e);
  EXPECT_TRUE(c);
  // A non-integer result marks the test as failed and yields a sentinel, so the caller's
  // comparison still runs without dereferencing null.
  return c ? c->value : INT64_MIN;
}

}  // namespace

TEST_F(ModelTest, BinaryFoldingOfConstants) {
  struct {
    binop op;
    int64_t a, b;
    ikind k;
    // Results wrap to the kind's width: 2147483647 + 1 gives INT32_MIN, and 65536 * 65536 is 2 to
    // the power 32, hence 0. Division rounds toward zero, so -7 / 2 is -3 with remainder -1. A
    // right shift copies the sign for IInt and fills with zeros for IUInt.
    int64_t want;
  } rows[] = {
      {PlusA, 3, 4, IInt, 7},
      {PlusA, 2147483647, 1, IInt, INT32_MIN},
      {Mult, 65536, 65536, IInt, 0},
      {Div, -7, 2, IInt, -3},
      {Mod, -7, 2, IInt, -1},
      {ShiftLeft, 1, 3, IInt, 8},
      {ShiftLeft, 1, 31, IInt, INT32_MIN},
      {ShiftRight, -16, 2, IInt, -4},
      {ShiftRight, 4294967295LL, 4, IUInt, 268435455},
      {BitAnd, 12, 10, IInt, 8},
      {BitOr, 12, 10, IInt, 14},
      {BitXor, 12, 10, IInt, 6},
      {MinusA, 0, 1, IUInt, 4294967295LL},
      // && and || give 0 or 1, never an operand's value.
      {LogAnd, 2, 5, IInt, 1},
      {LogAnd, 2, 0, IInt, 0},
      {LogOr, 0, 5, IInt, 1},
      {LogOr, 0, 0, IInt, 0},
  };
  for (auto& r : rows) {
    const exp* f = constFoldBinOp(true, r.op, ci(r.a, r.k), ci(r.b, r.k), tint(r.k));
    EXPECT_EQ(foldedValue(f), r.want) << "op " << int(r.op) << " " << r.a << ", " << r.b;
    // IChar stands for a missing constant. No row uses that kind, so a null result shows up as a
    // mismatch.
    EXPECT_EQ(asInt(f) ? asInt(f)->ik : IChar, r.k);
  }
  // Comparisons give the shared int constants whatever the result kind.
  EXPECT_EQ(constFoldBinOp(true, Lt, ci(5, ILong), ci(7, ILong), longType), oneExp);
  EXPECT_EQ(constFoldBinOp(true, Eq, ci(5, ILong), ci(7, ILong), longType), zeroExp);
  // Unsigned operands compare as their values.
  EXPECT_EQ(constFoldBinOp(true, Lt, ci(-1, IUInt), ci(1, IUInt), intType), zeroExp);
}

TEST_F(ModelTest, BinaryFoldingThatStaysOrPicksAnOperand) {
  varinfo* xv = mkVar("x", intType, false);
  const exp* x = lvalOf(xv);
  const exp* cmp = mk<BinOp>(Lt, x, ci(3), intType);
  // True while the result is still a binary node with the same operator. It says nothing about the
  // operands, which may have been folded.
  auto unfolded = [](const exp* e, binop op) {
    auto b = dyn_cast<BinOp>(e);
    return b && b->op == op;
  };
  // Compared by pointer: the operand itself must come back, not an equal node built anew.
  EXPECT_EQ(constFoldBinOp(true, PlusA, x, ci(0), intType), x);
  EXPECT_EQ(constFoldBinOp(true, PlusA, ci(0), x, intType), x);
  // Zero is neutral on the right of a subtraction but not on the left, since 0 - x is not x.
  EXPECT_TRUE(unfolded(constFoldBinOp(true, MinusA, ci(0), x, intType), MinusA));
  EXPECT_EQ(foldedValue(constFoldBinOp(true, Mult, x, ci(0), tint(ILong))), 0);
  // The zero takes its kind from the result type, ILong, and not from the int constant that was
  // passed in.
  EXPECT_EQ(asInt(constFoldBinOp(true, Mult, ci(0), x, tint(ILong)))->ik, ILong);
  EXPECT_EQ(constFoldBinOp(true, Mult, x, ci(1), intType), x);
  EXPECT_EQ(foldedValue(constFoldBinOp(true, Mod, x, ci(1), intType)), 0);
  EXPECT_EQ(constFoldBinOp(true, Div, x, ci(1), intType), x);
  // A division by zero has no value to fold to, so the operation is left in place.
  EXPECT_TRUE(unfolded(constFoldBinOp(true, Div, ci(7), ci(0), intType), Div));
  EXPECT_TRUE(unfolded(constFoldBinOp(true, Mod, ci(7), ci(0), intType), Mod));
  // A count must lie between 0 and 31 for a 32-bit int; 32 and -1 are just outside.
  EXPECT_TRUE(unfolded(constFoldBinOp(true, ShiftLeft, ci(1), ci(32), intType), ShiftLeft));
  EXPECT_TRUE(unfolded(constFoldBinOp(true, ShiftLeft, ci(1), ci(-1), intType), ShiftLeft));
  // With the first argument false, 1 << 3 stays, because its result depends on the width of int.
  // Shifting zero, or shifting by zero, gives the same answer at whatever width and still folds.
  EXPECT_TRUE(unfolded(constFoldBinOp(false, ShiftLeft, ci(1), ci(3), intType), ShiftLeft));
  EXPECT_EQ(foldedValue(constFoldBinOp(false, ShiftLeft, ci(0), x, intType)), 0);
  EXPECT_EQ(constFoldBinOp(false, ShiftLeft, x, ci(0), intType), x);
  EXPECT_EQ(foldedValue(constFoldBinOp(true, BitAnd, x, ci(0), intType)), 0);
  EXPECT_EQ(constFoldBinOp(true, BitOr, x, ci(0), intType), x);
  EXPECT_EQ(constFoldBinOp(true, BitXor, x, ci(0), intType), x);
  // && and ||: an operand stands for the result only when it is 0/1-valued.
  EXPECT_EQ(foldedValue(constFoldBinOp(true, LogAnd, ci(0), x, intType)), 0);
  // Returning x here would be wrong for x = 5, where the result must be 1. The comparison used
  // below is already 0 or 1 and may stand in.
  EXPECT_TRUE(unfolded(constFoldBinOp(true, LogAnd, x, ci(3), intType), LogAnd));
  EXPECT_TRUE(unfolded(constFoldBinOp(true, LogAnd, ci(3), x, intType), LogAnd));
  EXPECT_EQ(constFoldBinOp(true, LogAnd, ci(3), cmp, intType), cmp);
  // A nonzero left side settles the result, and C would not evaluate x at all.
  EXPECT_EQ(constFoldBinOp(true, LogOr, ci(3), x, intType), oneExp);
  EXPECT_TRUE(unfolded(constFoldBinOp(true, LogOr, ci(0), x, intType), LogOr));
  EXPECT_EQ(constFoldBinOp(true, LogOr, cmp, ci(0), intType), cmp);
  // Pointer arithmetic and floating results stay, over folded operands.
  const exp* p = mk<CastE>(intPtrType, ci(0));
  EXPECT_TRUE(unfolded(constFoldBinOp(true, PlusPI, p, ci(1), intPtrType), PlusPI));
  const exp* d = constFoldBinOp(true, PlusA, mk<CastE>(doubleType, mk<BinOp>(PlusA, ci(1), ci(2), intType)),
                                ci(1), doubleType);
  // Must hold before the next line, which casts the result to BinOp and looks under its first
  // operand for 1 + 2 folded to 3.
  ASSERT_TRUE(unfolded(d, PlusA));
  EXPECT_EQ(foldedValue(cast<CastE>(cast<BinOp>(d)->e1)->e), 3);
}

TEST_F(ModelTest, ExpressionFolding) {
  EXPECT_EQ(foldedValue(constFold(true, mk<Const>(mk<CChr>('a')))), 97);
  EXPECT_EQ(foldedValue(constFold(true, mk<Const>(mk<CChr>(static_cast<char>(200))))), -56);
  const CInt64* c = asInt(constFold(true, mk<CastE>(tint(ISChar), ci(300))));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, 44);
  EXPECT_EQ(c->ik, ISChar);
  EXPECT_EQ(foldedValue(constFold(true, mk<CastE>(tint(IUChar), ci(-1)))), 255);
  EXPECT_EQ(
      foldedValue(constFold(true, mk<CastE>(mk<TInt>(IInt, attributes{mk<attribute>("const")}), ci(3)))), 3);
  // A volatile target type keeps its cast, whereas the const one above folds to 3.
  EXPECT_TRUE(
      isa<CastE>(constFold(true, mk<CastE>(mk<TInt>(IInt, attributes{mk<attribute>("volatile")}), ci(3)))));
  EXPECT_EQ(foldedValue(constFold(true, mk<UnOp>(Neg, ci(5), intType))), -5);
  EXPECT_EQ(constFold(true, mk<UnOp>(LogNot, ci(0), intType)), oneExp);
  EXPECT_EQ(constFold(true, mk<UnOp>(LogNot, ci(7), intType)), zeroExp);
  // The complement is cut to the result type: in an unsigned char, ~0 is 255.
  EXPECT_EQ(foldedValue(constFold(true, mk<UnOp>(BitNot, ci(0), tint(IUChar)))), 255);
  const exp* negd = mk<UnOp>(Neg, mk<Const>(mk<CReal>(1.5, FDouble)), doubleType);
  EXPECT_EQ(constFold(true, negd), negd);
  const exp* q = mk<Question>(ci(1), mk<BinOp>(PlusA, ci(1), ci(2), intType), ci(3), intType);
  // The conditional is returned untouched, even though its condition is constant and 1 + 2 inside
  // it could fold.
  EXPECT_EQ(constFold(true, q), q);
  // Sizes fold only with machdep, into the size kind.
  const exp* so = mk<SizeOf>(intType);
  EXPECT_EQ(constFold(false, so), so);
  c = asInt(constFold(true, so));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, 4);
  EXPECT_EQ(c->ik, IUInt);
  // Three characters and the terminating zero.
  EXPECT_EQ(foldedValue(constFold(true, mk<SizeOfStr>("abc"))), 4);
  EXPECT_EQ(foldedValue(constFold(true, mk<AlignOfE>(mk<Const>(mk<CStr>("abc"))))), 1);
  opts.msvcMode = true;
  EXPECT_EQ(foldedValue(constFold(true, mk<AlignOfE>(mk<Const>(mk<CStr>("abc"))))), 4);
  // Restored here because the option is global and would still apply to the checks that follow.
  opts.msvcMode = false;
  // Nothing to fold: the very same node comes back.
  varinfo* xv = mkVar("x", intType, false);
  const exp* sum = mk<BinOp>(PlusA, lvalOf(xv), lvalOf(xv), intType);
  EXPECT_EQ(constFold(true, sum), sum);
  // Covers the path through a memory reference, its cast and its index. An unchanged result at
  // each level must not cause a new node further up.
  const exp* idx =
      mk<Lval>(mk<lval>(mk<Mem>(mk<CastE>(intPtrType, lvalOf(xv))), mk<Index>(lvalOf(xv), noOffset())));
  EXPECT_EQ(constFold(true, idx), idx);
}

TEST_F(ModelTest, ConstantsAndArrayLengths) {
  const typ* arr = mk<TArray>(intType, ci(10));
  varinfo* local = mkVar("a", arr, false);
  varinfo* global = mkVar("g", arr, true);
  // Not marked global, yet constant below: its function type is enough, as a function's address
  // does not depend on a stack frame.
  varinfo* fn = mkVar("f", mk<TFun>(intType, std::vector<funarg>{}, false), false);
  varinfo* xv = mkVar("x", intType, false);
  // An array stands for its address, which is fixed for a global but differs from call to call for
  // a local.
  EXPECT_FALSE(isConstant(lvalOf(local)));
  EXPECT_TRUE(isConstant(lvalOf(global)));
  EXPECT_TRUE(isConstant(lvalOf(fn)));
  // A constant index keeps the address constant; an index read from x does not.
  EXPECT_TRUE(isConstant(mk<AddrOf>(mk<lval>(mk<Var>(global), mk<Index>(ci(2), noOffset())))));
  EXPECT_FALSE(isConstant(mk<AddrOf>(mk<lval>(mk<Var>(global), mk<Index>(lvalOf(xv), noOffset())))));
  EXPECT_EQ(lenOfArray(ci(10)), 10);
  // The length is folded before it is read: 2 * sizeof(int) = 8.
  EXPECT_EQ(lenOfArray(mk<BinOp>(Mult, ci(2), mk<SizeOf>(intType), intType)), 8);
  // A negative length, one that is not constant and an absent one are all reported by the same
  // exception.
  EXPECT_THROW(lenOfArray(ci(-1)), LenOfArray);
  EXPECT_THROW(lenOfArray(lvalOf(xv)), LenOfArray);
  EXPECT_THROW(lenOfArray(nullptr), LenOfArray);
  EXPECT_EQ(foldedValue(increm(ci(4), 3)), 7);
}

// Folded values agree with the compiler's own evaluation of the same C
// expression, under both models.
TEST_F(ModelTest, FoldingAgreesWithTheCompiler) {
  struct Row {
    binop op;
    // The C spelling of op. The two must agree, as one drives the folding and the other goes into
    // the generated source.
    const char* sym;
    ikind k;
    int64_t a, b;
  };
  // No row overflows a signed type, since the compiler must be able to evaluate each one as a
  // constant expression.
  const Row rows[] = {
      {PlusA, "+", IUInt, 4294967295LL, 1},
      {MinusA, "-", IUInt, 0, 1},
      {Mult, "*", IUInt, 65536, 65536},
      {Mult, "*", IUShort, 300, 300},
      {Div, "/", IInt, -7, 2},
      {Mod, "%", IInt, -7, 2},
      {Div, "/", IUInt, 4294967289LL, 2},
      {Mod, "%", IULong, 17, 5},
      {ShiftLeft, "<<", IUInt, 1, 31},
      {ShiftRight, ">>", IInt, -16, 2},
      {ShiftRight, ">>", IUInt, 4294967295LL, 4},
      {ShiftLeft, "<<", IULongLong, 1, 63},
      {ShiftRight, ">>", ILong, -1, 20},
      {ShiftLeft, "<<", IULong, 3, 30},
      {BitAnd, "&", IInt, -1, 255},
      {BitOr, "|", ILongLong, -4611686018427387904LL, 1},
      {BitXor, "^", IUChar, 255, 15},
      {Lt, "<", IUInt, 4294967295LL, 1},
      {Ge, ">=", IInt, -1, 1},
      {Eq, "==", ILongLong, 5, 5},
      {Ne, "!=", IULong, 0, 0},
      {LogAnd, "&&", IInt, 2, 5},
      {LogAnd, "&&", IInt, 2, 0},
      {LogOr, "||", IInt, 0, 7},
      {LogOr, "||", ILong, 0, 0},
      {PlusA, "+", ILong, 2147483647, 0},
  };
  for (bool wide : {false, true}) {
    const char* flags = wide ? GccHarness::kFlagsLP64 : GccHarness::kFlags32;
    if (!GccHarness::available(flags)) GTEST_SKIP() << "gcc " << flags << " cannot build programs here";
    ZopTest::useModel(wide ? lp64() : Machdep::gccMachine);
    std::ostringstream src;
    int n = 0;
    for (const Row& r : rows) {
      // Relies on the comparison operators lying together from Lt to Ne in the enumeration. An
      // operator inserted between them would be taken for a comparison.
      bool cmp = r.op >= Lt && r.op <= Ne;
      bool logic = r.op == LogAnd || r.op == LogOr;
      // C gives comparisons and logical operators the type int, whatever the operands are.
      const typ* rt = cmp || logic ? intType : tint(r.k);
      // Operands as the elaborator gives them: converted to the operation's kind.
      const exp* a = constFold(true, mk<CastE>(tint(r.k), ci(r.a, ILongLong)));
      const exp* b = constFold(true, mk<CastE>(tint(r.k), ci(r.b, ILongLong)));
      const CInt64* f = asInt(constFoldBinOp(true, r.op, a, b, rt));
      ASSERT_TRUE(f) << "row " << n;
      std::string ct = cName(r.k);
      // The left side is cast to the folded kind because C computes narrow operands in int. With
      // unsigned short, 300 * 300 is 90000 there and 90000 - 65536 = 24464 after the cast, which
      // is the folded value.
      src << "_Static_assert((" << cName(f->ik) << ")((" << ct << ")" << r.a << "LL " << r.sym << " (" << ct
          << ")" << r.b << "LL) == (" << cName(f->ik) << ")" << static_cast<uint64_t>(f->value)
          << "ULL, \"row " << n << "\");\n";
      n++;
    }
    // Unary operators and casts.
    struct {
      // The same expression as C text and, in e, as a tree; a change to one needs the same change
      // in the other.
      const char* c;
      const exp* e;
    } un[] = {
        {"(signed char)300", mk<CastE>(tint(ISChar), ci(300))},
        {"(unsigned char)-1", mk<CastE>(tint(IUChar), ci(-1))},
        {"(unsigned short)70000", mk<CastE>(tint(IUShort), ci(70000))},
        {"-(unsigned int)5", mk<UnOp>(Neg, mk<CastE>(uintType, ci(5)), uintType)},
        {"~(unsigned long)0", mk<UnOp>(BitNot, mk<CastE>(ulongType, ci(0)), ulongType)},
        {"!(long)3", mk<UnOp>(LogNot, mk<CastE>(longType, ci(3)), intType)},
        {"(int)4294967296LL", mk<CastE>(intType, ci(4294967296LL, ILongLong))},
        {"(_Bool)256", mk<CastE>(tint(IBool), ci(256))},
    };
    for (auto& u : un) {
      // Folded under this pass's model, so ~(unsigned long)0 is 4294967295 at first and
      // 18446744073709551615 under LP64. (_Bool)256 is 1 in both, although its low byte is zero.
      const CInt64* f = asInt(constFold(true, u.e));
      ASSERT_TRUE(f) << u.c;
      src << "_Static_assert((" << u.c << ") == (" << cName(f->ik) << ")" << static_cast<uint64_t>(f->value)
          << "ULL, \"" << u.c << "\");\n";
    }
    GccHarness::Result r = GccHarness::compile(wide ? "fold64" : "fold32", flags, src.str(), false);
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

TEST_F(ModelTest, FoldingVisitor) {
  varinfo* xv = mkVar("x", intType, false);
  const exp* x = lvalOf(xv);
  auto sum = [](const exp* a, const exp* b) { return mk<BinOp>(PlusA, a, b, intType); };
  std::unique_ptr<nopZopVisitor> vis = constFoldVisitor(true);
  // Bottom up: (1 + 2) * x becomes 3 * x, and sizeof folds with machdep.
  const exp* e = mk<BinOp>(Mult, sum(ci(1), ci(2)), sum(x, mk<SizeOf>(intType)), intType);
  const exp* f = visitZopExpr(*vis, e);
  auto b = dyn_cast<BinOp>(f);
  ASSERT_TRUE(b);
  EXPECT_EQ(foldedValue(b->e1), 3);
  auto inner = dyn_cast<BinOp>(b->e2);
  ASSERT_TRUE(inner);
  // Compared by pointer: an operand that did not change is reused in the rebuilt parent.
  EXPECT_EQ(inner->e1, x);
  EXPECT_EQ(foldedValue(inner->e2), 4);
  // Nothing to fold: the same node.
  const exp* same = sum(x, x);
  EXPECT_EQ(visitZopExpr(*vis, same), same);
  // Without machdep sizeof stays.
  std::unique_ptr<nopZopVisitor> plain = constFoldVisitor(false);
  EXPECT_TRUE(isa<SizeOf>(cast<BinOp>(visitZopExpr(*plain, sum(x, mk<SizeOf>(intType))))->e2));
  // The arguments of __builtin_va_arg stay as written; an assignment around
  // it folds.
  varinfo* va = mkVar("__builtin_va_arg", mk<TFun>(voidType, std::nullopt, true), true);
  const instr* call = mk<Call>(nullptr, lvalOf(va), std::vector<const exp*>{sum(ci(1), ci(2))}, unknownLoc);
  // Visiting an instruction yields a list, so the size is checked before the element. The same
  // pointer shows that 1 + 2 in the argument was left alone.
  instrList out = visitZopInstr(*vis, call);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], call);
  const instr* asg = mk<Assign>(mk<lval>(mk<Var>(xv), noOffset()), sum(ci(1), ci(2)), unknownLoc);
  out = visitZopInstr(*vis, asg);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(foldedValue(cast<Assign>(out[0])->e), 3);
}
