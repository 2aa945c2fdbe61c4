#pragma once
// The one-level-flow constraint solver under the points-to analysis. Every
// C value gets a term; the analysis states that two terms are equal
// (`Unify`) or that one flows into another (`Leq`). Flow exists only at the
// top level of a value: the locations a pointer may hold are ordered by flow
// edges, while everything below a reference is unified. Terms and locations
// are union-find classes. Their bounds are lists in arrival order: bounds
// are only added, merged and walked whole, and a list takes one cell per
// bound where an ordered set copies a path of tree nodes.
//
// Constraints are solved as soon as an interface operation adds them. The
// consequences of a constraint are queued and drained by one loop, so large
// inputs do not nest solving arbitrarily deep (`Options::nested_solving`
// keeps the nested order for comparison in tests). A constant's or a join's
// value flows into one place only; while nothing else happens to it, that
// flow is kept aside rather than solved, and questions about it are
// answered from where it leads. When the analysis ends
// (`finished_constraints`) points-to sets are computed on demand: one
// iterative walk over the strongly connected components of the lower-bound
// graph fixes the set of every location it finishes.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/pta/setp.h"
#include "passes/pta/uref.h"
#include "pretty.h"

namespace Zop {
struct varinfo;
}

namespace Olf {

// ---------------------------------------------------------------------------
// Failures. None is caught inside the solver except where a query says so.

class Inconsistent : public std::exception {
 public:
  const char* what() const noexcept override { return "Olf.Inconsistent"; }
};
class WellFormed : public std::exception {
 public:
  const char* what() const noexcept override { return "Olf.WellFormed"; }
};
class NoContents : public std::exception {
 public:
  const char* what() const noexcept override { return "Olf.NoContents"; }
};
class ReachedTop : public std::exception {
 public:
  const char* what() const noexcept override { return "Olf.ReachedTop"; }
};
class UnknownLocation : public std::exception {
 public:
  const char* what() const noexcept override { return "Olf.UnknownLocation"; }
};
// A broken invariant of the solver; `die` prints the message first.
class AssertionFailure : public std::exception {
 public:
  explicit AssertionFailure(std::string msg) : text_("Assertion failed: src/ext/pta/olf: " + std::move(msg)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// ---------------------------------------------------------------------------
// Data

// A location's name: a text of its own or, for a made-up location, "l_"
// and the index drawn for it, written out only when a text is printed. The
// solver makes hundreds of thousands of made-up names and prints almost
// none.
struct name_ref {
  const std::string* text = nullptr;  // none: made up
  int number = 0;
  std::string str() const { return text ? *text : "l_" + std::to_string(number); }
  // A merge takes the other side's name when this one reads as made up (by
  // its text: a variable named "l_x" reads so too).
  bool made_up_style() const { return text ? text->rfind("l_", 0) == 0 : true; }
};

// An abstract location: equal when the indexes are equal. Its name is the
// location's when it was made (a merge may rename the location, not it).
struct absloc_rec {
  int index;
  name_ref name;
  Zop::varinfo* var;  // none for locations the solver made up
};
using absloc = const absloc_rec*;

struct loc_info;
struct tau_node;
using c_absloc = Uref::ref<loc_info*>;
using tau = Uref::ref<tau_node*>;

using abslocset = const Setp::Node<absloc>*;

// A list of bounds: circular and held by its last cell, so that two lists
// join in constant time by exchanging their last cells' links. A list has
// one owner (a term's or location's value); a merge moves the loser's cells
// to the survivor. The same class may appear more than once.
template <class T>
struct bound_cell {
  T v;
  bound_cell* next;
};

template <class T>
struct bound_list {
  bound_cell<T>* last = nullptr;

  bool empty() const { return last == nullptr; }
  // The same bound stated again in a row is common (a copied value flows
  // on); it is kept once.
  void add(Nodes::Arena& arena, const T& v) {
    if (last && Uref::equal(last->v, v)) return;
    auto c = arena.make<bound_cell<T>>(bound_cell<T>{v, nullptr});
    c->next = last ? last->next : c;
    if (last) last->next = c;
    last = c;
  }
  // Moves o's cells to the end of this list; o is left empty.
  void take(bound_list& o) {
    if (&o == this || !o.last) return;
    if (last) std::swap(last->next, o.last->next);
    last = o.last;
    o.last = nullptr;
  }
  // In arrival order; f must not change this list.
  template <class F>
  void each(F&& f) const {
    if (!last) return;
    const bound_cell<T>* c = last;
    do {
      c = c->next;
      f(c->v);
    } while (c != last);
  }
};

struct loc_info {
  name_ref name;
  absloc al;
  int stamp;
  bool top;
  // Set with flow_computed / vars_computed when a top location flows into
  // this one: its set is then incomplete and every query of it answers
  // UnknownLocation.
  bool reaches_top = false;
  bool flow_computed = false;
  // The variables' part of the set, computed apart (vars_computed): most
  // queries want only variables, and the whole set can hold a great many
  // made-up locations.
  bool vars_computed = false;
  bool on_walk_stack = false;
  // Null until needed: the location's own absloc alone (see own_aliases).
  abslocset aliases = nullptr;
  abslocset var_aliases = nullptr;
  // Only lower bounds: the walk follows flow backwards, and nothing reads a
  // location's upper bounds.
  bound_list<c_absloc> lower_bounds;
  // Scratch of the component walk.
  int walk_index = -1;
  int walk_low = 0;
};

struct tau_node {
  enum Kind : uint8_t { TauVar, TauRef, TauFun, TauPair };
  const Kind kind;
  const int stamp;
  // The walk over reachable terms that last met this one (see set_top).
  unsigned walk_mark = 0;

 protected:
  tau_node(Kind k, int s) : kind(k), stamp(s) {}
};

struct var_info : tau_node {
  static constexpr Kind Tag = TauVar;
  bool top;
  // A source: made for one consumer (a constant's value, a join) and not
  // yet reached by any flow but from other sources, nor merged. Its first
  // flow is kept aside in `sink` instead of becoming a bound (see the
  // solver's notes on sources).
  bool source = false;
  // Printed after "'"; none for a fresh variable, whose name is "fi" and the
  // index drawn just before its stamp.
  const std::string* name;
  bound_list<tau> lower_bounds;
  bound_list<tau> upper_bounds;
  // The one term a source flows into, while that flow is kept aside.
  tau sink = nullptr;
  var_info(int s, const std::string* n, bool t) : tau_node(Tag, s), top(t), name(n) {}
  std::string name_text() const { return name ? *name : "fi" + std::to_string(stamp - 1); }
};

struct ref_info : tau_node {
  static constexpr Kind Tag = TauRef;
  c_absloc loc;
  tau contents;
  ref_info(int s, c_absloc l, tau c) : tau_node(Tag, s), loc(l), contents(c) {}
};

// A function's argument terms: an array in the arena that is never changed
// in place. A call that passes more arguments gives the function a longer
// copy, so two functions can share one list, and a call keeps the list it
// pairs its actuals with while solving replaces the function's.
struct tau_list {
  const tau* items = nullptr;
  uint32_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const tau& operator[](std::size_t i) const { return items[i]; }
  const tau* begin() const { return items; }
  const tau* end() const { return items + count; }
};

struct fun_info : tau_node {
  static constexpr Kind Tag = TauFun;
  c_absloc loc;
  tau ret;
  tau_list args;  // longer when a call passes more arguments
  fun_info(int s, c_absloc l, tau r, tau_list a) : tau_node(Tag, s), loc(l), ret(r), args(a) {}
};

struct pair_info : tau_node {
  static constexpr Kind Tag = TauPair;
  tau ptr;
  tau fn;
  pair_info(int s, tau p, tau f) : tau_node(Tag, s), ptr(p), fn(f) {}
};

// The location an lvalue denotes and the term of the value stored there.
struct lvalue {
  c_absloc location = nullptr;
  tau contents = nullptr;
};

struct constraint {
  enum Kind : uint8_t { Unify, Leq };
  Kind kind;
  tau a;
  tau b;
};

// A list that only grows, in blocks of a thousand elements: elements never
// move, and a block is one allocation where a deque makes one every 512
// bytes. The solver's names and the analysis' tables hold hundreds of
// thousands of elements on a large file.
template <class T>
class block_list {
 public:
  static constexpr std::size_t blockSize = 1024;
  T& push_back(T v) {
    if (size_ % blockSize == 0) blocks_.push_back(std::make_unique<T[]>(blockSize));
    T& r = blocks_.back()[size_ % blockSize];
    r = std::move(v);
    size_++;
    return r;
  }
  T& operator[](std::size_t i) { return blocks_[i / blockSize][i % blockSize]; }
  const T& operator[](std::size_t i) const { return blocks_[i / blockSize][i % blockSize]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  class const_iterator {
   public:
    const_iterator(const block_list* l, std::size_t i) : l_(l), i_(i) {}
    const T& operator*() const { return (*l_)[i_]; }
    const T* operator->() const { return &(*l_)[i_]; }
    const_iterator& operator++() {
      i_++;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const block_list* l_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// A first-in first-out queue in one array that wraps around: the solver's
// queues are filled and drained a few constraints at a time, millions of
// times, and a queue in blocks would make and free a block every few
// dozen.
template <class T>
class fifo {
 public:
  bool empty() const { return size_ == 0; }
  void push_back(const T& v) {
    if (size_ == buf_.size()) grow();
    buf_[(head_ + size_) & (buf_.size() - 1)] = v;
    size_++;
  }
  T pop_front() {
    T v = buf_[head_];
    head_ = (head_ + 1) & (buf_.size() - 1);
    size_--;
    return v;
  }

 private:
  void grow() {
    std::vector<T> b(buf_.empty() ? 64 : 2 * buf_.size());
    for (std::size_t i = 0; i < size_; i++) b[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    buf_ = std::move(b);
    head_ = 0;
  }
  std::vector<T> buf_;  // a power of two long
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// The join of two terms by the stamps of their values. Open-addressed in
// one array of slots: a table of nodes puts every join in an allocation of
// its own, anywhere in the heap.
class join_table {
 public:
  tau* find(int a, int b) {
    if (slots_.empty()) return nullptr;
    slot& s = at(a, b);
    return s.t ? &s.t : nullptr;
  }
  void add(int a, int b, tau t) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    slot& s = at(a, b);
    if (!s.t) used_++;
    s = slot{a, b, t};
  }

 private:
  struct slot {
    int a = 0, b = 0;
    tau t = nullptr;  // none: empty
  };
  slot& at(int a, int b) {
    const uint64_t k = (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::size_t((k * 0x9E3779B97F4A7C15ULL) >> 32) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (!s.t || (s.a == a && s.b == b)) return s;
    }
  }
  void grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), slot{});
    for (const slot& s : old)
      if (s.t) at(s.a, s.b) = s;
  }
  std::vector<slot> slots_;
  std::size_t used_ = 0;
};

// The mode cells.
struct Options {
  bool verbose = false;  // read by the analysis: reports allocation calls
  bool trace_constraints = false;
  bool show_toplevel_constraints = false;
  bool unify_only = false;  // "--ptr_unify": inclusions are solved as unifications
  bool monomorphic = false;  // "--ptr_mono"; the solver is monomorphic anyway
  // Tests only: every constraint is solved inside the one that added it,
  // the order the queued drain must agree with.
  bool nested_solving = false;
};
extern Options opts;

// The solver's state for one run.
struct State {
  Nodes::Arena arena;
  Setp::Make<absloc> abslocSets;
  int index_counter = 0;
  int stamp_counter = 0;
  int constraint_counter = 0;
  bool constraints_finished = false;
  bool solving = false;
  fifo<constraint> unify_queue;
  fifo<constraint> leq_queue;
  join_table join_cache;
  // The elements of a final points-to set, and its variables, made once per
  // set: the members of a component share one set, and sets can be large.
  std::unordered_map<abslocset, std::vector<absloc>> set_elements;
  std::unordered_map<abslocset, std::vector<Zop::varinfo*>> set_variables;
  // The actuals of a call padded to the function's arguments; kept from
  // one call to the next.
  std::vector<tau> padded;
  uint64_t constraints_solved = 0;  // statistics for the bench
  unsigned walk_generation = 0;
  // Whether any term or location was ever top. Until one is, set_top(false)
  // changes nothing and is skipped.
  bool any_top = false;
  // Sources whose one flow is kept aside (see the solver's notes on
  // sources); stated after all when a top term appears. In blocks, as
  // there is one per constant of a table.
  std::deque<tau> aside;
  // The made-up target location of such a source, made when a query asks
  // for it.
  std::unordered_map<const var_info*, absloc> aside_targets;
  // The texts of named terms and locations, in the order made. Not shared
  // between equal texts: looking each up in a table of all of them would
  // cost more than the copy, nearly every name being short.
  block_list<std::string> names;
  // Two texts given to a great many terms (every constant is "bottom"),
  // looked up once.
  const std::string* bottom_name = nullptr;
  const std::string* undefined_name = nullptr;

  State();
};
namespace detail {
extern State* current;
State& makeState();
}  // namespace detail
inline State& state() { return detail::current ? *detail::current : detail::makeState(); }

// Start-up: the mode cells and a fresh state.
void init();

// `die`: the message in stars on standard output, then AssertionFailure.
[[noreturn]] void die(const std::string& msg);
inline void insist(bool cond, const char* msg) {
  if (!cond) die(msg);
}

// ---------------------------------------------------------------------------
// Interface

void finished_constraints();
void solve_constraints();
tau rvalue(const lvalue& lv);
lvalue deref(tau t);
tau join(tau t1, tau t2);
tau join_inits(std::span<const tau> ts);
inline tau join_inits(const std::vector<tau>& ts) { return join_inits(std::span<const tau>(ts)); }
tau address(const lvalue& lv);
lvalue instantiate(const lvalue& lv, int index);
void assign(const lvalue& lv, tau t);
void assign_ret(int index, const lvalue& lv, tau t);
std::pair<tau, int> apply(tau t, std::span<const tau> actuals);
inline std::pair<tau, int> apply(tau t, const std::vector<tau>& actuals) {
  return apply(t, std::span<const tau>(actuals));
}
std::pair<tau, int> apply_undefined(std::span<const tau> actuals);
inline std::pair<tau, int> apply_undefined(const std::vector<tau>& actuals) {
  return apply_undefined(std::span<const tau>(actuals));
}
void assign_undefined(const lvalue& lv);
tau make_function(const std::string& name, const std::vector<lvalue>& formals, tau ret);
lvalue make_lvalue(bool flag, const std::string& name, Zop::varinfo* v);
tau bottom();
void return_(tau ret, tau value);
tau make_fresh(const std::string& name);
tau make_var(bool top, const std::string& name);

std::vector<std::string> points_to_names(const lvalue& lv);
std::vector<Zop::varinfo*> points_to(const lvalue& lv);
std::vector<Zop::varinfo*> epoints_to(tau t);
std::string string_of_lvalue(const lvalue& lv);
std::string string_of_tau(tau t);
std::string string_of_c_absloc(c_absloc l);
bool may_alias(tau t1, tau t2);
std::vector<absloc> absloc_points_to(const lvalue& lv);
std::vector<absloc> absloc_epoints_to(tau t);
absloc absloc_of_lvalue(const lvalue& lv);
bool equal_absloc(absloc a, absloc b);
inline bool absloc_eq(absloc a, absloc b) { return equal_absloc(a, b); }
Pretty::doc d_absloc(absloc a);

// The points-to set of a location (after the constraint phase).
abslocset collect_ptset(c_absloc l);

// The printed form of a constraint: "%s == %s\n" or "%s <= %s\n".
std::string string_of_constraint(const constraint& c);

}  // namespace Olf
