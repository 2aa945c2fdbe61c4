#include "passes/pta/olf.h"

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "scoped.h"
#include "zop/stmt.h"

namespace Olf {

Options opts;

namespace {

std::unique_ptr<State> owned;

template <class T>
T* as(tau_node* n) {
  return n->kind == T::Tag ? static_cast<T*>(n) : nullptr;
}

tau_node* val(tau t) { return Uref::deref(t); }
loc_info* lval_(c_absloc l) { return Uref::deref(l); }

int draw_index() { return ++state().index_counter; }

}  // namespace

State::State()
    : abslocSets(Setp::OrderedType<absloc>{[](const absloc& a, const absloc& b) {
                   return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
                 }},
                 arena) {}

namespace detail {
State* current = nullptr;
State& makeState() {
  owned = std::make_unique<State>();
  current = owned.get();
  return *current;
}
}  // namespace detail

void init() {
  opts = {};
  detail::makeState();
}

void die(const std::string& msg) {
  std::printf("*******\nAssertion failed: %s\n*******\n", msg.c_str());
  std::fflush(stdout);
  throw AssertionFailure(msg);
}

// ---------------------------------------------------------------------------
// Makers

namespace {

void note_top();

const std::string* keep_text(const std::string& text) { return &state().names.push_back(text); }

// An argument list of n terms, each made by f in order.
template <class F>
tau_list make_list(std::size_t n, F&& f) {
  if (n == 0) return {};
  auto items = static_cast<tau*>(state().arena.allocate(n * sizeof(tau), alignof(tau)));
  for (std::size_t i = 0; i < n; i++) items[i] = f(i);
  return tau_list{items, uint32_t(n)};
}

c_absloc make_c_absloc(bool top, name_ref name, Zop::varinfo* v) {
  State& st = state();
  absloc al = st.arena.make<absloc_rec>(absloc_rec{draw_index(), name, v});
  loc_info* li = st.arena.make<loc_info>();
  li->name = name;
  li->al = al;
  li->stamp = ++st.stamp_counter;
  li->top = top;
  if (top) note_top();
  return Uref::uref(st.arena, li);
}

// A location's own sets until a merge or a query needs them: its own
// absloc alone, in the variables' part only when it holds a variable. Made
// when first needed: most locations are never merged nor asked about.
abslocset own_aliases(loc_info* li) {
  if (!li->aliases) li->aliases = state().abslocSets.singleton(li->al);
  return li->aliases;
}

abslocset own_var_aliases(loc_info* li) {
  if (!li->var_aliases && li->al->var) li->var_aliases = own_aliases(li);
  return li->var_aliases;
}

c_absloc fresh_c_absloc(bool top) {
  const int n = draw_index();
  return make_c_absloc(top, name_ref{nullptr, n}, nullptr);
}

tau make_var_named(bool top, const std::string* name) {
  State& st = state();
  tau t = Uref::uref(st.arena, static_cast<tau_node*>(st.arena.make<var_info>(draw_index(), name, top)));
  if (top) note_top();
  return t;
}

tau mk(tau_node* n) { return Uref::uref(state().arena, n); }

// Named "fi" and a number drawn first: the variable's stamp, drawn next, is
// that number plus one, so the name is not stored (var_info::name_text).
tau fresh_var(bool top) {
  draw_index();
  return make_var_named(top, nullptr);
}

tau make_ref(c_absloc l, tau contents) {
  return mk(state().arena.make<ref_info>(draw_index(), l, contents));
}

tau make_fun(c_absloc l, tau_list args, tau ret) {
  return mk(state().arena.make<fun_info>(draw_index(), l, ret, args));
}

tau make_pair(tau ptr, tau fn) { return mk(state().arena.make<pair_info>(draw_index(), ptr, fn)); }

tau copy_toplevel(tau t) {
  tau_node* n = val(t);
  switch (n->kind) {
    case tau_node::TauVar:
      die("copy_toplevel");
    case tau_node::TauRef: {
      c_absloc l = fresh_c_absloc(false);
      return make_ref(l, fresh_var(false));
    }
    case tau_node::TauFun: {
      auto f = static_cast<fun_info*>(n);
      c_absloc l = fresh_c_absloc(false);
      tau_list args = make_list(f->args.size(), [](std::size_t) { return fresh_var(false); });
      return make_fun(l, args, fresh_var(false));
    }
    case tau_node::TauPair: {
      tau p = fresh_var(false);
      return make_pair(p, fresh_var(false));
    }
  }
  die("copy_toplevel");
}

// ---------------------------------------------------------------------------
// Texts

// Recursion over a term's structure: terms below a reference are as deep
// as the pointer nesting of the program's types; cycles print as names.
struct TauPrinter {
  std::unordered_map<int, std::string> recNames;  // stamp -> recursion name
  std::unordered_set<int> active;

  std::string loc(c_absloc l) {
    const loc_info* li = lval_(l);
    return li->top ? "\"" + li->name.str() + "(top)\"" : "\"" + li->name.str() + "\"";
  }

  std::string text(tau t) {
    tau_node* n = val(t);
    if (auto v = as<var_info>(n)) return "'" + v->name_text();
    if (active.count(n->stamp)) {
      auto it = recNames.find(n->stamp);
      if (it == recNames.end()) {
        const char* p = n->kind == tau_node::TauRef ? "rvr" : n->kind == tau_node::TauFun ? "rvf" : "rvp";
        it = recNames.emplace(n->stamp, p + std::to_string(n->stamp)).first;
      }
      return it->second;
    }
    active.insert(n->stamp);
    std::string body;
    if (auto r = as<ref_info>(n)) {
      checkValue(r->contents);
      body = "ref(|" + loc(r->loc) + "|," + text(r->contents) + ")";
    } else if (auto f = as<fun_info>(n)) {
      for (tau a : f->args) checkValue(a);
      checkValue(f->ret);
      std::string args;
      for (size_t i = 0; i < f->args.size(); i++) args += (i ? "," : "") + text(f->args[i]);
      if (f->args.empty()) args = "void";
      body = "fun(|" + loc(f->loc) + "|,<" + args + ">," + text(f->ret) + ")";
    } else {
      auto p = static_cast<pair_info*>(n);
      const tau_node* pp = val(p->ptr);
      const tau_node* pf = val(p->fn);
      if ((pp->kind != tau_node::TauRef && pp->kind != tau_node::TauVar) ||
          (pf->kind != tau_node::TauFun && pf->kind != tau_node::TauVar))
        die("wellformed");
      body = "{" + text(p->ptr) + "," + text(p->fn) + "}";
    }
    active.erase(n->stamp);
    auto it = recNames.find(n->stamp);
    if (it != recNames.end()) return "u " + it->second + "." + body;
    return body;
  }

  // A reference's contents, a function's result and arguments are pairs or
  // variables.
  static void checkValue(tau t) {
    const tau_node* n = val(t);
    if (n->kind != tau_node::TauPair && n->kind != tau_node::TauVar) die("wellformed");
  }
};

// ---------------------------------------------------------------------------
// Solving

void set_top(bool b, tau t) {
  State& st = state();
  if (!b && !st.any_top) return;  // every flag is already false
  if (b) note_top();
  tau_node* first = val(t);
  if (first->kind == tau_node::TauVar) {  // the common case: nothing below
    static_cast<var_info*>(first)->top = b;
    return;
  }
  // Each term once: a term is met again when its mark is this walk's.
  const unsigned mark = ++st.walk_generation;
  std::vector<tau> work{t};
  while (!work.empty()) {
    tau x = work.back();
    work.pop_back();
    tau_node* n = val(x);
    if (n->walk_mark == mark) continue;
    n->walk_mark = mark;
    switch (n->kind) {
      case tau_node::TauVar:
        static_cast<var_info*>(n)->top = b;
        break;
      case tau_node::TauRef: {
        auto r = static_cast<ref_info*>(n);
        lval_(r->loc)->top = b;
        work.push_back(r->contents);
        break;
      }
      case tau_node::TauFun: {
        auto f = static_cast<fun_info*>(n);
        lval_(f->loc)->top = b;
        work.push_back(f->ret);
        for (size_t i = f->args.size(); i-- > 0;) work.push_back(f->args[i]);
        break;
      }
      case tau_node::TauPair: {
        auto p = static_cast<pair_info*>(n);
        work.push_back(p->fn);
        work.push_back(p->ptr);
        break;
      }
    }
  }
}

bool top_tau(tau t) {
  tau_node* n = val(t);
  switch (n->kind) {
    case tau_node::TauVar:
      return static_cast<var_info*>(n)->top;
    case tau_node::TauRef:
      return lval_(static_cast<ref_info*>(n)->loc)->top;
    case tau_node::TauFun:
      return lval_(static_cast<fun_info*>(n)->loc)->top;
    case tau_node::TauPair: {
      auto p = static_cast<pair_info*>(n);
      return top_tau(p->ptr) || top_tau(p->fn);
    }
  }
  return false;
}

void add_constraint(const constraint& c, bool toplevel);

void unify(tau a, tau b) { add_constraint({constraint::Unify, a, b}, false); }
void leq(tau a, tau b) { add_constraint({constraint::Leq, a, b}, false); }

void add_toplev_constraint(const constraint& c) {
  State& st = state();
  if (opts.show_toplevel_constraints && !opts.trace_constraints) {
    std::printf("%d:>%s", st.constraint_counter, string_of_constraint(c).c_str());
    st.constraint_counter++;
  }
  add_constraint(c, true);
}

void unify_c_abslocs(c_absloc l1, c_absloc l2) {
  if (opts.trace_constraints)
    std::printf("%s == %s\n", string_of_c_absloc(l1).c_str(), string_of_c_absloc(l2).c_str());
  State& st = state();
  Uref::unify(
      [&st](loc_info* x, loc_info* y) {
        if (x->name.made_up_style()) x->name = y->name;
        x->top = x->top || y->top;
        x->aliases = st.abslocSets.union_(own_aliases(x), own_aliases(y));
        x->var_aliases = st.abslocSets.union_(own_var_aliases(x), own_var_aliases(y));
        x->lower_bounds.take(y->lower_bounds);
        return x;
      },
      l1, l2);
}

void leq_c_absloc(c_absloc l1, c_absloc l2) {
  if (opts.trace_constraints)
    std::printf("%s <= %s\n", string_of_c_absloc(l1).c_str(), string_of_c_absloc(l2).c_str());
  if (Uref::equal(l1, l2)) return;
  State& st = state();
  loc_info* b = lval_(l2);
  b->lower_bounds.add(st.arena, l1);
}

// Sources. A constant's value is a fresh variable that the analysis hands
// to exactly one consumer, which states one flow from it (into a
// variable's contents, a join, a formal or a result); so is a join's or a
// compound initialiser's, which nothing else but its operands flow into.
// When such a flow's target gets structure, the rules give the source a
// copy of it and, once the target's pointer part is a reference, a made-up
// location that flows into the target's location: four variables, a pair,
// a reference and a location per constant of an initialised table, nearly
// all of a table-heavy program's terms. The made-up location holds no
// variable and flows nowhere else, so every set it joins already holds the
// target's location: no variable's set, no function pointer's targets and
// no may-alias answer between other values depends on it. So a source's
// one flow is kept aside (`sink`) and not solved, as long as nothing but
// other sources flows into it; the sinks then form chains that end at an
// ordinary term, and queries about a source answer from its chain (see
// `aside_target`). Anything more happening to a source (a second flow, a
// flow from an ordinary term into it, a merge) first states its kept flow
// as a constraint; the solution does not depend on the order constraints
// are solved in.
//
// Not while a term may be top: merging a made-up contents into a structure
// can then spread a top flag, so the first top term states every kept
// flow, and from then on flows are solved as they come. Not while tracing
// either, whose texts show every step, nor in the nested test mode, which
// keeps to the rules step by step as the reference for the queued drain.
bool keep_aside_ok() {
  return !state().any_top && !opts.trace_constraints && !opts.show_toplevel_constraints && !opts.nested_solving;
}

void leq(tau a, tau b);

// The source's kept flow becomes an ordinary constraint; x is an ordinary
// variable from now on.
void settle_source(var_info* x, tau t) {
  x->source = false;
  if (!x->sink) return;
  tau sink = x->sink;
  x->sink = nullptr;
  leq(t, sink);
}

void note_top() {
  State& st = state();
  if (st.any_top) return;
  st.any_top = true;
  std::deque<tau> aside;
  aside.swap(st.aside);
  for (tau t : aside)
    if (auto x = as<var_info>(val(t)); x && x->sink) settle_source(x, t);
}

// Whether following sinks from y leads to x (y itself included). A flow
// from x kept aside into such a y would close a cycle; it is solved instead.
bool sinks_lead_to(const var_info* y, const var_info* x) {
  while (y) {
    if (y == x) return true;
    y = y->sink ? as<var_info>(val(y->sink)) : nullptr;
  }
  return false;
}

tau make_source() {
  tau t = fresh_var(false);
  static_cast<var_info*>(val(t))->source = true;
  return t;
}

// A bound between two variables is re-issued from whichever side gets
// structure first: that side's re-issue states the flow against the other,
// which is still a variable. So when the other side gets structure of the
// same kind later, the bound is skipped: a copy would only be unified away
// and the flow stated twice. Half of all re-issues are of this kind, each
// with a made-up location. This needs each side's re-issues to be made all
// at once, before anything else is solved, as the queued drain does; solving
// nested inside them (the test mode) could see both sides structured and
// skip both. What the copy still does is set_top over the bound's
// structure, which changes nothing while no term is top, and the texts of
// made-up names, which tracing prints: then every bound is re-issued.
bool already_stated(tau b, tau t) {
  if (state().any_top || opts.trace_constraints || opts.nested_solving) return false;
  const tau_node* n = val(b);
  return n->kind != tau_node::TauVar && n->kind == val(t)->kind;
}

// x is no longer any class's value, so nothing adds to its lists while they
// are walked. A class met twice in one list is re-issued once: the marks of
// this walk tell (a walk nested inside, in the nested test mode, takes over
// the marks, and then a class may be re-issued again, which is harmless).
template <class F>
void each_bound_once(const bound_list<tau>& bounds, F&& f) {
  const unsigned mark = ++state().walk_generation;
  bounds.each([&](const tau& b) {
    tau_node* n = val(b);
    if (n->walk_mark == mark) return;
    n->walk_mark = mark;
    f(b);
  });
}

void notify_vlbounds(tau t, var_info* x) {
  each_bound_once(x->lower_bounds, [&](const tau& b) {
    if (already_stated(b, t)) return;
    unify(b, copy_toplevel(t));
    leq(b, t);
  });
}

void notify_vubounds(tau t, var_info* x) {
  each_bound_once(x->upper_bounds, [&](const tau& b) {
    if (already_stated(b, t)) return;
    unify(b, copy_toplevel(t));
    leq(t, b);
  });
}

void unify_int(tau t1, tau t2) {
  tau_node* a = val(t1);
  tau_node* b = val(t2);
  if (a->stamp == b->stamp) return;
  auto va = as<var_info>(a);
  auto vb = as<var_info>(b);
  // Queued behind this merge, a kept flow applies to the merged class.
  if (va && va->source) settle_source(va, t1);
  if (vb && vb->source) settle_source(vb, t2);
  Uref::unify([](tau_node* x, tau_node* y) { return x->kind == tau_node::TauVar ? y : x; }, t1, t2);
  if (va && vb) {
    set_top(va->top || vb->top, t2);
    vb->lower_bounds.take(va->lower_bounds);
    vb->upper_bounds.take(va->upper_bounds);
    return;
  }
  if (va || vb) {
    var_info* x = va ? va : vb;
    tau xt = va ? t1 : t2;
    tau st_ = va ? t2 : t1;
    set_top(x->top || top_tau(st_), st_);
    notify_vlbounds(xt, x);
    notify_vubounds(xt, x);
    return;
  }
  if (a->kind != b->kind) throw Inconsistent();
  switch (a->kind) {
    case tau_node::TauRef: {
      auto r1 = static_cast<ref_info*>(a), r2 = static_cast<ref_info*>(b);
      unify_c_abslocs(r1->loc, r2->loc);
      unify(r1->contents, r2->contents);
      return;
    }
    case tau_node::TauFun: {
      auto f1 = static_cast<fun_info*>(a), f2 = static_cast<fun_info*>(b);
      unify_c_abslocs(f1->loc, f2->loc);
      unify(f1->ret, f2->ret);
      const size_t n = std::min(f1->args.size(), f2->args.size());
      for (size_t i = 0; i < n; i++) unify(f1->args[i], f2->args[i]);
      if (f1->args.size() < f2->args.size()) f1->args = f2->args;
      return;
    }
    case tau_node::TauPair: {
      auto p1 = static_cast<pair_info*>(a), p2 = static_cast<pair_info*>(b);
      unify(p1->ptr, p2->ptr);
      unify(p1->fn, p2->fn);
      return;
    }
    default:
      throw Inconsistent();
  }
}

void leq_int(tau t1, tau t2) {
  tau_node* a = val(t1);
  tau_node* b = val(t2);
  if (a->stamp == b->stamp) return;
  State& st = state();
  auto va = as<var_info>(a);
  auto vb = as<var_info>(b);
  if (va && va->source) {
    if (!va->sink && keep_aside_ok() && !(vb && sinks_lead_to(vb, va))) {
      va->sink = t2;
      st.aside.push_back(t1);
      return;
    }
    settle_source(va, t1);
  }
  if (vb && vb->source) settle_source(vb, t2);  // an ordinary term flows into it
  if (va && vb) {
    va->upper_bounds.add(st.arena, t2);
    vb->lower_bounds.add(st.arena, t1);
    return;
  }
  if (va) {
    unify(t1, copy_toplevel(t2));
    leq(t1, t2);
    return;
  }
  if (vb) {
    unify(t2, copy_toplevel(t1));
    leq(t1, t2);
    return;
  }
  if (a->kind != b->kind) throw Inconsistent();
  switch (a->kind) {
    case tau_node::TauRef: {
      auto r1 = static_cast<ref_info*>(a), r2 = static_cast<ref_info*>(b);
      leq_c_absloc(r1->loc, r2->loc);
      unify(r1->contents, r2->contents);
      return;
    }
    case tau_node::TauFun:
      unify(t1, t2);
      return;
    case tau_node::TauPair: {
      auto p1 = static_cast<pair_info*>(a), p2 = static_cast<pair_info*>(b);
      leq(p1->ptr, p2->ptr);
      leq(p1->fn, p2->fn);
      return;
    }
    default:
      throw Inconsistent();
  }
}

void solve_one(const constraint& c) {
  state().constraints_solved++;
  if (c.kind == constraint::Unify || opts.unify_only)
    unify_int(c.a, c.b);
  else
    leq_int(c.a, c.b);
}

bool take(constraint& c) {
  State& st = state();
  if (!st.unify_queue.empty()) {
    c = st.unify_queue.pop_front();
    return true;
  }
  if (!st.leq_queue.empty()) {
    c = st.leq_queue.pop_front();
    return true;
  }
  return false;
}

void add_constraint(const constraint& c, bool toplevel) {
  State& st = state();
  if (opts.trace_constraints) {
    if (toplevel) {
      std::printf("%d:>%s", st.constraint_counter, string_of_constraint(c).c_str());
      st.constraint_counter++;
    } else {
      std::printf("%s", string_of_constraint(c).c_str());
    }
  }
  insist(!st.constraints_finished, "can't add constraints after compute_results is called");
  (c.kind == constraint::Unify ? st.unify_queue : st.leq_queue).push_back(c);
  // A constraint added while another is solved waits in its queue for the
  // one drain loop below, so solving never nests (unless the test mode
  // asks for the nested order).
  if (st.solving && !opts.nested_solving) return;
  solve_constraints();
}

}  // namespace

void solve_constraints() {
  State& st = state();
  Util::ScopedValue keep(st.solving, true);
  constraint c;
  while (take(c)) solve_one(c);
}

std::string string_of_constraint(const constraint& c) {
  return string_of_tau(c.a) + (c.kind == constraint::Unify ? " == " : " <= ") + string_of_tau(c.b) + "\n";
}

std::string string_of_tau(tau t) {
  TauPrinter p;
  return p.text(t);
}

std::string string_of_c_absloc(c_absloc l) {
  TauPrinter p;
  return p.loc(l);
}

std::string string_of_lvalue(const lvalue& lv) {
  const tau_node* n = val(lv.contents);
  if (n->kind != tau_node::TauPair && n->kind != tau_node::TauVar) die("inconsistency at string_of_lvalue");
  TauPrinter p;
  std::string c = p.text(lv.contents);
  return "[" + c + "]^(" + p.loc(lv.location) + ")";
}

// ---------------------------------------------------------------------------
// Interface

void finished_constraints() {
  State& st = state();
  insist(!st.constraints_finished, "inconsistent states");
  st.constraints_finished = true;
}

tau rvalue(const lvalue& lv) { return lv.contents; }

lvalue deref(tau t) {
  for (;;) {
    tau_node* n = val(t);
    if (n->kind == tau_node::TauVar) {
      const bool b = top_tau(t);
      tau p = fresh_var(b);
      tau f = fresh_var(b);
      add_toplev_constraint({constraint::Unify, t, make_pair(p, f)});
      continue;
    }
    auto pr = as<pair_info>(n);
    if (!pr) throw WellFormed();
    tau_node* pn = val(pr->ptr);
    if (auto r = as<ref_info>(pn)) return lvalue{r->loc, r->contents};
    if (pn->kind != tau_node::TauVar) throw WellFormed();
    const bool b = top_tau(pr->ptr);
    tau v = fresh_var(b);
    c_absloc l = fresh_c_absloc(b);
    add_toplev_constraint({constraint::Unify, pr->ptr, make_ref(l, v)});
    return lvalue{l, v};
  }
}

tau join(tau t1, tau t2) {
  State& st = state();
  const int a = val(t1)->stamp, b = val(t2)->stamp;
  if (tau* u = st.join_cache.find(a, b)) return *u;
  tau u = make_source();
  add_toplev_constraint({constraint::Leq, t1, u});
  add_toplev_constraint({constraint::Leq, t2, u});
  st.join_cache.add(a, b, u);
  return u;
}

tau join_inits(std::span<const tau> ts) {
  tau u = make_source();
  for (tau t : ts) add_toplev_constraint({constraint::Leq, t, u});
  return u;
}

tau address(const lvalue& lv) {
  tau r = make_ref(lv.location, lv.contents);
  return make_pair(r, fresh_var(false));
}

lvalue instantiate(const lvalue& lv, int) { return lv; }

void assign(const lvalue& lv, tau t) { add_toplev_constraint({constraint::Leq, t, lv.contents}); }

void assign_ret(int, const lvalue& lv, tau t) { add_toplev_constraint({constraint::Leq, t, lv.contents}); }

namespace {

// The function term of t's fn part, made when t is still a variable.
tau proj_fun(tau t) {
  tau_node* n = val(t);
  if (auto p = as<pair_info>(n)) return p->fn;
  if (n->kind != tau_node::TauVar) throw WellFormed();
  tau p = fresh_var(false);
  tau f = fresh_var(false);
  add_toplev_constraint({constraint::Unify, t, make_pair(p, f)});
  return f;
}

}  // namespace

std::pair<tau, int> apply(tau t, std::span<const tau> actuals) {
  tau f = proj_fun(t);
  fun_info* fi = nullptr;
  tau_node* n = val(f);
  if (n->kind == tau_node::TauVar) {
    c_absloc l = fresh_c_absloc(false);
    tau_list args = make_list(actuals.size(), [](std::size_t) { return fresh_var(false); });
    tau nf = make_fun(l, args, fresh_var(false));
    add_toplev_constraint({constraint::Unify, f, nf});
    // The class may since hold another function term met through f's
    // bounds; its arguments were unified with these.
    fi = as<fun_info>(val(f));
    if (!fi) fi = static_cast<fun_info*>(val(nf));
  } else if (!(fi = as<fun_info>(n))) {
    throw WellFormed();
  }
  std::span<const tau> acts = actuals;
  if (acts.size() < fi->args.size()) {
    std::vector<tau>& padded = state().padded;
    padded.assign(acts.begin(), acts.end());
    while (padded.size() < fi->args.size()) padded.push_back(fresh_var(false));
    acts = padded;
  } else if (fi->args.size() < acts.size()) {
    const tau_list old = fi->args;
    fi->args = make_list(acts.size(), [&](std::size_t i) { return i < old.size() ? old[i] : fresh_var(false); });
  }
  // Later unifications may replace the function's argument list, never the
  // list itself.
  const tau_list formals = fi->args;
  const tau ret = fi->ret;
  for (size_t i = 0; i < acts.size(); i++) add_toplev_constraint({constraint::Leq, acts[i], formals[i]});
  return {ret, 0};
}

namespace {

const std::string* undefined_name() {
  State& st = state();
  if (!st.undefined_name) st.undefined_name = keep_text("undefined");
  return st.undefined_name;
}

}  // namespace

std::pair<tau, int> apply_undefined(std::span<const tau> actuals) {
  for (tau a : actuals) {
    c_absloc l = make_c_absloc(false, name_ref{undefined_name()}, nullptr);
    lvalue lv{l, make_var_named(true, undefined_name())};
    assign(lv, a);
  }
  return {fresh_var(true), 0};
}

void assign_undefined(const lvalue& lv) { assign(lv, make_var_named(true, undefined_name())); }

tau make_function(const std::string& name, const std::vector<lvalue>& formals, tau ret) {
  tau p = fresh_var(false);
  c_absloc l = make_c_absloc(false, name_ref{keep_text(name)}, nullptr);
  tau_list args = make_list(formals.size(), [&](std::size_t i) { return formals[i].contents; });
  return make_pair(p, make_fun(l, args, ret));
}

lvalue make_lvalue(bool, const std::string& name, Zop::varinfo* v) {
  const std::string* text = keep_text(name);
  tau c = make_var_named(false, text);
  return lvalue{make_c_absloc(false, name_ref{text}, v), c};
}

tau bottom() {
  State& st = state();
  if (!st.bottom_name) st.bottom_name = keep_text("bottom");
  tau t = make_var_named(false, st.bottom_name);
  static_cast<var_info*>(val(t))->source = true;
  return t;
}

void return_(tau ret, tau value) { add_toplev_constraint({constraint::Leq, value, ret}); }

tau make_fresh(const std::string& name) { return make_var(false, name); }

tau make_var(bool top, const std::string& name) { return make_var_named(top, keep_text(name)); }

// ---------------------------------------------------------------------------
// Points-to sets

namespace {

// Which set a walk computes: the whole set of a location (its aliases and
// flow_computed) or its variables' part (var_aliases and vars_computed).
struct SetKind {
  abslocset loc_info::*set;
  bool loc_info::*computed;
};
constexpr SetKind wholeSet{&loc_info::aliases, &loc_info::flow_computed};
constexpr SetKind varSet{&loc_info::var_aliases, &loc_info::vars_computed};

// The set, or null when a top location flows into l (the answer is then
// unknown: ReachedTop at the interface; queries are hot, so no exception
// inside).
std::optional<abslocset> collect(c_absloc l, const SetKind k) {
  State& st = state();
  insist(st.constraints_finished, "collect_ptset_slow can't query graph");
  loc_info* root = lval_(l);
  if (!(root->*k.computed)) {
    // Tarjan's components over the lower bounds, with an explicit stack.
    // A component's set is the union of its members' own sets and of the
    // sets of the components below it; every member gets it, so each
    // location is computed once. A top location poisons everything it flows
    // into.
    struct Frame {
      loc_info* x;
      std::vector<c_absloc> succ;
      size_t next = 0;
    };
    std::vector<Frame> frames;
    std::vector<loc_info*> comp;
    int counter = 0;
    auto enter = [&](loc_info* x) {
      x->walk_index = x->walk_low = counter++;
      x->on_walk_stack = true;
      comp.push_back(x);
      Frame fr{x, {}};
      x->lower_bounds.each([&](const c_absloc& y) { fr.succ.push_back(y); });
      frames.push_back(std::move(fr));
    };
    enter(root);
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next < f.succ.size()) {
        loc_info* y = lval_(f.succ[f.next++]);
        if (y->*k.computed) continue;
        if (y->walk_index < 0) {
          enter(y);
        } else if (y->on_walk_stack && y->walk_index < f.x->walk_low) {
          f.x->walk_low = y->walk_index;
        }
        continue;
      }
      loc_info* x = f.x;
      frames.pop_back();
      if (!frames.empty() && x->walk_low < frames.back().x->walk_low)
        frames.back().x->walk_low = x->walk_low;
      if (x->walk_low != x->walk_index) continue;
      // x heads a component: its members are on comp above it.
      size_t start = comp.size();
      while (comp[start - 1] != x) start--;
      start--;
      abslocset set = nullptr;
      bool top = false;
      for (size_t i = start; i < comp.size(); i++) {
        loc_info* m = comp[i];
        top = top || m->top;
        set = st.abslocSets.union_(set, k.set == wholeSet.set ? own_aliases(m) : own_var_aliases(m));
        m->lower_bounds.each([&](const c_absloc& yl) {
          loc_info* y = lval_(yl);
          if (!(y->*k.computed)) return;  // a member of this component
          top = top || y->reaches_top || y->top;
          set = st.abslocSets.union_(set, y->*k.set);
        });
      }
      for (size_t i = start; i < comp.size(); i++) {
        loc_info* m = comp[i];
        m->on_walk_stack = false;
        m->*k.set = set;
        m->reaches_top = top;
        m->walk_index = -1;  // the other kind of walk starts afresh
      }
      // Marked only after the whole component is summed, so members' own
      // lower bounds inside the component were skipped above.
      for (size_t i = start; i < comp.size(); i++) comp[i]->*k.computed = true;
      comp.resize(start);
    }
  }
  if (root->top || root->reaches_top) return std::nullopt;
  return root->*k.set;
}

}  // namespace

abslocset collect_ptset(c_absloc l) {
  std::optional<abslocset> s = collect(l, wholeSet);
  if (!s) throw ReachedTop();
  return *s;
}

namespace {

// The location t points to; null when it has no contents yet (most values
// of a program point nowhere, so this is no exception).
c_absloc get_l(tau t) {
  tau_node* n = val(t);
  if (n->kind == tau_node::TauVar) return nullptr;
  auto p = as<pair_info>(n);
  if (!p) throw WellFormed();
  tau_node* pn = val(p->ptr);
  if (auto r = as<ref_info>(pn)) return r->loc;
  if (pn->kind == tau_node::TauVar) return nullptr;
  throw WellFormed();
}

abslocset known_set(c_absloc l, const SetKind k) {
  std::optional<abslocset> s = collect(l, k);
  if (!s) throw UnknownLocation();
  return *s;
}

// A source whose flow is kept aside, or null.
const var_info* aside_source(tau t) {
  auto x = as<var_info>(val(t));
  return x && x->sink ? x : nullptr;
}

// By the rules a source would point to a made-up location of its own
// exactly when the ordinary term at the end of its chain of sinks is a
// pair whose pointer part is a reference; the made-up locations of the
// chain would flow one into the next and the last into that reference's
// location. Gives that location, or null.
c_absloc aside_target(const var_info* x) {
  while (const var_info* next = aside_source(x->sink)) x = next;
  auto p = as<pair_info>(val(x->sink));
  if (!p) return nullptr;
  auto r = as<ref_info>(val(p->ptr));
  return r ? r->loc : nullptr;
}

// The made-up location itself, for the queries that list locations: made
// when first asked for, and listed in no other set.
absloc aside_absloc(const var_info* x) {
  State& st = state();
  auto it = st.aside_targets.find(x);
  if (it == st.aside_targets.end()) it = st.aside_targets.emplace(x, lval_(fresh_c_absloc(false))->al).first;
  return it->second;
}

// The set of t's target location; none when t points nowhere yet.
std::optional<abslocset> target_set(tau t, const SetKind k) {
  if (const var_info* x = aside_source(t)) {
    insist(state().constraints_finished, "collect_ptset_slow can't query graph");
    if (!aside_target(x)) return std::nullopt;
    // It holds its own location only, which is no variable's.
    return k.set == wholeSet.set ? state().abslocSets.singleton(aside_absloc(x)) : nullptr;
  }
  c_absloc l = get_l(t);
  if (!l) return std::nullopt;
  return known_set(l, k);
}

std::vector<absloc> points_to_aux(tau t) {
  std::optional<abslocset> s = target_set(t, wholeSet);
  if (!s) return {};
  auto& memo = state().set_elements;
  auto it = memo.find(*s);
  if (it == memo.end()) it = memo.emplace(*s, Setp::Make<absloc>::elements(*s)).first;
  return it->second;
}

}  // namespace

namespace {

// may_alias when one side or both are sources whose flow is kept aside.
// A made-up location of a source holds its own and those of the sources
// whose chains pass through it; it is in an ordinary set exactly when the
// location its chain ends in is.
bool may_alias_aside(tau t1, tau t2) {
  const var_info* x1 = aside_source(t1);
  c_absloc l1 = x1 ? aside_target(x1) : get_l(t1);
  if (!l1) return false;
  const var_info* x2 = aside_source(t2);
  c_absloc l2 = x2 ? aside_target(x2) : get_l(t2);
  if (!l2) return false;
  insist(state().constraints_finished, "collect_ptset_slow can't query graph");
  if (x1 && x2) return sinks_lead_to(x1, x2) || sinks_lead_to(x2, x1);
  const abslocset other = known_set(x1 ? l2 : l1, wholeSet);
  return state().abslocSets.mem(lval_(x1 ? l1 : l2)->al, other);
}

}  // namespace

bool may_alias(tau t1, tau t2) {
  if (aside_source(t1) || aside_source(t2)) return may_alias_aside(t1, t2);
  c_absloc l1 = get_l(t1);
  if (!l1) return false;
  c_absloc l2 = get_l(t2);
  if (!l2) return false;
  if (lval_(l1)->stamp == lval_(l2)->stamp) return true;
  abslocset s2 = known_set(l2, wholeSet);
  abslocset s1 = known_set(l1, wholeSet);
  // The lower tree is walked, the other searched (heights, since a count
  // would walk both whole).
  if (Setp::Make<absloc>::height(s1) > Setp::Make<absloc>::height(s2)) std::swap(s1, s2);
  const Setp::Make<absloc>& sets = state().abslocSets;
  return Setp::Make<absloc>::exists([&](const absloc& a) { return sets.mem(a, s2); }, s1);
}

std::vector<absloc> absloc_epoints_to(tau t) { return points_to_aux(t); }
std::vector<absloc> absloc_points_to(const lvalue& lv) { return points_to_aux(lv.contents); }

std::vector<Zop::varinfo*> epoints_to(tau t) {
  std::optional<abslocset> s = target_set(t, varSet);
  if (!s) return {};
  auto& memo = state().set_variables;
  auto it = memo.find(*s);
  if (it == memo.end()) {
    std::vector<Zop::varinfo*> out;
    Setp::Make<absloc>::iter(
        [&](const absloc& a) {
          if (a->var) out.push_back(a->var);
        },
        *s);
    it = memo.emplace(*s, std::move(out)).first;
  }
  return it->second;
}

std::vector<Zop::varinfo*> points_to(const lvalue& lv) { return epoints_to(lv.contents); }

std::vector<std::string> points_to_names(const lvalue& lv) {
  std::vector<std::string> out;
  for (Zop::varinfo* v : points_to(lv)) out.push_back(v->vname);
  return out;
}

absloc absloc_of_lvalue(const lvalue& lv) { return lval_(lv.location)->al; }

bool equal_absloc(absloc a, absloc b) { return a->index == b->index; }

Pretty::doc d_absloc(absloc a) { return Pretty::dprintf("<%d, %s>", a->index, a->name.str()); }

}  // namespace Olf
