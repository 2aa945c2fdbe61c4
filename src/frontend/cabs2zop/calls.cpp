// Calls: the callee, implicit declarations, the arguments (last to first),
// the builtins that elaboration rewrites or folds, and the placing of the
// call's result for the caller's action.

#include <functional>

#include "frontend/cabs2zop/code.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

bool isSpecialBuiltin(const std::string& n) {
  return n == "__builtin_stdarg_start" || n == "__builtin_va_arg" || n == "__builtin_va_start" ||
         n == "__builtin_expect" || n == "__builtin_next_arg";
}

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

bool isSyncTwo(const std::string& n) {
  static const char* const names[] = {
      "__sync_fetch_and_add", "__sync_fetch_and_sub", "__sync_fetch_and_or",   "__sync_fetch_and_and",
      "__sync_fetch_and_xor", "__sync_fetch_and_nand", "__sync_add_and_fetch", "__sync_sub_and_fetch",
      "__sync_or_and_fetch",  "__sync_and_and_fetch", "__sync_xor_and_fetch",  "__sync_nand_and_fetch",
      "__sync_lock_test_and_set"};
  for (const char* s : names)
    if (n == s) return true;
  return false;
}

// The variable a plain callee or argument names, or null.
Zop::varinfo* plainVar(const Zop::exp* e) {
  if (auto l = Zop::dyn_cast<Zop::Lval>(e))
    if (auto v = Zop::dyn_cast<Zop::Var>(l->lv->host); v && Zop::isa<Zop::NoOffset>(l->lv->off)) return v->v;
  return nullptr;
}

// The working record of one call.
struct callState {
  std::function<chunk()> chunkProducer;
  bool emitsCall = true;
  const Zop::exp* callTarget = nullptr;
  std::vector<const Zop::exp*> callArgs;
  bool isVaArg = false;
  resultAction callAction;
  const Zop::exp* callValue = nullptr;
  const Zop::typ* callValueType = nullptr;
};

chunk emptyProducer() { return chunk{}; }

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
  const typ* resultType = typeRemoveAttributes({"warn_unused_result"}, ft->ret);
  varinfo* calleeVar = plainVar(fe);
  std::string calleeName = calleeVar ? calleeVar->vname : std::string();
  bool special = calleeVar && isSpecialBuiltin(calleeName);
  bool choose = calleeVar && calleeName == "__builtin_choose_expr";

  // The arguments, last to first.
  static const std::vector<funarg> noParams;
  const std::vector<funarg>& params = ft->args ? *ft->args : noParams;
  const std::size_t n = call->args.size();
  const std::size_t np = params.size();
  if (np > n && !special) warnOpt("Too few arguments in call to %a.", Pretty::A(d_exp, fe));
  if (n > np && !ft->isva && ft->args && !special) warnOpt("Too many arguments in call to %a", Pretty::A(d_exp, fe));
  std::vector<chunk> argChunks(n);
  std::vector<const exp*> args(n);
  for (std::size_t i = n; i-- > 0;) {
    expResult r = doExp(false, call->args[i], resultAction::Value());
    if (elabOpts.forceRLArgEval && !isConstant(r.e) && !special) {
      varinfo* tmp = newTempVar(dd_exp(r.e), true, r.t);
      r.c = appendInstr(std::move(r.c), mk<Assign>(var(tmp), r.e, currentLoc));
      r.e = mk<Lval>(var(tmp));
    }
    if (i < np)
      args[i] = castTo(false, r.t, params[i].type, r.e).second;
    else if (choose)
      args[i] = r.e;
    else
      args[i] = castTo(false, r.t, defaultArgumentPromotion(r.t), r.e).second;
    argChunks[i] = std::move(r.c);
  }

  callState st;
  st.chunkProducer = [&]() {
    chunk acc = f.c;
    for (std::size_t i = n; i-- > 0;) acc = concat(std::move(acc), argChunks[i]);
    return acc;
  };
  st.callTarget = fe;
  st.callArgs = std::move(args);
  st.callAction = what;
  st.callValue = zeroExp;
  st.callValueType = intType;

  // The builtins.
  if (calleeVar) {
    const std::string& nm = calleeName;
    std::vector<const exp*>& a = st.callArgs;
    auto invalid = [&](std::string_view what) { warn("Invalid call to %s", std::string(what)); };
    auto isLastFormal = [&](const exp* x) {
      varinfo* p = plainVar(dropCasts(x));
      return p && p->vname == getNameLastFormal();
    };
    if (isSyncTwo(nm) || nm == "__sync_val_compare_and_swap") {
      std::size_t need = isSyncTwo(nm) ? 2 : 3;
      const TPtr* p = a.size() >= need ? dyn_cast<TPtr>(typeOf(a[0])) : nullptr;
      if (p) {
        const typ* t = p->base;
        for (std::size_t i = 1; i < need; ++i) a[i] = castTo(false, typeOf(a[i]), t, a[i]).second;
        resultType = t;
      } else {
        invalid(nm);
      }
    } else if (nm == "__builtin_va_arg") {
      const SizeOf* so = a.size() == 2 ? dyn_cast<SizeOf>(a[1]) : nullptr;
      if (so) {
        resultAction dest = what;
        if (what.kind != resultAction::AStoreInto) dest = resultAction::StoreInto(var(newTempVar(Pretty::nil, true, so->t)), so->t);
        st.callAction = dest;
        st.isVaArg = true;
      } else {
        invalid(nm);
      }
    } else if (nm == "__builtin_stdarg_start" || nm == "__builtin_va_start") {
      if (a.size() == 2) {
        if (!isLastFormal(a[1])) warn("The second argument in call to %s should be the last formal argument", nm);
        a.pop_back();
      } else {
        invalid(nm);
      }
    } else if (nm == "__builtin_varargs_start") {
      if (auto g = lookupGlobalVar("__builtin_stdarg_start"))
        st.callTarget = mk<Lval>(var(g->first));
      else
        Errormsg::s(bug("Cannot find __builtin_stdarg_start to replace %s\n", nm));
    } else if (nm == "__builtin_next_arg") {
      if (a.size() == 1) {
        if (!isLastFormal(a[0])) warn("The argument in call to %s should be the last formal argument", nm);
        a.clear();
      } else {
        invalid(nm);
      }
    } else if (nm == "__builtin_object_size") {
      chunk p = st.chunkProducer();
      if (isNotEmpty(p)) {
        // The arguments have side effects: the answer is the one for an
        // unknown object, and the effects are dropped.
        std::optional<Zopint::zopint> v;
        if (a.size() == 2) v = getInteger(foldWhole(true, a[1]));
        int64_t k = v ? Zopint::int64_of_zopint(*v) : -1;
        if (v && (k == 0 || k == 1)) {
          st.callValue = kinteger64(sizeofKind, -1);
          st.callValueType = sizeofType;
          st.emitsCall = false;
        } else if (v && (k == 2 || k == 3)) {
          st.callValue = kinteger64(sizeofKind, 0);
          st.callValueType = sizeofType;
          st.emitsCall = false;
        } else {
          invalid("builtin_object_size");
        }
      }
      st.chunkProducer = emptyProducer;
    } else if (nm == "__builtin_constant_p") {
      st.chunkProducer = emptyProducer;
      if (a.size() == 1) {
        st.emitsCall = false;
        st.callValue = isa<Const>(foldWhole(true, a[0])) ? integer(1) : integer(0);
        st.callValueType = intType;
      } else {
        invalid("builtin_constant_p");
      }
    } else if (nm == "__builtin_va_arg_pack") {
      if (a.empty()) {
        st.emitsCall = false;
        st.callValue = mk<SizeOfE>(st.callTarget);
        st.callValueType = sizeofType;
      } else {
        invalid("builtin_va_arg_pack");
      }
    } else if (nm == "__builtin_choose_expr") {
      if (a.size() == 3) {
        if (!isa<Const>(foldWhole(true, a[0]))) {
          warn("builtin_choose_expr expects a constant first argument");
        } else {
          std::size_t pick = isZero(foldWhole(true, a[0])) ? 2 : 1;
          st.emitsCall = false;
          st.chunkProducer = [&, pick]() { return concat(chunk(f.c), argChunks[pick]); };
          st.callValue = a[pick];
          st.callValueType = typeOf(a[pick]);
        }
      } else {
        invalid("builtin_choose_expr");
      }
    } else if (nm == "__builtin_types_compatible_p") {
      const SizeOf* s1 = a.size() == 2 ? dyn_cast<SizeOf>(a[0]) : nullptr;
      const SizeOf* s2 = a.size() == 2 ? dyn_cast<SizeOf>(a[1]) : nullptr;
      if (s1 && s2) {
        st.chunkProducer = emptyProducer;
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
      } else {
        invalid("builtin_types_compatible_p");
      }
    }
  }

  // Placing the call.
  auto addCall = [&](const lval* dest, const exp* result, const typ* type) {
    chunk p = st.chunkProducer();
    std::vector<const exp*> cargs = st.callArgs;
    if (st.isVaArg) {
      if (!dest) Errormsg::s(Errormsg::bug("__builtin_va_arg should have calldest always set"));
      cargs.push_back(mk<CastE>(voidPtrType, mk<AddrOf>(dest)));
      dest = nullptr;
    }
    st.chunkProducer = [&st, p = std::move(p), dest, cargs = std::move(cargs)]() {
      return appendInstr(chunk(p), mk<Call>(dest, st.callTarget, cargs, currentLoc));
    };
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
  return finishExp(what, {st.chunkProducer(), st.callValue, st.callValueType});
}

}  // namespace Cabs2zop
