/*
 * Walks a whole file in its elaborated form and reports where types, names, ids, sharing or
 * control flow break the rules that later work relies on. checkFile runs one Checker over the
 * globals in file order; types, initialisers and function bodies are checked from there by mutual
 * recursion, and each expression check returns the type it found so that its user can compare it.
 * Tables of names, ids, structs, enums and typedefs last for the file, while labels and statements
 * belong to a FunctionScope. W and WC report and go on, B gives up the current global, and finish
 * must come last because it looks for types that were used but never declared.
 */
#include "passes/check.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "errormsg.h"
#include "ordered_table.h"
#include "scoped.h"
#include "zop/zop.h"

namespace Check {

using namespace Zop;
using Pretty::A;

// Names a context for the wrong-context warning. The table is indexed by the enum value, so its
// order must stay that of typeContext, and a new context needs an entry here.
Pretty::doc d_context(typeContext c) {
  static const char* const names[] = {"CTStruct", "CTUnion", "CTFArg", "CTFRes", "CTArray",
                                      "CTPtr",    "CTExp",   "CTSizeof", "CTDecl"};
  return Pretty::text(names[c]);
}

namespace {

// Signature of t with plain const attributes filtered out, so that const int and int compare
// equal. A const attribute that carries parameters is kept, as is every other attribute.
const typsig* typeSigIgnoreConst(const typ* t) {
  return typeSigWithAttrs(
      [](const attributes& as) {
        attributes out;
        out.reserve(as.size());
        for (const attribute* a : as)
          if (!(a->name == "const" && a->params.empty())) out.push_back(a);
        return out;
      },
      t);
}

// True for an empty list too: the question is whether ignoring const would leave nothing behind.
bool onlyConst(const attributes& as) {
  for (const attribute* a : as)
    if (!(a->name == "const" && a->params.empty())) return false;
  return true;
}

// True when a and b certainly have equal signatures once "const" is
// ignored, told without building them: typedef layers that add nothing but
// const are looked through, and the shapes met carry no other attribute.
// False only means "not plain"; the caller then compares signatures. Large
// initialisers hold one element type against many constant types, so this
// is the checker's most frequent question.
bool plainlySameIgnoringConst(const typ* a, const typ* b) {
  // Each turn strips typedefs from both sides, compares one layer and moves on to the base types,
  // so const int * against int * takes two turns: pointer with pointer, then int with int.
  for (;;) {
    // A typedef layer with any attribute besides const is not entered, since dropping it would
    // lose that attribute; the kind and attribute test below then answers false.
    for (auto n = dyn_cast<TNamed>(a); n && onlyConst(n->attrs); n = dyn_cast<TNamed>(a)) a = n->ti->ttype;
    for (auto n = dyn_cast<TNamed>(b); n && onlyConst(n->attrs); n = dyn_cast<TNamed>(b)) b = n->ti->ttype;
    if (a == b) return true;
    if (a->kind != b->kind || !onlyConst(a->attrs) || !onlyConst(b->attrs)) return false;
    switch (a->kind) {
      case typ::TVoid:
      case typ::TBuiltin_va_list: return true;
      case typ::TInt: return cast<TInt>(a)->ik == cast<TInt>(b)->ik;
      case typ::TFloat: return cast<TFloat>(a)->fk == cast<TFloat>(b)->fk;
      case typ::TComp: return cast<TComp>(a)->ci == cast<TComp>(b)->ci;
      case typ::TEnum: return cast<TEnum>(a)->ei == cast<TEnum>(b)->ei;
      case typ::TPtr:
        a = cast<TPtr>(a)->base;
        b = cast<TPtr>(b)->base;
        continue;
      case typ::TArray: {
        auto x = cast<TArray>(a);
        auto y = cast<TArray>(b);
        // Two open arrays agree on length. As soon as one side has a length, both need integer
        // constants of equal value: int[3] against int[] or int[4] is not plain.
        if (x->len || y->len) {
          const CInt64* lx = x->len ? intConstOf(x->len) : nullptr;
          const CInt64* ly = y->len ? intConstOf(y->len) : nullptr;
          if (!lx || !ly || lx->value != ly->value) return false;
        }
        a = x->base;
        b = y->base;
        continue;
      }
      // Function types land here, among others, and are left to the signature comparison.
      default: return false;
    }
  }
}

// First named label of s, or null when it has none; case and default labels do not count. The
// pointer refers to the label's own string, so nothing is copied.
const std::string* firstLabelName(const stmt* s) {
  for (const label* l : s->slabels)
    if (auto x = dyn_cast<Label>(l)) return &x->name;
  return nullptr;
}

// How an operator's operand and result types must relate: each rule asks
// that one type match another, or be of a class. The rules of an operator
// run in their order, which is the order of their warnings.
enum class Role : uint8_t { T1, T2, R, Int, PtrDiff };
// Match compares two roles; the other rules look at the role in a alone and ignore b.
enum class Rule : uint8_t { Match, Arith, Integral, Pointer, Scalar };
struct TypeRule {
  Rule rule;
  Role a;
  Role b = Role::R;  // the other type, for Match
};
using TypeRules = std::vector<TypeRule>;

// Picks the rule list of an operator. The lists are static, so they are built once and can be
// returned by reference. For PlusPI with an int * on the left and an int on the right, the result
// must be a pointer, the left type must match it, and the right type must be integral.
const TypeRules& rulesOf(binop op) {
  using enum Role;
  static const TypeRules additive{{Rule::Match, T1, T2}, {Rule::Match, T1, R}, {Rule::Arith, R}};
  static const TypeRules pointerArith{{Rule::Pointer, R}, {Rule::Match, T1, R}, {Rule::Integral, T2}};
  static const TypeRules pointerDiff{
      {Rule::Pointer, T1}, {Rule::Pointer, T2}, {Rule::Match, T1, T2}, {Rule::Match, R, PtrDiff}};
  static const TypeRules multiplicative{{Rule::Match, T1, T2}, {Rule::Arith, R}, {Rule::Match, T1, R}};
  static const TypeRules bitwise{{Rule::Match, T1, T2}, {Rule::Integral, R}, {Rule::Match, T1, R}};
  static const TypeRules shift{{Rule::Match, T1, R}, {Rule::Integral, T1}, {Rule::Integral, T2}};
  static const TypeRules comparison{{Rule::Match, T1, T2}, {Rule::Arith, T1}, {Rule::Match, R, Int}};
  static const TypeRules logical{{Rule::Scalar, T1}, {Rule::Scalar, T2}, {Rule::Match, R, Int}};
  switch (op) {
    case PlusA:
    case MinusA: return additive;
    case PlusPI:
    case IndexPI:
    case MinusPI: return pointerArith;
    case MinusPP: return pointerDiff;
    case Mult:
    case Div: return multiplicative;
    case Mod:
    case BitAnd:
    case BitXor:
    case BitOr: return bitwise;
    case ShiftLeft:
    case ShiftRight: return shift;
    case Lt:
    case Gt:
    case Le:
    case Ge:
    case Eq:
    case Ne: return comparison;
    case LogAnd:
    case LogOr: return logical;
  }
  // Reached only by a value that no case lists.
  return logical;
}

// What the checker keeps about the function being checked. Each function,
// nested ones too, is checked with a scope of its own; the enclosing one is
// back when it is done, however its check ends.
struct FunctionScope {
  // Type that return statements are held against; checkFunction sets it once the function's type
  // is known.
  const typ* returnType = voidType;
  // Names of the goto labels met so far; a second insertion of one name is a duplicate.
  std::unordered_set<std::string> labelNames;
  // Statements checked so far, oldest first, with the newest position of
  // each, so that "was it checked after the mark" needs no walk.
  std::vector<stmt*> seenStmts;
  std::unordered_map<const stmt*, std::size_t> seenPos;
  // Jump targets with the label name to report. They are compared with seenPos only after the
  // whole body, because a goto may point forward.
  std::vector<std::pair<std::string, stmt*>> gotoTargets;
};

// The state of one check of one file. Scoped tables live for the whole
// file; the function scope is made for each function.
class Checker {
 public:
  // Becomes false with the first W, WC or finish warning and is not set back; checkFile returns
  // it.
  bool checkOk = true;
  // When set and true for an instruction, that instruction is skipped entirely.
  std::function<bool(const instr*)> instrFilter;
  // Asks that a call's destination have exactly the return type, instead of accepting an implied
  // conversion.
  bool uncollapsedCallCasts = false;

  // Entry for each global of the file and, through checkNestedFunction, for nested functions.
  void checkGlobal(const global* g);
  void finish();

 private:
  // One set for variables, typedefs and enum items alike, so a local may not reuse a name that is
  // still defined outside its function.
  std::unordered_set<std::string> scopeNames;
  // Variables visible now, by id; endEnv takes out those of a finished function.
  std::unordered_map<int, varinfo*> scopeIds;
  // Every id defined so far in the file. Entries are not removed when a function ends, so locals
  // of two functions may not share an id either.
  std::unordered_map<int, varinfo*> fileIds;
  // Definitions in the order they were made, with an empty name and id -1 marking where a
  // function's own begin.
  std::vector<std::pair<std::string, int>> envStack;
  FunctionScope fileScope;  // outside every function
  // Points at the innermost function being checked; outside functions it is fileScope, so it is
  // never null.
  FunctionScope* fn = &fileScope;
  Util::OrderedMultiTable<int, std::pair<compinfo*, sightingKind>> compsSeen;
  // Full names of the structs and unions recorded, to catch two different keys under one name.
  std::unordered_set<std::string> compNamesSeen;
  Util::OrderedMultiTable<std::string, std::pair<enuminfo*, sightingKind>> enumsSeen;
  std::unordered_map<std::string, std::pair<typeinfo*, sightingKind>> typedefsSeen;

  // --- channels
  template <class... Args>
  void W(std::string_view fmt, Args&&... args) {
    // Marks the check as failed before reporting, then goes on, so one fault does not hide later
    // ones in the same global.
    checkOk = false;
    std::string f = "ZOP invariant broken: ";
    f += fmt;
    Zop::warn(f, std::forward<Args>(args)...);
  }
  // Like W, but reports through warnContext and without the invariant prefix.
  template <class... Args>
  void WC(std::string_view fmt, Args&&... args) {
    checkOk = false;
    Zop::warnContext(fmt, std::forward<Args>(args)...);
  }
  // For faults after which the current check cannot sensibly continue, such as a call of something
  // that is no function. The exception unwinds to checkFile, which moves on to the next global.
  template <class... Args>
  [[noreturn]] void B(std::string_view fmt, Args&&... args) {
    Zop::bug(fmt, std::forward<Args>(args)...);
    throw Errormsg::Error();
  }

  // --- names and ids
  void checkAttributes(const attributes& as);
  void defineName(const std::string& n);
  void defineVariable(varinfo* v);
  void checkVariable(varinfo* v);
  void startEnv() { envStack.emplace_back("", -1); }
  void endEnv();

  // --- types
  void checkType(const typ* t, typeContext ctx);
  // Tells whether t may stand in the given place; only the outermost type is judged, and checkType
  // goes into the parts.
  bool checkContext(const typ* t, typeContext ctx);
  void checkIntegralType(const typ* t);
  void checkArithmeticType(const typ* t);
  void checkPointerType(const typ* t);
  void checkScalarType(const typ* t);
  void typeMatch(const typ* t1, const typ* t2);
  void checkCompInfo(sightingKind how, compinfo* ci);
  void checkEnumInfo(sightingKind how, enuminfo* ei);
  void checkTypeInfo(sightingKind how, typeinfo* ti);

  // --- lvalues, expressions, initialisers
  const typ* checkLval(bool isConst, bool forAddrOf, const lval* lv);
  const typ* checkOffset(const typ* t, const offset* off);
  const typ* checkExp(bool isConst, const exp* e);
  const typ* checkExpInner(bool isConst, const exp* e);
  const typ* checkUnOp(bool isConst, const UnOp* u);
  const typ* checkBinOp(bool isConst, const BinOp* b);
  // Checks e and then holds the type found against the one wanted; the type found is the first in
  // a mismatch message.
  void checkExpType(bool isConst, const exp* e, const typ* t) { typeMatch(checkExp(isConst, e), t); }
  const typ* checkInit(const Zop::init* i);
  const typ* checkInitInner(const Zop::init* i);
  void checkInitType(const Zop::init* i, const typ* t) { typeMatch(checkInit(i), t); }

  // --- code
  void checkInstr(const instr* i);
  void checkCall(const lval* dest, const exp* fn, const std::vector<const exp*>& args, const location& loc);
  void checkBlock(const block* b);
  void checkLabels(const stmt* s);
  void checkSwitchCases(const Switch* sw, std::size_t mark);
  void checkReturn(const Return* r);
  void noteJump(stmt* target, const char* whenUnlabelled);
  void checkNestedFunction(const TavFun* x);
  // The position is the index in seenStmts. A statement met again gets its newer position, which
  // is the one checkSwitchCases compares with its mark.
  void seeStmt(stmt* s) {
    fn->seenPos[s] = fn->seenStmts.size();
    fn->seenStmts.push_back(s);
  }
  void checkVarDecl(varinfo* v);
  void checkFunction(fundec* fd);
  void checkLocal(varinfo* v, typeContext ctx);
};

// --- Names and ids ---------------------------------------------------------

void Checker::checkAttributes(const attributes& as) {
  const std::string* prev = nullptr;
  for (const attribute* a : as) {
    // Names must not decrease: const before volatile passes, the reverse warns, and two equal
    // names in a row are accepted.
    if (prev && a->name < *prev) W("Attributes not sorted");
    prev = &a->name;
  }
}

// The caller decides how long the name lasts: defineVariable also records it in envStack, while
// typedef names and enum items are not recorded there and stay for the file.
void Checker::defineName(const std::string& n) {
  if (n.empty()) B("Empty name\n");
  if (!scopeNames.insert(n).second) W("Multiple definitions for %s", n);
}

void Checker::defineVariable(varinfo* v) {
  // Comes first because it throws on an empty name, before any id table is touched. It also keeps
  // variables apart from the empty-named marker in envStack.
  defineName(v->vname);
  envStack.emplace_back(v->vname, v->vid);
  if (fileIds.count(v->vid)) W("Id %d is already defined (%s)", v->vid, v->vname);
  // On a clash the newer variable takes over the id in both tables.
  fileIds[v->vid] = v;
  scopeIds[v->vid] = v;
}

// A use must reach the very object that was defined, not a copy with equal contents. An id missing
// from scopeIds means the variable was never defined or its function has ended; an id held by
// another object is worded by whether the names agree.
void Checker::checkVariable(varinfo* v) {
  auto it = scopeIds.find(v->vid);
  if (it == scopeIds.end()) {
    W("Unknown id (%d) for %s", v->vid, v->vname);
  } else if (it->second != v) {
    if (it->second->vname == v->vname)
      WC("varinfos for %s not shared", v->vname);
    else
      WC("variables %s and %s share id %d", v->vname, it->second->vname, v->vid);
  }
}

// Undoes definitions back to the newest marker, and removes the marker too. Each startEnv needs
// exactly one endEnv, or a function would drop the definitions of the one around it.
void Checker::endEnv() {
  for (;;) {
    if (envStack.empty()) B("Cannot find start of env");
    auto [name, id] = envStack.back();
    envStack.pop_back();
    // Both parts are tested, so a variable whose id happens to be -1 is not taken for the marker.
    if (id == -1 && name.empty()) return;
    scopeNames.erase(name);
    scopeIds.erase(id);
  }
}

// --- Types -----------------------------------------------------------------

bool Checker::checkContext(const typ* t, typeContext ctx) {
  while (auto n = dyn_cast<TNamed>(t)) t = n->ti->ttype;
  // Typedefs are already looked through here. Void is fine behind a pointer or as a result but not
  // as a field, array element or argument; arrays are refused as arguments, results and expression
  // types.
  switch (t->kind) {
    case typ::TVoid: return ctx == CTPtr || ctx == CTFRes || ctx == CTDecl || ctx == CTSizeof;
    case typ::TArray:
      return ctx == CTStruct || ctx == CTUnion || ctx == CTSizeof || ctx == CTDecl || ctx == CTArray ||
             ctx == CTPtr;
    case typ::TFun:
      // Gives its own message first; the false result then makes checkType add the general one.
      if (ctx == CTSizeof && opts.msvcMode) {
        W("sizeof(function) is not defined in MSVC.");
        return false;
      }
      return ctx == CTPtr || ctx == CTDecl || ctx == CTSizeof;
    default: return true;
  }
}

// Checks the outer type in its context, then its parts in theirs. The descent ends at named types,
// structs and enums because their tables remember what was already visited.
void Checker::checkType(const typ* t, typeContext ctx) {
  if (!checkContext(t, ctx))
    W("Type (%a) used in wrong context. Expected context: %a", A(d_plaintype, t), d_context(ctx));
  checkAttributes(t->attrs);
  switch (t->kind) {
    case typ::TPtr: checkType(cast<TPtr>(t)->base, CTPtr); break;
    case typ::TArray: {
      auto a = cast<TArray>(t);
      checkType(a->base, CTArray);
      // The length is checked as a constant expression, and one that is not integral abandons the
      // global.
      if (a->len && !isIntegralType(checkExp(true, a->len))) B("Type of array length is not integer");
      break;
    }
    case typ::TFun: {
      auto f = cast<TFun>(t);
      checkType(f->ret, CTFRes);
      for (const funarg& a : argsToList(f->args)) {
        checkType(a.type, CTFArg);
        checkAttributes(a.attrs);
      }
      break;
    }
    case typ::TNamed: {
      auto n = cast<TNamed>(t);
      if (n->ti->tname.empty()) WC("Using a typeinfo for an empty-named type");
      checkTypeInfo(Use, n->ti);
      break;
    }
    case typ::TComp: checkCompInfo(Use, cast<TComp>(t)->ci); break;
    case typ::TEnum: checkEnumInfo(Use, cast<TEnum>(t)->ei); break;
    default: break;
  }
}

void Checker::checkIntegralType(const typ* t) {
  checkType(t, CTExp);
  if (!isIntegralType(t)) W("Non-integral type");
}
void Checker::checkArithmeticType(const typ* t) {
  checkType(t, CTExp);
  if (!isArithmeticType(t)) W("Non-arithmetic type");
}
void Checker::checkPointerType(const typ* t) {
  checkType(t, CTExp);
  if (!isa<TPtr>(unrollType(t))) W("Non-pointer type");
}
void Checker::checkScalarType(const typ* t) {
  checkType(t, CTExp);
  if (!isScalarType(t)) W("Non-scalar type");
}

// Reports two types that differ in more than const; does nothing when implicit casts are not
// inserted, since operands then need not agree. The tests run from cheap to costly, so signatures
// are built only for pairs the quick ones leave open.
void Checker::typeMatch(const typ* t1, const typ* t2) {
  // Structurally equal types have equal signatures; most pairs are, and
  // telling so allocates nothing.
  if (!opts.insertImplicitCasts || t1 == t2 || plainlySameIgnoringConst(t1, t2) || equal(t1, t2)) return;
  if (equal(typeSigIgnoreConst(t1), typeSigIgnoreConst(t2))) return;
  const typ* u1 = unrollType(t1);
  const typ* u2 = unrollType(t2);
  // An enum and its own underlying integer kind are interchangeable, in either order: with ekind
  // equal to IInt, int matches the enum but unsigned int does not.
  auto intEnum = [](const typ* a, const typ* b) {
    auto i = dyn_cast<TInt>(a);
    auto e = dyn_cast<TEnum>(b);
    return i && e && e->ei->ekind == i->ik;
  };
  if (intEnum(u1, u2) || intEnum(u2, u1)) return;
  W("Type mismatch:@!    %a@!and %a@!", A(d_type, t1), A(d_type, t2));
}

// Records a sighting of a struct or union and, when the first sighting is its definition, checks
// its fields. The key must lead to one shared object.
void Checker::checkCompInfo(sightingKind how, compinfo* ci) {
  if (auto* rec = compsSeen.find(ci->ckey)) {
    if (rec->first != ci) WC("compinfo for %s not shared", compFullName(ci));
    if (rec->second == Definition) {
      if (how == Definition) WC("Multiple definition of %s", compFullName(ci));
    } else if (how != Use) {
      // A declaration or definition replaces a weaker sighting, so a struct may be used before it
      // is defined. A later use changes nothing.
      rec->second = how;
    }
    return;
  }
  if (ci->cname.empty()) B("Compinfo with empty name");
  const std::string full = compFullName(ci);
  if (!compNamesSeen.insert(full).second) W("Duplicate name %s", full);
  // Recorded before the fields are visited: a struct with a pointer to itself comes back here as a
  // Use, finds the record and stops. Without this order the recursion would not end.
  compsSeen.add(ci->ckey, {ci, how});
  if (how != Definition) return;
  checkAttributes(ci->cattr);
  for (fieldinfo* f : ci->cfields) {
    // Each field must point back to the struct that lists it.
    if (f->fhost != ci || f->fname.empty()) W("Self pointer not set in field %s of %s", f->fname, full);
    checkType(f->ftype, ci->cisstruct ? CTStruct : CTUnion);
    if (f->fwidth) {
      const typ* u = unrollType(f->ftype);
      if (!isa<TInt>(u)) {
        Errormsg::error("Bitfield on a non integer type");
      } else {
        checkAttributes(u->attrs);
        int w = *f->fwidth;
        // The limit is the size of the field's integer type in bits: with a 32-bit int, widths 0
        // to 32 pass and 33 warns.
        if (w < 0 || w > bitsSizeOf(u)) W("Wrong width (%d) in bitfield", w);
      }
    }
    checkAttributes(f->fattr);
  }
}

// Works as for structs, but is keyed by the name. Attributes and items are checked at the first
// sighting of whatever kind.
void Checker::checkEnumInfo(sightingKind how, enuminfo* ei) {
  if (ei->ename.empty()) B("Enuminfo with empty name");
  if (auto* rec = enumsSeen.find(ei->ename)) {
    if (rec->first != ei) WC("enuminfo for %s not shared", ei->ename);
    if (rec->second == Definition) {
      if (how == Definition) WC("Multiple definition of enum %s", ei->ename);
    } else if (how != Use) {
      rec->second = how;
    }
    return;
  }
  enumsSeen.add(ei->ename, {ei, how});
  checkAttributes(ei->eattr);
  // Items share the name space of variables and typedefs and stay defined for the whole file,
  // since they get no entry in envStack.
  for (const enumitem& it : ei->eitems) defineName(it.name);
}

void Checker::checkTypeInfo(sightingKind how, typeinfo* ti) {
  // The first sighting also checks the type behind the name; later ones only compare with the
  // record, which spares large files repeated walks.
  auto it = typedefsSeen.find(ti->tname);
  if (it == typedefsSeen.end()) {
    if (ti->tname.empty()) WC("typeinfo with empty name");
    // _Float128 is the compiler's own type: no typedef of the file defines
    // it, and the struct that gives it a size is never printed.
    bool compilers = ti->tname == "_Float128";
    if (!compilers) checkType(ti->ttype, CTDecl);
    typedefsSeen.emplace(ti->tname, std::make_pair(ti, compilers ? Definition : how));
    return;
  }
  // The recorded sighting is not upgraded here, unlike for structs and enums: a typedef has to be
  // defined before it is used. Only a use after the definition passes silently.
  auto [rec, old] = it->second;
  if (rec != ti) WC("typeinfo for %s not shared", ti->tname);
  if (old == Definition && how == Definition)
    WC("Multiple definition of type %s", ti->tname);
  else if (old == Definition && how == Use)
    ;
  else if (old == Use && how == Definition)
    WC("Use of type %s before its definition", ti->tname);
  else
    WC("Bug in checkTypeInfo for %s", ti->tname);
}

// --- Lvalues and offsets ---------------------------------------------------

const typ* Checker::checkLval(bool isConst, bool forAddrOf, const lval* lv) {
  if (auto v = dyn_cast<Var>(lv->host)) {
    checkVariable(v->v);
    return checkOffset(v->v->vtype, lv->off);
  }
  // The host is a memory access from here on. Its address must have pointer type, and the offset
  // then starts from the type pointed to.
  const exp* e = cast<Mem>(lv->host)->e;
  // Taking the address of a memory lvalue reads nothing, so it is allowed in a constant; reading
  // through it is not.
  if (isConst && !forAddrOf) W("Memory operation in constant");
  const typ* pt = unrollType(checkExp(false, e));
  auto p = dyn_cast<TPtr>(pt);
  if (!p) B("Mem on a non-pointer");
  return checkOffset(p->base, lv->off);
}

// Follows the offset one step at a time and returns the type at its end. For a[2].f with an array
// of struct S, t goes from the array to S and then to the type of f.
const typ* Checker::checkOffset(const typ* t, const offset* off) {
  for (;;) {
    if (auto ix = dyn_cast<Index>(off)) {
      checkIntegralType(checkExp(false, ix->index));
      auto a = dyn_cast<TArray>(unrollType(t));
      // Has to throw, because the next line needs the element type.
      if (!a) B("typeOffset: Index on a non-array: %a", A(d_plaintype, t));
      t = a->base;
      off = ix->rest;
    } else if (auto fo = dyn_cast<Field>(off)) {
      fieldinfo* f = fo->fi;
      checkCompInfo(Use, f->fhost);
      const auto& fs = f->fhost->cfields;
      // Looked up by address, so a copy of a field with the same name is reported.
      if (std::find(fs.begin(), fs.end(), f) == fs.end())
        W("Field %s not part of %s", f->fname, compFullName(f->fhost));
      t = f->ftype;
      off = fo->rest;
    } else {
      return t;
    }
  }
}

// --- Expressions -----------------------------------------------------------

const typ* Checker::checkExp(bool isConst, const exp* e) {
  // A constant has nothing to report, so it needs no context line; tables
  // of constants are most of what large files hold.
  if (e->kind == exp::Const || e->kind == exp::SizeOfStr) return typeOf(e);
  // The context line names the expression, so a warning from deep inside can be placed. The result
  // of the inner check is passed through.
  return Errormsg::withContext(
      [isConst, e] { return Pretty::dprintf("check%s: %a", isConst ? "Const" : "Exp", A(d_exp, e)); },
      [&] { return checkExpInner(isConst, e); });
}

// Checks e by its kind and returns its type. Where the node stores a result type, as operators,
// casts and conditionals do, that type is returned even after a mismatch was reported, so one
// fault does not spread upwards.
const typ* Checker::checkExpInner(bool isConst, const exp* e) {
  switch (e->kind) {
    case exp::Const:
    case exp::SizeOfStr: return typeOf(e);
    case exp::Lval:
      if (isConst) W("Lval in constant");
      return checkLval(isConst, false, cast<Lval>(e)->lv);
    case exp::SizeOf: {
      const typ* t = cast<SizeOf>(e)->t;
      checkType(t, CTSizeof);
      // The sizeof context lets function types through outside MSVC mode, so they are reported
      // here.
      if (isa<TFun>(unrollType(t))) W("Invalid operand for sizeof");
      return typeOf(e);
    }
    // The operand only supplies a type, so it is checked as non-constant: sizeof of a variable is
    // fine inside a constant.
    case exp::SizeOfE: checkType(checkExp(false, cast<SizeOfE>(e)->e), CTSizeof); return typeOf(e);
    case exp::AlignOfE: checkType(checkExp(false, cast<AlignOfE>(e)->e), CTSizeof); return typeOf(e);
    case exp::AlignOf: checkType(cast<AlignOf>(e)->t, CTSizeof); return typeOf(e);
    case exp::UnOp: return checkUnOp(isConst, cast<UnOp>(e));
    case exp::BinOp: return checkBinOp(isConst, cast<BinOp>(e));
    case exp::Question: {
      auto q = cast<Question>(e);
      const typ* tc = checkExp(isConst, q->cond);
      const typ* t1 = checkExp(isConst, q->e1);
      const typ* t2 = checkExp(isConst, q->e2);
      checkScalarType(tc);
      // Both branches must agree with each other and with the stored type; the condition only has
      // to be scalar.
      typeMatch(t1, t2);
      typeMatch(t1, q->t);
      return q->t;
    }
    case exp::CastE: {
      auto c = cast<CastE>(e);
      // The source is unrolled so that a typedef cannot hide a void, array or function type, each
      // of which abandons the global. The target is checked as an expression type, which refuses
      // arrays and functions.
      const typ* from = unrollType(checkExp(isConst, c->e));
      checkType(c->t, CTExp);
      if (isa<TVoid>(from)) B("Cast of a void type");
      if (isa<TArray>(from)) B("Cast of an array type");
      if (isa<TFun>(from)) B("Cast of a function type");
      return c->t;
    }
    case exp::AddrOf: {
      const typ* t = checkLval(isConst, true, cast<AddrOf>(e)->lv);
      const typ* u = unrollType(t);
      if (isa<TVoid>(u)) B("AddrOf on improper type");
      if (isa<TBuiltin_va_list>(u)) B("AddrOf on unknown type");
      // The address of an enum lvalue is typed as a pointer to the enum's integer kind, because
      // typeMatch treats enum and integer as equal only at the outermost level, not behind a
      // pointer.
      if (auto en = dyn_cast<TEnum>(u)) return mk<TPtr>(mk<TInt>(en->ei->ekind));
      return mk<TPtr>(t);
    }
    case exp::AddrOfLabel:
      // Only notes the target; whether it lies in this function is told at the function's end.
      noteJump(*cast<AddrOfLabel>(e)->target, "Address of label to block without a label");
      return voidPtrType;
    // The array's start as a pointer to its first element: int[10] gives int *. Passing true for
    // forAddrOf keeps a memory host acceptable in a constant.
    case exp::StartOf: {
      auto a = dyn_cast<TArray>(unrollType(checkLval(isConst, true, cast<StartOf>(e)->lv)));
      if (!a) B("StartOf on a non-array");
      return mk<TPtr>(a->base);
    }
  }
  return voidType;
}

// For negation and complement the operand must already have the result type. Logical not takes any
// scalar operand but must yield int.
const typ* Checker::checkUnOp(bool isConst, const UnOp* u) {
  switch (u->op) {
    case Neg:
      checkArithmeticType(u->t);
      checkExpType(isConst, u->e, u->t);
      break;
    case BitNot:
      checkIntegralType(u->t);
      checkExpType(isConst, u->e, u->t);
      break;
    case LogNot:
      checkScalarType(checkExp(isConst, u->e));
      checkIntegralType(u->t);
      typeMatch(u->t, intType);
      break;
  }
  return u->t;
}

// Checks both operands first, then applies the operator's rules in order. For MinusPP on two int *
// operands, both must be pointers, they must match each other, and the result must be the
// pointer-sized integer type.
const typ* Checker::checkBinOp(bool isConst, const BinOp* b) {
  const typ* t1 = checkExp(isConst, b->e1);
  const typ* t2 = checkExp(isConst, b->e2);
  // Turns a role into the type it stands for in this very expression; Int and PtrDiff are fixed
  // types.
  auto typeOfRole = [&](Role r) {
    switch (r) {
      case Role::T1: return t1;
      case Role::T2: return t2;
      case Role::R: return b->t;
      case Role::Int: return intType;
      case Role::PtrDiff: return pointerSizedIntType;
    }
    return b->t;
  };
  for (const TypeRule& rule : rulesOf(b->op)) {
    const typ* a = typeOfRole(rule.a);
    switch (rule.rule) {
      case Rule::Match: typeMatch(a, typeOfRole(rule.b)); break;
      case Rule::Arith: checkArithmeticType(a); break;
      case Rule::Integral: checkIntegralType(a); break;
      case Rule::Pointer: checkPointerType(a); break;
      case Rule::Scalar: checkScalarType(a); break;
    }
  }
  return b->t;
}

// --- Initialisers ----------------------------------------------------------

const typ* Checker::checkInit(const Zop::init* i) {
  // Plain constants take a short way without a context line, as in checkExp.
  if (auto s = dyn_cast<SingleInit>(i); s && s->e->kind == exp::Const) return typeOf(s->e);
  return Errormsg::withContext([i] { return Pretty::dprintf("checkInit: %a", A(d_init, i)); },
                               [&] { return checkInitInner(i); });
}

// Checks an initialiser against the shape of its own type and returns that type; the caller
// compares it with the object's type. Parts are initialisers themselves, so nested arrays and
// structs recurse.
const typ* Checker::checkInitInner(const Zop::init* i) {
  if (auto s = dyn_cast<SingleInit>(i)) return checkExp(true, s->e);
  auto ci = cast<CompoundInit>(i);
  const typ* ct = ci->t;
  // The sizeof context is used because it admits arrays, which the expression context would
  // refuse.
  checkType(ct, CTSizeof);
  const typ* u = unrollType(ct);
  if (auto a = dyn_cast<TArray>(u)) {
    // Stays 0 when the type has no length or the length does not fold to a constant; then only an
    // empty list passes the count test below.
    int64_t n = 0;
    if (a->len) {
      checkExp(true, a->len);
      const CInt64* k = intConstOf(constFold(true, a->len));
      if (k)
        n = k->value;
      else
        W("Array length is not a constant");
    }
    // The lowest index the next element may have.
    int64_t idx = 0;
    for (const initpart& p : ci->inits) {
      auto ix = dyn_cast<Index>(p.first);
      const CInt64* k = ix ? intConstOf(ix->index) : nullptr;
      // Each part needs a constant index with nothing after it and an initialiser. The walk stops
      // at the first that fails, as later indexes could not be judged.
      if (!k || !isa<NoOffset>(ix->rest) || !p.second) {
        W("Malformed initializer for array element");
        break;
      }
      // Elements come in increasing order; a run of zeros between two of
      // them may be left out.
      if (k->value < idx)
        W("Initializer for index %s when %s was expected", std::to_string(k->value), std::to_string(idx));
      checkInitType(p.second, a->base);
      // For int[5] with elements 0 and 3, idx goes 0, 1, 4 and passes. A second element 3 would
      // warn and still move idx to 5, because the maximum keeps it from falling back.
      idx = std::max(idx, k->value) + 1;
    }
    // Only too many is a fault: elements after the last one given may be left out.
    if (idx > n) W("Wrong number of initializers in array");
  } else if (auto c = dyn_cast<TComp>(u); c && c->ci->cisstruct) {
    auto item = ci->inits.begin();
    auto fit = c->ci->cfields.begin();
    // Fields named missingFieldName take no initialiser and are stepped over, so a struct with
    // fields a, missingFieldName and b expects two.
    auto nextField = [&] {
      while (fit != c->ci->cfields.end() && (*fit)->fname == missingFieldName) ++fit;
    };
    // Fields and initialisers advance together. The skip runs before the first test and after each
    // step, so trailing unnamed fields do not count as missing initialisers.
    for (nextField();; ++fit, ++item, nextField()) {
      bool fieldsLeft = fit != c->ci->cfields.end();
      bool itemsLeft = item != ci->inits.end();
      // Both ran out in the same turn, the one clean end; if just one did, there are too few or
      // too many.
      if (!fieldsLeft && !itemsLeft) break;
      if (!itemsLeft) {
        W("Too few initializers for struct");
        break;
      }
      if (!fieldsLeft) {
        W("Too many initializers for struct");
        break;
      }
      auto fo = dyn_cast<Field>(item->first);
      if (!fo || !isa<NoOffset>(fo->rest)) {
        W("Malformed initializer for struct");
        break;
      }
      if (fo->fi->fname != (*fit)->fname)
        W("Expected initializer for field %s and found one for %s", (*fit)->fname, fo->fi->fname);
      // A flexible member keeps its open type while each static object's
      // initialiser has the length it gives: only the elements must agree.
      auto flex = dyn_cast<TArray>(unrollType((*fit)->ftype));
      const typ* got = checkInit(item->second);
      // Null unless the field is an open array and its initialiser is an array too; otherwise the
      // whole types are compared.
      auto sized = flex && !flex->len ? dyn_cast<TArray>(unrollType(got)) : nullptr;
      if (sized)
        typeMatch(sized->base, flex->base);
      else
        typeMatch(got, (*fit)->ftype);
    }
  } else if (c) {
    if (c->ci->cfields.empty()) {
      if (!ci->inits.empty()) W("Initializer for empty union not empty");
    } else {
      // Null unless there is exactly one part and it names a field, so an empty or longer list is
      // reported as malformed.
      auto fo = ci->inits.size() == 1 ? dyn_cast<Field>(ci->inits[0].first) : nullptr;
      if (!fo || !isa<NoOffset>(fo->rest)) {
        W("Malformed initializer for union");
      } else {
        if (fo->fi->fhost != c->ci) Zop::bug("Wrong designator for union initializer");
        if (opts.msvcMode && fo->fi != c->ci->cfields.front())
          W("On MSVC you can only initialize the first field of a union");
        checkInitType(ci->inits[0].second, fo->fi->ftype);
      }
    }
  } else {
    W("Type of Compound is not array or struct or union");
    throw Errormsg::Error();
  }
  // Returned as written, typedefs included, not in the unrolled form used to choose the case.
  return ct;
}

// --- Instructions ----------------------------------------------------------

void Checker::checkInstr(const instr* i) {
  // Skipped instructions do not even set currentLoc. Kinds other than assignment and call pass
  // without a check.
  if (instrFilter && instrFilter(i)) return;
  if (auto a = dyn_cast<Assign>(i)) {
    currentLoc = a->loc;
    const typ* t = checkLval(false, false, a->lv);
    const typ* u = unrollType(t);
    if (isa<TVoid>(u)) W("Assignment to a void type");
    if (isa<TArray>(u)) W("Assignment to an array type");
    if (isa<TFun>(u)) W("Assignment to a function type");
    // The destination is checked first because its type is what the value must match.
    checkExpType(false, a->e, t);
  } else if (auto c = dyn_cast<Call>(i)) {
    checkCall(c->result, c->fn, c->args, c->loc);
  }
}

// The thread library's blocking primitives have shorter forms that the
// thread translation completes before anything else looks at the calls:
// tav_sleep(s) and tav_sleep(s, us), tav_io_wait(fd, events) without their
// condition variable, and tav_wait(c, s[, us]) with a timeout.  The input
// may hold them; the translated file no longer does.
bool shortPrimitiveCall(const exp* fn, std::size_t nargs) {
  auto l = dyn_cast<Lval>(fn);
  auto h = l ? dyn_cast<Var>(l->lv->host) : nullptr;
  // Only a direct call of a global by name counts; a call through a pointer or a local variable of
  // the same name does not.
  if (!h || !h->v->vglob || !isa<NoOffset>(l->lv->off)) return false;
  const std::string& name = h->v->vname;
  if (name == "tav_sleep") return nargs == 1 || nargs == 2;
  if (name == "tav_io_wait") return nargs == 2;
  if (name == "tav_wait") return nargs == 2 || nargs == 3;
  return false;
}

// Checks a call or a spawn; dest is null when the result is dropped. The callee comes first, then
// the destination against the return type, then the arguments against the formals.
void Checker::checkCall(const lval* dest, const exp* fn, const std::vector<const exp*>& args,
                        const location& loc) {
  currentLoc = loc;
  auto ft = dyn_cast<TFun>(unrollType(checkExp(false, fn)));
  if (!ft) B("Call to a non-function");
  const typ* r = ft->ret;
  const typ* ru = unrollType(r);
  if (dest) {
    if (isa<TVoid>(ru)) {
      const attributes& as = ru->attrs;
      // A void result may be stored only if overloaded is its single attribute and has no
      // parameters.
      bool overloaded = as.size() == 1 && as[0]->name == "overloaded" && as[0]->params.empty();
      if (!overloaded) W("void value is assigned");
    } else {
      const typ* t = checkLval(false, false, dest);
      bool sameType = equal(typeSig(r), typeSig(t));
      if (uncollapsedCallCasts && !sameType) W("Destination of Call does not match the return type.");
      const typ* u = unrollType(t);
      if (isa<TVoid>(u)) W("Assignment to a void type");
      if (isa<TArray>(u)) W("Assignment to an array type");
      if (isa<TFun>(u)) W("Assignment to a function type");
      // Storing the result may imply a conversion from the return type, so the faults of an
      // explicit cast are looked for here as well.
      if (isa<TArray>(ru)) W("Cast of an array type");
      if (isa<TFun>(ru)) W("Cast of a function type");
      // A struct result stored in a struct of its own type is a plain copy;
      // only one that would have to be converted is a fault.
      if (isa<TComp>(ru) && !sameType) W("Cast of a composite type");
    }
  }
  // A function without prototype takes any arguments: there are no
  // argument types to hold them against.
  if (!ft->args) {
    // The arguments are still checked in themselves.
    for (const exp* a : args) checkExp(false, a);
    return;
  }
  const std::vector<funarg>& formals = *ft->args;
  // Arguments are matched pairwise as far as both lists go: with 2 formals and 3 arguments, n is 2
  // and the third is handled below.
  std::size_t n = std::min(formals.size(), args.size());
  for (std::size_t k = 0; k < n; ++k) checkExpType(false, args[k], formals[k].type);
  if (shortPrimitiveCall(fn, args.size())) {
    // Surplus arguments have no formal to match, so only the expressions are checked. The number
    // of arguments is not reported for these calls.
    for (std::size_t k = n; k < args.size(); ++k) checkExp(false, args[k]);
  } else if (args.size() > n && ft->isva) {
    for (std::size_t k = n; k < args.size(); ++k) checkExp(false, args[k]);
  } else if (args.size() != formals.size()) {
    // Reached by any other difference in number, whether arguments are missing or a function that
    // is not variadic gets extra ones.
    W("Not enough arguments");
  }
}

// --- Statements ------------------------------------------------------------

void Checker::checkLabels(const stmt* s) {
  for (const label* l : s->slabels) {
    if (auto x = dyn_cast<Label>(l)) {
      // Label names are unique within one function; a nested function has its own set.
      if (!fn->labelNames.insert(x->name).second) W("Multiply defined label %s", x->name);
    } else if (auto x = dyn_cast<Case>(l)) {
      // Case values are checked as constants, so a variable in one is reported. A default label
      // has nothing to check.
      if (!isIntegralType(checkExp(true, x->e))) B("Type of case expression is not integer");
    } else if (auto x = dyn_cast<CaseRange>(l)) {
      if (!isIntegralType(checkExp(true, x->lo))) B("Type of case expression is not integer");
      if (!isIntegralType(checkExp(true, x->hi))) B("Type of case expression is not integer");
    }
  }
}

// Every case of the switch is listed once and was checked within its body
// (after the mark, the number of statements seen when the body started).
void Checker::checkSwitchCases(const Switch* sw, std::size_t mark) {
  std::unordered_set<const stmt*> listed;
  for (stmt* c : sw->cases) {
    if (!listed.insert(c).second) {
      WC("Duplicate stmt in \"cases\" list of Switch.");
      continue;
    }
    auto it = fn->seenPos.find(c);
    // With a mark of 5, a case at position 4 came before the body and is reported, as is one never
    // seen.
    if (it == fn->seenPos.end() || it->second < mark) WC("Cannot find target of switch statement");
  }
}

// A value must be present exactly when the function's return type, seen through typedefs, is not
// void.
void Checker::checkReturn(const Return* r) {
  currentLoc = r->loc;
  if (isa<TVoid>(unrollType(fn->returnType))) {
    if (r->e) W("Invalid return value");
  } else if (!r->e) {
    W("Invalid return value");
  } else {
    checkExpType(false, r->e, fn->returnType);
  }
}

// A goto or a label's address: the target must carry a label, and it must
// turn up in the function's body (told when the function is done).
void Checker::noteJump(stmt* target, const char* whenUnlabelled) {
  const std::string* n = firstLabelName(target);
  if (!n) W(whenUnlabelled);
  // An unlabelled target is recorded too, so that it is still looked for in the body.
  fn->gotoTargets.emplace_back(n ? *n : std::string("<missing label>"), target);
}

// A nested function is checked as a function of its own. Its name stays
// defined for the rest of the file, as a global's would: no two functions
// of a file define nested functions of one name.
void Checker::checkNestedFunction(const TavFun* x) {
  // Taken before the nested function's name is defined, which happens in front of that function's
  // own marker.
  std::size_t envDepth = envStack.size();
  struct TrimEnv {
    std::vector<std::pair<std::string, int>>& env;
    std::size_t depth;
    // Drops the name's entry from envStack but not from scopeNames, so the enclosing function's
    // endEnv will not erase it. As a destructor it runs when the check throws too, and the minimum
    // keeps the resize from adding entries.
    ~TrimEnv() { env.resize(std::min(env.size(), depth)); }
  } trim{envStack, envDepth};
  // Goes through checkGlobal to get the location and context line of an ordinary function.
  checkGlobal(mk<GFun>(x->fd, x->loc));
}

void Checker::checkBlock(const block* b) {
  // Statements nest (else-if spines, long bodies), so the walk keeps its own
  // stack; a frame is a statement to check or a step to take once the
  // statements scheduled before it are done.
  struct Frame {
    enum Kind : uint8_t { Check, PopContext, SwitchCases } kind;
    stmt* s;
    std::size_t mark = 0;
  };
  std::vector<Frame> work;
  auto pushBlock = [&work](const block* bl) {
    // Pushed from last to first, so the first statement is on top and source order is kept.
    for (std::size_t k = bl->bstmts.size(); k-- > 0;) work.push_back({Frame::Check, bl->bstmts[k]});
  };
  // Contexts this walk pushed are popped however it ends.
  struct Contexts {
    int pushed = 0;
    ~Contexts() {
      for (; pushed > 0; --pushed) Errormsg::popContext();
    }
  } contexts;
  pushBlock(b);
  while (!work.empty()) {
    // Copied out, since the frame is removed at once and later pushes may move the vector's
    // storage.
    Frame fr = work.back();
    work.pop_back();
    if (fr.kind == Frame::PopContext) {
      Errormsg::popContext();
      contexts.pushed--;
      continue;
    }
    stmt* s = fr.s;
    if (fr.kind == Frame::SwitchCases) {
      checkSwitchCases(cast<Switch>(s->skind), fr.mark);
      continue;
    }
    const stmtkind* k = s->skind;
    // These kinds hold whole bodies, so their context is left empty rather than printing all of
    // it.
    bool quiet = isa<If>(k) || isa<Switch>(k) || isa<Loop>(k);
    // s and quiet are captured by value because the context outlives this turn of the loop.
    Errormsg::pushContext([s, quiet] { return quiet ? Pretty::nil : Pretty::dprintf("checkStmt: %a", A(d_stmt, s)); });
    contexts.pushed++;
    // Pushed before the nested statements, so it surfaces only when all of them are done and their
    // messages still have this context.
    work.push_back({Frame::PopContext, nullptr});
    checkLabels(s);
    // Must precede seeStmt, which enters the statement and would make every one look shared.
    if (fn->seenPos.count(s)) W("Statement is shared");
    seeStmt(s);
    switch (k->kind) {
      case stmtkind::Instr:
        for (const instr* i : cast<Instr>(k)->instrs) checkInstr(i);
        break;
      case stmtkind::Return: checkReturn(cast<Return>(k)); break;
      case stmtkind::Goto:
        currentLoc = cast<Goto>(k)->loc;
        noteJump(*cast<Goto>(k)->target, "Goto to block without a label");
        break;
      case stmtkind::ComputedGoto:
        currentLoc = cast<ComputedGoto>(k)->loc;
        typeMatch(checkExp(false, cast<ComputedGoto>(k)->e), voidPtrType);
        break;
      case stmtkind::Break:
      case stmtkind::Continue: break;
      case stmtkind::If: {
        auto x = cast<If>(k);
        currentLoc = x->loc;
        checkScalarType(checkExp(false, x->cond));
        // The else block goes in first and so is checked after the then block.
        pushBlock(x->elseBlock);
        pushBlock(x->thenBlock);
        break;
      }
      case stmtkind::Switch: {
        auto x = cast<Switch>(k);
        currentLoc = x->loc;
        if (!isIntegralType(checkExp(false, x->e))) B("Type of switch expression is not integer");
        // Lies under the body on the stack, so the cases are compared once the body is done. The
        // switch itself is already counted: if it sits at position 4, the mark is 5 and the first
        // body statement gets 5.
        work.push_back({Frame::SwitchCases, s, fn->seenStmts.size()});
        pushBlock(x->body);
        break;
      }
      case stmtkind::Loop: pushBlock(cast<Loop>(k)->body); break;
      case stmtkind::Block: pushBlock(cast<Block>(k)->b); break;
      case stmtkind::TryFinally: {
        auto x = cast<TryFinally>(k);
        currentLoc = x->loc;
        pushBlock(x->finally);
        pushBlock(x->body);
        break;
      }
      case stmtkind::TryExcept: {
        // The body, the filter and the handler in this order; the filter is
        // checked when the body is done.
        auto x = cast<TryExcept>(k);
        currentLoc = x->loc;
        // Runs to its end here by recursion, since the filter below is checked directly and not
        // through the stack.
        checkBlock(x->body);
        for (const instr* i : x->filterInstrs) checkInstr(i);
        checkExpType(false, x->filter, intType);
        pushBlock(x->handler);
        break;
      }
      case stmtkind::TavSpawn: {
        auto x = cast<TavSpawn>(k);
        // A spawn has no place for a result, hence the null destination; the argument rules are
        // those of a call.
        checkCall(nullptr, x->fn, x->args, x->loc);
        break;
      }
      case stmtkind::TavFun: checkNestedFunction(cast<TavFun>(k)); break;
    }
  }
}

// --- Globals ---------------------------------------------------------------

void Checker::checkVarDecl(varinfo* v) {
  // A variable may be declared several times and then defined. The first sighting defines it;
  // later ones only have to refer to the same object.
  if (scopeIds.count(v->vid)) {
    checkVariable(v);
    return;
  }
  defineVariable(v);
  checkAttributes(v->vattr);
  checkType(v->vtype, CTDecl);
  if (!v->vglob || v->vstorage == Register) B("Invalid declaration of %s", v->vname);
}

// Used for formals and locals, which differ in the context: an array type is refused for a formal
// but fine for a local. It must run after startEnv, so that endEnv removes the variable again.
void Checker::checkLocal(varinfo* v, typeContext ctx) {
  if (v->vglob) WC("Local %s has the vglob flag set", v->vname);
  if (v->vstorage == Extern) WC("Local %s has storage %a\n", v->vname, d_storage(v->vstorage));
  checkType(v->vtype, ctx);
  checkAttributes(v->vattr);
  defineVariable(v);
}

void Checker::checkFunction(fundec* fd) {
  FunctionScope scope;
  // Makes the new scope current and restores the enclosing one on every way out, which nested
  // functions need.
  Util::ScopedValue in(fn, &scope);
  varinfo* fv = fd->sfunvar;
  const std::string& n = fv->vname;
  // Done before startEnv, so the function's name belongs to the surroundings and survives its own
  // endEnv.
  checkVarDecl(fv);
  auto ft = dyn_cast<TFun>(unrollType(fv->vtype));
  if (!ft) B("Function %s does not have a function type", n);
  fn->returnType = ft->ret;
  const std::vector<funarg>& args = argsToList(ft->args);
  std::size_t common = std::min(args.size(), fd->sformals.size());
  // The type's arguments and the function's formals describe the same list and must agree in name,
  // type and attributes.
  for (std::size_t k = 0; k < common; ++k) {
    const funarg& a = args[k];
    varinfo* f = fd->sformals[k];
    if (a.name != f->vname) WC("Formal %s not shared (expecting name %s) in %s", f->vname, a.name, n);
    Errormsg::withContext([f] { return Pretty::text("formal " + f->vname); },
                          [&] { typeMatch(a.type, f->vtype); });
    if (!equal(a.attrs, f->vattr)) WC("Formal %s not shared (different attrs) in %s", f->vname, n);
  }
  // Tested after the pairwise comparison, so differences in the common part are reported before
  // the function is given up.
  if (args.size() != fd->sformals.size()) B("Type has different number of formals for %s", n);
  if (fd->smaxid < 0) B("smaxid < 0 for %s", n);
  startEnv();
  try {
    for (varinfo* f : fd->sformals) checkLocal(f, CTFArg);
    for (varinfo* l : fd->slocals) checkLocal(l, CTDecl);
    checkBlock(fd->sbody);
    // Only now has every statement been seen. Targets are looked up by address, so a jump into
    // another function, a nested one included, is reported.
    for (const auto& [name, s] : fn->gotoTargets)
      if (!fn->seenPos.count(s)) WC("Target of \"goto %s\" statement does not appear in function body", name);
    endEnv();
  } catch (...) {
    // Without this, a function given up halfway would leave its locals defined for all that
    // follow.
    endEnv();
    throw;
  }
}

void Checker::checkGlobal(const global* g) {
  // These three kinds are left out of the location update, so currentLoc keeps its previous value.
  if (!isa<GAsm>(g) && !isa<GPragma>(g) && !isa<GText>(g)) currentLoc = get_globalLoc(g);
  switch (g->kind) {
    case global::GType: {
      typeinfo* ti = cast<GType>(g)->ti;
      Errormsg::withContext([ti] { return Pretty::dprintf("GType(%s)", ti->tname); }, [&] {
        // The type is checked before its name is defined; the guard avoids the throw defineName
        // makes on an empty name.
        checkTypeInfo(Definition, ti);
        if (!ti->tname.empty()) defineName(ti->tname);
      });
      break;
    }
    case global::GCompDef: checkCompInfo(Definition, cast<GCompDef>(g)->ci); break;
    case global::GCompDecl: checkCompInfo(Declaration, cast<GCompDecl>(g)->ci); break;
    case global::GEnumDef: checkEnumInfo(Definition, cast<GEnumDef>(g)->ei); break;
    case global::GEnumDecl: checkEnumInfo(Declaration, cast<GEnumDecl>(g)->ei); break;
    case global::GVarDecl: {
      varinfo* v = cast<GVarDecl>(g)->v;
      Errormsg::withContext([v] { return Pretty::dprintf("GVarDecl(%s)", v->vname); },
                            [&] { checkVarDecl(v); });
      break;
    }
    case global::GVar: {
      auto gv = cast<GVar>(g);
      varinfo* v = gv->v;
      Errormsg::withContext([v] { return Pretty::dprintf("GVar(%s)", v->vname); }, [&] {
        checkVarDecl(v);
        // The global and its variable must hold the same initialiser object, not two equal ones.
        if (gv->ii != v->vinit) B("GVar initializer doesn't match vinit (%s)", v->vname);
        // A variable without an initialiser skips this.
        if (gv->ii && gv->ii->init) checkInitType(gv->ii->init, v->vtype);
        if (isa<TFun>(unrollType(v->vtype))) B("GVar for a function (%s)\n", v->vname);
      });
      break;
    }
    case global::GFun: {
      fundec* fd = cast<GFun>(g)->fd;
      Errormsg::withContext([fd] { return Pretty::dprintf("GFun(%s)", fd->sfunvar->vname); },
                            [&] { checkFunction(fd); });
      break;
    }
    case global::GAsm:
    case global::GPragma:
    case global::GText: break;
  }
}

// Runs after all globals, when each sighting is final. A struct or enum still at Use had neither
// declaration nor definition; a declaration alone is enough.
void Checker::finish() {
  for (const auto& b : compsSeen.bindings())
    if (b.value.second == Use) {
      // Set by hand because these warnings go directly to Errormsg and not through W.
      checkOk = false;
      Errormsg::warn("Compinfo %s is referenced but not defined", compFullName(b.value.first));
    }
  for (const auto& b : enumsSeen.bindings())
    if (b.value.second == Use) {
      checkOk = false;
      Errormsg::warn("Enuminfo %s is referenced but not defined", b.key);
    }
}

}  // namespace

// Checks one file and returns true when nothing was marked as a fault. One Checker serves all
// globals, so a definition is known to those after it.
bool checkFile(const std::vector<checkFlag>& flags, file* f) {
  if (Errormsg::opts.verboseFlag) Errormsg::log("Checking file %s\n", f->fileName);
  Checker c;
  for (const checkFlag& fl : flags)
  {
    // If several flags carry a filter, the last one counts.
    if (fl.SkipInstructions) c.instrFilter = fl.SkipInstructions;
    if (fl.UncollapsedCallCasts) c.uncollapsedCallCasts = true;
  }
  iterGlobals(f, [&c](const global* g) {
    try {
      c.checkGlobal(g);
    } catch (...) {
      // An abandoned global ends only its own check.
    }
  });
  c.finish();
  if (Errormsg::opts.verboseFlag) Errormsg::log("Finished checking file %s\n", f->fileName);
  return c.checkOk;
}

}  // namespace Check
