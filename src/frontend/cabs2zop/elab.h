#pragma once
// The inside of the elaboration (Cabs2zop): the context that holds the state
// of one file and of the function being elaborated, the environment of names,
// chunks of code, and every function that the files of src/frontend/cabs2zop/
// call across their concerns. Only src/frontend/cabs2zop.h is seen from
// outside.
//
// Files, one concern each:
//   env.cpp           names, scopes, renaming, temporaries
//   globals.cpp       produced globals, tag tables, type lookups
//   conversions.cpp   promotions, arithmetic conversion, castTo, small helpers,
//                     the type of a conditional expression
//   chunks.cpp        chunks and their operations
//   labels.cpp        labels, gotos, cases, switches, loops, function bodies
//   attributes.cpp    attributes and their merging
//   basetypes.cpp     type specifiers, struct/union/enum definitions and members
//   declarators.cpp   declarators, parameters, composite types, redeclarations
//   initialisers.cpp  initialisers: cursors, pre-initialisers, collection
//   declarations.cpp  declarations, typedefs, aliases, alloca
//   expressions.cpp, calls.cpp, conditions.cpp, statements.cpp,
//   functions.cpp, file.cpp: expressions, statements, functions, the file.
//
// Failure kinds:
//   - an abort is a report (Zop::error, Zop::bug, ...) followed by
//     Errormsg::s, which raises Errormsg::Error; nothing is restored on the way
//     out (scopes opened by the failed construct stay open);
//   - a refusal that the caller handles (type combination, chunk duplication)
//     raises Errormsg::Failure with the reason text;
//   - a lookup that may find nothing returns an optional.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "alpha.h"
#include "errormsg.h"
#include "frontend/cabs.h"
#include "frontend/cabs2zop.h"
#include "scoped.h"
#include "zop/zop.h"

namespace Cabs2zop {

using Zop::location;

// ---------------------------------------------------------------------------
// Chunks

// What every elaboration step that can make code returns: the statements made
// so far, the instructions that run after them and are not yet placed in a
// statement, and the statements of this chunk (not yet enclosed by a switch)
// that carry case labels.
//
// A chunk is a value that the operations below take and give back; pass it
// on with std::move so that long code is not copied as it grows.
struct chunk {
  std::vector<Zop::stmt*> stmts;
  std::vector<const Zop::instr*> postins;  // in execution order
  std::vector<Zop::stmt*> cases;           // once per case label added
  // The statements are known to be compacted already (see concat); false is
  // always safe.
  bool compacted = false;
};

chunk emptyChunk();
chunk skipChunk();  // the same as emptyChunk
// Statements or pending instructions (the cases are not looked at).
bool isEmpty(const chunk& c);
bool isNotEmpty(const chunk& c);
chunk i2c(const Zop::instr* i);
chunk s2c(Zop::stmt* s);
// The instruction runs after everything in c ("c +++ i").
chunk appendInstr(chunk c, const Zop::instr* i);
// c1 then c2 ("c1 @@ c2"): c1's pending instructions are placed before c2's
// statements, c2's stay pending, the cases of both are kept.
chunk concat(chunk c1, chunk c2);
// The statements with the pending instructions placed, compacted.
std::vector<Zop::stmt*> pushPostIns(chunk c);
Zop::block* c2block(chunk c);
// The scheduler-restoring statement, then Return (e may be null).
chunk returnChunk(const Zop::exp* e, location loc);
chunk ifChunk(const Zop::exp* be, location loc, chunk t, chunk e);
chunk loopChunk(chunk body);
// One Break statement, unchecked (breakChunk below checks for a loop).
chunk breakStmtChunk(location loc);
chunk continueChunk(location loc);
// A copy that may be placed a second time; Errormsg::Failure with the reason.
chunk duplicateChunk(const chunk& c);
// No statement of the chunk holds a label at any depth.
bool canDrop(const chunk& c);
bool canDropStatement(const Zop::stmt* s);
Pretty::doc d_chunk(const chunk& c);

// ---------------------------------------------------------------------------
// Labels, gotos, cases, switches, loops

void addGoto(const std::string& name, Zop::stmtcell* target);
void initLabels();
void resolveGotos();
// The first statement of c (a new empty one when c has none) and the list it
// heads.
std::pair<Zop::stmt*, std::vector<Zop::stmt*>> getFirstInChunk(const chunk& c);
chunk consLabel(const std::string& name, chunk c, location loc, bool fromSource);
chunk gotoChunk(const std::string& name, location loc);
chunk caseChunk(const Zop::exp* e, location loc, chunk c);
chunk caseRangeChunk(const Zop::exp* lo, const Zop::exp* hi, location loc, chunk c);
chunk defaultChunk(location loc, chunk c);
// The labels, outermost first, in front of c's first statement (a new empty
// one when c has none), as that many consLabel and case steps would put them,
// at the cost of one: stacked labels can be many.
chunk prependLabels(chunk c, const std::vector<const Zop::label*>& outerFirst);
chunk switchChunk(const Zop::exp* e, chunk body, location loc);
// Resolves the gotos, empties the label tables, checks for stray cases.
Zop::block* mkFunctionBody(chunk c);
std::string newLabelName(const std::string& base);
std::string genNewLocalLabel(const std::string& name);
std::string lookupLabel(const std::string& name);
void startLoop(bool isWhile);
void exitLoop();
void enter_break_env();
void exit_break_env();
// Break, checked for an enclosing loop or switch.
chunk breakChunk(location loc);
chunk continueOrLabelChunk(location loc);
chunk consLabContinue(chunk c);
// Reserves the names of the source labels of a function body before it is
// elaborated, so that made-up label names avoid them.
void registerLabels(const Cabs::block& body);

// ---------------------------------------------------------------------------
// The environment

// What a name denotes.
struct envEntry {
  enum Kind : uint8_t { VarEntry, EnumEntry, TypeEntry, LabelEntry };
  Kind kind = VarEntry;
  Zop::varinfo* vi = nullptr;   // VarEntry
  const Zop::exp* e = nullptr;  // EnumEntry: the value
  const Zop::typ* t = nullptr;  // EnumEntry: its type; TypeEntry
  std::string label;            // LabelEntry: the fresh name; EnumEntry: the enumerator as printed

  static envEntry Var(Zop::varinfo* v) { return {VarEntry, v, nullptr, nullptr, {}}; }
  static envEntry Enum(const Zop::exp* e, const Zop::typ* t, std::string printed) {
    return {EnumEntry, nullptr, e, t, std::move(printed)};
  }
  static envEntry Type(const Zop::typ* t) { return {TypeEntry, nullptr, nullptr, t, {}}; }
  static envEntry Label(std::string n) { return {LabelEntry, nullptr, nullptr, nullptr, std::move(n)}; }
};

// Key -> bindings; a new binding hides the older ones, removing a key drops
// only its newest binding. Keys are interned names (a variable's name as
// the parsed syntax holds it, or "kind name" for tags, types and labels),
// and their numbers index the table: a look-up is one index, with no hash
// and no chain of nodes to follow.
class EnvTable {
 public:
  struct binding {
    envEntry entry;
    location loc;
  };
  void add(Util::Name key, envEntry e, location l);
  void remove(Util::Name key);
  const binding* find(Util::Name key) const;
  void clear() {
    byNumber_.clear();
    ++typeGeneration_;
  }
  // Changes whenever what a type-kind key (a typedef name, a tag) finds may
  // have changed: a type binding added, hidden, dropped or uncovered.
  std::uint64_t typeGeneration() const { return typeGeneration_; }
  // Every key with its visible binding, sorted by key.
  std::vector<std::pair<std::string, const binding*>> visible() const;

 private:
  std::vector<std::vector<binding>> byNumber_;  // by the key's number
  std::uint64_t typeGeneration_ = 0;
};

// One action run when a scope closes.
struct scopeUndo {
  enum Kind : uint8_t { ForgetEnvKey, RestoreAlphaCell, ForgetAlphaKey };
  Kind kind;
  Util::Name key;                                      // ForgetEnvKey: key; ForgetAlphaKey: prefix
  Alpha::alphaTableCell<location>* cell = nullptr;     // RestoreAlphaCell
  Alpha::CellContents<location> saved;                 // RestoreAlphaCell
};
using scopeActions = std::vector<scopeUndo>;  // undone from the back

std::string kindPlusName(std::string_view kind, std::string_view name);
std::string stripKind(std::string_view kind, std::string_view key);
void addLocalToEnv(Util::Name key, envEntry e);
void addGlobalToEnv(Util::Name key, envEntry e);
std::optional<std::pair<Zop::varinfo*, location>> lookupVar(Util::Name name);
std::optional<std::pair<Zop::varinfo*, location>> lookupGlobalVar(Util::Name name);
void enterScope();
void exitScope();
bool isAtTopLevel();
// Empties the environments and the alpha table, resets the tag counter.
void startFile();
// (fresh name, location of the earlier holder)
std::pair<std::string, location> newAlphaName(bool globalScope, std::string_view kind,
                                              const std::string& name);
Zop::varinfo* alphaConvertVarAndAddToEnv(bool addToEnv, Zop::varinfo* vi);
Zop::varinfo* newTempVar(const Pretty::doc& descr, bool descrPure, const Zop::typ* t);
const Zop::exp* mkAddrOfAndMark(const Zop::lval* lv);
const Zop::exp* mkStartOfAndMark(const Zop::lval* lv);
const Zop::typ* constFoldType(const Zop::typ* t);
// Whether e reads a variable that is not global.
bool mentionsLocal(const Zop::exp* e);
// t with every array length that reads a local left out (t itself when
// there is none): the type as seen where those locals are not in scope.
const Zop::typ* dropLocalLengths(const Zop::typ* t);
bool currentFunctionIsCps();
std::string anonStructName(std::string_view kind, std::string_view suggested);
Pretty::doc docEnv();

// ---------------------------------------------------------------------------
// Produced globals and type namespaces

void initGlobals();
void cabsPushGlobal(const Zop::global* g);
// Type globals, then the others, each in the order they were pushed, with
// the last declaration of each tentative definition turned into a GVar.
std::vector<const Zop::global*> popGlobals();
std::optional<std::pair<const Zop::typ*, location>> lookupTypeNoError(std::string_view kind,
                                                                     const std::string& name);
// Reports "Cannot find type ..." and aborts when there is none.
std::pair<const Zop::typ*, location> lookupType(std::string_view kind, const std::string& name);
std::pair<Zop::compinfo*, bool> createCompInfo(bool isStruct, const std::string& name);
std::pair<Zop::enuminfo*, bool> createEnumInfo(const std::string& name);
const Zop::typ* findCompType(std::string_view kind, const std::string& name, const Zop::attributes& a);

// ---------------------------------------------------------------------------
// Conversions

const Zop::typ* integralPromotion(const Zop::typ* t);
const Zop::typ* defaultArgumentPromotion(const Zop::typ* t);
const Zop::typ* arithmeticConversion(const Zop::typ* t1, const Zop::typ* t2);
// (new type, converted expression); fromSource is true for casts written in
// the source.
std::pair<const Zop::typ*, const Zop::exp*> castTo(bool fromSource, const Zop::typ* ot, const Zop::typ* nt,
                                                   const Zop::exp* e);
inline std::pair<const Zop::typ*, const Zop::exp*> castTo(const Zop::typ* ot, const Zop::typ* nt,
                                                          const Zop::exp* e) {
  return castTo(false, ot, nt, e);
}
const Zop::exp* makeCastT(const Zop::exp* e, const Zop::typ* t, const Zop::typ* nt);
const Zop::exp* makeCast(const Zop::exp* e, const Zop::typ* nt);
Zop::fieldinfo* isTransparentUnion(const Zop::typ* t);
std::function<int64_t(const std::vector<int64_t>&)> reduce_multichar(const Zop::typ* t);
std::pair<const Zop::constant*, const Zop::typ*> interpret_character_constant(const std::vector<int64_t>& bytes);
bool isOldStyleVarArgName(std::string_view n);
bool isOldStyleVarArgTypeName(std::string_view n);
bool isVariadicListType(const Zop::typ* t);
location convLoc(const Cabs::cabsloc& l);
std::vector<char> explodeString(bool withZero, std::string_view s);
// Runs f with the parsed-syntax printer writing into the log.
void withCprint(const std::function<void()>& f);
bool prefix(std::string_view p, std::string_view s);
// The type of c ? a : b from the types of a and b.
// The type of c ? a : b from those of a and b; the operands themselves, where
// known, tell a null pointer constant from another pointer to void.
const Zop::typ* conditionalConversion(const Zop::typ* t2, const Zop::typ* t3, const Zop::exp* e2 = nullptr,
                                      const Zop::exp* e3 = nullptr);

// ---------------------------------------------------------------------------
// Attributes, specifiers, declarators, redeclarations

// What a specifier elaborates to.
struct specResult {
  const Zop::typ* bt = nullptr;
  Zop::storage sto = Zop::NoStorage;
  bool isinline = false;
  Cabs::attributes attrs;  // not yet attached
};

// Where combineTypes combines two types.
enum combineContext : uint8_t { InFunctionDefinition, InFunctionArgument, InFunctionReturn, InOtherContext };

std::string stripUnderscore(std::string_view s);
Zop::attributes doAttr(const Cabs::attribute& a);
Zop::attributes doAttributes(const Cabs::attributes& al);
Zop::attributes cabsAddAttributes(const Zop::attributes& a, const Zop::attributes& l);
// (name, function-type, type) attributes, each in reverse order of appearance.
std::tuple<Cabs::attributes, Cabs::attributes, Cabs::attributes> cabsPartitionAttributes(
    Zop::attributeClass dflt, const Cabs::attributes& al);
Cabs::attributes convertCVtoAttr(const std::vector<Cabs::cvspec>& cvs);
const Zop::typ* cabsTypeAddAttributes(const Zop::attributes& a, const Zop::typ* t);
specResult doSpecList(const std::string& suggestedAnonName, const Cabs::specifier& spec);
// The spelling of a specifier whose elaboration reads nothing but the
// bindings of typedef names and tags and makes nothing new (keywords,
// qualifiers, typedef names, tags without members or attributes, and with
// `storage` the storage classes, inline and typedef), as words in `key`;
// false for any other.
bool plainSpecifierKey(const Cabs::specifier& spec, bool storage, std::vector<std::uintptr_t>& key);
const Zop::typ* makeCompType(bool isStruct, const std::string& name, const std::vector<Cabs::field_group>& fields,
                             const Zop::attributes& a);
// (type, name attributes)
std::pair<const Zop::typ*, Zop::attributes> doType(Zop::attributeClass nameKind, bool varSizeArraysAllowed,
                                                   const Zop::typ* bt, const Cabs::decl_type* dt);
inline std::pair<const Zop::typ*, Zop::attributes> doType(Zop::attributeClass nameKind, const Zop::typ* bt,
                                                          const Cabs::decl_type* dt) {
  return doType(nameKind, false, bt, dt);
}
// The type of a type name (casts, sizeof, alignof, typeof). With `shared`,
// also whether the type name is plain enough that its type is made once and
// shared: elaborated again, it would give the same type and nothing else.
const Zop::typ* doOnlyType(const Cabs::specifier& spec, const Cabs::decl_type* dt, bool* shared = nullptr);
Zop::varinfo* makeVarInfoCabs(bool isFormal, bool isGlobal, location ldecl, const specResult& spec,
                              const Cabs::name& n);
// The same with the type and name attributes that doType made of the
// declarator, wrapped as makeVarInfoCabs wraps it.
Zop::varinfo* makeVarInfoOfType(bool isFormal, bool isGlobal, location ldecl, const specResult& spec,
                                const Cabs::name& n, const Zop::typ* t, const Zop::attributes& nattr);
struct varSizeArray {
  const Cabs::decl_type* decl;  // the variable-sized dimension turned into a pointer
  chunk c;                      // computes the length
  const Zop::exp* len;
};
std::optional<varSizeArray> isVariableSizedArray(const Cabs::decl_type* dt);
// Combined type, or Errormsg::Failure with the reason.
const Zop::typ* combineTypes(combineContext what, const Zop::typ* oldt, const Zop::typ* t);
// (the varinfo to use, already in the environment)
std::pair<Zop::varinfo*, bool> makeGlobalVarinfo(bool isadef, Zop::varinfo* vi);

// ---------------------------------------------------------------------------
// Initialisers and declarations

// (chunk, init, type of the initialised object)
struct initResult {
  chunk c;
  const Zop::init* i;
  const Zop::typ* t;
};
initResult doInitializer(Zop::varinfo* vi, const Cabs::init_expression* ie);
chunk assignInit(const Zop::lval* lv, const Zop::init* i, const Zop::typ* t, chunk acc);
chunk doDecl(bool isGlobal, const Cabs::definition* d);
void doTypedef(const Cabs::specifier& spec, const std::vector<Cabs::name>& names);
void doOnlyTypedef(const Cabs::specifier& spec);
// `made`: the declarator already elaborated (see makeVarInfoOfType), or null.
Zop::varinfo* createGlobal(const specResult& spec, const Cabs::init_name& in,
                           const std::pair<const Zop::typ*, Zop::attributes>* made = nullptr);
chunk createLocal(const specResult& spec, const Cabs::init_name& in);

// ---------------------------------------------------------------------------
// Expressions, statements, functions (defined by the expression, statement
// and function files)

// What the caller of doExp wants of an expression.
struct resultAction {
  enum Kind : uint8_t { ADrop, ATypeOnly, AUndecayed, AStoreInto, AValue };
  Kind kind = AValue;
  const Zop::lval* lv = nullptr;  // AStoreInto: the destination (compared by identity)
  const Zop::typ* t = nullptr;    // AStoreInto: the destination's type; AValue: the expected type or null

  static resultAction Drop() { return {ADrop}; }
  static resultAction TypeOnly() { return {ATypeOnly}; }
  static resultAction Undecayed() { return {AUndecayed}; }
  static resultAction StoreInto(const Zop::lval* lv, const Zop::typ* t) { return {AStoreInto, lv, t}; }
  static resultAction Value(const Zop::typ* expected = nullptr) { return {AValue, nullptr, expected}; }
};

struct expResult {
  chunk c;
  const Zop::exp* e;
  const Zop::typ* t;
};

// Never raises: an aborted expression comes back as a placeholder.
expResult doExp(bool asconst, const Cabs::expression* e, const resultAction& what);
// An expression that must make no code.
const Zop::exp* doPureExp(const Cabs::expression* e);
std::optional<int64_t> isIntegerConstant(const Cabs::expression* e);
const Zop::exp* getIntConstExp(const Cabs::expression* e);
chunk doBody(const Cabs::block& b);
// A function definition at file level or nested (a FUNDEF).
chunk doFunctionDef(const Cabs::FUNDEF* fd, bool isGlobal);
// The statement that restores the outermost saved scheduler, or an empty one.
Zop::stmt* setTopSched();

// ---------------------------------------------------------------------------
// The context

// One open attached or detached block's saved scheduler, and the statement
// expression being elaborated, are kept with the function.
struct loopKind {
  bool isWhile = true;
  std::string contLabel;  // other loops: "" until the first continue names it
};

// A table that remembers the order in which keys were first added, so that
// walking it never depends on hashing.
template <class V>
class OrderedTable {
 public:
  V* find(const std::string& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V* find(const std::string& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  // The value of k, made with V{} when absent.
  V& operator[](const std::string& k) {
    auto [it, fresh] = index_.emplace(k, items_.size());
    if (fresh) items_.emplace_back(k, V{});
    return items_[it->second].second;
  }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void clear() {
    index_.clear();
    items_.clear();
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, V>> items_;
};

// The state of the function being elaborated. A nested definition (a nested
// function, the function made for a spawned statement) saves it whole and
// starts from a fresh one.
struct FunState {
  Zop::fundec* currentFunction = Zop::dummyFunDec;
  const Zop::typ* currentReturnType = Zop::voidType;
  // Label name -> goto targets still to set; label name -> the labelled statement.
  OrderedTable<std::vector<Zop::stmtcell*>> pendingGotos;
  std::unordered_map<std::string, Zop::stmt*> labelStmts;
  std::vector<loopKind> continueStack;  // innermost last
  int breakStack = 0;                   // open loops and switches
  // Variable id of a variable-sized local array -> its size expression.
  std::unordered_map<int, const Zop::exp*> varSizeArrays;
  // The bytes allocated so far for each variable-sized array, zeroed on
  // entry to the function (see the array's allocation).
  std::vector<Zop::varinfo*> varSizeRooms;
  // Ids of the temporaries made to receive call results.
  std::unordered_set<int> callResultTemps;
  // Call-result temporaries whose call now stores straight into its destination.
  std::vector<Zop::varinfo*> collapsedTemps;
  // The blocks whose calls and casts are merged already (see afterConversion).
  Zop::blockSet peepholeSettled;
  // The "__compgoto" variable and the "__docompgoto" dispatch switch.
  struct compGoto {
    Zop::varinfo* var = nullptr;
    Zop::stmt* dispatch = nullptr;
  };
  std::optional<compGoto> computedGotoState;
  OrderedTable<int> labelAddressIds;
  // Labels declared local (__label__) in this function, by their new names,
  // and the state of the function this one is nested in: a nested function
  // may take the address of a local label of an enclosing one, whose
  // dispatch must then know it.
  std::unordered_set<std::string> localLabels;
  // The labels placed so far, by their names in the output.
  std::unordered_set<std::string> definedLabels;
  FunState* enclosing = nullptr;
  // The static array __func__ names, made at its first use.
  Zop::varinfo* functionName = nullptr;
  // Label addresses are numbered from 1: a program tests a label address
  // against the null pointer (the end of a table of them), so none is 0.
  int nextLabelAddressId = 1;
  // (parameter position, its transparent-union type before the change), newest last.
  std::vector<std::pair<int, const Zop::typ*>> unionParamFixups;
  int compoundLiteralCounter = 0;
  // The statement expression being elaborated: the statement whose value
  // is the result and where that value goes.
  const Cabs::statement* stmtExprStmt = nullptr;
  std::optional<std::pair<const Zop::exp*, const Zop::typ*>>* stmtExprValue = nullptr;
  // Temporaries holding the saved schedulers of open attached/detached blocks, innermost last.
  std::vector<Zop::varinfo*> schedulerStack;
};

// The state of the file being elaborated. resetFile() starts a new one.
struct Context {
  EnvTable environment;
  EnvTable globalEnvironment;
  Alpha::alphaTable<location> alphaTable;
  std::vector<scopeActions> scopeStack;  // innermost last; empty at file level
  std::vector<scopeActions> spareScopes;  // emptied lists of closed scopes, for reuse
  // Names taken for the whole file while a function was open; they are
  // taken again when the function's outermost scope has undone its renamings.
  std::vector<std::pair<std::string, location>> fileScopeNames;

  std::vector<const Zop::global*> producedTypeGlobals;  // in push order
  std::vector<const Zop::global*> producedGlobals;      // in push order
  std::unordered_set<int> tentativeDefinitionIds;
  std::unordered_set<int> noProtoFunctions;  // ids of functions declared at a call without prototype
  std::unordered_map<std::string, Zop::compinfo*> compTagInfos;  // "struct s" / "union u"
  std::unordered_map<std::string, Zop::enuminfo*> enumTagInfos;  // the tag alone
  std::unordered_map<std::string, Zop::varinfo*> liftedStaticLocals;
  std::unordered_map<std::string, Zop::typeinfo*> globalTypedefsByName;
  std::unordered_map<std::string, location> definedGlobals;
  // Pairs of struct or union names (old, new) found isomorphic, or being compared.
  std::set<std::pair<std::string, std::string>> sameStructPairs;
  int anonTagCounter = 0;
  int anonFieldCounter = 0;
  // Open doType calls (a prototype's parameters nest one more), and the
  // declarator layers walked by them.
  int doTypeNesting = 0;
  int declDepth = 0;
  // How deep statements and expressions are nested where elaboration is
  // now, and whether a doExp call is open (the outermost one checks what was
  // made). They bound the C++ stack, so a nested definition counts on top.
  int stmtDepth = 0;
  int expDepth = 0;
  bool insideExp = false;

  FunState fn;

  // Above 0 while the operand of sizeof, alignof or typeof is elaborated.
  int unevaluated = 0;
  // The type of an earlier declaration's parameter or result as it is
  // combined with a redeclaration, given the renaming of the parameters'
  // names; identity (a test makes the combination fail through it).
  using paramRenaming = std::unordered_map<std::string, std::string>;
  std::function<const Zop::typ*(const paramRenaming&, const Zop::typ*)> argTypeHook =
      [](const paramRenaming&, const Zop::typ* t) { return t; };
  bool lookupPreviousGlobal = true;
  // Whether the file-level definition being elaborated may hold a label
  // (at any depth, in a statement expression or a nested function): when
  // not, a function body needs no walk to reserve its labels' names.
  bool definitionHasLabels = true;
  // The body of the file-level function being elaborated, with its labelled
  // statements as the parser listed them (see Cabs::FUNDEF::labelsInOrder);
  // an empty list when the parser did not.
  const Cabs::block* definitionBody = nullptr;
  Cabs::arenaList<const Cabs::statement*> definitionLabels;

  // The types of the type names already elaborated (see doOnlyType), by
  // their spelling, with the environment's type generation they were made
  // under; and the key being looked up, kept to reuse its room.
  struct typeNameKeyHash {
    std::size_t operator()(const std::vector<std::uintptr_t>& k) const {
      std::size_t h = k.size();
      for (std::uintptr_t w : k) h = (h ^ w) * 0x100000001b3ULL;
      return h;
    }
  };
  struct typeNameEntry {
    std::uint64_t generation = 0;
    const Zop::typ* t = nullptr;
  };
  std::unordered_map<std::vector<std::uintptr_t>, typeNameEntry, typeNameKeyHash> typeNames;
  std::vector<std::uintptr_t> typeNameKey;
  // The types of plain declarators by base type and layers (see doType).
  std::unordered_map<std::vector<std::uintptr_t>, const Zop::typ*, typeNameKeyHash> plainDeclarators;
  std::vector<std::uintptr_t> declaratorKey;
  // The same for the specifiers of declarations (see doSpecList).
  struct specListEntry {
    std::uint64_t generation = 0;
    specResult spec;
  };
  std::unordered_map<std::vector<std::uintptr_t>, specListEntry, typeNameKeyHash> specLists;
  std::vector<std::uintptr_t> specListKey;
  // _Float128 as the file's declarations name it (floatNType).
  const Zop::typ* float128 = nullptr;
};

// The context of the file being elaborated. Asked for everywhere, many
// times per expression: the test is inline, the making is not.
Context& makeContext();
extern Context* currentContext;
inline Context& cx() { return currentContext ? *currentContext : makeContext(); }
// Every cell of the context back to its start value.
void resetFile();

// The location of parsed pieces that elaboration makes up itself.
Cabs::cabsloc dummyCabsLoc();
inline constexpr std::string_view anonFieldPrefix = "__annonCompField";

}  // namespace Cabs2zop
