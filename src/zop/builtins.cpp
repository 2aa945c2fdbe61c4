// The builtin function tables of the GCC and MSVC dialects.
#include "zop/builtins.h"

#include <algorithm>
#include <cassert>

#include "errormsg.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/machdep.h"
#include "zop/sizes.h"
#include "zop/attrs.h"
#include "zop/state.h"

namespace Zop {

// Filled once per run, in a fixed order: initBuiltinTable empties it, then one of initGccBuiltins
// and initMsvcBuiltins adds the entries of its dialect. Entries keep the order they were added in.
BuiltinTable builtinFunctions;

// Both containers must be emptied together, because index_ holds positions in entries_ and would
// otherwise point at entries that are gone.
void BuiltinTable::clear() {
  entries_.clear();
  index_.clear();
}

// Sets the flag on an existing entry and leaves its prototype alone; an unknown name is ignored.
void BuiltinTable::markTypeGeneric(std::string_view name) {
  auto it = index_.find(std::string(name));
  if (it != index_.end()) entries_[it->second].second.typeGeneric = true;
}

void BuiltinTable::add(std::string name, builtinEntry e) {
  // The first declaration of a name wins and later ones are dropped. This lets the hand-written
  // prototypes take precedence over gcc's lists, which are added after them.
  if (index_.count(name)) return;
  // The size before the append is the position the new entry will get. The name is copied into the
  // index here, so it can be moved into the entry on the next line.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(e));
}

// Null when the name is not in the table. The result points into the table's own storage, so it
// must not be kept across clear.
const builtinEntry* BuiltinTable::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void initBuiltinTable() {
  // checkFillable refuses a table that still has entries, so this has to come before the table is
  // filled again.
  builtinFunctions.clear();
}

namespace {

void checkFillable() {
  // The entries are built from shared type nodes such as intType and voidPtrType, which must be
  // set up first.
  if (!zopInitialised) Errormsg::s(bug("Call initZOP before initGccBuiltins"));
  if (!builtinFunctions.empty()) Errormsg::s(bug("builtins already initialized."));
}

// typeGeneric is not given here and keeps its default; an entry that needs it is marked afterwards
// with markTypeGeneric.
void add(std::string name, const typ* ret, std::vector<const typ*> params, bool isva = false) {
  builtinFunctions.add(std::move(name), builtinEntry{ret, std::move(params), isva});
}

// __builtin_bswapN maps the signed integer of N bits to itself; with no
// integer kind of that size the entry is left out.
void addSwap(int bits) {
  // intKindForSize counts in bytes, so the width must divide evenly: 32 bits ask for a signed kind
  // of 4 bytes.
  assert(bits % 8 == 0);
  try {
    const typ* t = mk<TInt>(intKindForSize(bits / 8, false));
    add("__builtin_bswap" + std::to_string(bits), t, {t});
  } catch (const Errormsg::NotFound&) {
  }
}

// The types of gcc's lists, by the names gccbuiltins.inc uses.
enum class T {
  // Tags rather than type nodes, because several of them depend on the machine model. The typeOf
  // lambda in addGccLists turns them into types.
  Void, Bool, Int, UInt, Long, ULong, LongLong, ULongLong, SChar, Short, UChar, U16, U32, U64, Word, UWord,
  Float, Double, LongDouble, Ptr, ConstPtr, VolatilePtr, ConstVolatilePtr, IntPtr, FloatPtr, DoublePtr,
  ConstDoublePtr, LongDoublePtr, Size, ConstSize, SSize, String, ConstString, VaList, I1, I2, I4, I8,
  PtrConstString, UIntPtr, LongPtr, ULongPtr, LongLongPtr, ULongLongPtr, PtrPtr, FnVoidPtr, FnVoidPtrPtr,
  FnVoidVar
};

// One prototype as plain data. A row holds no node of the intermediate language, so the static
// table of rows stays valid when the run's nodes are released.
struct gccRow {
  const char* name;
  T ret;
  std::vector<T> params;
  // True when further arguments may follow the listed parameters.
  bool isva;
  bool typeGeneric;
};

// The integer type of `bytes` bytes under the machine model; null when it has
// none (the row is then left out).
const typ* sizedInt(int bytes, bool isUnsigned) {
  try {
    // intKindForSize throws when no integer kind has this size; the null returned instead travels
    // through typeOf and clears complete for the row.
    return mk<TInt>(intKindForSize(bytes, isUnsigned));
  } catch (const Errormsg::NotFound&) {
    return nullptr;
  }
}

void addGccLists(const typ* SIZE, const typ* VA, const typ* OVL) {
  // Built on the first call and reused by later ones; only the types are made anew each time,
  // since nodes do not survive a release.
  static const gccRow rows[] = {
#include "zop/gccbuiltins.inc"
  };
  auto qualified = [](const typ* t, std::initializer_list<const char*> quals) {
    attributes a;
    for (const char* q : quals) a.push_back(mk<attribute>(q));
    // typeAddAttributes merges the qualifiers into a new outer list and returns another type, so
    // shared nodes such as voidType do not become const or volatile themselves.
    return typeAddAttributes(a, t);
  };
  auto ptr = [](const typ* t) -> const typ* { return t ? mk<TPtr>(t) : nullptr; };
  const typ* FLT = mk<TFloat>(FFloat);
  const typ* LDBL = mk<TFloat>(FLongDouble);
  // The width of the Word and UWord tags: with pointers of 8 bytes they become the signed and the
  // unsigned integer type of 8 bytes.
  const int ptrBytes = Machdep::currentMachine.sizeof_pointer;
  // Maps a tag to its type under the current machine. The tags that go through sizedInt can give
  // null, which the loop over the rows has to check before it uses the type.
  auto typeOf = [&](T t) -> const typ* {
    switch (t) {
      case T::Void: return voidType;
      case T::Bool: return mk<TInt>(IBool);
      case T::Int: return intType;
      case T::UInt: return uintType;
      case T::Long: return longType;
      case T::ULong: return ulongType;
      case T::LongLong: return mk<TInt>(ILongLong);
      case T::ULongLong: return mk<TInt>(IULongLong);
      case T::SChar: return mk<TInt>(ISChar);
      case T::Short: return mk<TInt>(IShort);
      case T::UChar: return mk<TInt>(IUChar);
      case T::U16: return sizedInt(2, true);
      case T::U32: return sizedInt(4, true);
      case T::U64: return sizedInt(8, true);
      case T::Word: return sizedInt(ptrBytes, false);
      case T::UWord: return sizedInt(ptrBytes, true);
      case T::Float: return FLT;
      case T::Double: return doubleType;
      case T::LongDouble: return LDBL;
      case T::Ptr: return voidPtrType;
      case T::ConstPtr: return mk<TPtr>(qualified(voidType, {"const"}));
      case T::VolatilePtr: return mk<TPtr>(qualified(voidType, {"volatile"}));
      case T::ConstVolatilePtr: return mk<TPtr>(qualified(voidType, {"const", "volatile"}));
      case T::IntPtr: return intPtrType;
      case T::FloatPtr: return mk<TPtr>(FLT);
      case T::DoublePtr: return mk<TPtr>(doubleType);
      case T::ConstDoublePtr: return mk<TPtr>(qualified(doubleType, {"const"}));
      case T::LongDoublePtr: return mk<TPtr>(LDBL);
      case T::Size: return SIZE;
      case T::ConstSize: return qualified(SIZE, {"const"});
      // The signed integer as wide as SIZE: a SIZE of 64 bits gives 64 / 8 = 8 bytes. The false
      // asks for the signed kind.
      case T::SSize: return sizedInt(static_cast<int>(bitsSizeOf(SIZE) / 8), false);
      case T::String: return charPtrType;
      case T::ConstString: return constCharPtrType;
      case T::VaList: return VA;
      case T::I1: return sizedInt(1, true);
      case T::I2: return sizedInt(2, true);
      case T::I4: return sizedInt(4, true);
      case T::I8: return sizedInt(8, true);
      case T::PtrConstString: return mk<TPtr>(constCharPtrType);
      case T::UIntPtr: return mk<TPtr>(uintType);
      case T::LongPtr: return mk<TPtr>(longType);
      case T::ULongPtr: return mk<TPtr>(ulongType);
      case T::LongLongPtr: return mk<TPtr>(mk<TInt>(ILongLong));
      case T::ULongLongPtr: return mk<TPtr>(mk<TInt>(IULongLong));
      case T::PtrPtr: return mk<TPtr>(voidPtrType);
      case T::FnVoidPtr:
        // A pointer to a function that takes one unnamed void pointer and returns nothing.
        return mk<TPtr>(mk<TFun>(voidType, std::vector<funarg>{funarg{"", voidPtrType, {}}}, false));
      case T::FnVoidPtrPtr:
        return mk<TPtr>(
            mk<TFun>(voidType, std::vector<funarg>{funarg{"", voidPtrType, {}}, funarg{"", voidPtrType, {}}}, false));
      // The parameter list is present but empty, and the function is variadic, so it accepts
      // whatever arguments it is given.
      case T::FnVoidVar: return mk<TPtr>(mk<TFun>(voidType, std::vector<funarg>{}, true));
    }
    return nullptr;
  };
  for (const gccRow& r : rows) {
    std::string name = r.name;
    if (const builtinEntry* known = builtinFunctions.find(name)) {
      // A name entered earlier keeps its prototype and takes over only the type-generic mark from
      // the row. The mark is switched on here, never off.
      if (r.typeGeneric && !known->typeGeneric) builtinFunctions.markTypeGeneric(name);
      continue;
    }
    // Without the va_list type the variable-argument entries are left out.
    if (!Machdep::currentMachine.builtin_va_list &&
        (r.ret == T::VaList || std::find(r.params.begin(), r.params.end(), T::VaList) != r.params.end()))
      continue;
    const typ* ret = typeOf(r.ret);
    std::vector<const typ*> params;
    // Goes false at the first type the machine lacks and stays false, so a row is added with all
    // of its types or not at all.
    bool complete = ret != nullptr;
    for (T p : r.params) {
      params.push_back(typeOf(p));
      complete = complete && params.back();
    }
    if (!complete) continue;
    // The overloaded atomic operations take any integer or pointer object;
    // their result's type is that of the object.
    bool overloaded = r.ret == T::Void && r.params.empty() && r.isva &&
                      (name.rfind("__sync_", 0) == 0 || name.rfind("__atomic_", 0) == 0);
    // Such a row claims to return void, which for these names means that the result depends on the
    // argument; OVL marks this. __sync_synchronize and __sync_lock_release really return nothing,
    // and they escape the rule because they were entered by hand and the loop skips known names.
    builtinFunctions.add(name, builtinEntry{overloaded ? OVL : ret, std::move(params), r.isva, r.typeGeneric});
  }
}

}  // namespace

void initGccBuiltins() {
  // Must come first: everything below reads the shared types and relies on an empty table, where
  // the first entry of a name wins.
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
  // Pointer to const void, for arguments that are only read. The qualifier sits on the pointed-to
  // void, not on the pointer.
  const typ* CVOIDP = mk<TPtr>(mk<TVoid>(attributes{mk<attribute>("const")}));
  const typ* ULL = mk<TInt>(IULongLong);
  // A float type with a vector attribute of 16 bytes, which is four floats of 4 bytes each.
  const typ* V4SF = mk<TFloat>(
      FFloat, attributes{mk<attribute>("__vector_size__", std::vector<const attrparam*>{mk<AInt>(16)})});
  // A void type with a marker attribute, the return type of atomic operations whose real result
  // type follows from the object they are called on.
  const typ* OVL = mk<TVoid>(attributes{mk<attribute>("overloaded")});
  const typ* BOOL = mk<TInt>(IBool);
  // The parameter list is absent, not empty, so nothing is said about the arguments the function
  // takes.
  const typ* FUNPTR = mk<TPtr>(mk<TFun>(voidType, std::nullopt, false));

  // Checked string and format functions.
  add("__builtin___fprintf_chk", INT, {VOIDP, INT, CCHARP}, true);
  // The arguments are destination, source and byte count; the last size is that of the destination
  // object, against which the count is checked.
  for (const char* n : {"__builtin___memcpy_chk", "__builtin___memmove_chk", "__builtin___mempcpy_chk"})
    add(n, VOIDP, {VOIDP, CVOIDP, SIZE, SIZE});
  add("__builtin___memset_chk", VOIDP, {VOIDP, INT, SIZE, SIZE});
  add("__builtin___printf_chk", INT, {INT, CCHARP}, true);
  // The first size is the limit the caller passes and the second the size of the destination
  // buffer; the int between them holds the checking flag.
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
  // The order matters: the modf entries below pick float as kinds[1] and long double as kinds[2].
  const fkindForm kinds[] = {{"", doubleType}, {"f", mk<TFloat>(FFloat)}, {"l", mk<TFloat>(FLongDouble)}};
  // Sixteen names in three forms make 48 entries. For "acos" and the suffix "f" the entry is
  // __builtin_acosf, from float to float.
  for (const char* b : {"acos", "asin", "atan", "ceil", "cos", "cosh", "exp", "fabs", "floor", "log",
                        "log10", "sin", "sinh", "sqrt", "tan", "tanh"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t});
  for (const char* b : {"atan2", "fmod"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t, k.t});
  // The second argument receives the exponent, which is an int in all three forms.
  for (const fkindForm& k : kinds)
    add(std::string("__builtin_frexp") + k.suffix, k.t, {k.t, intPtrType});
  for (const char* b : {"ldexp", "powi"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {k.t, INT});
  for (const char* b : {"huge_val", "inf"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {});
  // The string argument holds the payload of the NaN, in text form.
  for (const char* b : {"nan", "nans"})
    for (const fkindForm& k : kinds) add(std::string("__builtin_") + b + k.suffix, k.t, {CCHARP});
  // modf has no double form.
  add("__builtin_modff", kinds[1].t, {kinds[1].t, mk<TPtr>(kinds[1].t)});
  // The pointer receives the integral part, so it points to the same floating type as the
  // argument.
  add("__builtin_modfl", kinds[2].t, {kinds[2].t, mk<TPtr>(kinds[2].t)});

  // Bit operations, for unsigned int, unsigned long ("l") and unsigned long long ("ll").
  for (const char* b : {"clz", "ctz", "ffs", "parity", "popcount"}) {
    // The result is an int whatever the operand's width, since it is a count, a bit position or a
    // parity.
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
  // The source comes first here and the destination second, the reverse of memcpy, so the const
  // pointer is the first parameter.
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
  // Only the address is a fixed parameter; the optional read/write and locality arguments pass
  // through the variadic part.
  add("__builtin_prefetch", VOID, {CVOIDP}, true);
  add("__builtin_return", VOID, {CVOIDP});
  add("__builtin_types_compatible_p", INT, {SIZE, SIZE});
  // The result type follows the target: the va_list type where the machine has it as a builtin,
  // otherwise a plain void pointer.
  add("__builtin_next_arg", hasVaList ? VA : VOIDP, {});
  add("__builtin_apply_args", VOIDP, {});
  // Takes the function, the argument block that __builtin_apply_args returns, and the size of the
  // stack argument data.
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
  // The result says whether the swap took place, so its type is fixed and does not follow the
  // object as it does for the operations above.
  add("__sync_bool_compare_and_swap", BOOL, {}, true);
  add("__sync_synchronize", VOID, {}, true);
  add("__sync_lock_release", VOID, {}, true);

  // Variable arguments, only where the target has __builtin_va_list.
  if (hasVaList) {
    for (const char* n : {"__builtin_va_end", "__builtin_varargs_start", "__builtin_va_start",
                          "__builtin_stdarg_start"})
      add(n, VOID, {VA});
    // In C the second operand of va_arg is a type; this entry has a size in its place, adds a
    // pointer, and returns nothing.
    add("__builtin_va_arg", VOID, {VA, SIZE, VOIDP});
    add("__builtin_va_copy", VOID, {VA, VA});
  }

  // What gcc's parser knows rather than its lists: __builtin_choose_expr,
  // which elaboration folds. Declared here, its calls need no implicit
  // declaration, which gcc would refuse.
  add("__builtin_choose_expr", INT, {}, true);
  // gcc's lists give the generic atomic operations on whole objects the
  // prototypes of their library forms (a size first); a program calls them
  // with the object's address, and the call's own rule gives the result.
  for (const char* n : {"__atomic_load", "__atomic_store", "__atomic_exchange"}) add(n, VOID, {}, true);
  // Returns whether the exchange succeeded, hence a boolean rather than the object's type.
  add("__atomic_compare_exchange", BOOL, {}, true);
  // The classification of an argument's type must see the argument itself.
  add("__builtin_classify_type", INT, {}, true);
  // The add helper takes no such flag, so the mark is set once the entry exists; before that the
  // call would do nothing.
  builtinFunctions.markTypeGeneric("__builtin_classify_type");

  // Has to stay last. It skips the names already present, so if it ran earlier, the prototypes
  // from gcc's lists would win over the ones written out above.
  addGccLists(SIZE, VA, OVL);
}

void initMsvcBuiltins() {
  // The same check as for gcc, so the two dialects cannot be mixed: after one has added entries,
  // the other stops with an error until the table is cleared.
  checkFillable();
  // The only entry of this dialect; it is variadic with no fixed parameters, so it accepts any
  // arguments.
  add("__annotation", voidType, {}, true);
}

}  // namespace Zop
