/*
 * Checks what initZOP() sets up from the machine model: the table of builtin functions and the
 * basic types such as sizeofType, wcharType and the pointer-sized integers. A test changes
 * Machdep::currentMachine or opts first, then calls initZOP(), then looks at the table and the
 * types. Changes made after that call have no effect until initAll() has run again, so tests that
 * try several models repeat the whole sequence. The failing cases also look at the text printed to
 * stderr.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/initall.h"
#include "zop/zop.h"

using namespace Zop;

namespace {

// SetUp stops at initAll() and leaves initZOP() to each test, because the model and the dialect
// have to be chosen before it.
class ZopBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { initAll(); }

  static ikind kindOf(const typ* t) { return cast<TInt>(t)->ik; }
  // Throws with the name when the builtin is absent, so the test fails with a readable message
  // instead of following a null pointer. The reference points into the table, so look the entry up
  // again after initAll().
  static const builtinEntry& entry(const char* n) {
    const builtinEntry* e = builtinFunctions.find(n);
    if (!e) throw std::runtime_error(std::string("no builtin ") + n);
    return *e;
  }
  // Returns a copy, so a test can change single fields without touching the shared gccMachine.
  static Machdep::machineModel model() { return Machdep::gccMachine; }
};

TEST_F(ZopBuiltins, GccListWithTheBuiltInModel) {
  EXPECT_TRUE(builtinFunctions.empty());  // until initialisation
  initZOP();
  // The same count is expected in OrderIsInsertionOrder and InitialisationFromTheBuiltInModel, so
  // a builtin added to the gcc list means changing each of them.
  EXPECT_EQ(builtinFunctions.size(), 703u);
  EXPECT_EQ(entry("__builtin_next_arg").ret->kind, typ::TBuiltin_va_list);
  EXPECT_EQ(kindOf(entry("__builtin_strlen").ret), IUInt);
  // The types are picked by size from the model: 32 bits fit int, while 64 bits need long long
  // here because long is not 8 bytes wide in this model.
  EXPECT_EQ(kindOf(entry("__builtin_bswap32").ret), IInt);
  EXPECT_EQ(kindOf(entry("__builtin_bswap64").params.at(0)), ILongLong);
  // The core list has no double form of modf; gcc's list gives it.
  EXPECT_EQ(cast<TPtr>(entry("__builtin_modf").params.at(1))->base, doubleType);
  EXPECT_TRUE(builtinFunctions.contains("__builtin_modff"));
  EXPECT_TRUE(builtinFunctions.contains("__builtin_modfl"));

  const builtinEntry& pf = entry("__builtin___printf_chk");
  EXPECT_TRUE(pf.isva);
  ASSERT_EQ(pf.params.size(), 2u);
  EXPECT_EQ(pf.params[1], constCharPtrType);
  const builtinEntry& sync = entry("__sync_fetch_and_add");
  EXPECT_TRUE(sync.isva);
  EXPECT_TRUE(sync.params.empty());
  EXPECT_TRUE(hasAttribute("overloaded", sync.ret->attrs));
  const builtinEntry& add = entry("__builtin_ia32_addps");
  ASSERT_EQ(add.ret->attrs.size(), 1u);
  EXPECT_EQ(add.ret->attrs[0]->name, "__vector_size__");
  EXPECT_EQ(cast<TFloat>(entry("__builtin_sqrtl").ret)->fk, FLongDouble);
  EXPECT_EQ(cast<TFloat>(entry("__builtin_sqrtf").ret)->fk, FFloat);
}

// The library functions gcc knows as builtins carry gcc's prototypes, so a
// call made without a declaration keeps its argument and result types.
TEST_F(ZopBuiltins, LibraryBuiltinsHaveGccPrototypes) {
  initZOP();
  EXPECT_EQ(entry("__builtin_abort").ret, voidType);
  // An empty list without isva means the function takes no arguments. For the overloaded and
  // type-generic builtins the empty list comes with isva and means that the arguments are not
  // fixed.
  EXPECT_TRUE(entry("__builtin_abort").params.empty());
  EXPECT_FALSE(entry("__builtin_abort").isva);
  const builtinEntry& pf = entry("__builtin_printf");
  EXPECT_TRUE(pf.isva);
  ASSERT_EQ(pf.params.size(), 1u);
  EXPECT_EQ(pf.params[0], constCharPtrType);
  EXPECT_EQ(entry("__builtin_malloc").ret, voidPtrType);
  EXPECT_EQ(kindOf(entry("__builtin_malloc").params.at(0)), IUInt);  // size_t
  EXPECT_EQ(kindOf(entry("__builtin_llabs").ret), ILongLong);
  EXPECT_EQ(kindOf(entry("__builtin_bswap16").ret), IUShort);
  EXPECT_EQ(cast<TFloat>(entry("__builtin_copysignf").params.at(1))->fk, FFloat);
  // Type-generic ones take whatever arguments they are given.
  const builtinEntry& ov = entry("__builtin_mul_overflow");
  EXPECT_TRUE(ov.isva);
  EXPECT_TRUE(ov.params.empty());
  EXPECT_EQ(kindOf(ov.ret), IBool);
  EXPECT_TRUE(entry("__builtin_isunordered").isva);
}

// gcc's lists, family by family, with gcc's prototypes.
TEST_F(ZopBuiltins, GccFamiliesHaveGccPrototypes) {
  initZOP();
  // Math in its three forms.
  EXPECT_EQ(entry("__builtin_log2").ret, doubleType);
  EXPECT_EQ(cast<TFloat>(entry("__builtin_log2f").params.at(0))->fk, FFloat);
  EXPECT_EQ(cast<TFloat>(entry("__builtin_log2l").ret)->fk, FLongDouble);
  EXPECT_EQ(kindOf(entry("__builtin_isnanf").ret), IInt);
  EXPECT_EQ(cast<TFloat>(entry("__builtin_finitef").params.at(0))->fk, FFloat);
  EXPECT_EQ(kindOf(entry("__builtin_llroundl").ret), ILongLong);
  // Objects and pointers.
  EXPECT_EQ(kindOf(entry("__builtin_dynamic_object_size").ret), IUInt);
  const builtinEntry& al = entry("__builtin_assume_aligned");
  EXPECT_TRUE(al.isva);
  EXPECT_EQ(al.params.size(), 2u);
  // The classification and overflow builtins take their arguments as they
  // are; the others are promoted.
  for (const char* n : {"__builtin_isnormal", "__builtin_isinf", "__builtin_signbit", "__builtin_fpclassify",
                        "__builtin_isgreater", "__builtin_classify_type", "__builtin_add_overflow_p",
                        "__builtin_mul_overflow"})
    EXPECT_TRUE(entry(n).typeGeneric) << n;
  EXPECT_FALSE(entry("__builtin_printf").typeGeneric);
  EXPECT_EQ(entry("__builtin_fpclassify").params.size(), 5u);
  // The atomic operations: overloaded ones like the __sync_ ones, sized ones
  // with their own types, fences with an int.
  for (const char* n : {"__atomic_load_n", "__atomic_fetch_add", "__atomic_or_fetch", "__atomic_store_n"}) {
    EXPECT_TRUE(hasAttribute("overloaded", entry(n).ret->attrs)) << n;
    EXPECT_TRUE(entry(n).isva) << n;
  }
  // The suffix is the operand size in bytes, and the type is the unsigned integer of that size: 2
  // gives unsigned short, and 8 gives unsigned long long in this model.
  EXPECT_EQ(kindOf(entry("__atomic_fetch_add_2").ret), IUShort);
  EXPECT_EQ(kindOf(entry("__atomic_load_8").ret), IULongLong);
  EXPECT_FALSE(builtinFunctions.contains("__atomic_load_16"));  // no 16-byte integer
  EXPECT_EQ(entry("__atomic_thread_fence").params, std::vector<const typ*>{intType});
  EXPECT_EQ(kindOf(entry("__atomic_compare_exchange").ret), IBool);
  // What gcc's parser knows.
  EXPECT_TRUE(entry("__builtin_choose_expr").isva);
}

// The builtin declarations head every output file in the table's order, so
// the order must be the same from run to run.
TEST_F(ZopBuiltins, OrderIsInsertionOrder) {
  initZOP();
  std::vector<std::string> first;
  for (const auto& [name, e] : builtinFunctions) first.push_back(name);
  ASSERT_EQ(first.size(), 703u);
  EXPECT_EQ(first.front(), "__builtin___fprintf_chk");
  EXPECT_EQ(first.back(), "__atomic_feraiseexcept");
  // Without this reset the second initZOP() would do nothing, and the list would be compared with
  // itself.
  initAll();
  initZOP();
  std::vector<std::string> second;
  for (const auto& [name, e] : builtinFunctions) second.push_back(name);
  EXPECT_EQ(first, second);
}

TEST_F(ZopBuiltins, TheModelShapesTheList) {
  Machdep::machineModel noVa = model();
  // Without a builtin va_list type the table is 703 - 690 = 13 entries shorter, and
  // __builtin_next_arg falls back to returning void *.
  noVa.builtin_va_list = false;
  Machdep::currentMachine = noVa;
  initZOP();
  EXPECT_EQ(builtinFunctions.size(), 690u);
  EXPECT_EQ(entry("__builtin_next_arg").ret, voidPtrType);
  EXPECT_FALSE(builtinFunctions.contains("__builtin_va_start"));

  initAll();
  Machdep::machineModel lp64 = model();
  lp64.size_t_name = "unsigned long";
  lp64.sizeof_long = 8;
  Machdep::currentMachine = lp64;
  initZOP();
  for (const char* n : {"__builtin_strlen", "__builtin_alloca", "__builtin_object_size"}) {
    const builtinEntry& e = entry(n);
    // size_t is the parameter of alloca but the result of the other two, so the type to check is
    // taken from different places.
    const typ* size = std::string(n) == "__builtin_alloca" ? e.params.at(0) : e.ret;
    EXPECT_EQ(kindOf(size), IULong) << n;
  }
  EXPECT_EQ(kindOf(entry("__builtin_bswap64").ret), ILong);  // long is tried before long long

  initAll();
  Machdep::machineModel no64 = model();
  // Now no integer type is 8 bytes wide. The 64-bit byte swap is left out of the table without a
  // message, and the rest of the initialisation goes on.
  no64.sizeof_long_long = 16;
  Machdep::currentMachine = no64;
  testing::internal::CaptureStderr();
  initZOP();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(builtinFunctions.contains("__builtin_bswap64"));
  EXPECT_TRUE(builtinFunctions.contains("__builtin_bswap32"));
}

TEST_F(ZopBuiltins, MsvcListAndGuards) {
  opts.msvcMode = true;
  initZOP();
  ASSERT_EQ(builtinFunctions.size(), 1u);
  EXPECT_TRUE(entry("__annotation").isva);

  // Two guards are tried. The first call finds a table that initZOP() has already filled; the
  // second comes after initAll() but before initZOP(). The captured text is read once, after both.
  testing::internal::CaptureStderr();
  EXPECT_THROW(initGccBuiltins(), Errormsg::Error);
  initAll();
  EXPECT_THROW(initMsvcBuiltins(), Errormsg::Error);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Bug: builtins already initialized."), std::string::npos) << err;
  EXPECT_NE(err.find("Bug: Call initZOP before initGccBuiltins"), std::string::npos) << err;
}

TEST_F(ZopBuiltins, InitialisationFromTheBuiltInModel) {
  EXPECT_EQ(stringLiteralType, charPtrType);
  EXPECT_FALSE(zopInitialised);
  initZOP();
  EXPECT_TRUE(zopInitialised);
  EXPECT_EQ(kindOf(sizeofType), IUInt);
  EXPECT_EQ(kindOf(wcharType), ILong);
  EXPECT_EQ(wcharKind, ILong);
  // The model decides whether string literals are const. Before initZOP() the type is plain char
  // *, and a model with const_string_literals off keeps it that way.
  EXPECT_EQ(stringLiteralType, constCharPtrType);
  EXPECT_EQ(kindOf(pointerSizedUIntType), IUInt);
  EXPECT_EQ(kindOf(pointerSizedIntType), IInt);
  EXPECT_EQ(Machdep::currentMachine, Machdep::gccMachine);

  // Only the first call does anything.
  opts.msvcMode = true;
  initZOP();
  EXPECT_EQ(builtinFunctions.size(), 703u);
}

TEST_F(ZopBuiltins, InitialisationFromAnEnvironmentModel) {
  struct Case {
    int ptr, lng, llong;
    ikind u, s;
  };
  // The pointer-sized types are found by matching sizes. With 8-byte pointers long is taken if it
  // has 8 bytes, otherwise long long; a 1-byte pointer gives the unsigned and signed char kinds.
  const Case cases[] = {{8, 8, 8, IULong, ILong}, {8, 4, 8, IULongLong, ILongLong}, {1, 4, 8, IUChar, ISChar}};
  for (const Case& c : cases) {
    initAll();
    Machdep::machineModel m = model();
    m.sizeof_pointer = c.ptr;
    m.sizeof_long = c.lng;
    m.sizeof_long_long = c.llong;
    m.const_string_literals = false;
    Machdep::currentMachine = m;
    initZOP();
    EXPECT_EQ(int(kindOf(pointerSizedUIntType)), int(c.u)) << c.ptr << " " << c.lng;
    EXPECT_EQ(int(kindOf(pointerSizedIntType)), int(c.s)) << c.ptr << " " << c.lng;
    EXPECT_EQ(stringLiteralType, charPtrType);
    EXPECT_EQ(Machdep::currentMachine.sizeof_pointer, c.ptr);
  }

  // The environment's model and the MSVC list.
  initAll();
  // The changed int size must survive initZOP(), which shows that a model set beforehand is kept
  // and not replaced by gccMachine, in MSVC mode too.
  Machdep::machineModel m = model();
  m.sizeof_int = 2;
  Machdep::currentMachine = m;
  opts.msvcMode = true;
  initZOP();
  EXPECT_EQ(Machdep::currentMachine.sizeof_int, 2);
  EXPECT_EQ(builtinFunctions.size(), 1u);
}

TEST_F(ZopBuiltins, InitialisationRefusesUnknownSpellingsAndSizes) {
  struct Case {
    const char* sizeT;
    int ptr;
    const char* message;
  };
  // The size_t spelling must match a known one exactly, so two spaces in "unsigned  int" are
  // enough to fail. In the last row the spelling is fine, but no integer type has 3 bytes to match
  // the pointer.
  const Case cases[] = {
      {"unsigned long long", 4, "initZOP: cannot find the right ikind for type unsigned long long"},
      {"unsigned  int", 4, "initZOP: cannot find the right ikind for type unsigned  int"},
      {"unsigned int", 3, "initZOP: cannot find the right ikind for size 3"},
  };
  for (const Case& c : cases) {
    initAll();
    Machdep::machineModel m = model();
    m.size_t_name = c.sizeT;
    m.sizeof_pointer = c.ptr;
    Machdep::currentMachine = m;
    testing::internal::CaptureStderr();
    EXPECT_THROW(initZOP(), Errormsg::Error);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // A failed start leaves nothing half done: the flag stays false and the table stays empty.
    EXPECT_FALSE(zopInitialised);
    EXPECT_TRUE(builtinFunctions.empty());
  }
}

}  // namespace
