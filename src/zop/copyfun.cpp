// Copying functions and making local names unique.
#include "zop/copyfun.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "alpha.h"
#include "errormsg.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/state.h"
#include "zop/visit.h"

namespace Zop {

namespace {

// Copies the function it is first run on. The engine drives the walk; each
// method swaps a node for its copy and lets the engine fill in the copy's
// children, so the source's records stay untouched.
class copyFunctionVisitor : public nopZopVisitor {
 public:
  explicit copyFunctionVisitor(std::string newname) : newname_(std::move(newname)) {}

  visitAction<varinfo*> vvrbl(varinfo* v) override {
    if (v->vglob) return SkipChildren;
    auto it = map_.find(v->vname);
    if (it == map_.end())
      Errormsg::s(Zop::bug("Cannot find the new copy of local variable %s", v->vname));
    return ChangeTo(it->second);
  }

  visitAction<varinfo*> vvdec(varinfo* v) override {
    if (v->vname.empty()) {
      // The copy map is keyed by name, so the name made up here must not be
      // one that another variable of the function already has.
      setVarName(v, Alpha::newAlphaName(names_, nullptr, "arg" + std::to_string(argid_++), 0).first);
    }
    auto it = map_.find(v->vname);
    if (it != map_.end()) return ChangeTo(it->second);
    varinfo* w = copyVarinfo(v, v->vname);
    // The copy gets its own initialiser slot: visiting the copy's
    // initialiser must not rewrite the source's.
    if (v->vinit) w->vinit = mk<initinfo>(*v->vinit);
    map_.emplace(v->vname, w);
    return ChangeVisitPost(w, [](varinfo* x) { return x; });
  }

  visitAction<stmt*> vstmt(stmt* s) override {
    s->sid = static_cast<int>(stmtmap_.size());
    stmt* s2 = mk<stmt>(*s);
    stmtmap_.push_back(s2);
    originals_.push_back(s);
    if (isa<Goto>(s2->skind) || isa<Switch>(s2->skind)) patches_.push_back(s2);
    return ChangeVisitPost(s2, [](stmt* x) { return x; });
  }

  visitAction<block*> vblock(block* b) override {
    return ChangeVisitPost(mk<block>(*b), [](block* x) { return x; });
  }

  visitAction<fundec*> vfunc(fundec* f) override {
    fundec* f2 = mk<fundec>(*f);
    if (depth_++ > 0) {
      // A nested function is part of the body being copied: same tables,
      // same numbering, and it keeps its name.
      return ChangeVisitPost(f2, [this](fundec* x) {
        depth_--;
        return x;
      });
    }
    map_.clear();
    argid_ = 0;
    patches_.clear();
    stmtmap_.clear();
    originals_.clear();
    names_ = Alpha::alphaTable<int>();
    registerNames(f);
    return ChangeVisitPost(f2, [this](fundec* x) { return patch(x); });
  }

  visitAction<globalList> vglob(const global*) override {
    Errormsg::s(Zop::bug("copyFunction should not be used on globals"));
  }

 private:
  // Every name the function and its nested functions declare.
  void registerNames(const fundec* f) {
    auto reg = [&](const varinfo* v) {
      if (!v->vname.empty()) Alpha::registerAlphaName(names_, nullptr, v->vname, 0);
    };
    reg(f->sfunvar);
    for (const varinfo* v : f->sformals) reg(v);
    for (const varinfo* v : f->slocals) reg(v);
  }

  stmt* copyOf(const stmt* s) const {
    // A number left over from an earlier walk must not pick an unrelated copy.
    if (s->sid < 0 || static_cast<std::size_t>(s->sid) >= stmtmap_.size() ||
        originals_[static_cast<std::size_t>(s->sid)] != s)
      Errormsg::s(Zop::bug("Cannot find the copy of stmt#%d", s->sid));
    return stmtmap_[static_cast<std::size_t>(s->sid)];
  }

  fundec* patch(fundec* f3) {
    depth_--;
    setVarName(f3->sfunvar, newname_);
    for (auto it = patches_.rbegin(); it != patches_.rend(); ++it) {
      stmt* s = *it;
      if (auto g = dyn_cast<Goto>(s->skind)) {
        s->skind = mk<Goto>(newStmtCell(copyOf(*g->target)), g->loc);
      } else {
        auto sw = cast<Switch>(s->skind);
        std::vector<stmt*> cases;
        cases.reserve(sw->cases.size());
        for (const stmt* c : sw->cases) cases.push_back(copyOf(c));
        s->skind = mk<Switch>(sw->e, sw->body, std::move(cases), sw->loc);
      }
    }
    return f3;
  }

  std::string newname_;
  std::unordered_map<std::string, varinfo*> map_;
  std::vector<stmt*> stmtmap_;  // indexed by the number given during the copy
  std::vector<const stmt*> originals_;  // the source of each copy, same index
  std::vector<stmt*> patches_;  // the copied gotos and switches, in copy order
  int argid_ = 0;
  int depth_ = 0;
  Alpha::alphaTable<int> names_;
};

}  // namespace

fundec* copyFunction(fundec* f, const std::string& newname) {
  copyFunctionVisitor vis(newname);
  return visitZopFunction(vis, f);
}

namespace {

std::string_view alphaPrefix(std::string_view name) { return name.substr(0, Alpha::alphaPrefixLength(name)); }

// The global names (variables, functions, typedefs, enum items). Most
// names no local ever takes, so the names of a renaming prefix go into the
// renaming table only when a function's local needs that prefix: the table
// then holds for it what it would hold had every global been registered
// first (a cell is a set of suffixes and their largest number, whatever
// the order the names came in).
//
// Beside the names, a bit for each hash of one (2^20 bits, a few percent of
// them set for the largest files): a name whose hash has no bit is none of
// them, which the hash alone tells.
class globalNameIndex {
 public:
  explicit globalNameIndex(std::size_t globals) : filter_(filterBits) { vids_.reserve(globals); }

  static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  void add(std::string_view name) {
    const std::size_t h = note(name);
    if (vids_.try_emplace(hashedName{name, h}, notAVariable).second) order_.push_back(name);
  }
  // A variable or function: only the first of a name counts, and two
  // distinct globals of one name are worth a warning.
  void addVariable(const varinfo* v) {
    const std::size_t h = note(v->vname);
    auto [it, fresh] = vids_.try_emplace(hashedName{v->vname, h}, v->vid);
    if (fresh) {
      order_.push_back(v->vname);
    } else if (it->second == notAVariable) {
      it->second = v->vid;
    } else if (it->second != v->vid) {
      Zop::warn("The name %s is used for two distinct globals", v->vname);
    }
  }
  bool holds(std::string_view name) const { return vids_.contains(hashedName{name, hashOf(name)}); }
  // False when no name of the index has the hash.
  bool mayHold(std::size_t hash) const { return filter_[hash & (filterBits - 1)]; }

  // Registers the names filed under the prefix of name, once.
  void registerPrefix(Alpha::alphaTable<location>& table, std::string_view name) {
    if (byPrefix_.empty() && !order_.empty()) fileByPrefix();
    auto it = byPrefix_.find(alphaPrefix(name));
    if (it == byPrefix_.end() || it->second < 0) return;
    for (int i = it->second; i >= 0; i = next_[static_cast<std::size_t>(i)])
      Alpha::registerAlphaName(table, nullptr, std::string(order_[static_cast<std::size_t>(i)]), currentLoc);
    it->second = -1;
  }

 private:
  static constexpr int notAVariable = std::numeric_limits<int>::min();
  static constexpr std::size_t filterBits = std::size_t{1} << 20;

  struct hashedName {
    std::string_view name;
    std::size_t hash;
    bool operator==(const hashedName& o) const { return name == o.name; }
  };
  struct byHash {
    std::size_t operator()(const hashedName& n) const { return n.hash; }
  };

  std::size_t note(std::string_view name) {
    const std::size_t h = hashOf(name);
    filter_[h & (filterBits - 1)] = true;
    return h;
  }

  void fileByPrefix() {
    next_.reserve(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
      auto [it, fresh] = byPrefix_.try_emplace(alphaPrefix(order_[i]), static_cast<int>(i));
      next_.push_back(fresh ? -1 : it->second);
      if (!fresh) it->second = static_cast<int>(i);
    }
  }

  // The names are the globals' own, which this pass leaves alone.
  std::unordered_map<hashedName, int, byHash> vids_;
  std::vector<bool> filter_;
  std::vector<std::string_view> order_;
  // The previous name of the same prefix, -1 at the end; -1 as a head: registered.
  std::vector<int> next_;
  std::unordered_map<std::string_view, int> byPrefix_;
};

// Whether no formal or local of the function has the name of a global or
// of another of them: then none is renamed (the table renames a name only
// when that very name, prefix and suffix, is taken). Nearly every function
// is such, and this asks without touching the table.
bool namesAlreadyUnique(const fundec* fd, const globalNameIndex& globals, std::vector<std::string_view>& seen) {
  seen.clear();
  auto fresh = [&](const varinfo* v) {
    if (globals.holds(v->vname)) return false;
    seen.push_back(v->vname);
    return true;
  };
  for (const varinfo* v : fd->sformals)
    if (!fresh(v)) return false;
  for (const varinfo* v : fd->slocals)
    if (!fresh(v)) return false;
  std::sort(seen.begin(), seen.end());
  return std::adjacent_find(seen.begin(), seen.end()) == seen.end();
}

}  // namespace

void uniqueVarNames(file* f) {
  Alpha::alphaTable<location> gAlpha;
  globalNameIndex globals(f->globals.size());
  // One walk gathers the global names and meets the functions on the way.
  // A global further down may take a local's name, so each function is
  // decided once all the names are in; to spare it a second look at every
  // function, the walk keeps the hashes of its names: a function whose
  // formals and locals are distinct and hash to none of the index's bits
  // keeps its names without being looked at again.
  struct met {
    fundec* fd;
    location loc;
    std::size_t from, to;  // its names' hashes in localHashes
    bool repeated;         // two of its own names are the same
  };
  std::vector<std::size_t> localHashes;  // by function
  std::vector<met> functions;
  std::vector<std::string_view> seen;

  iterGlobals(f, [&](const global* g) {
    // Typedef and enum item names are global names too: a local that takes
    // one would hide it from the rest of its function (and two files merged
    // may bring a typedef and a local of one name together).
    if (auto t = dyn_cast<GType>(g); t && !t->ti->tname.empty()) {
      globals.add(t->ti->tname);
      return;
    }
    if (auto e = dyn_cast<GEnumDef>(g)) {
      for (const enumitem& it : e->ei->eitems) globals.add(it.name);
      return;
    }
    const varinfo* v = nullptr;
    if (auto d = dyn_cast<GVarDecl>(g)) v = d->v;
    else if (auto d = dyn_cast<GVar>(g)) v = d->v;
    auto gf = dyn_cast<GFun>(g);
    if (gf) v = gf->fd->sfunvar;
    if (!v) return;
    globals.addVariable(v);
    if (!gf) return;
    fundec* fd = gf->fd;
    met m{fd, gf->loc, localHashes.size(), 0, false};
    seen.clear();
    for (const VarList* vs : {&fd->sformals, &fd->slocals})
      for (const varinfo* l : *vs) {
        seen.push_back(l->vname);
        localHashes.push_back(globalNameIndex::hashOf(l->vname));
      }
    m.to = localHashes.size();
    std::sort(seen.begin(), seen.end());
    m.repeated = std::adjacent_find(seen.begin(), seen.end()) != seen.end();
    functions.push_back(m);
    // The function's type shows its formals' names (again below for a
    // function whose formals are renamed).
    setFormals(fd, fd->sformals);
  });

  const location after = currentLoc;
  for (const met& m : functions) {
    bool clash = m.repeated;
    for (std::size_t i = m.from; !clash && i < m.to; ++i) clash = globals.mayHold(localHashes[i]);
    if (!clash) continue;
    fundec* fd = m.fd;
    currentLoc = m.loc;
    if (namesAlreadyUnique(fd, globals, seen)) continue;
    Alpha::undoLog<location> undo;
    auto rename = [&](varinfo* v) {
      globals.registerPrefix(gAlpha, v->vname);
      setVarName(v, Alpha::newAlphaName(gAlpha, &undo, v->vname, currentLoc).first);
    };
    for (varinfo* v : fd->sformals) rename(v);
    setFormals(fd, fd->sformals);
    for (varinfo* v : fd->slocals) rename(v);
    // The next function starts again from the global names alone.
    Alpha::undoAlphaChanges(gAlpha, undo);
  }
  currentLoc = after;
}

}  // namespace Zop
