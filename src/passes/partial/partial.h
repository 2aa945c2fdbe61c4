#pragma once
// Partial: preparation of a file for control-flow analyses, and the partial
// evaluator built on it.
//
// The "makeCFG" feature runs the two rewrites here before it lowers and
// numbers every function: after calls_end_basic_blocks no statement holds a
// call together with other instructions, so a call always ends a basic
// block; after globally_unique_vids every variable of the file has an id of
// its own, so analyses can key tables on ids across functions.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/feature.h"
#include "zop/core.h"

namespace Partial {

// Whether the list holds a call.
bool contains_call(const std::vector<const Zop::instr*>& il);

// Every instruction statement that holds a call becomes a block of one
// statement per instruction; the statement keeps its labels and identity,
// so jumps to it still reach the first instruction.
void calls_end_basic_blocks(Zop::file* f);

// Numbers every declaration of the file from 0 in visiting order (a
// variable declared twice keeps the last number), then raises the run's
// variable counter past the last number given, so that variables made
// afterwards get ids of their own.
void globally_unique_vids(Zop::file* f);

}  // namespace Partial

// ---------------------------------------------------------------------------
// The partial evaluator
//
// Starting from a root function ("main" by default) it carries what is known
// about the values of variables along the statements reachable from the
// root, across direct calls and calls through pointers; it folds the known
// values into expressions, turns calls of functions that only return a
// constant into assignments and drops the branches of conditionals whose
// condition is known. It needs a file prepared by "makeCFG" (statement
// numbering, successor and predecessor links, ids unique in the file).
//
// The evaluator is one template over an alias component, instantiated twice
// (EasyAlias, PtranalAlias); "--partial_use_ptranal_alias" picks the second.


namespace Partial {

struct Options {
  bool partialGlobalConst = false;           // "--partial_global_const"
  std::string partialRootFunction = "main";  // "--partial_root_function"
  bool usePtranalAlias = false;              // "--partial_use_ptranal_alias"
  bool doMakeCFG = false;                    // the "makeCFG" feature's switch
  bool doPartial = false;                    // the "partial" feature's switch
};
extern Options opts;

// The feature "partial" with its five options. The driver leaves it off its
// list; the test-only driver offers it.
extern Zop::feature feature;

// Start-up values (`opts = {}`) and the feature record.
void init();

// The feature's run function: checks that makeCFG (and, for the points-to
// alias component, ptranal) run too, gathers the const globals' initialisers
// under "--partial_global_const", then evaluates from the root.
void do_feature_partial(Zop::file* f);

using initialPairs = std::vector<std::pair<const Zop::lval*, const Zop::exp*>>;

// Evaluates from the first definition of the function named root, starting
// from the state of the initial pairs; a missing root is a warning on
// standard output.
void partial(Zop::file* f, const std::string& root, const initialPairs& pairs);

// The variable's type (through typedefs) carries "const".
bool is_const(const Zop::varinfo* v);

// ---------------------------------------------------------------------------
// Alias components: what a call through a pointer may reach.

// The function definitions whose address is taken, most recent first; both
// components add to it on setup and only start-up (init) clears it.
extern std::vector<Zop::fundec*> addressTakenFunctions;

// A call through any pointer may reach every function whose address is
// taken; any two expressions may have the same value.
struct EasyAlias {
  static void setup(Zop::file* f);
  static bool can_have_the_same_value(const Zop::exp* e1, const Zop::exp* e2);
  static std::vector<Zop::fundec*> resolve_function_pointer(const Zop::exp* e);
};

// Asks the points-to analysis (which must have run over the file), and
// answers as EasyAlias where the analysis knows nothing.
struct PtranalAlias {
  static void setup(Zop::file* f);
  static bool can_have_the_same_value(const Zop::exp* e1, const Zop::exp* e2);
  static std::vector<Zop::fundec*> resolve_function_pointer(const Zop::exp* e);
};

// ---------------------------------------------------------------------------
// Call graph

struct callGraphNode {
  Zop::fundec* fd = nullptr;
  std::vector<Zop::fundec*> callers;  // most recent first, duplicates kept
  std::vector<Zop::fundec*> callees;
};

// Looked up by identity of the function's varinfo; never iterated.
using callgraph = std::unordered_map<const Zop::varinfo*, callGraphNode>;

// One node per function definition, then the edges of every call: to the
// named function, or to every function the alias component answers for a
// call through a pointer.
template <class A>
callgraph compute(Zop::file* f);

// Errormsg::NotFound for a function that has no definition in the file.
callGraphNode& cgFindNode(callgraph& cg, const Zop::varinfo* v);
const std::vector<Zop::fundec*>& can_call(callgraph& cg, const Zop::fundec* fd);
const std::vector<Zop::fundec*>& can_be_called_by(callgraph& cg, const Zop::fundec* fd);
Zop::fundec* fundec_of_varinfo(callgraph& cg, const Zop::varinfo* v);
// Nothing when either function has no node.
void cgAddEdge(callgraph& cg, const Zop::varinfo* caller, const Zop::varinfo* callee);

// ---------------------------------------------------------------------------
// Symbolic state

// What is known of one variable: its value (rewritten in the state where it
// was assigned) and whether that value came from a read of memory.
struct mapping {
  Zop::varinfo* v = nullptr;
  const Zop::exp* value = nullptr;
  bool fromMemory = false;
};

// A state: mappings ordered by variable id; no mapping means unknown, and
// the empty state knows nothing. States are values; copies share their
// mappings until one of them changes, so equal unchanged states compare in
// constant time.
class State {
 public:
  using map_t = std::map<int, mapping>;
  bool empty() const { return !m_ || m_->empty(); }
  std::size_t size() const { return m_ ? m_->size() : 0; }
  const mapping* find(int vid) const;
  // Mappings in increasing id order.
  const map_t& mappings() const;
  void set(const mapping& mp);
  void erase(int vid);
  // Removes every mapping the predicate holds for.
  template <class P>
  void eraseIf(P&& pred) {
    if (!m_) return;
    std::vector<int> doomed;
    for (const auto& [id, mp] : *m_)
      if (pred(mp)) doomed.push_back(id);
    for (int id : doomed) erase(id);
  }
  // The same variables with structurally equal values and equal flags.
  friend bool equal(const State& a, const State& b);

 private:
  map_t& mut();
  std::shared_ptr<const map_t> m_;
};
bool equal(const State& a, const State& b);

// The state operations over an alias component A.
template <class A>
struct ConstPropState {
  static State empty() { return State{}; }
  static bool equal(const State& a, const State& b) { return Partial::equal(a, b); }
  // The expression with the known constants put in and folded, and whether
  // it read memory.
  static std::pair<const Zop::exp*, bool> rewriteExp(const State& s, const Zop::exp* e);
  static const Zop::exp* evaluate(const State& s, const Zop::exp* e);
  static State setMemory(State s);
  static State setRegister(State s, Zop::varinfo* v, const Zop::exp* e, bool fromMemory);
  static State resetRegister(State s, int vid);
  static State removeMappingsThatDependOn(State s, const Zop::lval* lv);
  // The right side rewritten, and the state after lv = e.
  static std::pair<const Zop::exp*, State> assign(const State& s, const Zop::lval* lv, const Zop::exp* e);
  static State unassign(const State& s, const Zop::lval* lv);
  static State assembly(const State& s, const Zop::instr* i);
  static State assume(const State& s, const Zop::exp* e);
  static State join2(const State& a, const State& b);
  // Errormsg::Failure "empty list" for no states.
  static State join(const std::vector<State>& states);
  // The actuals rewritten and bound to fd's formals; Errormsg::InvalidArgument
  // when their numbers differ.
  static std::pair<std::vector<const Zop::exp*>, State> call(const State& s, Zop::fundec* fd,
                                                             const std::vector<const Zop::exp*>& actuals);
  // Leaving fd: its formals and locals are forgotten.
  static State return_(const State& s, Zop::fundec* fd);
  static State call_to_unknown_function(const State& s);
  // One line per mapping on standard output: "name <- value (fromMemory)".
  static void debug(const State& s);
};

// Forgets what a write through memory or a call may change behind the
// state's back: the variables whose address is taken, and with `globals`
// also every global.
State forgetEscaping(State s, bool globals);

// The evaluation from the first statement of fd with the initial pairs
// assigned, over alias component A.
template <class A>
void simplify(Zop::file* f, callgraph& cg, Zop::fundec* fd, const initialPairs& pairs);

// Whether something outside the block may jump to one of its labels.
bool has_live_labels(Zop::block* b);

}  // namespace Partial
