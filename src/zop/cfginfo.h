#pragma once
// Control-flow preparation of function bodies.
//
// Two steps turn a function body into a control-flow graph laid over its own
// statements:
//
//   Zop::prepareCFG(fd);           // switches, breaks and continues become
//                                  // ifs, gotos and labelled empty statements
//   Zop::computeCFGInfo(fd, true); // number every statement, fill ssuccs and
//                                  // spreds, sstmts and smaxsid
//
// computeCFGInfo accepts only what prepareCFG leaves: named labels, gotos,
// ifs, loops and blocks. Both refuse what they cannot handle with an
// Errormsg::Failure carrying a short reason text (prepareCFG aborts with
// Errormsg::Error on a case statement that carries no case label).
//
// caseRangeFold expands small case ranges into single case labels; the
// elaboration of switches uses it.

#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "alpha.h"
#include "zop/core.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Statement numbering and successor links

// The next statement number. computeCFGInfo starts it from 0 unless asked
// for numbers unique in the whole file; the partial evaluator draws from it
// too.
extern int sidCounter;

// The current value of sidCounter, which then goes up by one.
int new_sid();

// Numbers every statement of the body (a statement before the statements
// nested in it), lists them in sstmts, sets smaxsid to the counter's value
// and links successors and predecessors. The body must hold no switch,
// break, continue, try statement, spawn or nested cps function.
void computeCFGInfo(fundec* f, bool global);

// b becomes a successor of a, a a predecessor of b; each put in front of its
// list unless already there.
void link(stmt* a, stmt* b);
// link when b is present.
void trylink(stmt* a, stmt* b);

// The links of one whole graph in linear time, with the very lists link
// would make: each link is appended (a long list is indexed by a set of its
// edges, a short one searched) and finish turns every list around, so that
// it reads as if each link had been put in front. A switch with many cases
// or many gotos to one label would otherwise cost a search of a long list
// per link. The graph is built over statements with empty lists.
class linkBuilder {
 public:
  void link(stmt* a, stmt* b);
  void trylink(stmt* a, stmt* b) {
    if (b) link(a, b);
  }
  // Puts the lists of the graph's statements (every statement linked) into
  // their final order; call once at the end, also when the build fails.
  void finish(const std::vector<stmt*>& nodes);

 private:
  struct pairHash {
    std::size_t operator()(const std::pair<const stmt*, const stmt*>& p) const;
  };
  using edgeSet = std::unordered_set<std::pair<const stmt*, const stmt*>, pairHash>;
  static constexpr std::size_t indexFrom = 16;
  static bool add(std::vector<stmt*>& l, const stmt* owner, stmt* x, edgeSet& edges);
  edgeSet succEdges_;
  edgeSet predEdges_;
};

// Links one statement (or each statement of a block) given the statement
// control falls through to (none: nullptr) and the statements whose address
// is taken.
void succpred_stmt(stmt* s, stmt* fallthrough, const std::vector<stmt*>& rlabels);
void succpred_block(block* b, stmt* fallthrough, const std::vector<stmt*>& rlabels);

// The statements whose address an AddrOfLabel takes inside the block, the
// one found last first (a statement taken twice is listed twice).
std::vector<stmt*> findAddrOfLabelStmts(block* b);

// ---------------------------------------------------------------------------
// Lowering of switches, breaks and continues

// Every label name of the function lowered last, and the names made for it.
extern Alpha::alphaTable<std::monostate> cfgLabelTable;

// Rewrites the body in place: each switch becomes tests that jump to its
// case statements, each loop gets labelled continue and break statements,
// each break and continue a goto. Statement records keep their identity.
void prepareCFG(fundec* f);

// A label name from the base not yet used in the function lowered last;
// recorded as used.
std::string freshLabel(const std::string& base);

// Ranges no wider than this are expanded into single case labels; wider
// ones stay ranges (printed as GNU C and lowered to two comparisons), so a
// range such as 0 ... 0x7fffffff costs one label, not two billion.
inline constexpr int caseRangeFoldLimit = 256;

// The labels with every narrow CaseRange replaced by the Case labels it
// covers, ascending, in the common kind of its bounds. Bounds that do not
// fold to integer constants, and empty ranges, are errors (Errormsg::Error).
std::vector<const label*> caseRangeFold(const std::vector<const label*>& labels);

// Resets the module state (the counter and the label table).
void initCFG();

}  // namespace Zop
