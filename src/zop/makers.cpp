// Makers of variables, functions, statements and composite types.
#include "zop/makers.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "errormsg.h"
#include "zop/attrs.h"
#include "zop/diag.h"
#include "zop/print.h"
#include "zop/state.h"
#include "zop/typequery.h"

namespace Zop {

namespace {
// The names of one function's formals and locals, with how many entries of
// the two lists carry each. It is brought up to date when it is asked: an
// append is read from the list's tail, any other change of a list reads the
// lists again, and a rename of a member is told by setVarName.
struct NameIndex {
  std::uint64_t formalsStamp = 0, localsStamp = 0;
  std::size_t formalsSize = 0, localsSize = 0;
  std::unordered_map<std::string, int> names;
  std::vector<const varinfo*> members;  // one entry per list entry
  bool stale = false;                   // a member was renamed behind setVarName's back
};

// Indexes of the functions makeTempVar was asked about, and for each member
// the indexes it is in (a variable may sit in more than one list).
struct NameIndexes {
  std::unordered_map<const fundec*, NameIndex> byFunction;
  std::unordered_map<const varinfo*, std::vector<NameIndex*>> byVar;
};
std::unique_ptr<NameIndexes> nameIndexes;

// Below this many names a scan costs less than keeping an index.
constexpr std::size_t indexFrom = 64;

void addMember(NameIndexes& all, NameIndex& x, const varinfo* v) {
  x.names[v->vname]++;
  x.members.push_back(v);
  all.byVar[v].push_back(&x);
}

void clearMembers(NameIndexes& all, NameIndex& x) {
  for (const varinfo* v : x.members) {
    auto it = all.byVar.find(v);
    auto& in = it->second;
    in.erase(std::find(in.begin(), in.end(), &x));
    if (in.empty()) all.byVar.erase(it);
  }
  x.members.clear();
  x.names.clear();
}

void syncIndex(NameIndexes& all, NameIndex& x, const fundec* f) {
  bool same = x.formalsStamp == f->sformals.stamp() && x.localsStamp == f->slocals.stamp() &&
              x.formalsSize <= f->sformals.size() && x.localsSize <= f->slocals.size() && !x.stale;
  if (!same) {
    x.stale = false;
    clearMembers(all, x);
    x.formalsSize = x.localsSize = 0;
  }
  for (std::size_t i = x.formalsSize; i < f->sformals.size(); ++i) addMember(all, x, f->sformals[i]);
  for (std::size_t i = x.localsSize; i < f->slocals.size(); ++i) addMember(all, x, f->slocals[i]);
  x.formalsStamp = f->sformals.stamp();
  x.localsStamp = f->slocals.stamp();
  x.formalsSize = f->sformals.size();
  x.localsSize = f->slocals.size();
}
}  // namespace

int nextVID = 1;
int nextCompinfoKey = 1;
const instr* dummyInstr = nullptr;
stmt* dummyStmt = nullptr;
stmt* invalidStmt = nullptr;
fundec* dummyFunDec = nullptr;

void initMakers() {
  nameIndexes = std::make_unique<NameIndexes>();
  nextVID = 1;
  nextCompinfoKey = 1;
  dummyInstr = mk<Asm>(attributes{}, std::vector<std::string>{"dummy statement!!"},
                       std::vector<asmoutput>{}, std::vector<asminput>{},
                       std::vector<std::string>{}, unknownLoc);
  dummyStmt = mkStmt(mk<Instr>(std::vector<const instr*>{dummyInstr}));
  invalidStmt = mkStmt(mk<Instr>());
  dummyFunDec = emptyFunction("@dummy");
}

// ---------------------------------------------------------------------------
// Variables

int newVID() { return nextVID++; }

varinfo* makeVarinfo(bool global, std::string name, const init* i, const typ* t) {
  int id = newVID();
  varinfo* v = mk<varinfo>();
  v->vname = std::move(name);
  // Only a local's outer "const" goes; a type without one is kept as it is.
  v->vtype = global || !hasAttribute("const", t->attrs) ? t : typeRemoveAttributes({"const"}, t);
  v->vglob = global;
  v->vinit = mk<initinfo>();
  v->vinit->init = i;
  v->vid = id;
  return v;
}

static attributes stripConstAttr(const attributes& a) {
  return hasAttribute("const", a) ? dropAttribute("const", a) : a;
}

static const typ* withOwnAttrs(const typ* t, const attributes& a) {
  return a.size() == t->attrs.size() ? t : setTypeAttrs(t, a);
}

const typ* stripConstLocalType(const typ* t) {
  // Arrays of arrays nest as deep as the declarator did; walk the element
  // chain without recursion and rebuild it from the inside.
  std::vector<const TArray*> arrays;
  const typ* inner = t;
  while (auto a = dyn_cast<TArray>(inner)) {
    arrays.push_back(a);
    inner = a->base;
  }
  const typ* r = inner;
  switch (inner->kind) {
    case typ::TFun: break;
    case typ::TNamed: {
      typeinfo* ti = cast<TNamed>(inner)->ti;
      const typ* nt = stripConstLocalType(ti->ttype);
      if (nt != ti->ttype) ti->ttype = nt;
      r = withOwnAttrs(inner, stripConstAttr(inner->attrs));
      break;
    }
    case typ::TComp: {
      compinfo* ci = cast<TComp>(inner)->ci;
      for (fieldinfo* f : ci->cfields) {
        const typ* nt = stripConstLocalType(f->ftype);
        if (nt != f->ftype) {
          warnOpt("Stripping \"const\" from field %s of %s", f->fname, compFullName(ci));
          f->ftype = nt;
        }
      }
      r = withOwnAttrs(inner, stripConstAttr(inner->attrs));
      break;
    }
    default: r = withOwnAttrs(inner, stripConstAttr(inner->attrs)); break;
  }
  for (auto it = arrays.rbegin(); it != arrays.rend(); ++it) {
    const TArray* a = *it;
    r = r == a->base ? a : mk<TArray>(r, a->len, a->attrs);
  }
  return r;
}

varinfo* makeGlobalVar(std::string name, const typ* t) {
  return makeVarinfo(true, std::move(name), nullptr, t);
}

varinfo* copyVarinfo(const varinfo* v, std::string newName) {
  varinfo* c = mk<varinfo>(*v);
  c->vname = std::move(newName);
  c->vid = newVID();
  return c;
}

varinfo* makeLocal(fundec* f, std::string name, const typ* t, const init* i) {
  f->smaxid++;
  return makeVarinfo(false, std::move(name), i, t);
}


void setVarName(varinfo* v, std::string name) {
  if (nameIndexes) {
    if (auto it = nameIndexes->byVar.find(v); it != nameIndexes->byVar.end()) {
      for (NameIndex* x : it->second) {
        auto old = x->names.find(v->vname);
        if (old == x->names.end()) {
          x->stale = true;
          continue;
        }
        if (--old->second == 0) x->names.erase(old);
        x->names[name]++;
      }
    }
  }
  v->vname = std::move(name);
}

bool localNameTaken(const fundec* f, const std::string& n) {
  if (!nameIndexes) nameIndexes = std::make_unique<NameIndexes>();
  auto it = nameIndexes->byFunction.find(f);
  if (it == nameIndexes->byFunction.end()) {
    if (f->slocals.size() + f->sformals.size() < indexFrom) {
      for (const varinfo* v : f->slocals)
        if (v->vname == n) return true;
      for (const varinfo* v : f->sformals)
        if (v->vname == n) return true;
      return false;
    }
    it = nameIndexes->byFunction.try_emplace(f).first;
  }
  syncIndex(*nameIndexes, it->second, f);
  return it->second.names.count(n) != 0;
}

varinfo* makeLocalVar(fundec* f, std::string name, const typ* t, const init* i, bool insert) {
  varinfo* v = makeLocal(f, std::move(name), t, i);
  if (insert) f->slocals.push_back(v);
  return v;
}

varinfo* makeTempVar(fundec* f, const typ* t, bool insert, std::string_view prefix,
                     const Pretty::doc& descr, bool descrpure) {
  std::string name;
  for (;;) {
    name = std::string(prefix) + std::to_string(f->smaxid + 1);
    if (!localNameTaken(f, name)) break;
    f->smaxid++;
  }
  varinfo* v = makeLocalVar(f, std::move(name), t, nullptr, insert);
  v->vdescription = descr;
  v->vdescriptionpure = descrpure;
  return v;
}

varinfo* makeFormalVar(fundec* f, std::string name, const typ* t, std::string_view where) {
  std::vector<varinfo*> formals;
  formals.reserve(f->sformals.size() + 1);
  // The variable is made only once its place is known, so that a bad
  // position changes nothing (not even smaxid or the vid counter).
  auto make = [&] {
    f->smaxid++;
    return makeVarinfo(false, std::move(name), nullptr, t);
  };
  varinfo* nv = nullptr;
  if (where == "^") {
    nv = make();
    formals.push_back(nv);
    formals.insert(formals.end(), f->sformals.begin(), f->sformals.end());
  } else {
    for (varinfo* o : f->sformals) {
      formals.push_back(o);
      if (!nv && o->vname == where) {
        nv = make();
        formals.push_back(nv);
      }
    }
    if (!nv) {
      if (where != "$")
        Errormsg::s(Errormsg::error("makeFormalVar: cannot find insert-after formal %s", where));
      nv = make();
      formals.push_back(nv);
    }
  }
  setFormals(f, std::move(formals));
  return nv;
}

// ---------------------------------------------------------------------------
// Functions

fundec* emptyFunction(std::string name) {
  fundec* f = mk<fundec>();
  f->sfunvar = makeVarinfo(true, std::move(name), nullptr,
                           mk<TFun>(voidType, std::vector<funarg>{}, false));
  f->sbody = mkBlock({});
  return f;
}

void setFormals(fundec* f, std::vector<varinfo*> formals) {
  // The same members keep the list, and with it the stamp that the index of
  // the function's names (localNameTaken) reads: a visit sets the formals
  // again to rebuild the type, and a new list would have the index read
  // every formal and local again.
  if (!std::equal(f->sformals.begin(), f->sformals.end(), formals.begin(), formals.end()))
    f->sformals = std::move(formals);
  auto ft = dyn_cast<TFun>(unrollType(f->sfunvar->vtype));
  if (!ft)
    Errormsg::s(Errormsg::bug("Set formals. %s does not have function type\n", f->sfunvar->vname));
  // The clean-ups and every visit of a function call this on formals that
  // did not change: the type it would make is the one there already, and a
  // new node at each call would be kept to the end of the run.
  if (ft == f->sfunvar->vtype && ft->args && ft->args->size() == f->sformals.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < ft->args->size(); ++i) {
      const funarg& a = (*ft->args)[i];
      const varinfo* v = f->sformals[i];
      same = a.type == v->vtype && a.attrs == v->vattr && a.name == v->vname;
    }
    if (same) return;
  }
  std::vector<funarg> args;
  args.reserve(f->sformals.size());
  for (const varinfo* v : f->sformals) args.push_back({v->vname, v->vtype, v->vattr});
  f->sfunvar->vtype = mk<TFun>(ft->ret, std::move(args), ft->isva, ft->attrs);
}

void setFunctionType(fundec* f, const typ* t) {
  auto ft = dyn_cast<TFun>(unrollType(t));
  if (!ft || !ft->args) Errormsg::s(Errormsg::bug("setFunctionType: not a function type"));
  if (ft->args->size() != f->sformals.size())
    Errormsg::s(Errormsg::bug(
        "setFunctionType: number of arguments differs from the number of formals"));
  f->sfunvar->vtype = t;
  for (std::size_t i = 0; i < ft->args->size(); ++i) {
    f->sformals[i]->vtype = (*ft->args)[i].type;
    f->sformals[i]->vattr = (*ft->args)[i].attrs;
  }
}

void setFunctionTypeMakeFormals(fundec* f, const typ* t) {
  auto ft = dyn_cast<TFun>(unrollType(t));
  if (!ft || !ft->args)
    Errormsg::s(Errormsg::bug("setFunctionTypeMakeFormals: not a function type: %a",
                              Pretty::A(d_type, t)));
  // This aborts the run, so it is an error (had-errors set), not a warning.
  if (!f->sformals.empty())
    Errormsg::s(Errormsg::error(
        "setFunctionTypMakeFormals called on function %s with some formals already",
        f->sfunvar->vname));
  f->sfunvar->vtype = t;
  f->sformals.clear();
  f->sformals.reserve(ft->args->size());
  for (const funarg& a : *ft->args) f->sformals.push_back(makeLocal(f, a.name, a.type));
  setFunctionType(f, t);
}

void setMaxId(fundec* f) { f->smaxid = static_cast<int>(f->slocals.size() + f->sformals.size()); }

// ---------------------------------------------------------------------------
// Statements and blocks

stmt* mkStmt(const stmtkind* k) {
  stmt* s = mk<stmt>();
  s->skind = k;
  return s;
}

stmt* mkEmptyStmt() { return mkStmt(mk<Instr>()); }

stmt* mkStmtOneInstr(const instr* i) { return mkStmt(mk<Instr>(std::vector<const instr*>{i})); }

block* mkBlock(std::vector<stmt*> stmts) {
  block* b = mk<block>();
  b->bstmts = std::move(stmts);
  return b;
}

std::vector<stmt*> compactStmts(const std::vector<stmt*>& stmts) {
  std::vector<stmt*> out;
  out.reserve(stmts.size());
  // The current run: its first statement (dummyStmt when there is none) and
  // the instructions gathered for it.
  stmt* first = dummyStmt;
  std::vector<const instr*> gathered;
  bool grown = false;
  auto finish = [&] {
    if (first == dummyStmt) return;
    // A run that gathered nothing keeps its kind node as it is.
    if (grown) first->skind = mk<Instr>(std::move(gathered));
    out.push_back(first);
    first = dummyStmt;
    gathered.clear();
    grown = false;
  };
  // Flattened blocks are walked in place through a stack of positions, so
  // that runs continue across their edges.
  std::vector<std::pair<const std::vector<stmt*>*, std::size_t>> work{{&stmts, 0}};
  while (!work.empty()) {
    auto& top = work.back();
    if (top.second == top.first->size()) {
      work.pop_back();
      continue;
    }
    stmt* s = (*top.first)[top.second++];
    if (auto in = dyn_cast<Instr>(s->skind)) {
      if (first != dummyStmt && s->slabels.empty() &&
          (in->instrs.empty() || s->scps == first->scps)) {
        if (!in->instrs.empty()) {
          gathered.insert(gathered.end(), in->instrs.begin(), in->instrs.end());
          grown = true;
        }
        continue;
      }
      finish();
      first = s;
      gathered = in->instrs;
      continue;
    }
    if (auto b = dyn_cast<Block>(s->skind); b && s->slabels.empty() && b->b->battrs.empty()) {
      work.push_back({&b->b->bstmts, 0});
      continue;
    }
    finish();
    out.push_back(s);
  }
  finish();
  return out;
}

// ---------------------------------------------------------------------------
// Composite types

compinfo* mkCompInfo(bool isstruct, std::string name,
                     const std::function<std::vector<fieldDesc>(compinfo*)>& mkfields,
                     attributes a) {
  if (name.empty()) Errormsg::s(Errormsg::bug("mkCompInfo: missing structure name\n"));
  compinfo* ci = mk<compinfo>();
  ci->cisstruct = isstruct;
  ci->cname = std::move(name);
  ci->ckey = nextCompinfoKey++;
  ci->cattr = std::move(a);
  std::vector<fieldDesc> descs = mkfields(ci);
  ci->cfields.reserve(descs.size());
  for (fieldDesc& d : descs) {
    fieldinfo* fi = mk<fieldinfo>();
    fi->fhost = ci;
    fi->fname = std::move(d.name);
    fi->ftype = d.type;
    fi->fwidth = d.width;
    fi->fattr = std::move(d.attrs);
    fi->floc = d.loc;
    ci->cfields.push_back(fi);
  }
  ci->cdefined = !ci->cfields.empty();
  return ci;
}

compinfo* copyCompInfo(const compinfo* ci, std::string newName) {
  compinfo* n = mk<compinfo>(*ci);
  n->cname = std::move(newName);
  n->ckey = nextCompinfoKey++;
  for (fieldinfo*& f : n->cfields) {
    fieldinfo* nf = mk<fieldinfo>(*f);
    nf->fhost = n;
    f = nf;
  }
  return n;
}

std::string compFullName(const compinfo* ci) {
  return (ci->cisstruct ? "struct " : "union ") + ci->cname;
}

}  // namespace Zop
