// Names, scopes and renaming: the environment, the alpha table of the file,
// temporaries, and the context object that holds the state of the file and
// of the function being elaborated.

#include <algorithm>

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

// Null until makeContext or resetFile allocates it. This pointer owns the object, so a reference
// taken from makeContext dangles once resetFile has run.
Context* currentContext = nullptr;

Context& makeContext() {
  if (!currentContext) currentContext = new Context();
  return *currentContext;
}

void resetFile() {
  delete currentContext;
  currentContext = new Context();
}

Cabs::cabsloc dummyCabsLoc() { return Cabs::cabsloc{-10, "cabs lu", -10, 0}; }

// ---------------------------------------------------------------------------
// Tables

void EnvTable::add(Util::Name key, envEntry e, location l) {
  // The slot for a key's number holds a stack of bindings with the innermost last, so adding a
  // name hides the earlier binding without losing it.
  std::size_t n = key.number();
  // Growing to the count of all names so far avoids a resize for every new name, while n + 1
  // guarantees that the index below is valid.
  if (n >= byNumber_.size()) byNumber_.resize(std::max<std::size_t>(n + 1, Util::Name::count() + 1));
  std::vector<binding>& bs = byNumber_[n];
  // The generation moves when a type name appears or gets hidden by another entry. The test must
  // come before the push, because it looks at the binding about to be covered and at e before it
  // is moved from.
  if (e.kind == envEntry::TypeEntry || (!bs.empty() && bs.back().entry.kind == envEntry::TypeEntry))
    ++typeGeneration_;
  bs.push_back(binding{std::move(e), l});
}

// Pops only the innermost binding, which makes the one beneath visible again; a key without
// bindings is ignored. Uncovering a type also moves the generation: with a typedef T hidden by a
// variable T, the popped entry is no type, but the second test sees the typedef return.
void EnvTable::remove(Util::Name key) {
  std::size_t n = key.number();
  if (n >= byNumber_.size() || byNumber_[n].empty()) return;
  std::vector<binding>& bs = byNumber_[n];
  if (bs.back().entry.kind == envEntry::TypeEntry) ++typeGeneration_;
  bs.pop_back();
  // A key without bindings keeps its room: locals come and go with every
  // block, mostly under the same few names.
  if (!bs.empty() && bs.back().entry.kind == envEntry::TypeEntry) ++typeGeneration_;
}

// The result points into the key's stack. It must not be kept across an add or remove under the
// same key, which may reallocate the stack or destroy the binding.
const EnvTable::binding* EnvTable::find(Util::Name key) const {
  std::size_t n = key.number();
  return n >= byNumber_.size() || byNumber_[n].empty() ? nullptr : &byNumber_[n].back();
}

std::vector<std::pair<std::string, const EnvTable::binding*>> EnvTable::visible() const {
  std::vector<std::pair<std::string, const binding*>> out;
  for (std::size_t n = 0; n < byNumber_.size(); ++n)
    if (!byNumber_[n].empty())
      out.emplace_back(Util::Name::byNumber(static_cast<uint32_t>(n)).str(), &byNumber_[n].back());
  // The slots run in order of name number, so sorting by spelling makes the listing independent of
  // how the numbers were given out.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return out;
}

// ---------------------------------------------------------------------------
// Keys and bindings

std::string kindPlusName(std::string_view kind, std::string_view name) {
  // An empty kind leaves the name bare; otherwise one space separates the two, so "struct" and
  // "foo" give "struct foo" and cannot clash with a variable foo.
  if (kind.empty()) return std::string(name);
  std::string s(kind);
  s += ' ';
  s += name;
  return s;
}

// Undoes kindPlusName by length alone, without checking that the key starts with the kind. For
// "struct" and "struct foo", n is 7 and "foo" remains. A key no longer than the prefix gives an
// empty string, which also keeps substr within range.
std::string stripKind(std::string_view kind, std::string_view key) {
  if (kind.empty()) return std::string(key);
  std::size_t n = kind.size() + 1;
  return n >= key.size() ? std::string() : std::string(key.substr(n));
}

void addLocalToEnv(Util::Name key, envEntry e) {
  Context& c = cx();
  // Only variables insist on an open scope. Other entries may be added without one, and then no
  // undo is queued for them.
  if (c.scopeStack.empty() && e.kind == envEntry::VarEntry)
    Errormsg::s(Zop::bug("addLocalToEnv: not in a scope when adding %s!", key));
  c.environment.add(key, std::move(e), currentLoc);
  // The undo goes to the innermost scope, so exitScope pops this binding when the block that
  // declared it closes.
  if (!c.scopeStack.empty()) c.scopeStack.back().push_back(scopeUndo{scopeUndo::ForgetEnvKey, key, nullptr, {}});
}

void addGlobalToEnv(Util::Name key, envEntry e) {
  Context& c = cx();
  // The first table gets a copy and the second takes the original; moving first would leave
  // nothing to store in the other. Unlike addLocalToEnv, no undo is queued here.
  c.environment.add(key, e, currentLoc);
  c.globalEnvironment.add(key, std::move(e), currentLoc);
}

static std::optional<std::pair<varinfo*, location>> lookupVarIn(const EnvTable& t, Util::Name name) {
  const EnvTable::binding* b = t.find(name);
  // Only the innermost binding counts. If a type or an enum item hides a variable of the same
  // name, the answer is empty rather than the hidden variable.
  if (!b || b->entry.kind != envEntry::VarEntry) return std::nullopt;
  return std::make_pair(b->entry.vi, b->loc);
}

std::optional<std::pair<varinfo*, location>> lookupVar(Util::Name name) {
  return lookupVarIn(cx().environment, name);
}

// Finds a file-level variable even where a local of the same name hides it, since addLocalToEnv
// does not write to this table.
std::optional<std::pair<varinfo*, location>> lookupGlobalVar(Util::Name name) {
  return lookupVarIn(cx().globalEnvironment, name);
}

// ---------------------------------------------------------------------------
// Scopes

// Every block opens a scope: the lists of closed scopes are kept, emptied,
// for the scopes opened after.
void enterScope() {
  Context& c = cx();
  if (c.spareScopes.empty()) {
    c.scopeStack.emplace_back();
  } else {
    c.scopeStack.push_back(std::move(c.spareScopes.back()));
    c.spareScopes.pop_back();
  }
}

void exitScope() {
  Context& c = cx();
  if (c.scopeStack.empty()) Errormsg::s(Zop::error("Not in a scope"));
  scopeActions actions = std::move(c.scopeStack.back());
  c.scopeStack.pop_back();
  // The destructor hands the emptied list back to spareScopes however the function is left,
  // keeping its capacity for enterScope to reuse.
  struct Spare {
    Context& c;
    scopeActions& a;
    ~Spare() {
      a.clear();
      c.spareScopes.push_back(std::move(a));
    }
  } spare{c, actions};
  // Undoing must run newest first. If a function declares x twice, the first queues ForgetAlphaKey
  // for the new prefix and the second RestoreAlphaCell; going forwards would drop the cell before
  // writing to it.
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    switch (it->kind) {
      case scopeUndo::ForgetEnvKey: c.environment.remove(it->key); break;
      case scopeUndo::RestoreAlphaCell: it->cell->contents = it->saved; break;
      case scopeUndo::ForgetAlphaKey: c.alphaTable.remove(it->key); break;
    }
  }
  // The function's renamings are undone: names taken for the whole file in
  // the meantime (a block typedef, a lifted static) must stay taken, or the
  // next function would hand them out again.
  if (c.scopeStack.empty()) {
    for (auto& [name, loc] : c.fileScopeNames) Alpha::registerAlphaName(c.alphaTable, nullptr, name, loc);
    c.fileScopeNames.clear();
  }
}

bool isAtTopLevel() { return cx().scopeStack.empty(); }

// Empties the name tables in place and restarts the numbering of anonymous tags. The context
// object itself stays, so references to it remain valid, unlike after resetFile.
void startFile() {
  Context& c = cx();
  c.environment.clear();
  c.globalEnvironment.clear();
  c.alphaTable.clear();
  c.fileScopeNames.clear();
  c.anonTagCounter = 0;
}

// ---------------------------------------------------------------------------
// Renaming

std::pair<std::string, location> newAlphaName(bool globalScope, std::string_view kind, const std::string& name) {
  Context& c = cx();
  // The table's key is the name with its kind in front; the prefix's cell is
  // looked up once, for the scope's undo and for the renaming.
  std::string withKind;
  if (!kind.empty()) withKind = kindPlusName(kind, name);
  // This view, and the prefix cut from it, borrow from name or withKind, so both strings must stay
  // unchanged until the renaming is done.
  std::string_view lookupName = kind.empty() ? std::string_view(name) : std::string_view(withKind);
  std::size_t prefixLength = Alpha::alphaPrefixLength(lookupName);
  std::string_view pfx = lookupName.substr(0, prefixLength);
  Alpha::alphaTableCell<location>* cell = c.alphaTable.find(pfx);
  // The undo has to be queued before alphaWorkerAt runs, because it saves the cell's contents as
  // they were before this name was taken. Names for the whole file queue none.
  if (!globalScope && !c.scopeStack.empty()) {
    // The outermost scope is the function body's: undoing there gives every
    // function its own numbering of locals, labels and temporaries.
    scopeActions& outer = c.scopeStack.front();
    if (cell)
      outer.push_back(scopeUndo{scopeUndo::RestoreAlphaCell, {}, cell, cell->contents});
    else
      outer.push_back(scopeUndo{scopeUndo::ForgetAlphaKey, Util::Name(pfx), nullptr, {}});
  }
  auto [newName, earlier] = Alpha::alphaWorkerAt(c.alphaTable, nullptr, cell, lookupName, prefixLength, currentLoc, true);
  // Recorded while the kind is still in front, because exitScope registers these names again under
  // the table's own keys.
  if (globalScope && !c.scopeStack.empty()) c.fileScopeNames.emplace_back(newName, currentLoc);
  if (!kind.empty()) {
    // Same cut as stripKind, done in place: for the kind "enum", n is 5 and "enum " goes.
    std::size_t n = kind.size() + 1;
    if (n >= newName.size())
      newName.clear();
    else
      newName.erase(0, n);
  }
  return {std::move(newName), earlier};
}

// Picks a unique name for vi and returns the variable to use from then on, which may be a copy. A
// renamed local is copied, but a global keeps its name: whatever lifted static or typedef took
// that name earlier is renamed instead, and if neither is found the clash is an error.
varinfo* alphaConvertVarAndAddToEnv(bool addToEnv, varinfo* vi) {
  Context& c = cx();
  bool globalScope = addToEnv && vi->vglob;
  auto [newName, oldLoc] = newAlphaName(globalScope, "", vi->vname);
  varinfo* result = vi;
  if (newName != vi->vname) {
    if (!vi->vglob) {
      result = copyVarinfo(vi, newName);
    } else if (auto it = c.liftedStaticLocals.find(vi->vname); it != c.liftedStaticLocals.end()) {
      setVarName(it->second, newName);
      // The old holder has given up the name, so its entry goes; a later clash on this name must
      // not rename it again.
      c.liftedStaticLocals.erase(it);
    } else if (auto jt = c.globalTypedefsByName.find(vi->vname); jt != c.globalTypedefsByName.end()) {
      jt->second->tname = newName;
      c.globalTypedefsByName.erase(jt);
    } else {
      Errormsg::s(Zop::error(
          "It seems that we would need to rename global %s (to %s) because of previous occurrence at %a",
          vi->vname, newName, d_loc(oldLoc)));
    }
  }
  // Done even when addToEnv is false, so temporaries are also listed among the function's locals.
  // A current function must therefore be set for any non-global variable.
  if (!vi->vglob) {
    c.fn.currentFunction->slocals.push_back(result);
  }
  // The key is the name as vi still carries it, not the new one, so source code that says x finds
  // the variable even if it was renamed.
  if (addToEnv) {
    if (vi->vglob)
      addGlobalToEnv(vi->vname, envEntry::Var(result));
    else
      addLocalToEnv(vi->vname, envEntry::Var(result));
  }
  return result;
}

varinfo* newTempVar(const Pretty::doc& descr, bool descrPure, const typ* t) {
  Context& c = cx();
  if (c.fn.currentFunction == dummyFunDec) {
    // The operand of sizeof or typeof is never run: its code is dropped and
    // the temporary is only a name for a value's type.
    if (c.unevaluated > 0) return makeVarinfo(false, "tmp", nullptr, stripConstLocalType(t));
    Errormsg::s(Zop::error("This expression needs code to compute, which cannot run outside a function"));
  }
  const typ* t1 = stripConstLocalType(t);
  varinfo* vi = makeVarinfo(false, "tmp", nullptr, t1);
  vi->vdescription = descr;
  vi->vdescriptionpure = descrPure;
  // Not added to the environment: the temporary gets a unique name and a place in the locals, but
  // lookupVar cannot find it.
  return alphaConvertVarAndAddToEnv(false, vi);
}

const exp* mkAddrOfAndMark(const lval* lv) {
  // Only a variable host can be marked; when the lvalue goes through memory there is no variable
  // here to flag.
  if (auto v = dyn_cast<Var>(lv->host)) v->v->vaddrtaken = true;
  return mkAddrOf(lv);
}

const exp* mkStartOfAndMark(const lval* lv) {
  // The start of an array is a pointer into the variable, so this counts as taking its address
  // just like mkAddrOfAndMark.
  if (auto v = dyn_cast<Var>(lv->host)) v->v->vaddrtaken = true;
  return mk<StartOf>(lv);
}

// Types of locals: Zop::stripConstLocalType.


const typ* constFoldType(const typ* t) {
  struct Folder : nopZopVisitor {
    visitAction<const typ*> vtype(const typ* t) override {
      if (auto a = dyn_cast<TArray>(t); a && a->len) {
        const exp* l = constFold(true, a->len);
        // A new array type is built only if folding changed the length, so types with nothing to
        // fold keep their nodes. The post step returns its argument because the work is already
        // done.
        if (l != a->len) return ChangeVisitPost<const typ*>(mk<TArray>(a->base, l, a->attrs), [](const typ* x) { return x; });
      }
      return DoChildren;
    }
  } folder;
  return visitZopType(folder, t);
}

// True if any variable in the expression is not global, whichever function it belongs to;
// constants and globals alone give false.
bool mentionsLocal(const exp* e) {
  struct Finder : nopZopVisitor {
    bool found = false;
    visitAction<varinfo*> vvrbl(varinfo* v) override {
      if (!v->vglob) found = true;
      return SkipChildren;
    }
  } finder;
  visitZopExpr(finder, e);
  return finder.found;
}

const typ* dropLocalLengths(const typ* t) {
  struct Dropper : nopZopVisitor {
    visitAction<const typ*> vtype(const typ* t) override {
      // The array stays an array with its attributes but loses its length. With a local n,
      // int[n][4] becomes int[][4]: the inner length names no local and is kept.
      if (auto a = dyn_cast<TArray>(t); a && a->len && mentionsLocal(a->len))
        return ChangeVisitPost<const typ*>(mk<TArray>(a->base, nullptr, a->attrs), [](const typ* x) { return x; });
      return DoChildren;
    }
  } dropper;
  return visitZopType(dropper, t);
}

bool currentFunctionIsCps() {
  const typ* ft = unrollType(cx().fn.currentFunction->sfunvar->vtype);
  auto f = dyn_cast<TFun>(ft);
  assert(f && "src/frontend/cabs2zop: the current function has no function type");
  if (hasAttribute("cps", f->attrs)) return true;
  // A "cps" attribute anywhere in the return type, except inside function
  // types nested there, counts too.
  std::vector<const typ*> work{f->ret};
  while (!work.empty()) {
    const typ* t = work.back();
    work.pop_back();
    // Skipped before the attribute test, so neither a "cps" on a nested function type nor one
    // inside it makes the current function count.
    if (isa<TFun>(t)) continue;
    if (hasAttribute("cps", t->attrs)) return true;
    if (auto p = dyn_cast<TPtr>(t)) work.push_back(p->base);
    else if (auto a = dyn_cast<TArray>(t)) work.push_back(a->base);
  }
  return false;
}

std::string anonStructName(std::string_view kind, std::string_view suggested) {
  // One counter serves all kinds, and it is raised before use. The first tag after startFile, with
  // kind "struct" and suggestion "foo", is "__anonstruct_foo_1"; without a suggestion it is
  // "__anonstruct_1".
  int n = ++cx().anonTagCounter;
  std::string s = "__anon";
  s += kind;
  if (!suggested.empty()) {
    s += '_';
    s += suggested;
  }
  return s + "_" + std::to_string(n);
}

Pretty::doc docEnv() {
  auto describe = [](const EnvTable::binding& b) -> Pretty::doc {
    switch (b.entry.kind) {
      case envEntry::VarEntry:
        return Pretty::dprintf("Var(%s,global=%b) (at %a)", b.entry.vi->vname, b.entry.vi->vglob, d_loc(b.loc));
      case envEntry::EnumEntry: return Pretty::dprintf("Enum (at %a)", d_loc(b.loc));
      case envEntry::TypeEntry: return Pretty::text("typ");
      case envEntry::LabelEntry: return Pretty::text("label " + b.entry.label);
    }
    return Pretty::nil;
  };
  Pretty::doc d = Pretty::nil;
  // Lists just the innermost binding of each key, in the sorted order of visible; each round wraps
  // the document so far and appends one line.
  for (auto& [key, b] : cx().environment.visible())
    d = Pretty::dprintf("%a  %s -> %a@!", d, key, describe(*b));
  return d;
}

}  // namespace Cabs2zop
