// The builtin function tables of the GCC and MSVC dialects.
#include "zop/builtins.h"

#include <cassert>

#include "errormsg.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/machdep.h"
#include "zop/state.h"

namespace Zop {

BuiltinTable builtinFunctions;

void BuiltinTable::clear() {
  entries_.clear();
  index_.clear();
}

void BuiltinTable::add(std::string name, builtinEntry e) {
  if (index_.count(name)) return;
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(e));
}

const builtinEntry* BuiltinTable::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void initBuiltinTable() {
  builtinFunctions.clear();
}

namespace {

void checkFillable() {
  if (!zopInitialised) Errormsg::s(bug("Call initZOP before initGccBuiltins"));
  if (!builtinFunctions.empty()) Errormsg::s(bug("builtins already initialized."));
}

void add(std::string name, const typ* ret, std::vector<const typ*> params, bool isva = false) {
  builtinFunctions.add(std::move(name), builtinEntry{ret, std::move(params), isva});
}

// __builtin_bswapN maps the signed integer of N bits to itself; with no
// integer kind of that size the entry is left out.
void addSwap(int bits) {
  assert(bits % 8 == 0);
  try {
    const typ* t = mk<TInt>(intKindForSize(bits / 8, false));
    add("__builtin_bswap" + std::to_string(bits), t, {t});
  } catch (const Errormsg::NotFound&) {
  }
}

}  // namespace

void initGccBuiltins() {
  checkFillable();
  const bool hasVaList = Machdep::currentMachine.builtin_va_list;
  const typ* SIZE = sizeofType;
  const typ* VA = mk<TBuiltin_va_list>();
  const typ* INT = intType;
  const typ* UINT = uintType;
  const typ* VOID = voidType;
  const typ* VOIDP = voidPtrType;
  const typ* CHARP = charPtrType;
  const typ* CCHARP = constCharPtrType;
  const typ* CVOIDP = mk<TPtr>(mk<TVoid>(attributes{mk<attribute>("const")}));
  const typ* ULL = mk<TInt>(IULongLong);
  const typ* V4SF = mk<TFloat>(
      FFloat, attributes{mk<attribute>("__vector_size__", std::vector<const attrparam*>{mk<AInt>(16)})});
  const typ* OVL = mk<TVoid>(attributes{mk<attribute>("overloaded")});
  const typ* BOOL = mk<TInt>(IBool);
  const typ* FUNPTR = mk<TPtr>(mk<TFun>(voidType, std::nullopt, false));

  // Checked string and format functions.
  add("__builtin___fprintf_chk", INT, {VOIDP, INT, CCHARP}, true);
  for (const char* n : {"__builtin___memcpy_chk", "__builtin___memmove_chk", "__builtin___mempcpy_chk"})
    add(n, VOIDP, {VOIDP, CVOIDP, SIZE, SIZE});
  add("__builtin___memset_chk", VOIDP, {VOIDP, INT, SIZE, SIZE});
  add("__builtin___printf_chk", INT, {INT, CCHARP}, true);
  add("__builtin___snprintf_chk", INT, {CHARP, SIZE, INT, SIZE, CCHARP}, true);
  add("__builtin___sprintf_chk", INT, {CHARP, INT, SIZE, CCHARP}, true);
  for (const char* n : {"__builtin___stpcpy_chk", "__builtin___strcat_chk", "__builtin___strcpy_chk"})
    add(n, CHARP, {CHARP, CCHARP, SIZE});
  for (const char* n : {"__builtin___strncat_chk", "__builtin___strncpy_chk"})
    add(n, CHARP, {CHARP, CCHARP, SIZE, SIZE});
  add("__builtin___vfprintf_chk", INT, {VOIDP, INT, CCHARP, VA});
  add("__builtin___vprintf_chk", INT, {INT, CCHARP, VA});
  add("__builtin___vsnprintf_chk", INT, {CHARP, SIZE, INT, SIZE, CCHARP, VA});
  add("__builtin___vsprintf_chk", INT, {CHARP, INT, SIZE, CCHARP, VA});

  // Floating-point functions, each for double, float ("f") and long double ("l").
  struct fkindForm {
    const char* suffix;
    const typ* t;
  };
  const fkindForm kinds[] = {{"", doubleType}, {"f", mk<TFloat>(FFloat)}, {"l", mk<TFloat>(FLongDouble)}};
  for (const char* b : {"acos", "asin", "atan", "ceil", "cos", "cosh", "exp", "fabs", "floor", "log",
                        "log10", "sin", "sinh", "sqrt", "tan", "tanh"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t});
  for (const char* b : {"atan2", "fmod"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t, k.t});
  for (const fkindForm& k : kinds)
    add(std::string("__builtin_frexp") + k.suffix, k.t, {k.t, intPtrType});
  for (const char* b : {"ldexp", "powi"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t, INT});
  for (const char* b : {"huge_val", "inf"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {});
  for (const char* b : {"nan", "nans"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {CCHARP});
  // modf has no double form.
  add("__builtin_modff", kinds[1].t, {kinds[1].t, mk<TPtr>(kinds[1].t)});
  add("__builtin_modfl", kinds[2].t, {kinds[2].t, mk<TPtr>(kinds[2].t)});

  // Bit operations, for unsigned int, unsigned long ("l") and unsigned long long ("ll").
  for (const char* b : {"clz", "ctz", "ffs", "parity", "popcount"}) {
    add(std::string("__builtin_") + b, INT, {UINT});
    add(std::string("__builtin_") + b + "l", INT, {ulongType});
    add(std::string("__builtin_") + b + "ll", INT, {ULL});
  }

  addSwap(32);
  addSwap(64);

  // Memory and string functions.
  add("__builtin_alloca", VOIDP, {SIZE});
  add("__builtin_memcpy", VOIDP, {VOIDP, CVOIDP, SIZE});
  add("__builtin_mempcpy", VOIDP, {VOIDP, CVOIDP, SIZE});
  add("__builtin_memset", VOIDP, {VOIDP, INT, INT});
  add("__builtin_bcopy", VOID, {CVOIDP, VOIDP, SIZE});
  add("__builtin_bzero", VOID, {VOIDP, SIZE});
  add("__builtin_stpcpy", CHARP, {CHARP, CCHARP});
  add("__builtin_strcpy", CHARP, {CHARP, CCHARP});
  add("__builtin_strchr", CHARP, {CHARP, INT});
  add("__builtin_strcmp", INT, {CCHARP, CCHARP});
  add("__builtin_strlen", SIZE, {CCHARP});
  add("__builtin_strcspn", SIZE, {CCHARP, CCHARP});
  add("__builtin_strspn", SIZE, {CCHARP, CCHARP});
  add("__builtin_strncat", CHARP, {CHARP, CCHARP, SIZE});
  add("__builtin_strncpy", CHARP, {CHARP, CCHARP, SIZE});
  add("__builtin_strncmp", INT, {CCHARP, CCHARP, SIZE});
  add("__builtin_strpbrk", CHARP, {CCHARP, CCHARP});

  // Other builtins.
  add("__builtin_constant_p", INT, {INT});
  add("__builtin_expect", longType, {longType, longType});
  add("__builtin_frame_address", VOIDP, {UINT});
  add("__builtin_return_address", VOIDP, {UINT});
  add("__builtin_object_size", SIZE, {VOIDP, INT});
  add("__builtin_prefetch", VOID, {CVOIDP}, true);
  add("__builtin_return", VOID, {CVOIDP});
  add("__builtin_types_compatible_p", INT, {SIZE, SIZE});
  add("__builtin_next_arg", hasVaList ? VA : VOIDP, {});
  add("__builtin_apply_args", VOIDP, {});
  add("__builtin_apply", VOIDP, {FUNPTR, VOIDP, SIZE});
  add("__builtin_va_arg_pack", INT, {});
  add("__builtin_va_arg_pack_len", INT, {});

  // Vector operations on four floats.
  for (const char* n : {"__builtin_ia32_addps", "__builtin_ia32_subps", "__builtin_ia32_mulps",
                        "__builtin_ia32_unpckhps", "__builtin_ia32_unpcklps", "__builtin_ia32_maxps"})
    add(n, V4SF, {V4SF, V4SF});

  // Atomic operations: no fixed parameters, all variadic.
  for (const char* n : {"__sync_fetch_and_add", "__sync_fetch_and_sub", "__sync_fetch_and_or",
                        "__sync_fetch_and_and", "__sync_fetch_and_xor", "__sync_fetch_and_nand",
                        "__sync_add_and_fetch", "__sync_sub_and_fetch", "__sync_or_and_fetch",
                        "__sync_and_and_fetch", "__sync_xor_and_fetch", "__sync_nand_and_fetch",
                        "__sync_val_compare_and_swap", "__sync_lock_test_and_set"})
    add(n, OVL, {}, true);
  add("__sync_bool_compare_and_swap", BOOL, {}, true);
  add("__sync_synchronize", VOID, {}, true);
  add("__sync_lock_release", VOID, {}, true);

  // The library functions and type-generic operations that gcc also knows
  // as builtins. Programs call them without a declaration; declared here,
  // their calls keep their prototypes and gcc takes them as its own
  // instead of linking ordinary functions of those names.
  const typ* LL = mk<TInt>(ILongLong);
  const typ* FLT = kinds[1].t;
  const typ* LDBL = kinds[2].t;
  add("__builtin_abort", VOID, {});
  add("__builtin_exit", VOID, {INT});
  add("__builtin_trap", VOID, {});
  add("__builtin_unreachable", VOID, {});
  add("__builtin_setjmp", INT, {VOIDP});
  add("__builtin_longjmp", VOID, {VOIDP, INT});
  add("__builtin_malloc", VOIDP, {SIZE});
  add("__builtin_calloc", VOIDP, {SIZE, SIZE});
  add("__builtin_realloc", VOIDP, {VOIDP, SIZE});
  add("__builtin_free", VOID, {VOIDP});
  add("__builtin_memchr", VOIDP, {CVOIDP, INT, SIZE});
  add("__builtin_memcmp", INT, {CVOIDP, CVOIDP, SIZE});
  add("__builtin_memmove", VOIDP, {VOIDP, CVOIDP, SIZE});
  add("__builtin_stpncpy", CHARP, {CHARP, CCHARP, SIZE});
  add("__builtin_strcat", CHARP, {CHARP, CCHARP});
  add("__builtin_strrchr", CHARP, {CCHARP, INT});
  add("__builtin_strstr", CHARP, {CCHARP, CCHARP});
  add("__builtin_index", CHARP, {CCHARP, INT});
  add("__builtin_rindex", CHARP, {CCHARP, INT});
  // The stream arguments are FILE pointers, which gcc takes from void *.
  add("__builtin_printf", INT, {CCHARP}, true);
  add("__builtin_printf_unlocked", INT, {CCHARP}, true);
  add("__builtin_sprintf", INT, {CHARP, CCHARP}, true);
  add("__builtin_snprintf", INT, {CHARP, SIZE, CCHARP}, true);
  add("__builtin_fprintf", INT, {VOIDP, CCHARP}, true);
  add("__builtin_fprintf_unlocked", INT, {VOIDP, CCHARP}, true);
  add("__builtin_puts", INT, {CCHARP});
  add("__builtin_putchar", INT, {INT});
  add("__builtin_fputc", INT, {INT, VOIDP});
  add("__builtin_fputs", INT, {CCHARP, VOIDP});
  add("__builtin_fputs_unlocked", INT, {CCHARP, VOIDP});
  add("__builtin_fwrite", SIZE, {CVOIDP, SIZE, SIZE, VOIDP});
  add("__builtin_abs", INT, {INT});
  add("__builtin_labs", longType, {longType});
  add("__builtin_llabs", LL, {LL});
  add("__builtin_imaxabs", LL, {LL});
  for (const char* b : {"copysign", "fmax", "fmin"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t, k.t});
  add("__builtin_isinff", INT, {FLT});
  add("__builtin_isinfl", INT, {LDBL});
  add("__builtin_clrsb", INT, {INT});
  add("__builtin_clrsbl", INT, {longType});
  add("__builtin_clrsbll", INT, {LL});
  add("__builtin_bswap16", mk<TInt>(IUShort), {mk<TInt>(IUShort)});
  // Type-generic: any arithmetic arguments, so no fixed parameters.
  for (const char* n : {"__builtin_isinf", "__builtin_isnan", "__builtin_isfinite", "__builtin_isnormal",
                        "__builtin_signbit", "__builtin_fpclassify", "__builtin_isgreater",
                        "__builtin_isgreaterequal", "__builtin_isless", "__builtin_islessequal",
                        "__builtin_islessgreater", "__builtin_isunordered", "__builtin_classify_type"})
    add(n, INT, {}, true);
  for (const char* n : {"__builtin_add_overflow", "__builtin_sub_overflow", "__builtin_mul_overflow"})
    add(n, BOOL, {}, true);

  // Variable arguments, only where the target has __builtin_va_list.
  if (hasVaList) {
    for (const char* n : {"__builtin_va_end", "__builtin_varargs_start", "__builtin_va_start",
                          "__builtin_stdarg_start"})
      add(n, VOID, {VA});
    add("__builtin_va_arg", VOID, {VA, SIZE, VOIDP});
    add("__builtin_va_copy", VOID, {VA, VA});
  }
}

void initMsvcBuiltins() {
  checkFillable();
  add("__annotation", voidType, {}, true);
}

}  // namespace Zop
