#include "passes/pta/ptranal.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "errormsg.h"
#include "scoped.h"
#include "zop/core.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Ptranal {

using namespace Zop;

Options opts;
State state;
Zop::feature feature;

// ---------------------------------------------------------------------------
// Structural keys. The hashes look a few levels deep only and take only
// parts that structural equality compares, so equal keys hash alike.

namespace {

constexpr int hashDepth = 4;

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::size_t hashExp(const exp* e, int depth);

// Types take part where an expression differs from another only by its
// type: a program of many alike modules holds a null pointer cast to each
// of its structure types, and sizes of each. The records at the bottom are
// compared by identity, so their addresses hash; attributes are left out.
constexpr int typeHashDepth = 4;

std::size_t hashType(const typ* t) {
  std::size_t h = t->kind;
  for (int i = 0; i < typeHashDepth; i++) {
    switch (t->kind) {
      case typ::TInt:
        return mix(h, cast<TInt>(t)->ik);
      case typ::TFloat:
        return mix(h, cast<TFloat>(t)->fk);
      case typ::TNamed:
        return mix(h, std::hash<const void*>{}(cast<TNamed>(t)->ti));
      case typ::TComp:
        return mix(h, std::hash<const void*>{}(cast<TComp>(t)->ci));
      case typ::TEnum:
        return mix(h, std::hash<const void*>{}(cast<TEnum>(t)->ei));
      case typ::TPtr:
        t = cast<TPtr>(t)->base;
        break;
      case typ::TArray:
        t = cast<TArray>(t)->base;
        break;
      case typ::TFun:
        t = cast<TFun>(t)->ret;
        break;
      default:
        return h;
    }
    h = mix(h, t->kind);
  }
  return h;
}

// Programs hold many distinct constants; their values keep them apart.
std::size_t hashConstant(const constant* c) {
  std::size_t h = c->kind;
  switch (c->kind) {
    case constant::CInt64:
      return mix(h, std::hash<int64_t>{}(cast<CInt64>(c)->value));
    case constant::CStr:
      return mix(h, std::hash<std::string>{}(cast<CStr>(c)->s));
    case constant::CChr:
      return mix(h, std::hash<char>{}(cast<CChr>(c)->c));
    case constant::CEnum:
      return mix(h, std::hash<std::string>{}(cast<CEnum>(c)->name));
    case constant::CReal: {
      const double v = cast<CReal>(c)->value;
      return mix(h, v == 0 ? 0 : std::hash<double>{}(v));  // 0.0 and -0.0 are equal
    }
    case constant::CWStr:
      return mix(h, cast<CWStr>(c)->chars.size());
  }
  return h;
}

std::size_t hashLval(const lval* lv, int depth) {
  std::size_t h = lv->host->kind;
  if (auto v = dyn_cast<Var>(lv->host))
    h = mix(h, std::hash<const void*>{}(v->v));
  else if (depth > 0)
    h = mix(h, hashExp(cast<Mem>(lv->host)->e, depth - 1));
  const offset* o = lv->off;
  for (int i = 0; o && i < depth; i++) {
    h = mix(h, o->kind);
    if (auto f = dyn_cast<Field>(o)) {
      h = mix(h, std::hash<const void*>{}(f->fi));
      o = f->rest;
    } else if (auto x = dyn_cast<Index>(o)) {
      h = mix(h, hashExp(x->index, depth - 1));  // tables read at many constant indexes
      o = x->rest;
    } else {
      break;
    }
  }
  return h;
}

// Operand chains are followed further than the depth, so that the variable
// at the bottom of an address computation is part of the hash: tables read
// at the same offsets from different arrays otherwise all hash alike.
constexpr int hashChain = 16;

std::size_t hashExp(const exp* e, int depth) {
  std::size_t h = e->kind;
  if (depth <= 0) return h;
  // Walk down the operand chain without recursion along it.
  for (int step = 0; step < hashChain; step++) {
    switch (e->kind) {
      case exp::Lval:
        return mix(h, hashLval(cast<Lval>(e)->lv, depth - 1));
      case exp::AddrOf:
        return mix(h, hashLval(cast<AddrOf>(e)->lv, depth - 1));
      case exp::StartOf:
        return mix(h, hashLval(cast<StartOf>(e)->lv, depth - 1));
      case exp::Const:
        return mix(h, hashConstant(cast<Const>(e)->c));
      case exp::UnOp:
        h = mix(h, cast<UnOp>(e)->op);
        e = cast<UnOp>(e)->e;
        break;
      case exp::BinOp:
        h = mix(h, cast<BinOp>(e)->op);
        h = mix(h, hashExp(cast<BinOp>(e)->e2, depth - 1));
        e = cast<BinOp>(e)->e1;
        break;
      case exp::CastE:
        h = mix(h, hashType(cast<CastE>(e)->t));
        e = cast<CastE>(e)->e;
        break;
      case exp::SizeOfE:
        e = cast<SizeOfE>(e)->e;
        break;
      case exp::AlignOfE:
        e = cast<AlignOfE>(e)->e;
        break;
      case exp::SizeOf:
        return mix(h, hashType(cast<SizeOf>(e)->t));
      case exp::AlignOf:
        return mix(h, hashType(cast<AlignOf>(e)->t));
      case exp::SizeOfStr:
        return mix(h, std::hash<std::string>{}(cast<SizeOfStr>(e)->s));
      case exp::Question: {
        auto q = cast<Question>(e);
        h = mix(h, hashExp(q->cond, depth - 1));
        h = mix(h, hashExp(q->e1, depth - 1));
        e = q->e2;
        break;
      }
      default:
        return h;
    }
    h = mix(h, e->kind);
  }
  return h;
}

}  // namespace

bool ExpKey::operator==(const ExpKey& o) const { return Zop::equal(e, o.e); }
std::size_t ExpKeyHash::operator()(const ExpKey& k) const { return hashExp(k.e, hashDepth); }
bool LvalKey::operator==(const LvalKey& o) const { return Zop::equal(lv, o.lv); }
std::size_t LvalKeyHash::operator()(const LvalKey& k) const { return hashLval(k.lv, hashDepth); }

// ---------------------------------------------------------------------------
// The variables' and functions' tables

namespace {
// Numbers are drawn from Zop's counter; one beyond it was set by hand and
// could be anything.
bool drawnNumber(const Zop::varinfo* v) { return v->vid >= 0 && v->vid < std::max(Zop::nextVID, 1); }
}  // namespace

Olf::lvalue* VarTable::find(Zop::varinfo* v) {
  const std::size_t n = std::size_t(v->vid);
  if (v->vid >= 0 && n < byNumber_.size() && byNumber_[n] && bindings_[byNumber_[n] - 1].key == v)
    return &bindings_[byNumber_[n] - 1].value;
  if (others_.empty()) return nullptr;
  auto it = others_.find(v);
  return it == others_.end() ? nullptr : &bindings_[it->second].value;
}

void VarTable::add(Zop::varinfo* v, Olf::lvalue lv) {
  bindings_.push_back(Binding{v, lv});
  const auto ref = uint32_t(bindings_.size());
  const std::size_t n = std::size_t(v->vid);
  if (drawnNumber(v)) {
    if (n >= byNumber_.size()) byNumber_.resize(std::max({std::size_t(Zop::nextVID), 2 * byNumber_.size(), n + 1}), 0);
    if (!byNumber_[n]) {
      byNumber_[n] = ref;
      return;
    }
  }
  others_.emplace(v, ref - 1);
}

void FunctionMap::set(const Zop::varinfo* v, Zop::fundec* f) {
  if (!drawnNumber(v)) {
    others_[v->vid] = f;
    return;
  }
  const auto n = std::size_t(v->vid);
  if (n >= byNumber_.size()) byNumber_.resize(std::max({std::size_t(Zop::nextVID), 2 * byNumber_.size(), n + 1}), nullptr);
  byNumber_[n] = f;
}

// A number put in the tree while beyond the counter and later drawn again
// is in both; the slot is the newer.
Zop::fundec* FunctionMap::find(const Zop::varinfo* v) const {
  const auto n = std::size_t(v->vid);
  if (v->vid >= 0 && n < byNumber_.size() && byNumber_[n]) return byNumber_[n];
  if (others_.empty()) return nullptr;
  auto it = others_.find(v->vid);
  return it == others_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Constraint generation

namespace {

int next_site() { return ++state.site_counter; }

Olf::lvalue analyze_var_decl(varinfo* v) {
  if (Olf::lvalue* lv = state.lvalue_table.find(v)) return *lv;
  Olf::lvalue lv = Olf::make_lvalue(false, v->vname, v);
  state.lvalue_table.add(v, lv);
  return lv;
}

// Statements are walked with an explicit stack of work: blocks nest, and
// else-if spines and statement lists can be long.
struct Work {
  enum Kind { Block, Stmt, Instrs, Restore } kind;
  const block* b = nullptr;
  const stmt* s = nullptr;
  const std::vector<const instr*>* is = nullptr;
  fundec* savedFunction = nullptr;
  Olf::tau savedReturn = nullptr;
};

void analyze_function_start(fundec* f, std::vector<Work>& work);

// A chain node of analyze_expr waiting for its operand's term.
struct Pending {
  const exp* e;
  Olf::tau right;  // a binary operator's second operand, analysed first
};

// Stacks of work reused from one function, expression, call and
// initialiser to the next: a vector of their own would be made and freed
// for each, hundreds of thousands on a large file. A user takes the part
// above the size it found and leaves the stack as it found it, also when
// an exception passes.
struct Scratch {
  std::vector<Work> work;
  std::vector<Pending> chain;
  std::vector<Olf::tau> terms;
  std::vector<Olf::lvalue> formals;
} scratch;

template <class T>
struct StackMark {
  std::vector<T>& stack;
  const std::size_t base;
  explicit StackMark(std::vector<T>& s) : stack(s), base(s.size()) {}
  ~StackMark() { stack.erase(stack.begin() + std::ptrdiff_t(base), stack.end()); }
  StackMark(const StackMark&) = delete;
  StackMark& operator=(const StackMark&) = delete;
};

Olf::tau analyze_expr(const exp* e);

Olf::lvalue analyze_lval(const lval* lv) {
  Olf::lvalue r;
  if (auto v = dyn_cast<Var>(lv->host)) {
    r = analyze_var_decl(v->v);
    if (isFunctionType(unrollType(typeOfLval(lv)))) r = Olf::instantiate(r, next_site());
  } else {
    r = Olf::deref(analyze_expr(cast<Mem>(lv->host)->e));
  }
  // Each analysis gives the lval a new binding, which the queries see.
  state.lval_table.add(LvalKey{lv}, r);
  return r;
}

Olf::tau analyze_leaf(const exp* e) {
  switch (e->kind) {
    case exp::Const: {
      auto c = cast<Const>(e)->c;
      if (auto s = dyn_cast<CStr>(c); s && opts.model_strings) {
        varinfo* v = makeVarinfo(false, s->s, nullptr, constCharPtrType);
        return Olf::address(Olf::make_lvalue(false, s->s, v));
      }
      return Olf::bottom();
    }
    case exp::Lval:
      return Olf::rvalue(analyze_lval(cast<Lval>(e)->lv));
    case exp::SizeOf:
    case exp::SizeOfE:
    case exp::SizeOfStr:
    case exp::AlignOf:
    case exp::AlignOfE:
      return Olf::bottom();
    case exp::Question: {
      auto q = cast<Question>(e);
      Olf::tau t3 = analyze_expr(q->e2);
      Olf::tau t2 = analyze_expr(q->e1);
      return Olf::join(t2, t3);
    }
    case exp::AddrOf:
      return Olf::address(analyze_lval(cast<AddrOf>(e)->lv));
    case exp::StartOf:
      return Olf::address(analyze_lval(cast<StartOf>(e)->lv));
    case exp::AddrOfLabel:
      throw Errormsg::Failure("not implemented yet");
    default:
      break;
  }
  throw Errormsg::Failure("not implemented yet");
}

// Unary operators, casts and the left operands of binary operators form
// chains of any length; they are walked with a stack of their nodes, and
// every node's term is recorded innermost first, as a recursion would.
Olf::tau analyze_expr(const exp* e) {
  std::vector<Pending>& chain = scratch.chain;
  const StackMark mark(chain);
  for (;;) {
    if (auto u = dyn_cast<UnOp>(e)) {
      chain.push_back({e, nullptr});
      e = u->e;
    } else if (auto c = dyn_cast<CastE>(e)) {
      chain.push_back({e, nullptr});
      e = c->e;
    } else if (auto b = dyn_cast<BinOp>(e)) {
      Olf::tau right = analyze_expr(b->e2);
      chain.push_back({e, right});
      e = b->e1;
    } else {
      break;
    }
  }
  Olf::tau t = analyze_leaf(e);
  state.expression_table.add(ExpKey{e}, t);
  while (chain.size() > mark.base) {
    Pending p = chain.back();
    chain.pop_back();
    if (p.right) t = Olf::join(t, p.right);
    state.expression_table.add(ExpKey{p.e}, t);
  }
  return t;
}

Olf::tau analyze_init(const Zop::init* i) {
  if (auto s = dyn_cast<SingleInit>(i)) return analyze_expr(s->e);
  std::vector<Olf::tau>& ts = scratch.terms;
  const StackMark mark(ts);
  for (const initpart& p : cast<CompoundInit>(i)->inits) {
    Olf::tau t = analyze_init(p.second);
    ts.push_back(t);
  }
  return Olf::join_inits(std::span<const Olf::tau>(ts).subspan(mark.base));
}

// The test on the called variable shared by the three kinds of special call.
varinfo* called_function_var(const exp* fe) {
  auto l = dyn_cast<Lval>(fe);
  if (!l) return nullptr;
  auto v = dyn_cast<Var>(l->lv->host);
  if (!v || !isFunctionType(unrollType(typeOfLval(l->lv)))) return nullptr;
  return v->v;
}

bool is_alloc_fun(const exp* fe) {
  varinfo* v = called_function_var(fe);
  if (!v) return false;
  for (const std::string& n : state.allocation_functions)
    if (n == v->vname) return true;
  return false;
}

bool is_effect_free_fun(const exp* fe) {
  varinfo* v = called_function_var(fe);
  if (!v || v->vname.size() < 6) return false;
  return v->vname.rfind("CHECK_", 0) == 0 || opts.effect_free_hook(fe);
}

bool is_undefined_fun(const exp* fe) {
  varinfo* v = called_function_var(fe);
  return v && v->vstorage == Extern;
}

Olf::tau next_alloc(const exp* fe) {
  varinfo* v = nullptr;
  if (auto l = dyn_cast<Lval>(fe))
    if (auto h = dyn_cast<Var>(l->lv->host)) v = h->v;
  if (!v) throw BadReturn();
  return Olf::address(Olf::make_lvalue(false, v->vname + "@" + std::to_string(next_site()), v));
}

void analyze_call(const lval* result, const exp* fe, const std::vector<const exp*>& args) {
  if (!isFunctionType(unrollType(typeOf(fe)))) return;
  if (is_alloc_fun(fe)) {
    if (Olf::opts.verbose) std::printf("Found allocation function...\n");
    if (!result) return;
    Olf::tau site = next_alloc(fe);
    Olf::assign(analyze_lval(result), site);
    return;
  }
  if (is_effect_free_fun(fe)) {
    for (const exp* a : args) analyze_expr(a);
    return;
  }
  std::pair<Olf::tau, int> r;
  std::vector<Olf::tau>& ts = scratch.terms;
  const StackMark mark(ts);
  for (const exp* a : args) {
    Olf::tau t = analyze_expr(a);
    ts.push_back(t);
  }
  const std::span<const Olf::tau> actuals = std::span<const Olf::tau>(ts).subspan(mark.base);
  if (opts.conservative_undefined && is_undefined_fun(fe)) {
    r = Olf::apply_undefined(actuals);
  } else {
    Olf::tau ft = analyze_expr(fe);
    r = Olf::apply(ft, actuals);
  }
  if (result) {
    Olf::assign_ret(r.second, analyze_lval(result), r.first);
    state.result_assigned = true;
  }
}

void analyze_instr(const instr* i) {
  switch (i->kind) {
    case instr::Assign: {
      auto a = cast<Assign>(i);
      Olf::tau t = analyze_expr(a->e);
      Olf::assign(analyze_lval(a->lv), t);
      return;
    }
    case instr::Call: {
      auto c = cast<Call>(i);
      analyze_call(c->result, c->fn, c->args);
      return;
    }
    case instr::Asm:
      return;
  }
}

void analyze_stmt(const stmt* s, std::vector<Work>& work) {
  auto push = [&](const block* b) { work.push_back(Work{Work::Block, b}); };
  switch (s->skind->kind) {
    case stmtkind::Instr:
      for (const instr* i : cast<Instr>(s->skind)->instrs) analyze_instr(i);
      return;
    case stmtkind::Return: {
      auto r = cast<Return>(s->skind);
      if (!r->e) return;
      if (!state.current_return) throw BadReturn();
      Olf::tau ret = state.current_return;
      Olf::return_(ret, analyze_expr(r->e));
      return;
    }
    case stmtkind::Goto:
    case stmtkind::ComputedGoto:
    case stmtkind::Break:
    case stmtkind::Continue:
      return;
    case stmtkind::If: {
      auto x = cast<If>(s->skind);
      push(x->elseBlock);
      push(x->thenBlock);
      return;
    }
    case stmtkind::Switch: {
      // The case statements are analysed again after the body.
      auto x = cast<Switch>(s->skind);
      for (size_t i = x->cases.size(); i-- > 0;) work.push_back(Work{Work::Stmt, nullptr, x->cases[i]});
      push(x->body);
      return;
    }
    case stmtkind::Loop:
      push(cast<Loop>(s->skind)->body);
      return;
    case stmtkind::Block:
      push(cast<Block>(s->skind)->b);
      return;
    case stmtkind::TryFinally: {
      auto x = cast<TryFinally>(s->skind);
      push(x->finally);
      push(x->body);
      return;
    }
    case stmtkind::TryExcept: {
      auto x = cast<TryExcept>(s->skind);
      push(x->handler);
      work.push_back(Work{Work::Instrs, nullptr, nullptr, &x->filterInstrs});
      push(x->body);
      return;
    }
    case stmtkind::TavSpawn: {
      // A spawned call passes its arguments to its function as a call does.
      auto x = cast<TavSpawn>(s->skind);
      analyze_call(nullptr, x->fn, x->args);
      return;
    }
    case stmtkind::TavFun: {
      auto x = cast<TavFun>(s->skind);
      Errormsg::warn("ptranal: blindly diving into TavFun (hoping it's correct)\n");
      work.push_back(Work{Work::Restore, nullptr, nullptr, nullptr, state.current_function, state.current_return});
      analyze_function_start(x->fd, work);
      return;
    }
  }
}

void run(std::vector<Work>& work) {
  while (!work.empty()) {
    Work w = work.back();
    work.pop_back();
    switch (w.kind) {
      case Work::Block:
        for (size_t i = w.b->bstmts.size(); i-- > 0;) work.push_back(Work{Work::Stmt, nullptr, w.b->bstmts[i]});
        break;
      case Work::Stmt:
        analyze_stmt(w.s, work);
        break;
      case Work::Instrs:
        for (const instr* i : *w.is) analyze_instr(i);
        break;
      case Work::Restore:
        state.current_function = w.savedFunction;
        state.current_return = w.savedReturn;
        break;
    }
  }
}

void analyze_function_start(fundec* f, std::vector<Work>& work) {
  Olf::lvalue fv = analyze_var_decl(f->sfunvar);
  Olf::tau ret = Olf::make_var(false, f->sfunvar->vname + "_ret");
  std::vector<Olf::lvalue>& formals = scratch.formals;  // nothing below analyses a function
  formals.clear();
  for (varinfo* v : f->sformals) formals.push_back(analyze_var_decl(v));
  Olf::tau ft = Olf::make_function(f->sfunvar->vname, formals, ret);
  if (opts.progress_messages) std::printf("Analyzing function %s\n", f->sfunvar->vname.c_str());
  state.function_map.set(f->sfunvar, f);
  state.current_function = f;
  Olf::assign(fv, ft);
  state.current_return = ret;
  work.push_back(Work{Work::Block, f->sbody});
}

void analyze_global(const global* g) {
  if (auto gv = dyn_cast<GVar>(g)) {
    state.global_variables.push_front(gv->v);
    if (gv->ii && gv->ii->init) {
      Olf::tau t = analyze_init(gv->ii->init);
      Olf::assign(analyze_var_decl(gv->v), t);
    } else {
      analyze_var_decl(gv->v);
    }
  } else if (auto gf = dyn_cast<GFun>(g)) {
    std::vector<Work>& work = scratch.work;
    const StackMark mark(work);
    analyze_function_start(gf->fd, work);
    run(work);
  }
}

Olf::tau traverse_expr(const exp* e) {
  Olf::tau* t = state.expression_table.find(ExpKey{e});
  if (!t) throw Errormsg::NotFound();
  return *t;
}

Olf::lvalue traverse_lval(const lval* lv) {
  Olf::lvalue* r = state.lval_table.find(LvalKey{lv});
  if (!r) throw Errormsg::NotFound();
  return *r;
}

Olf::lvalue lvalue_of_var(varinfo* v) {
  Olf::lvalue* r = state.lvalue_table.find(v);
  if (!r) throw Errormsg::NotFound();
  return *r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

void analyze_file(Zop::file* f) { iterGlobals(f, analyze_global); }

void print_types() {
  std::printf("Printing inferred types of lvalues...\n");
  for (const auto& b : state.lvalue_table.bindings())
    std::printf("%s : %s\n", b.key->vname.c_str(), Olf::string_of_lvalue(b.value).c_str());
}

namespace {

bool may_alias_terms(const exp* e1, Olf::tau t1, const exp* e2, Olf::tau t2) {
  const bool r = Olf::may_alias(t1, t2);
  if (opts.print_alias_queries)
    std::printf("%s and %s may alias? %s\n", Pretty::sprint(30, d_exp(e1)).c_str(),
                Pretty::sprint(30, d_exp(e2)).c_str(), r ? "yes" : "no");
  return r;
}

}  // namespace

bool may_alias(const exp* e1, const exp* e2) {
  Olf::tau t2 = traverse_expr(e2);
  Olf::tau t1 = traverse_expr(e1);
  try {
    return may_alias_terms(e1, t1, e2, t2);
  } catch (const Olf::UnknownLocation&) {
    // A location made up for an undefined value may be anything.
    return true;
  }
}

std::vector<varinfo*> resolve_lval(const lval* lv) { return Olf::points_to(traverse_lval(lv)); }

std::vector<varinfo*> resolve_exp(const exp* e) { return Olf::epoints_to(traverse_expr(e)); }

std::vector<fundec*> resolve_funptr(const exp* e) {
  std::vector<fundec*> out;
  for (varinfo* v : Olf::epoints_to(traverse_expr(e))) {
    if (fundec* fd = state.function_map.find(v)) out.push_back(fd);
  }
  // Each found function goes in front of the others found before it.
  std::reverse(out.begin(), out.end());
  return out;
}

Olf::absloc absloc_of_varinfo(varinfo* v) { return Olf::absloc_of_lvalue(lvalue_of_var(v)); }

Olf::absloc absloc_of_lval(const lval* lv) { return Olf::absloc_of_lvalue(traverse_lval(lv)); }

bool absloc_eq(Olf::absloc a, Olf::absloc b) { return Olf::equal_absloc(a, b); }

std::vector<Olf::absloc> absloc_e_points_to(const exp* e) { return Olf::absloc_epoints_to(traverse_expr(e)); }

std::vector<Olf::absloc> absloc_lval_aliases(const lval* lv) { return Olf::absloc_points_to(traverse_lval(lv)); }

std::vector<Olf::absloc> absloc_e_transitive_points_to(const exp* e) {
  std::vector<varinfo*> work = Olf::epoints_to(traverse_expr(e));
  std::reverse(work.begin(), work.end());  // the back is the front of the list
  std::vector<varinfo*> visited;            // most recent last
  std::unordered_set<varinfo*> seen;
  while (!work.empty()) {
    varinfo* v = work.back();
    work.pop_back();
    if (!seen.insert(v).second) continue;
    visited.push_back(v);
    std::vector<varinfo*> next = Olf::points_to(lvalue_of_var(v));
    // Put, reversed, in front of the rest.
    for (varinfo* n : next) work.push_back(n);
  }
  std::vector<Olf::absloc> out;
  for (size_t i = visited.size(); i-- > 0;) out.push_back(absloc_of_varinfo(visited[i]));
  return out;
}

Pretty::doc d_absloc(Olf::absloc a) { return Olf::d_absloc(a); }

void compute_may_aliases(bool) {
  // Prepended in table order: the last binding comes first. Each
  // expression's term is looked up once, not once per pair.
  std::vector<std::pair<const exp*, Olf::tau>> all;
  for (const auto& b : state.expression_table.bindings()) all.push_back({b.key.e, traverse_expr(b.key.e)});
  std::reverse(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); i++)
    for (size_t j = i + 1; j < all.size(); j++) {
      // A pair whose answer needs a location made up for an undefined
      // value has no line, as in the points-to sets.
      try {
        may_alias_terms(all[i].first, all[i].second, all[j].first, all[j].second);
      } catch (const Olf::UnknownLocation&) {
      }
    }
}

void compute_results(bool show) {
  if (opts.conservative_undefined && state.result_assigned)
    for (varinfo* v : state.global_variables) Olf::assign_undefined(analyze_var_decl(v));
  Olf::finished_constraints();
  if (show) {
    std::printf("Computing points-to sets...\n");
    const size_t n = state.lvalue_table.size();
    size_t count = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> results;
    for (const auto& b : state.lvalue_table.bindings()) {
      count++;
      if (opts.progress_messages) std::printf("Computed flow for %zu of %zu sets\n", count, n);
      try {
        results.push_back({b.key->vname, Olf::points_to_names(b.value)});
      } catch (const Olf::UnknownLocation&) {
      }
    }
    // The list is built by prepending: the last variable prints first.
    size_t total = 0;
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
      const auto& [name, names] = *it;
      if (!names.empty()) {
        std::string line = name + "(" + std::to_string(names.size()) + ") -> ";
        for (size_t i = 0; i < names.size(); i++) line += (i ? ", " : "") + names[i];
        std::printf("%s\n", line.c_str());
      }
      total += names.size();
    }
    std::printf("Total number of things pointed to: %zu\n", total);
  }
  if (opts.print_alias_queries) {
    std::printf("Printing may alias relationships\n");
    compute_may_aliases(true);
  }
}

void init() {
  opts = {};
  state = {};
  Olf::init();
  feature = Zop::feature{};
  feature.ft_enabled = &opts.enabled;
  feature.ft_name = "ptranal";
  feature.ft_description = "alias analysis";
  feature.ft_options = {
      {"--ptr_may_aliases", Zop::optSet{&opts.print_alias_queries}, " Print out results of may alias queries"},
      {"--ptr_unify", Zop::optSet{&Olf::opts.unify_only}, " Make the alias analysis unification-based"},
      {"--ptr_model_strings", Zop::optSet{&opts.model_strings}, " Make the alias analysis model string constants"},
      {"--ptr_conservative", Zop::optSet{&opts.conservative_undefined},
       " Treat undefineds conservatively in alias analysis"},
      {"--ptr_results", Zop::optSet{&opts.print_results}, " print the results of the alias analysis"},
      {"--ptr_mono", Zop::optSet{&Olf::opts.monomorphic}, " run alias analysis monomorphically"},
      {"--ptr_types", Zop::optSet{&opts.print_inferred_types}, " print inferred points-to analysis types"},
  };
  feature.ft_run = [](Zop::file* f) {
    iterGlobals(f, analyze_global);
    compute_results(opts.print_results);
    if (opts.print_inferred_types) print_types();
  };
  feature.ft_postcheck = false;
}

}  // namespace Ptranal
