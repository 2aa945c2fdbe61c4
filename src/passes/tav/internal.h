#pragma once
// What the stages of the thread translation share: the base visitors, the
// cps test, the label table, goto insertion, enclosing-function tracking and
// the run-time name lookups. Each stage lives in its own file and is entered
// through the function declared for it at the end of this header.

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "passes/tav/tav.h"
#include "passes/usedef.h"
#include "trace.h"
#include "zop/core.h"
#include "zop/makers.h"
#include "zop/visit.h"

namespace Tav {

// ---------------------------------------------------------------------------
// Base visitors (feature.cpp)

// The base of the translation's passes: never descends into types.
class mynopZopVisitor : public Zop::nopZopVisitor {
 public:
  Zop::visitAction<const Zop::typ*> vtype(const Zop::typ* t) override;
};

// The clean-up after every stage and every turn of the marking: compacts the
// statement list of every block of every function bottom-up
// (Zop::compactStmts), and rebuilds each function's type from its formals,
// as a walk of the visitor engine does. Blocks sit only in statements, so it
// goes from block to block and never enters an instruction, an expression or
// a declaration: the walks of those were most of its cost.
void cleanFile(Zop::file* f);
// The same for one global (nothing unless it is a function).
void cleanGlobal(const Zop::global* g);
// The same for a function nested in the top-level function of global top,
// alone (what changed in nothing else).
void cleanNested(const Zop::global* top, Zop::fundec* fd);

// What the file holds that the stages act on, beyond the cps marks (whose
// count Zop::threadMarksMade keeps): the clean-up after the first stage
// notes it while it walks every statement, so the stages that would find
// nothing to change skip their walks.
struct fileSummary {
  bool nested = false;          // a nested function or a spawn
  bool tryStmt = false;         // a try statement (the marking refuses it)
  bool computedGoto = false;    // a computed goto (the marking refuses it)
  bool primitiveNames = false;  // a variable named like a primitive with default arguments
  // The labelled instruction statements, the only ones the cuts after cps
  // calls change in a file without cps calls.
  std::vector<Zop::stmt*> labelledInstrs;
};
// cleanFile, and the summary of what it walked.
fileSummary cleanFileSummarised(Zop::file* f);

// The answer of vglob for a pass that only looks into function bodies: the
// other globals (the initialisers of large tables above all) are not
// entered, which would cost a walk of every element.
Zop::visitAction<Zop::globalList> onlyFunctions(const Zop::global* g);

// A message on the trace switch "tav", made only when the switch is on: pass
// what prints statements or functions as printers ([&] { return d_stmt(s); })
// so that a run without tracing never builds them.
template <class... A>
void traceTav(std::string_view fmt, A&&... a) {
  if (Trace::traceActive("tav")) Trace::trace("tav", Pretty::dprintf(fmt, std::forward<A>(a)...));
}

// A named label (not a case, case range or default).
bool is_label(const Zop::label* l);

// Thrown to stop the whole translation early ("--stage", "q" while
// stepping); caught by doit, which logs "Exit\n".
struct StopTranslation {};

// One turn of the marking loop's stepping: "New turn", the cleaner, then
// the line from standard input under "--pause" ("q" throws
// StopTranslation, "d" dumps the file and starts again, "r" clears
// pauseStages and starts again). Any other line, or no pausing, ends with a
// call of `mark` (a walk of the marking). `clean`, when given, stands
// for the cleaner over the whole file (the marking knows which globals
// changed).
void markingTurn(Zop::file* f, const std::function<void()>& mark, const std::function<void()>& clean = {});

// ---------------------------------------------------------------------------
// Cps function types (cpstypes.cpp)

const Zop::typ* visitReturnType(Zop::nopZopVisitor& vis, const Zop::typ* t);
bool isCpsType(const Zop::typ* t);
bool is_cps_exp(const Zop::exp* e);
const Zop::typ* stripCps(const Zop::typ* t);
void set_cps(Zop::varinfo* v, bool cps);

// ---------------------------------------------------------------------------
// Label table and goto insertion (labels.cpp)

// (target statement, goto statement), newest first.
using labelPair = std::pair<Zop::stmt*, Zop::stmt*>;

// The tables of one translation run, which the stages fill and read in
// turn (part of the Run below).
struct RunTables {
  // The label table (labels.cpp). A deque: every recorded goto goes in at
  // the front, so the front is the newest.
  std::deque<labelPair> labelTable;
  // Counter of newPcLabel: pc1, pc2, ... (never set back during a run).
  int pcLabelCounter = 0;
  // Names of the functions declared not to keep a pointer passed to them
  // (safefuns.cpp); only ever added to.
  std::set<std::string> safeSet;
  // The locals whose address may be retained, by vid (ampersand.cpp);
  // filled by the stage "Initialize ampersand table", never emptied.
  std::map<int, Zop::varinfo*> ampSet;
  // A function definition's "tav_env" local (environments.cpp); filled by
  // "Adding an empty environment ...", read when filling them. Only looked
  // up, never walked, and the newest entry of a definition wins.
  std::unordered_map<Zop::fundec*, Zop::varinfo*> envTable;
};

Zop::stmt* recordGoto(Zop::stmt* s);
void initLabelTbl(Zop::file* f);
void add_goto(Zop::stmt* last, Zop::stmt* next);
void add_goto_after(Zop::stmt* last, Zop::stmt* enclosing);
Zop::stmt* copyClearStmt(Zop::stmt* s);
void replaceGotos(Zop::stmt* target, const std::function<std::vector<Zop::stmt*>(Zop::stmt*)>& f);
// For each target in turn, what copyClearStmt does to the gotos to a named
// statement, the target itself standing for the copy: every goto to it
// becomes a block of a new recorded goto to it. One pass over the table
// for all of them (as many replaceGotos would search it once each).
void regotoEach(const std::vector<Zop::stmt*>& targets);
std::string newPcLabel();

// The label table split by top-level function while the marking runs, so
// that the rebuild after a repair walks the one function the repair changed.
// splitLabelTable keeps the table whole (and answers false) when some goto
// aims outside its own function. While split, labelTable holds the table of
// the function last focused, and initLabelTbl rebuilds that one only; the
// others are rebuilt when next focused. joinLabelTable puts the whole table
// back, ordered as a rebuild orders it; resetLabelTable empties all.
// Function indices are global indices, the global initialiser after them.
struct LabelSplit {
  // One function's part, and the rebuild of the whole table it stands at.
  struct functionTable {
    std::deque<labelPair> pairs;
    long rebuilt = 0;
  };
  bool active = false;
  Zop::file* file = nullptr;
  std::vector<functionTable> byFunction;  // by global index; the last: the global initialiser
  std::size_t current = 0;                // the one in the run's labelTable
  long rebuilds = 0;
};
bool splitLabelTable(Zop::file* f);
// The function of global i (the global initialiser after the globals), or
// null for a global that is no function.
Zop::fundec* topFunction(Zop::file* f, std::size_t i);
bool labelTableSplit();
void focusLabelTable(std::size_t globalIndex);
void joinLabelTable();
void resetLabelTable();

// ---------------------------------------------------------------------------
// Enclosing-function tracking (enclosing.cpp)

class enclosingFunction : public mynopZopVisitor {
 public:
  explicit enclosingFunction(Zop::fundec* start) : ef(start) {}
  Zop::visitAction<Zop::fundec*> vfunc(Zop::fundec* f) override;
  Zop::fundec* ef;
};

// Located errors for what a cps function cannot hold (variadic cps
// functions, extra arguments to a cps call, stack storage of variable
// length); the run stops at the first.
void refuseUnsupported(Zop::file* f);

// The innermost function whose body holds s; a not-found failure otherwise.
Zop::fundec* findEnclosingFunction(Zop::stmt* s, Zop::file* f);
// The same for many statements of one top-level function: the function is
// walked once, on the first question.
class enclosingIndex {
 public:
  explicit enclosingIndex(Zop::fundec* top) : top_(top) {}
  // Null when s is not in the top-level function.
  Zop::fundec* find(Zop::stmt* s);
  // The function's statements have moved: walk it again when next asked.
  void forget() { built_ = false; }

 private:
  Zop::fundec* top_;
  bool built_ = false;
  std::unordered_map<const Zop::stmt*, Zop::fundec*> owner_;
};
bool containsStmt(Zop::stmt* s, Zop::fundec* fd);

// ---------------------------------------------------------------------------
// Run-time name lookups (lookup.cpp). Each returns a thunk: the file is
// searched on the first call, the result remembered.

std::function<Zop::compinfo*()> findCompinfo(const std::string& tag, Zop::file* f);
std::function<Zop::fieldinfo*()> findField(const std::string& tag, const std::string& field, Zop::file* f);
std::function<const Zop::typ*()> findTypedef(const std::string& name, Zop::file* f);
std::function<Zop::varinfo*()> findFunction(const std::string& name, Zop::file* f);

// ---------------------------------------------------------------------------
// Cps marking (marking.cpp)

// The state of one function's marking.
struct markContext {
  bool inCpsFunction = false;  // the function visited is a cps function
  bool inCpsContext = false;   // a chain is open
  Zop::fundec* currentFunction = nullptr;
  Zop::stmt* lastStmt = nullptr;   // the chain's last statement (dummyStmt: none)
  Zop::stmt* nextStmt = nullptr;   // what must come next in the chain (dummyStmt: none)
  Zop::stmt* lastLoop = nullptr;   // the switch or loop entered last in this function
  Zop::varinfo* returnVar = nullptr;  // the last cps call's result, still to be consumed
};
markContext fresh_context(Zop::fundec* fd);
markContext copy_context(const markContext& c);

// The four repair requests of the marking, answered by its walk.
struct SplitInstr {  // cut the statement before the instruction; a goto joins the halves
  Zop::stmt* s;
  const Zop::instr* i;
  bool addGoto;
};
struct TrivializeStmt {  // eliminate this switch or loop
  Zop::stmt* s;
};
struct AddGoto {  // a goto from the chain's last statement to its next one
  markContext c;
};
struct FunctionalizeGoto {  // the code from this statement on becomes a function
  Zop::stmt* s;
  markContext c;
};

// A repair request, or none (std::monostate).
using markRequest = std::variant<std::monostate, SplitInstr, TrivializeStmt, AddGoto, FunctionalizeGoto>;
// The marking's walk over every function of the file, as a turn walks
// them: the first repair request, none when every chain has its shape. It
// sets cps flags and builds graphs, and changes no list.
markRequest markFile(Zop::file* f);

// Start-up state of the marking, the eliminations and the functionalisation.
void initMarking();
// The bound of turns and the whole-file way are opts.markingTurnLimit and
// opts.markingWholeFile (tav.h).

bool check_var(const markContext& c, const std::vector<const Zop::exp*>& args);
// The first instruction of an instruction statement (InvalidArgument
// "first_instr" otherwise).
const Zop::instr* first_instr(const Zop::stmt* s);
// (the instructions before i, the list from i on); NotFound when absent.
std::pair<Zop::instrList, Zop::instrList> split_instr(const Zop::instrList& l, const Zop::instr* i);

// ---------------------------------------------------------------------------
// Switch and loop elimination (switchloop.cpp)

// What the eliminations and the functionalisation keep between the repairs
// of the marking (part of the Run below); initMarking() starts it afresh.
struct MarkingTables {
  // While an elimination runs: where a break, respectively a continue, of
  // the eliminated statement now jumps; dummyStmt at all other times.
  Zop::stmt* breakTarget = Zop::dummyStmt;
  Zop::stmt* continueTarget = Zop::dummyStmt;
  // The number of the last generated label; never set back during a run.
  int labelCounter = 0;
  // The names of the file's functions and variables, and of its nested
  // functions, so that a new function's name clashes with none of them;
  // gathered at the first functionalisation of the stage (takenKnown),
  // grown with each function made.
  std::set<std::string> takenNames;
  bool takenKnown = false;
  // While a repair of the marking runs: the goto statements it rewrote in
  // place (replaceGotos, regotoEach), wherever they stand, so that the
  // next turn can start in a function that holds every change.
  std::vector<Zop::stmt*>* rewritten = nullptr;
};
// prefix "_" and the next number.
std::string freshLabel(const std::string& prefix);
// The label text of a case value: digits, "neg_" digits, or "exp".
std::string suffix(const Zop::exp* e);
// Rewrites a Switch or Loop statement in place into a Block of tests,
// labels and gotos; nested switches and loops are left for later requests.
// The caller rebuilds the label table afterwards.
void eliminate_switch_loop(Zop::stmt* s);
void xform_switch_block(Zop::block* b);
void xform_switch_stmt(Zop::stmt* s);
void link_succs(const std::vector<Zop::stmt*>& l);

// ---------------------------------------------------------------------------
// Goto functionalisation (functionalize.cpp)

// The code from the labelled statement to the end of its block becomes a
// new nested cps function; the statement and every goto to it call it and
// return. May instead eliminate a switch or loop that a moved break or
// continue belongs to (the marking's next turn tries again).
// `within`, when given, is the top-level function that holds the label and
// every goto to it (the marking knows it): only that one is walked, and
// only `near` (a function nested in it) when the label is there. Answers
// the innermost function around the label, which holds everything the
// repair changed, when `within` was given and held it; null otherwise.
Zop::fundec* functionalize(Zop::stmt* label, Zop::file* f, Zop::fundec* within = nullptr,
                           Zop::fundec* near = nullptr);
// The variable a cps call stored into just before the goto to the label.
Zop::varinfo* find_last_var(Zop::stmt* label, Zop::file* f, Zop::fundec* within = nullptr);
// "__" top "_" label, each without leading underscores; a suffix is added
// when a global or nested function already has that name.
std::string make_function_name(const std::string& top, const std::string& label);
bool stmtFallsThrough(const Zop::stmt* s);
bool blockFallsThrough(const Zop::block* b);
bool stmtCanBreak(const Zop::stmt* s);
bool blockCanBreak(const Zop::block* b);
// Forgets the function names seen (the next functionalisation looks again).
void resetFunctionNames();

// ---------------------------------------------------------------------------
// Safe functions (safefuns.cpp): functions declared not to keep a pointer
// passed to them, by the pragma or the attribute "tav_no_retain".

// The names are kept in tables.safeSet.
void add_safe(const std::string& name);
bool is_safe(const Zop::varinfo* v);

// ---------------------------------------------------------------------------
// Lambda-lifting (lambdalift.cpp)

// The variables a function uses but does not own (neither globals nor
// functions); nested functions are not searched. A free array stops the run.
Usedef::VarSet freeVariables(Zop::fundec* fd);
// Every nested function inside fd, at any depth, in reverse pre-order.
std::vector<Zop::fundec*> nestedFunctions(Zop::fundec* fd);
// The body of both "Lambda-lifting" stages; fromSource is set for the first,
// whose nested functions all come from the input.
void lambdaLift(Zop::file* f, bool fromSource);

// ---------------------------------------------------------------------------
// Boxing and the preparation of cps calls (ampersand.cpp, boxing.cpp,
// nasty.cpp, environments.cpp)

// An internal invariant of the translation; a failure is reported as an
// internal error naming the place, then the run stops.
void tavAssert(bool cond, const char* what, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The locals whose address may be retained are kept in tables.ampSet.
void add_amp(Zop::varinfo* v);
// In tables.ampSet and not global: the test every boxing step uses.
bool must_be_boxed(const Zop::varinfo* v);

// The function a call names directly (a variable read without offset), or
// null for a call through a pointer.
Zop::varinfo* directCallee(const Zop::exp* fn);

// Equal type signatures once every attribute is dropped.
bool sameTypeNoAttrs(const Zop::typ* a, const Zop::typ* b);

// The reads of "malloc" and "free" of the file, each declared at the head
// of the globals when the file has none (malloc before free).
const Zop::exp* mallocFunction(Zop::file* f);
const Zop::exp* freeFunction(Zop::file* f);
// For storage that asks for more alignment than malloc gives: the largest
// "aligned" of the attributes (0 without one), aligned_alloc (declared when
// the file lacks it), and its size argument, size rounded up to a multiple
// of the alignment.
int askedAlignment(const Zop::attributes& a);
const Zop::exp* alignedAllocFunction(Zop::file* f);
const Zop::exp* alignedSize(int a, const Zop::exp* size);

// One fresh temporary of fd per parameter of the function type t; the
// assignments of args to them and the reads of the temporaries. Throws
// std::length_error when the counts differ.
std::pair<std::vector<const Zop::instr*>, std::vector<const Zop::exp*>> rebind(
    Zop::fundec* fd, const Zop::typ* t, const std::vector<const Zop::exp*>& args);

// The pieces of an instruction list cut after each cps call, each joined to
// the next by a goto (insertGotos rewrites every instruction statement so).
std::vector<Zop::stmt*> insert_gotos(const std::vector<const Zop::instr*>& il);

// The environments of the functions are kept in tables.envTable.

// ---------------------------------------------------------------------------
// The stages, one entry each, in list order (file in brackets).

void stageSafeFunctions(Zop::file* f);        // [safefuns.cpp]
void stageDefaultArgs(Zop::file* f);          // [defaultargs.cpp]
// The primitives whose calls the stage completes ("tav_sleep", ...).
bool hasDefaultArguments(const std::string& name);
void stageLambdaLifting(Zop::file* f);        // [lambdalift.cpp]
// The lifting of a file without nested functions: every definition gets
// its prototype in front, as the full lifting gives it, and the formals of
// cps functions their fresh varinfos.
void lambdaLiftFlat(Zop::file* f);
// "Initialize label table" is initLabelTbl     [labels.cpp]
void stageAmpersandTable(Zop::file* f);       // [ampersand.cpp]
void stageAvoidAmpersand(Zop::file* f);       // [boxing.cpp]
// What the stage does on a file without cps functions: it declares
// "malloc" and "free" where the file does not.
void declareBoxingFunctions(Zop::file* f);
void stageNastyExpressions(Zop::file* f);     // [nasty.cpp]
void stageAddEnvironment(Zop::file* f);       // [environments.cpp]
void stageCpsReturnValues(Zop::file* f);      // [returnvalues.cpp]
void stageGotosAfterCps(Zop::file* f);        // [cpsgotos.cpp]
// The stage on a file without cps calls: each instruction statement is one
// piece, so only a labelled one changes (its instructions go into a block
// of their own); an unlabelled one's block the clean-up flattens again.
void stageGotosAfterCpsIdle(Zop::file* f);
void cps_marking(Zop::file* f);               // [marking.cpp]
void stageFillEnvironments(Zop::file* f);     // [environments.cpp]
void percolateLocals(Zop::file* f);           // [percolate.cpp]
void removeIdentityFunctions(Zop::file* f);   // [identity.cpp]
// One forwarder's replacement: every use of f names g, and g is declared
// beside every declaration and definition of f.
void replaceVar(Zop::file* fl, Zop::varinfo* f, Zop::varinfo* g);
void stageDumpCfg(Zop::file* f);              // [dumpcfg.cpp]
void stageCpsConversion(Zop::file* f);        // [convert.cpp]
// What the conversion does on a file without marks or spawns: the
// declarations and variables its converter makes when it starts.
void stageCpsConversionIdle(Zop::file* f);
void stageCleanCpsTypes(Zop::file* f);        // [cleantypes.cpp]

// ---------------------------------------------------------------------------
// The state of one run (feature.cpp)

// Everything the stages keep from one to the next, or from one repair of
// the marking to the next. doit makes one for the run and the stages reach
// it through run(); a run is never seen by the next, so nothing of a file
// outlives its translation. Outside doit (a test driving stages one by
// one) a standing run serves, which resetTables() and initMarking() start
// afresh.
struct Run {
  RunTables tables;
  MarkingTables marking;
  // The label table split by top-level function while the marking runs.
  LabelSplit labelSplit;
  // Set while a switch is eliminated: its case labels are renamed, also
  // inside the loops nested in its body (a case label there still belongs
  // to it). A loop's elimination renames none: case labels in a loop body
  // belong to a switch around the loop, which still dispatches to them.
  bool relabelCases = false;
  // The summary's labelled instruction statements while no stage since the
  // summary has changed a function body (feature.cpp), else null: the cuts
  // after cps calls on a file without them need not walk the bodies again.
  const std::vector<Zop::stmt*>* labelledInstrs = nullptr;
};
// The run under way.
Run& run();
// A fresh run for the lifetime of the object; the one before comes back
// when it ends, also on an exception.
class RunScope {
 public:
  RunScope();
  // The given run instead (a test that goes on with a run doit stopped).
  explicit RunScope(Run& r);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  Run own_;
  Run* saved_;
};
// doit with the given run, which the caller keeps.
void doit(Zop::file* f, Run& r);

// Starts the run's tables afresh (and the label table's split by
// function); called by init().
void resetTables();

// Stops the run: the named piece of the translation is not built yet.
[[noreturn]] void notBuiltYet(const char* what);

}  // namespace Tav
