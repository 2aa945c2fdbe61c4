#pragma once
// Whole-program points-to and alias analysis over one file: flow- and
// context-insensitive. Every global, function, statement, instruction,
// expression and lvalue is walked once and turned into constraints of the
// one-level-flow solver (olf.h); after `compute_results` the queries say
// which variables an lvalue or expression may point to, which defined
// functions a function pointer may call, whether two pointer expressions may
// alias, and which abstract locations are reachable.
//
// Packaged as the feature "ptranal" ("alias analysis"). zoply's own feature
// list does not offer it; the test driver tests/tools/zoply_features does.
//
// Calling order: analyse the file (the feature or `analyze_file`), then
// `compute_results`, then query. Queries accept only expressions and lvals
// the analysis met (looked up structurally); anything else is NotFound.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "passes/pta/olf.h"
#include "passes/feature.h"
#include "zop/stmt.h"

namespace Ptranal {

// A `Return` with a value outside any function, or an allocation call whose
// function is not a plain variable.
class BadReturn : public std::exception {
 public:
  const char* what() const noexcept override { return "Ptranal.Bad_return"; }
};

using Olf::UnknownLocation;

struct Options {
  bool enabled = false;               // "--doptranal"
  bool print_alias_queries = false;   // "--ptr_may_aliases"
  bool progress_messages = false;     // no option sets it
  bool conservative_undefined = false;  // "--ptr_conservative"
  // Lets a client declare further call targets free of pointer effects.
  std::function<bool(const Zop::exp*)> effect_free_hook = [](const Zop::exp*) { return false; };
  bool model_strings = false;         // "--ptr_model_strings"
  bool print_results = false;         // "--ptr_results"
  bool print_inferred_types = false;  // "--ptr_types"
};
extern Options opts;

// Structural keys: two equal expressions or lvals share their bindings.
struct ExpKey {
  const Zop::exp* e;
  bool operator==(const ExpKey& o) const;
};
struct ExpKeyHash {
  std::size_t operator()(const ExpKey& k) const;
};
struct LvalKey {
  const Zop::lval* lv;
  bool operator==(const LvalKey& o) const;
};
struct LvalKeyHash {
  std::size_t operator()(const LvalKey& k) const;
};

// A table of bindings in the order made (the may-alias pass and the
// printed results walk them all) that sees, per key, only the newest. The
// analysis adds a binding per expression node and per lval it meets,
// hundreds of thousands on a large file, and only the queries look them up.
// So the index is made at the first lookup, not while the analysis runs:
// an index as large as the table is reached at random, which on a large
// program misses the caches at nearly every insertion. It is
// open-addressed: slots of a hash tag and a binding's number in one array,
// so that a lookup touches the key only where the tags agree and no key
// takes a node or a list of its own.
template <class K, class V, class H>
class NewestTable {
 public:
  struct Binding {
    K key;
    V value;
  };
  void add(const K& k, V v) {
    bindings_.push_back(Binding{k, std::move(v)});
    if (!slots_.empty()) index(bindings_.size() - 1);
  }
  V* find(const K& k) {
    if (slots_.empty()) build();
    Slot* s = slot(k, tagOf(k));
    return s->ref ? &bindings_[s->ref - 1].value : nullptr;
  }
  const Olf::block_list<Binding>& bindings() const { return bindings_; }
  std::size_t size() const { return bindings_.size(); }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t ref = 0;  // the binding's number + 1; 0: empty
  };
  static uint32_t tagOf(const K& k) {
    // Pointers' low bits are alike: the high half of a multiplied hash.
    return uint32_t((uint64_t(H{}(k)) * 0x9E3779B97F4A7C15ULL) >> 32);
  }
  // The key's slot, or the empty one where it goes.
  Slot* slot(const K& k, uint32_t tag) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.ref || (s.tag == tag && bindings_[s.ref - 1].key == k)) return &s;
    }
  }
  // Binding i becomes its key's newest.
  void index(std::size_t i) {
    const uint32_t tag = tagOf(bindings_[i].key);
    Slot* s = slot(bindings_[i].key, tag);
    const bool fresh = s->ref == 0;
    s->tag = tag;
    s->ref = uint32_t(i) + 1;
    if (fresh && ++used_ * 2 > slots_.size()) grow();
  }
  void build() {
    std::size_t n = 1024;
    while (n < bindings_.size() * 2) n *= 2;
    slots_.assign(n, Slot{});
    for (std::size_t i = 0; i < bindings_.size(); i++) index(i);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.ref) continue;
      std::size_t i = s.tag & mask;
      while (slots_[i].ref) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  // In blocks: a vector grown by doubling holds up to as much room again
  // unused, and both copies while it moves; the table of a large file holds
  // hundreds of thousands of bindings.
  Olf::block_list<Binding> bindings_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The variables' lvalues, one per variable, in the order made. Looked up
// at every use of a variable, so by the variable's number first: numbers
// are drawn as variables are made, so a function's variables sit side by
// side in the index, where a hash would scatter them over all of it. A
// variable whose number is out of range or taken by another (numbers can
// be set by hand) goes to a hash of its own.
class VarTable {
 public:
  struct Binding {
    Zop::varinfo* key;
    Olf::lvalue value;
  };
  Olf::lvalue* find(Zop::varinfo* v);
  // v must not be in the table yet.
  void add(Zop::varinfo* v, Olf::lvalue lv);
  const Olf::block_list<Binding>& bindings() const { return bindings_; }
  std::size_t size() const { return bindings_.size(); }

 private:
  Olf::block_list<Binding> bindings_;
  std::vector<uint32_t> byNumber_;  // a binding's number + 1; 0: none
  std::unordered_map<Zop::varinfo*, uint32_t> others_;
};

using ExpressionTable = NewestTable<ExpKey, Olf::tau, ExpKeyHash>;

// Defined functions by their variable's number (`vid`), which is the key,
// as in an ordered map of variables compared by number: one slot per
// number drawn, like the variables' table, where a tree would make a node
// per function and walk its height at each; numbers set by hand beyond the
// counter go to a tree.
class FunctionMap {
 public:
  void set(const Zop::varinfo* v, Zop::fundec* f);
  Zop::fundec* find(const Zop::varinfo* v) const;

 private:
  std::vector<Zop::fundec*> byNumber_;
  std::map<int, Zop::fundec*> others_;
};

// The analysis' tables and cells for the run.
struct State {
  VarTable lvalue_table;
  ExpressionTable expression_table;
  // Each analysis of an lval adds a binding; the newest counts.
  NewestTable<LvalKey, Olf::lvalue, LvalKeyHash> lval_table;
  FunctionMap function_map;
  Zop::fundec* current_function = nullptr;
  Olf::tau current_return = nullptr;
  bool result_assigned = false;
  std::deque<Zop::varinfo*> global_variables;  // most recent first
  int site_counter = 0;
  std::vector<std::string> allocation_functions{"malloc", "calloc", "realloc", "xmalloc",
                                                "__builtin_alloca", "alloca", "kmalloc"};
};
extern State state;

extern Zop::feature feature;

// Start-up: the cells, fresh tables, a fresh solver, the feature record.
void init();

void analyze_file(Zop::file* f);
void print_types();
bool may_alias(const Zop::exp* e1, const Zop::exp* e2);
std::vector<Zop::varinfo*> resolve_lval(const Zop::lval* lv);
std::vector<Zop::varinfo*> resolve_exp(const Zop::exp* e);
std::vector<Zop::fundec*> resolve_funptr(const Zop::exp* e);
Olf::absloc absloc_of_varinfo(Zop::varinfo* v);
Olf::absloc absloc_of_lval(const Zop::lval* lv);
bool absloc_eq(Olf::absloc a, Olf::absloc b);
std::vector<Olf::absloc> absloc_e_points_to(const Zop::exp* e);
std::vector<Olf::absloc> absloc_e_transitive_points_to(const Zop::exp* e);
std::vector<Olf::absloc> absloc_lval_aliases(const Zop::lval* lv);
Pretty::doc d_absloc(Olf::absloc a);
void compute_results(bool show);
void compute_may_aliases(bool);

}  // namespace Ptranal
