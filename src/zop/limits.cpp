// The nesting depth of values, without recursion.
#include "zop/limits.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zop/core.h"

namespace Zop {

namespace {

enum class what : uint8_t { Exp, Lval, Offset, Typ, Constant, Attrs, Param, Init };

struct item {
  what w;
  const void* p;
  int depth;
};

class depthWalk {
 public:
  explicit depthWalk(bool flatChains = false) : flatChains_(flatChains) {}
  int run(what w, const void* p, int depth = 1) {
    if (!p) return 0;
    d_ = depth;
    push(w, p);
    while (!todo_.empty()) {
      item it = todo_.back();
      todo_.pop_back();
      // A value met again no deeper than before adds nothing.
      auto [pos, fresh] = seen_.try_emplace(it.p, it.depth);
      if (!fresh) {
        if (pos->second >= it.depth) continue;
        pos->second = it.depth;
      }
      best_ = std::max(best_, it.depth);
      children(it);
    }
    return best_;
  }

  // Whether the depth is at most `limit`, found without the table of values
  // seen while the walk makes no more than `limit` visits (no value can lie
  // deeper than the number of visits); null when the walk went past them.
  std::optional<bool> atMost(what w, const void* p, int depth, int limit) {
    if (!p) return true;
    todo_.clear();
    best_ = 0;
    d_ = depth;
    push(w, p);
    for (int visits = 0; !todo_.empty(); ++visits) {
      if (visits >= limit) return std::nullopt;
      item it = todo_.back();
      todo_.pop_back();
      if (it.depth > limit || best_ > limit) return false;
      children(it);
    }
    return best_ <= limit;
  }

 private:
  std::vector<item> todo_;
  std::unordered_map<const void*, int> seen_;
  int best_ = 0;
  int d_ = 0;
  bool flatChains_;

  // Most values below an expression are leaves, or plain pointer types
  // down to one (the types of operators and casts, constants, variables
  // read): those are measured where they are met, without a visit.
  void push(what w, const void* p) { pushAt(w, p, d_); }
  void pushAt(what w, const void* p, int d) {
    if (!p) return;
    switch (w) {
      case what::Exp: {
        auto e = static_cast<const exp*>(p);
        if (auto c = dyn_cast<Const>(e); c && c->c && !isa<CEnum>(c->c)) return leaf(d + 1);
        if (auto l = dyn_cast<Lval>(e); l && l->lv && isa<Var>(l->lv->host) && l->lv->off && isa<NoOffset>(l->lv->off))
          return leaf(d + 2);
        break;
      }
      case what::Typ:
        if (int k = plainTypeDepth(static_cast<const typ*>(p))) return leaf(d + k - 1);
        break;
      case what::Constant:
        if (!isa<CEnum>(static_cast<const constant*>(p))) return leaf(d);
        break;
      case what::Offset:
        if (isa<NoOffset>(static_cast<const offset*>(p))) return leaf(d);
        break;
      default: break;
    }
    todo_.push_back({w, p, d});
  }
  void leaf(int depth) { best_ = std::max(best_, depth); }

  // How deeply a type of pointers down to a type that holds no other value
  // nests (one for the type alone), each layer with attributes without
  // parameters; 0 for any other type.
  static int plainTypeDepth(const typ* t) {
    int best = 0;
    for (int k = 1;; ++k) {
      int here = k;
      if (!t->attrs.empty()) {
        for (const attribute* a : t->attrs)
          if (!a->params.empty()) return 0;
        here = k + 1;
      }
      best = std::max(best, here);
      switch (t->kind) {
        case typ::TPtr:
          t = cast<TPtr>(t)->base;
          if (!t) return best;
          break;
        case typ::TArray:
        case typ::TFun: return 0;
        default: return best;
      }
    }
  }
  void attrs(const attributes& a) {
    for (const attribute* x : a) push(what::Attrs, x);
  }

  void children(const item& it) {
    d_ = it.depth + 1;
    switch (it.w) {
      case what::Exp:
        exp_(static_cast<const exp*>(it.p));
        break;
      case what::Lval: {
        auto lv = static_cast<const lval*>(it.p);
        if (auto m = dyn_cast<Mem>(lv->host)) push(what::Exp, m->e);
        push(what::Offset, lv->off);
        break;
      }
      case what::Offset: {
        auto o = static_cast<const offset*>(it.p);
        if (auto f = dyn_cast<Field>(o)) push(what::Offset, f->rest);
        if (auto x = dyn_cast<Index>(o)) {
          push(what::Exp, x->index);
          push(what::Offset, x->rest);
        }
        break;
      }
      case what::Typ:
        typ_(static_cast<const typ*>(it.p));
        break;
      case what::Constant:
        if (auto c = dyn_cast<CEnum>(static_cast<const constant*>(it.p))) push(what::Exp, c->value);
        break;
      case what::Attrs:
        for (const attrparam* x : static_cast<const attribute*>(it.p)->params) push(what::Param, x);
        break;
      case what::Param:
        param_(static_cast<const attrparam*>(it.p));
        break;
      case what::Init: {
        auto i = static_cast<const init*>(it.p);
        if (auto s = dyn_cast<SingleInit>(i)) {
          push(what::Exp, s->e);
        } else {
          auto c = cast<CompoundInit>(i);
          push(what::Typ, c->t);
          for (const initpart& p : c->inits) {
            push(what::Offset, p.first);
            push(what::Init, p.second);
          }
        }
        break;
      }
    }
  }

  void exp_(const exp* e) {
    switch (e->kind) {
      case exp::Const: push(what::Constant, cast<Const>(e)->c); break;
      case exp::Lval: push(what::Lval, cast<Lval>(e)->lv); break;
      case exp::SizeOf: push(what::Typ, cast<SizeOf>(e)->t); break;
      case exp::SizeOfE: push(what::Exp, cast<SizeOfE>(e)->e); break;
      case exp::AlignOf: push(what::Typ, cast<AlignOf>(e)->t); break;
      case exp::AlignOfE: push(what::Exp, cast<AlignOfE>(e)->e); break;
      case exp::UnOp:
        push(what::Exp, cast<UnOp>(e)->e);
        push(what::Typ, cast<UnOp>(e)->t);
        break;
      case exp::BinOp:
        if (flatChains_) {
          // The left operand is the next link of the chain, not a level.
          pushAt(what::Exp, cast<BinOp>(e)->e1, d_ - 1);
        } else {
          push(what::Exp, cast<BinOp>(e)->e1);
        }
        push(what::Exp, cast<BinOp>(e)->e2);
        push(what::Typ, cast<BinOp>(e)->t);
        break;
      case exp::Question:
        push(what::Exp, cast<Question>(e)->cond);
        push(what::Exp, cast<Question>(e)->e1);
        push(what::Exp, cast<Question>(e)->e2);
        push(what::Typ, cast<Question>(e)->t);
        break;
      case exp::CastE:
        push(what::Typ, cast<CastE>(e)->t);
        push(what::Exp, cast<CastE>(e)->e);
        break;
      case exp::AddrOf: push(what::Lval, cast<AddrOf>(e)->lv); break;
      case exp::StartOf: push(what::Lval, cast<StartOf>(e)->lv); break;
      case exp::SizeOfStr:
      case exp::AddrOfLabel: break;
    }
  }

  void typ_(const typ* t) {
    attrs(t->attrs);
    if (auto p = dyn_cast<TPtr>(t)) push(what::Typ, p->base);
    if (auto a = dyn_cast<TArray>(t)) {
      push(what::Typ, a->base);
      push(what::Exp, a->len);
    }
    if (auto f = dyn_cast<TFun>(t)) {
      push(what::Typ, f->ret);
      if (f->args)
        for (const funarg& a : *f->args) {
          push(what::Typ, a.type);
          attrs(a.attrs);
        }
    }
  }

  void param_(const attrparam* a) {
    switch (a->kind) {
      case attrparam::ACons:
        for (const attrparam* x : cast<ACons>(a)->args) push(what::Param, x);
        break;
      case attrparam::ASizeOf: push(what::Typ, cast<ASizeOf>(a)->t); break;
      case attrparam::AAlignOf: push(what::Typ, cast<AAlignOf>(a)->t); break;
      case attrparam::ASizeOfE: push(what::Param, cast<ASizeOfE>(a)->a); break;
      case attrparam::AAlignOfE: push(what::Param, cast<AAlignOfE>(a)->a); break;
      case attrparam::AUnOp: push(what::Param, cast<AUnOp>(a)->a); break;
      case attrparam::ABinOp:
        push(what::Param, cast<ABinOp>(a)->a1);
        push(what::Param, cast<ABinOp>(a)->a2);
        break;
      case attrparam::ADot: push(what::Param, cast<ADot>(a)->a); break;
      case attrparam::AStar: push(what::Param, cast<AStar>(a)->a); break;
      case attrparam::AAddrOf: push(what::Param, cast<AAddrOf>(a)->a); break;
      case attrparam::AIndex:
        push(what::Param, cast<AIndex>(a)->a);
        push(what::Param, cast<AIndex>(a)->index);
        break;
      case attrparam::AQuestion:
        push(what::Param, cast<AQuestion>(a)->cond);
        push(what::Param, cast<AQuestion>(a)->a1);
        push(what::Param, cast<AQuestion>(a)->a2);
        break;
      default: break;
    }
  }
};

// A constant other than an enumerator's is two levels (the expression and
// its constant). Tables of numbers ask this once per element, and the walk
// would allocate its stack and its table of values seen for each.
bool plainConstant(const exp* e) {
  auto c = dyn_cast<Const>(e);
  return c && !isa<CEnum>(c->c);
}

// A variable read whole: the expression, its lvalue and the offset, three
// levels. Most operands are one, and so are most destinations (an lvalue of
// a variable counts as the expression that reads it).
bool plainVariable(const lval* lv) { return lv->host && isa<Var>(lv->host) && lv->off && isa<NoOffset>(lv->off); }
bool plainRead(const exp* e) {
  auto l = dyn_cast<Lval>(e);
  return l && l->lv && plainVariable(l->lv);
}

}  // namespace

int nestingDepth(const exp* e) { return plainConstant(e) ? 2 : depthWalk().run(what::Exp, e); }
int nestingDepth(const typ* t) { return depthWalk().run(what::Typ, t); }
int nestingDepth(const init* i) { return depthWalk().run(what::Init, i); }
int nestingDepthBesideChains(const exp* e) { return plainConstant(e) ? 2 : depthWalk(true).run(what::Exp, e); }

namespace {
bool besideChainsAtMost(what w, const void* p, int depth, int limit) {
  // Each outermost expression asks: the walk's stack is kept between them.
  static depthWalk small(true);
  if (auto r = small.atMost(w, p, depth, limit)) return *r;
  return depthWalk(true).run(w, p, depth) <= limit;
}
}  // namespace

bool nestingDepthBesideChainsAtMost(const exp* e, int limit) {
  if (plainConstant(e)) return 2 <= limit;
  if (plainRead(e)) return 3 <= limit;
  return besideChainsAtMost(what::Exp, e, 1, limit);
}
bool nestingDepthBesideChainsAtMost(const lval* lv, int limit) {
  if (plainVariable(lv)) return 3 <= limit;
  // As for the expression that reads it: the lvalue is one level below.
  return besideChainsAtMost(what::Lval, lv, 2, limit);
}

}  // namespace Zop
