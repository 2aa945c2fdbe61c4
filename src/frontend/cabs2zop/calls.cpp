// Calls: the callee, implicit declarations, the arguments (last to first),
// the builtins that elaboration rewrites or folds, and the placing of the
// call's result for the caller's action.

#include <limits>
#include <string_view>
#include <unordered_map>

#include "escape.h"
#include "frontend/cabs2zop/code.h"

namespace Cabs2zop {

namespace {
// The constant that a call of __builtin_inf, __builtin_huge_val or
// __builtin_nan (with a string constant), or of their float and long double
// forms, stands for; null for any other call.
const Zop::constant* floatingBuiltin(std::string_view nm, const std::vector<const Zop::exp*>& args) {
  using namespace Zop;
  std::string_view n = nm;
  if (!n.starts_with("__builtin_")) return nullptr;
  n.remove_prefix(10);
  std::string_view stem;
  for (std::string_view s : {"huge_val", "inf", "nan"})
    if (n.starts_with(s)) stem = s;
  if (stem.empty()) return nullptr;
  std::string_view sfx = n.substr(stem.size());
  if (sfx != "" && sfx != "f" && sfx != "l") return nullptr;
  fkind fk = sfx == "f" ? FFloat : sfx == "l" ? FLongDouble : FDouble;
  if (stem != "nan") return args.empty() ? mk<CReal>(std::numeric_limits<double>::infinity(), fk) : nullptr;
  if (args.size() != 1) return nullptr;
  auto c = dyn_cast<Const>(stripCasts(args[0]));
  auto s = c ? dyn_cast<CStr>(c->c) : nullptr;
  if (!s) return nullptr;
  // The payload the string gives is the compiler's to read: it is kept.
  std::optional<std::string> text;
  if (!s->s.empty()) text = std::string(nm) + "(\"" + Escape::escape_string(s->s) + "\")";
  return mk<CReal>(std::numeric_limits<double>::quiet_NaN(), fk, text);
}
}  // namespace

using Zop::mk;

namespace {

bool isSpecialBuiltin(std::string_view n) {
  return n == "__builtin_stdarg_start" || n == "__builtin_va_arg" || n == "__builtin_va_start" ||
         n == "__builtin_expect" || n == "__builtin_next_arg";
}

// The builtins whose arguments are never copied into temporaries, even with
// --forceRLArgEval: besides the special ones, va_copy and va_end, which take
// their lists by reference as va_start and va_arg do (a copy would be
// started or ended in their place).
bool keepsArgumentsInPlace(std::string_view n) {
  return isSpecialBuiltin(n) || n == "__builtin_va_copy" || n == "__builtin_va_end";
}

// gcc's names for its builtins: a call of one the table lacks is refused,
// since an implicit declaration would print a prototype of a function that
// does not exist.
bool namesBuiltin(const std::string& n) { return n.rfind("__builtin_", 0) == 0 || n.rfind("__atomic_", 0) == 0; }

// What gcc asks of two compatible types beyond what combining a
// redeclaration's types checks: the qualifiers below the top level agree
// (char * and const char * differ) and two enumerations are the same one.
// The walk goes down pointers and arrays, one level per turn.
bool qualifiersAndEnumsAgree(const Zop::typ* a, const Zop::typ* b) {
  using namespace Zop;
  auto quals = [](const typ* t) {
    int q = 0;
    for (const attribute* at : typeAttrs(t)) {
      if (at->name == "const") q |= 1;
      else if (at->name == "volatile") q |= 2;
      else if (at->name == "restrict") q |= 4;
    }
    return q;
  };
  for (bool top = true;; top = false) {
    const typ* ua = unrollType(a);
    const typ* ub = unrollType(b);
    if (!top && quals(ua) != quals(ub)) return false;
    if (auto ea = dyn_cast<TEnum>(ua))
      if (auto eb = dyn_cast<TEnum>(ub)) return ea->ei == eb->ei;
    if (auto pa = dyn_cast<TPtr>(ua))
      if (auto pb = dyn_cast<TPtr>(ub)) {
        a = pa->base, b = pb->base;
        continue;
      }
    if (auto xa = dyn_cast<TArray>(ua))
      if (auto xb = dyn_cast<TArray>(ub)) {
        a = xa->base, b = xb->base;
        continue;
      }
    return true;
  }
}

// The variable a plain callee or argument names, or null.
Zop::varinfo* plainVar(const Zop::exp* e) {
  if (auto l = Zop::dyn_cast<Zop::Lval>(e))
    if (auto v = Zop::dyn_cast<Zop::Var>(l->lv->host); v && Zop::isa<Zop::NoOffset>(l->lv->off)) return v->v;
  return nullptr;
}

// The working record of one call.
struct callState {
  // The code the call's value comes after: the callee's and every
  // argument's (the last argument's first), none (a rule dropped it), or
  // the callee's and one argument's; with placesCall, the call follows it.
  enum class codeKind : uint8_t { Everything, Nothing, OneArgument };
  codeKind code = codeKind::Everything;
  std::size_t chosen = 0;  // OneArgument
  bool placesCall = false;
  const Zop::lval* callDest = nullptr;
  bool emitsCall = true;
  const Zop::exp* callTarget = nullptr;
  std::vector<const Zop::exp*> callArgs;
  bool isVaArg = false;
  resultAction callAction;
  const Zop::exp* callValue = nullptr;
  const Zop::typ* callValueType = nullptr;
  // What the builtin rules read besides: the callee's name and chunk, the
  // arguments' chunks, the caller's action and the call's result type.
  std::string_view name;
  chunk* calleeChunk = nullptr;
  std::vector<chunk>* argChunks = nullptr;
  resultAction what;
  const Zop::typ* resultType = nullptr;

  void invalid(std::string_view which) const { Zop::warn("Invalid call to %s", std::string(which)); }

  bool anyCode() const {
    if (isNotEmpty(*calleeChunk)) return true;
    for (const chunk& c : *argChunks)
      if (isNotEmpty(c)) return true;
    return false;
  }
  // The code, then the call when it is placed; the chunks are used up.
  chunk takeCode() {
    chunk acc;
    switch (code) {
      case codeKind::Nothing: break;
      case codeKind::OneArgument: acc = concat(std::move(*calleeChunk), std::move((*argChunks)[chosen])); break;
      case codeKind::Everything:
        acc = std::move(*calleeChunk);
        for (std::size_t i = argChunks->size(); i-- > 0;) acc = concat(std::move(acc), std::move((*argChunks)[i]));
        break;
    }
    if (!placesCall) return acc;
    return appendInstr(std::move(acc), Zop::mk<Zop::Call>(callDest, callTarget, std::move(callArgs), Zop::currentLoc));
  }
};

// --- The builtins elaboration rewrites or folds, one rule each ---------------

// The overloaded atomic operations: the first argument points to the object,
// the arguments at `converted` are values of the object's type, and the
// result is the object's type, void or _Bool. The __sync_ rules take the
// pointer's type as written (a typedef of a pointer is not one).
enum class atomicResult { Object, Void, Bool };
struct atomicRule {
  std::size_t need;
  std::vector<std::size_t> converted;
  atomicResult result;
  bool unrolled;
};

void applyAtomic(callState& st, const atomicRule& r) {
  using namespace Zop;
  std::vector<const exp*>& a = st.callArgs;
  const TPtr* p = nullptr;
  if (a.size() >= r.need) p = dyn_cast<TPtr>(r.unrolled ? unrollType(typeOf(a[0])) : typeOf(a[0]));
  if (!p) return st.invalid(st.name);
  const typ* t = p->base;
  for (std::size_t i : r.converted) {
    // A pointer object's operand of an arithmetic operation stays an integer
    // (gcc counts it in bytes).
    if (!r.unrolled || isIntegralType(t) || isPointerType(typeOf(a[i])))
      a[i] = castTo(false, typeOf(a[i]), t, a[i]).second;
  }
  switch (r.result) {
    case atomicResult::Object: st.resultType = t; break;
    case atomicResult::Void: st.resultType = voidType; break;
    case atomicResult::Bool: st.resultType = mk<TInt>(IBool); break;
  }
}

const std::unordered_map<std::string_view, atomicRule>& atomicRules() {
  static const std::unordered_map<std::string_view, atomicRule> rules = [] {
    std::unordered_map<std::string_view, atomicRule> m;
    for (std::string_view n :
         {"__sync_fetch_and_add", "__sync_fetch_and_sub", "__sync_fetch_and_or", "__sync_fetch_and_and",
          "__sync_fetch_and_xor", "__sync_fetch_and_nand", "__sync_add_and_fetch", "__sync_sub_and_fetch",
          "__sync_or_and_fetch", "__sync_and_and_fetch", "__sync_xor_and_fetch", "__sync_nand_and_fetch",
          "__sync_lock_test_and_set"})
      m.emplace(n, atomicRule{2, {1}, atomicResult::Object, false});
    m.emplace("__sync_val_compare_and_swap", atomicRule{3, {1, 2}, atomicResult::Object, false});
    for (std::string_view n :
         {"__atomic_fetch_add", "__atomic_fetch_sub", "__atomic_fetch_and", "__atomic_fetch_nand",
          "__atomic_fetch_xor", "__atomic_fetch_or", "__atomic_add_fetch", "__atomic_sub_fetch",
          "__atomic_and_fetch", "__atomic_nand_fetch", "__atomic_xor_fetch", "__atomic_or_fetch",
          "__atomic_exchange_n"})
      m.emplace(n, atomicRule{3, {1}, atomicResult::Object, true});
    m.emplace("__atomic_load_n", atomicRule{2, {}, atomicResult::Object, true});
    m.emplace("__atomic_store_n", atomicRule{3, {1}, atomicResult::Void, true});
    m.emplace("__atomic_compare_exchange_n", atomicRule{6, {2}, atomicResult::Bool, true});
    m.emplace("__atomic_load", atomicRule{3, {}, atomicResult::Void, true});
    m.emplace("__atomic_store", atomicRule{3, {}, atomicResult::Void, true});
    m.emplace("__atomic_exchange", atomicRule{4, {}, atomicResult::Void, true});
    m.emplace("__atomic_compare_exchange", atomicRule{6, {}, atomicResult::Bool, true});
    return m;
  }();
  return rules;
}

bool isLastFormal(const Zop::exp* x) {
  Zop::varinfo* p = plainVar(dropCasts(x));
  return p && p->vname == getNameLastFormal();
}

void vaArgRule(callState& st) {
  using namespace Zop;
  const SizeOf* so = st.callArgs.size() == 2 ? dyn_cast<SizeOf>(st.callArgs[1]) : nullptr;
  if (!so) return st.invalid(st.name);
  resultAction dest = st.what;
  if (st.what.kind != resultAction::AStoreInto)
    dest = resultAction::StoreInto(var(newTempVar(Pretty::nil, true, so->t)), so->t);
  st.callAction = dest;
  st.isVaArg = true;
}

void vaStartRule(callState& st) {
  if (st.callArgs.size() != 2) return st.invalid(st.name);
  if (!isLastFormal(st.callArgs[1]))
    Zop::warn("The second argument in call to %s should be the last formal argument", std::string(st.name));
  st.callArgs.pop_back();
}

void varargsStartRule(callState& st) {
  if (auto g = lookupGlobalVar("__builtin_stdarg_start"))
    st.callTarget = Zop::mk<Zop::Lval>(Zop::var(g->first));
  else
    Errormsg::s(Zop::bug("Cannot find __builtin_stdarg_start to replace %s\n", std::string(st.name)));
}

void nextArgRule(callState& st) {
  if (st.callArgs.size() != 1) return st.invalid(st.name);
  if (!isLastFormal(st.callArgs[0]))
    Zop::warn("The argument in call to %s should be the last formal argument", std::string(st.name));
  st.callArgs.clear();
}

void objectSizeRule(callState& st) {
  using namespace Zop;
  if (st.anyCode()) {
    // The arguments have side effects: the answer is the one for an
    // unknown object, and the effects are dropped.
    std::optional<Zopint::zopint> v;
    if (st.callArgs.size() == 2) v = getInteger(foldWhole(true, st.callArgs[1]));
    int64_t k = v ? Zopint::int64_of_zopint(*v) : -1;
    if (v && (k == 0 || k == 1 || k == 2 || k == 3)) {
      st.callValue = kinteger64(sizeofKind, k < 2 ? -1 : 0);
      st.callValueType = sizeofType;
      st.emitsCall = false;
    } else {
      st.invalid("builtin_object_size");
    }
  }
  st.code = callState::codeKind::Nothing;
}

void constantPRule(callState& st) {
  using namespace Zop;
  st.code = callState::codeKind::Nothing;
  if (st.callArgs.size() != 1) return st.invalid("builtin_constant_p");
  st.emitsCall = false;
  st.callValue = isa<Const>(foldWhole(true, st.callArgs[0])) ? integer(1) : integer(0);
  st.callValueType = intType;
}

void vaArgPackRule(callState& st) {
  if (!st.callArgs.empty()) return st.invalid("builtin_va_arg_pack");
  st.emitsCall = false;
  st.callValue = Zop::mk<Zop::SizeOfE>(st.callTarget);
  st.callValueType = Zop::sizeofType;
}

void chooseExprRule(callState& st) {
  using namespace Zop;
  if (st.callArgs.size() != 3) return st.invalid("builtin_choose_expr");
  const exp* c = foldWhole(true, st.callArgs[0]);
  if (!isa<Const>(c)) {
    warn("builtin_choose_expr expects a constant first argument");
    return;
  }
  std::size_t pick = isZero(c) ? 2 : 1;
  st.emitsCall = false;
  st.code = callState::codeKind::OneArgument;
  st.chosen = pick;
  st.callValue = st.callArgs[pick];
  st.callValueType = typeOf(st.callArgs[pick]);
}

void typesCompatibleRule(callState& st) {
  using namespace Zop;
  const SizeOf* s1 = st.callArgs.size() == 2 ? dyn_cast<SizeOf>(st.callArgs[0]) : nullptr;
  const SizeOf* s2 = st.callArgs.size() == 2 ? dyn_cast<SizeOf>(st.callArgs[1]) : nullptr;
  if (!s1 || !s2) return st.invalid("builtin_types_compatible_p");
  st.code = callState::codeKind::Nothing;
  st.emitsCall = false;
  bool ok = true;
  try {
    combineTypes(InOtherContext, s1->t, s2->t);
    ok = qualifiersAndEnumsAgree(s1->t, s2->t);
  } catch (const Errormsg::Failure&) {
    ok = false;
  }
  st.callValue = integer(ok ? 1 : 0);
  st.callValueType = intType;
}

using builtinRule = void (*)(callState&);

const std::unordered_map<std::string_view, builtinRule>& builtinRules() {
  static const std::unordered_map<std::string_view, builtinRule> rules{
      {"__builtin_va_arg", vaArgRule},
      {"__builtin_stdarg_start", vaStartRule},
      {"__builtin_va_start", vaStartRule},
      {"__builtin_varargs_start", varargsStartRule},
      {"__builtin_next_arg", nextArgRule},
      {"__builtin_object_size", objectSizeRule},
      {"__builtin_constant_p", constantPRule},
      {"__builtin_va_arg_pack", vaArgPackRule},
      {"__builtin_choose_expr", chooseExprRule},
      {"__builtin_types_compatible_p", typesCompatibleRule},
  };
  return rules;
}

// Applies the rule of the builtin the call names, if it has one.
void applyBuiltinRule(callState& st) {
  // Every name with a rule is a compiler's own, starting with two
  // underscores; most callees are not.
  if (!st.name.starts_with("__")) return;
  // Outside a function no call can be made: the constants these stand for
  // are folded, as the compiler folds them.
  if (cx().fn.currentFunction == Zop::dummyFunDec)
    if (const Zop::constant* k = floatingBuiltin(st.name, st.callArgs)) {
      st.code = callState::codeKind::Nothing;
      st.emitsCall = false;
      st.callValue = Zop::mk<Zop::Const>(k);
      st.callValueType = st.resultType;
      return;
    }
  if (auto it = atomicRules().find(st.name); it != atomicRules().end()) return applyAtomic(st, it->second);
  if (auto it = builtinRules().find(st.name); it != builtinRules().end()) it->second(st);
}

}  // namespace

std::string getNameLastFormal() {
  auto ft = Zop::dyn_cast<Zop::TFun>(Zop::unrollType(cx().fn.currentFunction->sfunvar->vtype));
  if (ft && ft->isva && ft->args && !ft->args->empty()) return ft->args->back().name;
  return "";
}

expResult doCall(bool asconst, const Cabs::CALL* call, const resultAction& what) {
  using namespace Zop;
  if (asconst) warn("CALL in constant");

  // The callee.
  expResult f;
  if (auto v = Cabs::dyn_cast<Cabs::VARIABLE>(call->func)) {
    varinfo* vi = nullptr;
    if (auto found = lookupVar(v->name)) vi = found->first;
    if (vi) {
      f = {chunk{}, mk<Lval>(var(vi)), vi->vtype};
    } else if (namesBuiltin(v->name)) {
      return Errormsg::s(error("Call of %s, a compiler builtin that zoply does not know", v->name));
    } else {
      warnOpt("Calling function %s without prototype.", v->name);
      const typ* ftype = mk<TFun>(intType, std::nullopt, false, attributes{mk<Attr>("missingproto")});
      varinfo* nv = makeVarinfo(true, v->name, nullptr, ftype);
      varinfo* g = makeGlobalVarinfo(false, nv).first;
      g->vstorage = Extern;
      cx().noProtoFunctions.insert(g->vid);
      cabsPushGlobal(mk<GVarDecl>(g, currentLoc));
      f = {chunk{}, mk<Lval>(var(g)), ftype};
    }
  } else {
    f = doExp(false, call->func, resultAction::Value());
  }

  // Its type.
  const exp* fe = f.e;
  const typ* ut = unrollType(f.t);
  const TFun* ft = dyn_cast<TFun>(ut);
  if (!ft) {
    if (auto p = dyn_cast<TPtr>(ut)) {
      const typ* pt = unrollType(p->base);
      ft = dyn_cast<TFun>(pt);
      if (!ft)
        return Errormsg::s(error("Unexpected type of the called function %a: %a", Pretty::A(d_exp, f.e),
                                 Pretty::A(d_type, pt)));
      if (auto a = dyn_cast<AddrOf>(f.e))
        fe = mk<Lval>(a->lv);
      else
        fe = mk<Lval>(mkMem(f.e, noOffset()));
    } else {
      return Errormsg::s(
          error("Unexpected type of the called function %a: %a", Pretty::A(d_exp, f.e), Pretty::A(d_type, ut)));
    }
  }
  const typ* resultType = withoutUnusedResult(ft->ret);
  varinfo* calleeVar = plainVar(fe);
  std::string_view calleeName = calleeVar ? std::string_view(calleeVar->vname) : std::string_view();
  bool special = calleeVar && isSpecialBuiltin(calleeName);
  bool inPlace = calleeVar && keepsArgumentsInPlace(calleeName);
  // The arguments, last to first.
  static const std::vector<funarg> noParams;
  const std::vector<funarg>& params = ft->args ? *ft->args : noParams;
  const std::size_t n = call->args.size();
  const std::size_t np = params.size();
  if (np > n && !special) warnOpt("Too few arguments in call to %a.", Pretty::A(d_exp, fe));
  if (n > np && !ft->isva && ft->args && !special) warnOpt("Too many arguments in call to %a", Pretty::A(d_exp, fe));
  std::vector<chunk> argChunks(n);
  std::vector<const exp*> args(n);
  // The arguments beyond the prototype are promoted, except for the builtins
  // that look at them as they are.
  bool unpromoted = false;
  if (n > np) {
    const Zop::builtinEntry* builtin = calleeVar && calleeVar->vglob ? builtinFunctions.find(calleeName) : nullptr;
    unpromoted = calleeName == "__builtin_choose_expr" || (builtin && builtin->typeGeneric);
  }
  for (std::size_t i = n; i-- > 0;) {
    expResult r = doExp(false, call->args[i], resultAction::Value());
    // Outside a function nothing runs, in any order.
    if (elabOpts.forceRLArgEval && !isConstant(r.e) && !inPlace && cx().fn.currentFunction != dummyFunDec) {
      varinfo* tmp = newTempVar(dd_exp(r.e), true, r.t);
      r.c = appendInstr(std::move(r.c), mk<Assign>(var(tmp), r.e, currentLoc));
      r.e = mk<Lval>(var(tmp));
    }
    if (i < np)
      // The lengths of a parameter's type may read the callee's other
      // parameters, which mean nothing here.
      args[i] = castTo(false, r.t, dropLocalLengths(params[i].type), r.e).second;
    else if (unpromoted)
      args[i] = r.e;
    else
      args[i] = castTo(false, r.t, defaultArgumentPromotion(r.t), r.e).second;
    argChunks[i] = std::move(r.c);
  }

  callState st;
  st.callTarget = fe;
  st.callArgs = std::move(args);
  st.callAction = what;
  st.callValue = zeroExp;
  st.callValueType = intType;

  st.name = calleeName;
  st.calleeChunk = &f.c;
  st.argChunks = &argChunks;
  st.what = what;
  st.resultType = resultType;

  // The builtins.
  if (calleeVar) applyBuiltinRule(st);
  resultType = st.resultType;

  // Placing the call.
  auto addCall = [&](const lval* dest, const exp* result, const typ* type) {
    if (st.isVaArg) {
      if (!dest) Errormsg::s(Errormsg::bug("__builtin_va_arg should have calldest always set"));
      st.callArgs.push_back(mk<CastE>(voidPtrType, mk<AddrOf>(dest)));
      dest = nullptr;
    }
    st.placesCall = true;
    st.callDest = dest;
    st.callValue = result;
    st.callValueType = type;
  };
  if (st.emitsCall) {
    const resultAction& ca = st.callAction;
    auto viaTemp = [&]() {
      const typ* tt = resultType;
      if (ca.kind == resultAction::AStoreInto && st.isVaArg)
        tt = ca.t;
      else if (ca.kind == resultAction::AValue && ca.t && elabOpts.doCollapseCallCast)
        tt = ca.t;
      Pretty::doc descr = Pretty::dprintf("%a(%a)", dd_exp(st.callTarget),
                                          Pretty::docList(Pretty::text(", "), [](const exp* x) { return dd_exp(x); },
                                                          st.callArgs));
      varinfo* tmp = newTempVar(descr, false, tt);
      cx().fn.callResultTemps.insert(tmp->vid);
      addCall(var(tmp), mk<Lval>(var(tmp)), tmp->vtype);
    };
    switch (ca.kind) {
      case resultAction::ADrop: addCall(nullptr, zeroExp, intType); break;
      case resultAction::ATypeOnly: st.callValueType = resultType; break;
      case resultAction::AStoreInto:
        if (elabOpts.doCollapseCallCast || equal(typeSig(resultType), typeSig(ca.t)))
          addCall(ca.lv, mk<Lval>(ca.lv), ca.t);
        else
          viaTemp();
        break;
      case resultAction::AUndecayed:
      case resultAction::AValue: viaTemp(); break;
    }
  }
  return finishExp(what, {st.takeCode(), st.callValue, st.callValueType});
}

}  // namespace Cabs2zop
