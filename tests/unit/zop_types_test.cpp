/*
 * Exercises the type side of the IR: computing the types of expressions, lvalues and initialisers,
 * unrolling typedefs, classifying types and searching inside them. The tests build small trees
 * with mk and compare the result by content where a new type has to be built, and by pointer where
 * an existing node has to come back. Unusable input is expected to throw. The fixture runs initAll
 * before each test, and tests whose answer depends on initZOP call it themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

class ZopTypes : public ::testing::Test {
 protected:
  // initZOP is left out here because StringLiteralTypeFollowsTheModel has to see the state before
  // it. That check holds after another test in the same process only if initAll brings the earlier
  // state back.
  void SetUp() override { initAll(); }

  static const attribute* A(const std::string& n) { return mk<attribute>(n); }
  // Returns the typedef record and not a TNamed, so a test can wrap one record in uses with
  // different attributes and can later assign ttype to redefine it under existing uses.
  static typeinfo* typedefOf(const std::string& name, const typ* t) {
    typeinfo* ti = mk<typeinfo>();
    ti->tname = name;
    ti->ttype = t;
    return ti;
  }
  static const lval* lvOf(varinfo* v, const offset* o = noOffset()) {
    return mk<lval>(mk<Var>(v), o);
  }
  static const exp* cint(int64_t v, ikind k = IInt) { return mk<Const>(mk<CInt64>(v, k)); }
};

// Compares types by content. EXPECT_EQ on two type pointers demands the very same node, which is a
// stronger claim, so the two are not interchangeable.
#define EXPECT_TYPE(a, b) EXPECT_TRUE(equal((a), (b)))

TEST_F(ZopTypes, TypeOfEveryExpressionKind) {
  varinfo* arr = makeGlobalVar("arr", mk<TArray>(intType, cint(3), attributes{A("volatile")}));
  varinfo* x = makeGlobalVar("x", doubleType);
  enuminfo* ei = mk<enuminfo>();
  stmt* target = mkEmptyStmt();

  initZOP();
  struct Case {
    const char* what;
    const exp* e;
    const typ* want;
  };
  // Operators, conditionals and casts carry a result type, and typeOf must return it without
  // deriving one from the operands: the PlusA row adds two int constants yet wants ulongType. An
  // enumerator takes the type of its value, int here, and not the enum. The string row needs the
  // initZOP call above, or it would give charPtrType.
  const Case cases[] = {
      {"int constant", cint(5, IULong), mk<TInt>(IULong)},
      {"string", mk<Const>(mk<CStr>("hi")), constCharPtrType},
      {"wide string", mk<Const>(mk<CWStr>(std::vector<int64_t>{65})), mk<TPtr>(mk<TInt>(ILong))},
      {"character is int", mk<Const>(mk<CChr>('a')), intType},
      {"float", mk<Const>(mk<CReal>(1.5, FFloat)), mk<TFloat>(FFloat)},
      {"enumerator has its value's type", mk<Const>(mk<CEnum>(cint(1), "E1", ei)), intType},
      {"lvalue", mk<Lval>(lvOf(x)), doubleType},
      {"sizeof", mk<SizeOf>(doubleType), uintType},
      {"sizeof string", mk<SizeOfStr>("abc"), uintType},
      {"alignof", mk<AlignOfE>(mk<Lval>(lvOf(x))), uintType},
      {"unop carries its type", mk<UnOp>(Neg, cint(1), longType), longType},
      {"binop carries its type", mk<BinOp>(PlusA, cint(1), cint(2), ulongType), ulongType},
      {"question", mk<Question>(cint(1), cint(2), cint(3), charType), charType},
      {"cast", mk<CastE>(charPtrType, cint(0)), charPtrType},
      {"address", mk<AddrOf>(lvOf(x)), mk<TPtr>(doubleType)},
      {"address of label", mk<AddrOfLabel>(newStmtCell(target)), voidPtrType},
      {"start of array: the array's qualifier goes on the element", mk<StartOf>(lvOf(arr)),
       mk<TPtr>(mk<TInt>(IInt, attributes{A("volatile")}))},
  };
  for (const Case& c : cases) EXPECT_TYPE(typeOf(c.e), c.want) << c.what;
}

// One node is asked twice and answers differently, so the type is worked out from state read at
// the call and is not fixed when the literal is made.
TEST_F(ZopTypes, StringLiteralTypeFollowsTheModel) {
  const exp* s = mk<Const>(mk<CStr>("hi"));
  EXPECT_EQ(typeOf(s), charPtrType);  // before initialisation
  initZOP();
  EXPECT_EQ(typeOf(s), constCharPtrType);
}

TEST_F(ZopTypes, StartOfThroughTypedefMergesAttributes) {
  // The qualifiers of the typedef's use and of the array it names qualify
  // the elements; an attribute that is no qualifier stays on the pointer.
  typeinfo* ti = typedefOf("A3", mk<TArray>(intType, cint(3), attributes{A("volatile"), A("weak")}));
  varinfo* v = makeGlobalVar("a", mk<TNamed>(ti, attributes{A("const")}));
  EXPECT_TYPE(typeOf(mk<StartOf>(lvOf(v))),
              mk<TPtr>(mk<TInt>(IInt, attributes{A("const"), A("volatile")}), attributes{A("weak")}));

  varinfo* notArray = makeGlobalVar("i", intType);
  EXPECT_THROW(typeOf(mk<StartOf>(lvOf(notArray))), Errormsg::Error);
}

// Walking an offset hands qualifiers of the container down to the part, so field x of a const S is
// const int. packed is no qualifier and is not handed down, so the same field of p stays plain
// int.
TEST_F(ZopTypes, OffsetsBlendOnlyTypeAttributes) {
  compinfo* ci = mkCompInfo(
      true, "S", [](compinfo*) { return std::vector<fieldDesc>{{"x", intType}}; }, {});
  fieldinfo* fx = ci->cfields[0];
  const offset* field = mk<Field>(fx, noOffset());
  varinfo* c = makeGlobalVar("c", mk<TComp>(ci, attributes{A("const")}));
  varinfo* p = makeGlobalVar("p", mk<TComp>(ci, attributes{A("packed")}));
  EXPECT_TYPE(typeOfLval(lvOf(c, field)), mk<TInt>(IInt, attributes{A("const")}));
  EXPECT_TYPE(typeOfLval(lvOf(p, field)), intType);

  // An element of a const array of structs: the const reaches the field.
  varinfo* arr = makeGlobalVar("arr", mk<TArray>(mk<TComp>(ci), cint(2), attributes{A("const")}));
  EXPECT_TYPE(typeOfLval(lvOf(arr, mk<Index>(zeroExp, field))),
              mk<TInt>(IInt, attributes{A("const")}));

  varinfo* i = makeGlobalVar("i", intType);
  EXPECT_THROW(typeOfLval(lvOf(i, field)), Errormsg::Error);
  EXPECT_THROW(typeOfLval(lvOf(i, mk<Index>(zeroExp, noOffset()))), Errormsg::Error);
}

TEST_F(ZopTypes, MemOfPointerToTypedefIsTheTypedefItself) {
  const typ* named = mk<TNamed>(typedefOf("T", intType));
  varinfo* p = makeGlobalVar("p", mk<TPtr>(named));
  // Compared by pointer: the dereference returns the pointer's base as it stands, without
  // unrolling T to int.
  EXPECT_EQ(typeOfLval(mk<lval>(mk<Mem>(mk<Lval>(lvOf(p))), noOffset())), named);

  varinfo* i = makeGlobalVar("i", intType);
  // The capture has to start before the call that prints. Three things are expected of the
  // failure: the exception, a message that includes the printed expression i, and the hadErrors
  // flag.
  testing::internal::CaptureStderr();
  EXPECT_THROW(typeOfLval(mk<lval>(mk<Mem>(mk<Lval>(lvOf(i))), noOffset())), Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": Bug: typeOfLval: Mem on a non-pointer (i)"), std::string::npos) << err;
  EXPECT_TRUE(Errormsg::state.hadErrors);
}

TEST_F(ZopTypes, UnrollMergesTypedefAttributes) {
  typeinfo* b = typedefOf("B", mk<TInt>(IInt, attributes{A("restrict")}));
  typeinfo* a = typedefOf("A", mk<TNamed>(b, attributes{A("volatile")}));
  const typ* u = unrollType(mk<TNamed>(a, attributes{A("const")}));
  EXPECT_TYPE(u, mk<TInt>(IInt, attributes{A("const"), A("restrict"), A("volatile")}));
  EXPECT_EQ(unrollType(intPtrType), intPtrType);  // not a typedef: the very same node

  // One use unrolls to one node, until a typedef on the way names another
  // type (the merger and redeclarations rewrite typedefs in place).
  const typ* use = mk<TNamed>(a, attributes{A("const")});
  const typ* first = unrollType(use);
  EXPECT_EQ(unrollType(use), first);
  // Redefines the typedef two steps below the use, so a remembered result that was checked against
  // A alone would be stale. restrict belonged to the old int and goes with it, while const and
  // volatile stay. Redefining A afterwards drops volatile too and leaves const double.
  b->ttype = mk<TFloat>(FDouble);
  EXPECT_TYPE(unrollType(use), mk<TFloat>(FDouble, attributes{A("const"), A("volatile")}));
  a->ttype = mk<TNamed>(b);
  EXPECT_TYPE(unrollType(use), mk<TFloat>(FDouble, attributes{A("const")}));

  // Deep unrolling stops at composites: their fields keep their typedefs.
  const typ* tnInt = mk<TNamed>(typedefOf("myint", intType));
  compinfo* ci = mkCompInfo(
      true, "S", [&](compinfo*) { return std::vector<fieldDesc>{{"f", tnInt}}; }, {});
  const typ* sT = mk<TComp>(ci);
  // The pointer is rebuilt because its base loses the typedef ST, but sT itself is reused.
  // Descending into fields would not end on a struct that points to itself.
  const typ* deep = unrollTypeDeep(mk<TPtr>(mk<TNamed>(typedefOf("ST", sT))));
  ASSERT_EQ(deep->kind, typ::TPtr);
  EXPECT_EQ(cast<TPtr>(deep)->base, sT);
  EXPECT_EQ(ci->cfields[0]->ftype, tnInt);
  const typ* fn = unrollTypeDeep(mk<TFun>(tnInt, std::vector<funarg>{{"a", tnInt, {}}}, false));
  EXPECT_TYPE(fn, mk<TFun>(intType, std::vector<funarg>{{"a", intType, {}}}, false));
}

TEST_F(ZopTypes, Predicates) {
  const typ* tdPtr = mk<TNamed>(typedefOf("P", intPtrType));
  enuminfo* ei = mk<enuminfo>();
  const typ* en = mk<TEnum>(ei);
  const typ* fun = mk<TFun>(voidType, std::nullopt, false);
  const typ* arr = mk<TArray>(intType, nullptr);
  struct Case {
    const typ* t;
    bool isvoid, voidptr, integral, arith, ptr, scalar, function, array;
  };
  // The predicates look through typedefs: tdPtr names int *, so it is a pointer and a scalar but
  // not void *. Enums count as integral and arithmetic. Functions and arrays are not scalars,
  // although C turns them into pointers in most expressions.
  const Case cases[] = {
      {voidType, true, false, false, false, false, false, false, false},
      {voidPtrType, false, true, false, false, true, true, false, false},
      {intType, false, false, true, true, false, true, false, false},
      {en, false, false, true, true, false, true, false, false},
      {doubleType, false, false, false, true, false, true, false, false},
      {tdPtr, false, false, false, false, true, true, false, false},
      {fun, false, false, false, false, false, false, true, false},
      {arr, false, false, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVoidType(c.t), c.isvoid);
    EXPECT_EQ(isVoidPtrType(c.t), c.voidptr);
    EXPECT_EQ(isIntegralType(c.t), c.integral);
    EXPECT_EQ(isArithmeticType(c.t), c.arith);
    EXPECT_EQ(isPointerType(c.t), c.ptr);
    EXPECT_EQ(isScalarType(c.t), c.scalar);
    EXPECT_EQ(isFunctionType(c.t), c.function);
    EXPECT_EQ(isArrayType(c.t), c.array);
  }
}

TEST_F(ZopTypes, Completeness) {
  auto structOf = [](const typ* last) {
    return mk<TComp>(mkCompInfo(
        true, "S", [&](compinfo*) { return std::vector<fieldDesc>{{"a", intType}, {"b", last}}; },
        {}));
  };
  const typ* noLen = mk<TArray>(intType, nullptr);
  const typ* zeroLen = mk<TArray>(intType, cint(0));
  // Completeness here is not C's notion, since void counts as complete. A type is incomplete when
  // it is an array with no length or with a length that evaluates to 0, even behind a cast, or a
  // struct whose last field is such an array.
  const std::pair<const typ*, bool> cases[] = {
      {noLen, false},
      {zeroLen, false},
      {mk<TArray>(intType, mk<CastE>(longType, cint(0))), false},
      {mk<TArray>(noLen, cint(2)), true},  // the element type is not examined
      {structOf(noLen), false},
      {structOf(intType), true},
      {mk<TComp>(mkCompInfo(false, "U", [](compinfo*) { return std::vector<fieldDesc>{}; }, {})), true},
      {mk<TFun>(intType, std::nullopt, false), true},
      {voidType, true},
  };
  for (auto [t, want] : cases) EXPECT_EQ(isCompleteType(t), want);
}

TEST_F(ZopTypes, ExistsTypeTerminatesOnRecursiveStructs) {
  compinfo* node = mkCompInfo(
      true, "node",
      [](compinfo* self) {
        return std::vector<fieldDesc>{{"next", mk<TPtr>(mk<TComp>(self))}, {"v", intType}};
      },
      {});
  const typ* t = mk<TComp>(node);
  int calls = 0;
  auto findFloat = [&](const typ* u) {
    ++calls;
    return u->kind == typ::TFloat ? ExistsFound : ExistsLookInside;
  };
  EXPECT_FALSE(existsType(findFloat, t));
  // The inner TComp is a different node from t but shares its compinfo, so the guard against
  // endless recursion has to go by compinfo. The callback is still asked about that node before
  // the descent stops, which makes it the third of the four calls.
  EXPECT_EQ(calls, 4);  // node, next, node again (not entered), v
  EXPECT_TRUE(existsType(findFloat, mk<TFun>(intType, std::vector<funarg>{{"", mk<TPtr>(doubleType), {}}}, false)));
  EXPECT_FALSE(existsType([](const typ* u) { return u->kind == typ::TPtr ? ExistsNotHere : ExistsLookInside; },
                          mk<TPtr>(doubleType)));
}

TEST_F(ZopTypes, FieldsFunctionsAndCasts) {
  compinfo* ci = mkCompInfo(
      true, "S",
      [](compinfo*) { return std::vector<fieldDesc>{{"a", intType}, {"b", intType}, {"a", doubleType}}; },
      {});
  // Two fields are called a, and the first in declaration order wins. A missing name throws
  // NotFound and not Error, so a caller can catch it separately.
  EXPECT_EQ(getCompField(ci, "a"), ci->cfields[0]);
  EXPECT_THROW(getCompField(ci, "zz"), Errormsg::NotFound);

  const typ* ft = mk<TFun>(intType, std::vector<funarg>{}, true, attributes{A("cdecl")});
  const typ* td = mk<TNamed>(typedefOf("F", ft), attributes{A("stdcall")});
  // Splitting unrolls the typedef, so attributes of its use join those of the function type: cdecl
  // from ft, then stdcall from td. args holds a value because ft has an empty parameter list,
  // where std::nullopt would mean no prototype.
  funParts p = splitFunctionType(td);
  EXPECT_EQ(p.ret, intType);
  EXPECT_TRUE(p.isva);
  ASSERT_TRUE(p.args->has_value());
  ASSERT_EQ(p.attrs.size(), 2u);
  EXPECT_EQ(p.attrs[0]->name, "cdecl");
  EXPECT_EQ(p.attrs[1]->name, "stdcall");
  EXPECT_THROW(splitFunctionType(intType), Errormsg::Error);
  EXPECT_THROW(splitFunctionTypeVI(makeGlobalVar("x", intType)), Errormsg::Error);

  varinfo* v = makeGlobalVar("v", intType);
  const exp* lv = mk<Lval>(lvOf(v));
  EXPECT_EQ(stripCasts(mk<CastE>(longType, mk<CastE>(charType, lv))), lv);
  EXPECT_EQ(stripCasts(lv), lv);

  // A compound initialiser carries its own type and so has one even without parts, while a single
  // initialiser takes the type of its expression.
  const init* ci2 = mk<CompoundInit>(doubleType, std::vector<initpart>{});
  EXPECT_EQ(typeOfInit(ci2), doubleType);
  EXPECT_TYPE(typeOfInit(mk<SingleInit>(cint(1, ILong))), longType);
}

}  // namespace
