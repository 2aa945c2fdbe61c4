// Initialisers, in two phases: the parsed initialiser is walked with a
// sub-object cursor that records every elaborated value at its offset in a
// pre-initialiser tree; the tree is then collected into the variable's init
// (open array lengths completed, short gaps zero-filled, long ones left out:
// what a compound initialiser does not list is zero). A block-level variable
// gets its init as assignments.
//
// The walk is one loop over a stack of brace levels, each with its own
// cursor and its entries still to do (kept last-first, so the head is the
// back); a nested brace list pushes a level and returns to its parent when
// done, so nesting costs no stack. Ranges are taken one index at a time as
// the walk reaches them, and the recorded positions of an aggregate are kept
// sparse, so a large designated index allocates nothing in between.

#include <climits>
#include <bit>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

namespace {

// ---------------------------------------------------------------------------
// Pre-initialisers

class preinitPool;

// A recorded value (PreSingle), or the head of a precompound.
struct preinit {
  enum Kind : uint8_t { PreSingle, PreCompound } kind = PreSingle;
  const exp* e = nullptr;  // PreSingle
};

struct precompound : preinit {
  int highestIndex = -1;
  // The recorded positions (absent or null: nothing recorded). Positions
  // from 0 up are kept in an array while it stays within twice the number
  // recorded, the others in a map made on first need, so a large designated
  // index allocates nothing in between.
  uint32_t recorded = 0;
  uint32_t size = 0, capacity = 0;
  preinit** dense = nullptr;
  std::map<int, preinit*>* sparse = nullptr;

  inline preinit*& slot(preinitPool& pool, int p);
  preinit* at(int p) const {
    auto i = static_cast<std::size_t>(p);
    if (i < size) return dense[i];
    if (!sparse) return nullptr;
    auto it = sparse->find(p);
    return it == sparse->end() ? nullptr : it->second;
  }
  // Calls f(position, node) for each recorded position, in increasing
  // order. Every position in the map lies past the array.
  template <class F>
  void forEach(F&& f) const {
    for (uint32_t i = 0; i < size; ++i)
      if (dense[i]) f(static_cast<int>(i), dense[i]);
    if (sparse)
      for (const auto& [p, n] : *sparse)
        if (n) f(p, n);
  }
};
// nullptr stands for PreNone.

// The storage of one initialiser's pre-initialiser tree: bump-allocated and
// freed in one go once the tree is collected (a table's tree has a node per
// element and one per brace). Chunks grow with the initialiser: most hold a
// few nodes.
class preinitPool {
 public:
  preinitPool() = default;
  preinitPool(const preinitPool&) = delete;
  preinitPool& operator=(const preinitPool&) = delete;
  ~preinitPool() {
    for (auto* m : maps_) delete m;
  }

  preinit* single(const exp* e) {
    auto* s = new (raw(sizeof(preinit))) preinit();
    s->e = e;
    return s;
  }
  precompound* compound() {
    auto* c = new (raw(sizeof(precompound))) precompound();
    c->kind = preinit::PreCompound;
    return c;
  }
  preinit** slots(std::size_t n) { return static_cast<preinit**>(raw(n * sizeof(preinit*))); }
  std::map<int, preinit*>* map() { return maps_.emplace_back(new std::map<int, preinit*>()); }

 private:
  void* raw(std::size_t n) {
    n = (n + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - pos_) < n) {
      std::size_t size = std::max(n, next_);
      next_ = std::min<std::size_t>(next_ * 2, std::size_t{1} << 20);
      chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
      pos_ = chunks_.back().get();
      end_ = pos_ + size;
    }
    void* p = pos_;
    pos_ += n;
    return p;
  }
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::map<int, preinit*>*> maps_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_ = 1024;
};

preinit*& precompound::slot(preinitPool& pool, int p) {
  auto i = static_cast<std::size_t>(p);
  if (i < size) return dense[i];
  ++recorded;
  if (i <= 2 * std::size_t{recorded} + 64) {
    if (i >= capacity) {
      std::size_t cap = std::max<std::size_t>({i + 1, std::size_t{capacity} * 2, 4});
      preinit** d = pool.slots(cap);
      std::copy(dense, dense + size, d);
      dense = d;
      capacity = static_cast<uint32_t>(cap);
    }
    std::fill(dense + size, dense + i + 1, nullptr);
    // Positions the map holds below the new end move into the array, which
    // is looked at first.
    if (sparse) {
      auto it = sparse->lower_bound(static_cast<int>(size));
      while (it != sparse->end() && static_cast<std::size_t>(it->first) <= i) {
        dense[static_cast<std::size_t>(it->first)] = it->second;
        it = sparse->erase(it);
      }
    }
    size = static_cast<uint32_t>(i + 1);
    return dense[i];
  }
  if (!sparse) sparse = pool.map();
  return (*sparse)[p];
}

// The position of the first field of that name in its host's fields,
// looked up once per struct.
int fieldPosition(const fieldinfo* f) {
  static std::unordered_map<const compinfo*, std::pair<std::size_t, std::unordered_map<std::string, int>>> cache;
  // The elements of a table ask for the same field one after another.
  static const fieldinfo* lastField = nullptr;
  static std::size_t lastCount = 0;
  static std::string lastName;
  static int lastPosition = 0;
  static std::uint64_t seen = 0;
  if (Zop::stale(seen)) {
    cache.clear();
    lastField = nullptr;
  }
  compinfo* host = f->fhost;
  if (f == lastField && host->cfields.size() == lastCount && f->fname == lastName) return lastPosition;
  auto& [count, index] = cache[host];
  if (count != host->cfields.size() || index.empty()) {
    index.clear();
    for (std::size_t i = host->cfields.size(); i-- > 0;) index[host->cfields[i]->fname] = static_cast<int>(i);
    count = host->cfields.size();
  }
  auto it = index.find(f->fname);
  if (it == index.end()) Errormsg::s(Zop::bug("Cannot find field %s", f->fname));
  lastField = f;
  lastCount = count;
  lastName = f->fname;
  lastPosition = it->second;
  return it->second;
}

// Leaf offsets are shared: a large table would otherwise make two per
// element (one for the walk, one for the collected init).
const offset* indexLeaf(int64_t i) {
  static std::vector<const offset*> small;
  static std::uint64_t seen = 0;
  if (Zop::stale(seen)) small.clear();
  if (i < 0 || i >= (1 << 16)) return mk<Index>(integer(static_cast<int>(i)), noOffset());
  if (small.empty()) small.resize(1 << 16);
  const offset*& o = small[static_cast<std::size_t>(i)];
  if (!o) o = mk<Index>(integer(static_cast<int>(i)), noOffset());
  return o;
}

const offset* fieldLeaf(fieldinfo* f) {
  static std::unordered_map<const fieldinfo*, const offset*> cache;
  static std::uint64_t seen = 0;
  if (Zop::stale(seen)) cache.clear();
  const offset*& o = cache[f];
  if (!o) o = mk<Field>(f, noOffset());
  return o;
}

// The position one step of an offset names in its aggregate.
int stepPosition(const offset* off, const offset** rest) {
  if (auto f = dyn_cast<Field>(off)) {
    *rest = f->rest;
    return fieldPosition(f->fi);
  }
  auto ix = cast<Index>(off);
  const CInt64* c = nullptr;
  if (auto k = dyn_cast<Const>(ix->index)) c = dyn_cast<CInt64>(k->c);
  if (!c) Errormsg::s(Zop::bug("setOneInit: non-constant index"));
  *rest = ix->rest;
  return i64_to_int(c->value);
}

// The aggregate node in *cell, made when the cell is empty, with p counted
// among its positions.
precompound* compoundAt(preinitPool& pool, preinit** cell, int p) {
  if (!*cell) {
    *cell = pool.compound();
  } else if ((*cell)->kind == preinit::PreSingle) {
    Errormsg::s(Zop::unimp("Index %d is already initialized", p));
  }
  auto* node = static_cast<precompound*>(*cell);
  if (p > node->highestIndex) node->highestIndex = p;
  return node;
}

// Records e at the offset `off` followed by `then` (none when null) in the
// tree under *cell. Returns the aggregate node that holds the last step
// (null when the offset is empty), and whether an earlier value or
// aggregate was replaced.
std::pair<precompound*, bool> setOneInit(preinitPool& pool, preinit** cell, const offset* off, const offset* then,
                                         const exp* e) {
  precompound* holder = nullptr;
  for (;;) {
    if (isa<NoOffset>(off) && then) {
      off = then;
      then = nullptr;
      continue;
    }
    if (isa<NoOffset>(off)) {
      bool replaced = *cell != nullptr;
      *cell = pool.single(e);
      return {holder, replaced};
    }
    const offset* rest;
    int p = stepPosition(off, &rest);
    holder = compoundAt(pool, cell, p);
    cell = &holder->slot(pool, p);
    off = rest;
  }
}

preinit* slotAt(const preinit* node, int i) {
  return static_cast<const precompound*>(node)->at(i);
}

// The listing of an aggregate is dense; one that would be larger than the
// largest object the target can hold is refused before it is built.
void checkListing(const typ* elem, int64_t n) {
  int64_t bits = bitsSizeOf(elem);
  if (bits > 0 && n > maxObjectBits() / bits)
    Errormsg::s(Zop::error("Initializer of %Ld elements is larger than the largest object", n));
}

std::pair<const Zop::init*, const typ*> collectInitializer(bool inField, bool isStatic, const preinit* node, const typ* t);

const Zop::init* collectFieldInitializer(bool isStatic, const preinit* node, fieldinfo* f) {
  auto [i, t1] = collectInitializer(true, isStatic, node, f->ftype);
  // A flexible member keeps its open type: the length belongs to this
  // object's initialiser, not to the struct every object shares.
  auto ua = dyn_cast<TArray>(unrollType(f->ftype));
  if (!(ua && !ua->len)) f->ftype = t1;
  return i;
}

std::pair<const Zop::init*, const typ*> collectInitializer(bool inField, bool isStatic, const preinit* node, const typ* t) {
  if (!node) return {makeZeroInit(t), t};
  if (node->kind == preinit::PreSingle) return {mk<SingleInit>(node->e), t};
  const typ* u = unrollType(t);
  const int highestIndex = static_cast<const precompound*>(node)->highestIndex;
  if (auto a = dyn_cast<TArray>(u)) {
    int64_t n;
    const typ* nt;
    if (a->len) {
      const CInt64* c = intConstOf(constFold(true, a->len));
      if (!c || c->value < 0) Errormsg::s(Zop::error("Array length is not a constant expression %a", d_exp(a->len)));
      n = c->value;
      nt = a;
    } else {
      if (inField && !isStatic) Errormsg::s(Zop::error("non-static initialization of a flexible array member"));
      n = static_cast<int64_t>(highestIndex) + 1;
      nt = mk<TArray>(a->base, integer(static_cast<int>(n)), a->attrs);
    }
    if (highestIndex >= n)
      Errormsg::s(Errormsg::bug("collectInitializer: too many initializers(%d >= %d)\n", highestIndex,
                                static_cast<int>(n)));
    checkListing(a->base, static_cast<int64_t>(highestIndex) + 1);
    // A gap between the positions given is listed as zeros only while it
    // is short; a longer one is left out (what is not listed is zero), so
    // the init stays the size of the initialiser as written, whatever the
    // distance between its designators.
    const int64_t perElement = zeroLeaves(a->base);
    std::vector<initpart> elems;
    const Zop::init* zero = nullptr;
    int next = 0;
    auto& pc = *static_cast<const precompound*>(node);
    pc.forEach([&](int i, const preinit* s) {
      if (static_cast<int64_t>(i - next) * perElement < minZeroLeaves) {
        if (next < i && !zero) zero = makeZeroInit(a->base);
        for (; next < i; ++next) elems.emplace_back(indexLeaf(next), zero);
      }
      elems.emplace_back(indexLeaf(i), collectInitializer(inField, isStatic, s, a->base).first);
      next = i + 1;
    });
    return {mk<CompoundInit>(nt, std::move(elems)), nt};
  }
  if (auto c = dyn_cast<TComp>(u)) {
    compinfo* ci = c->ci;
    std::vector<initpart> elems;
    if (ci->cisstruct) {
      for (std::size_t i = 0; i < ci->cfields.size(); ++i) {
        fieldinfo* f = ci->cfields[i];
        if (f->fname == missingFieldName) continue;
        const Zop::init* ii = static_cast<int>(i) > highestIndex
                                  ? makeZeroInit(f->ftype)
                                  : collectFieldInitializer(isStatic, slotAt(node, static_cast<int>(i)), f);
        elems.emplace_back(fieldLeaf(f), ii);
      }
      return {mk<CompoundInit>(t, std::move(elems)), t};
    }
    if (opts.msvcMode && highestIndex != 0) Zop::warn("On MSVC we can initialize only the first field of a union");
    for (std::size_t i = 0; i < ci->cfields.size(); ++i) {
      fieldinfo* f = ci->cfields[i];
      const preinit* s = slotAt(node, static_cast<int>(i));
      if (static_cast<int>(i) < highestIndex) {
        if (!s) continue;
        Errormsg::s(Zop::error("Can initialize only one field for union"));
      }
      elems.emplace_back(fieldLeaf(f), collectFieldInitializer(isStatic, s, f));
      return {mk<CompoundInit>(t, std::move(elems)), t};
    }
    Errormsg::s(Zop::bug("collectInitializer: union"));
  }
  Errormsg::s(Zop::unimp("collectInitializer"));
}

// ---------------------------------------------------------------------------
// The sub-object cursor

struct subobjLevel {
  subobjLevel(bool a, const offset* o) : isArray(a), off(o) {}
  bool isArray;
  const offset* off;  // of the array or the struct from the host
  // ArrayLevel
  const typ* elemType = nullptr;
  int64_t length = 0;
  int64_t index = 0;
  // CompLevel: the fields still to come are fields[pos, end)
  compinfo* comp = nullptr;
  std::shared_ptr<const std::vector<fieldinfo*>> fields;
  std::size_t pos = 0, end = 0;
};

struct subobjCursor {
  std::vector<subobjLevel> levels;  // innermost last
  bool atEnd = false;
  const typ* subType = nullptr;
  // The current sub-object's offset is subBase followed by subLeaf (none
  // when null): a table's scalars are recorded without making the whole
  // path of each one.
  const offset* subBase = nullptr;
  const offset* subLeaf = nullptr;
  const typ* objType = nullptr;
  const offset* objOffset = nullptr;
  varinfo* hostVar = nullptr;
};

// The fields of a struct that initialisers fill, without the unnamed ones;
// made once per struct.
std::shared_ptr<const std::vector<fieldinfo*>> namedFields(compinfo* comp) {
  static std::unordered_map<const compinfo*, std::pair<std::size_t, std::shared_ptr<const std::vector<fieldinfo*>>>>
      cache;
  static std::uint64_t seen = 0;
  if (Zop::stale(seen)) cache.clear();
  auto& [count, slot] = cache[comp];
  if (!slot || count != comp->cfields.size()) {
    auto v = std::make_shared<std::vector<fieldinfo*>>();
    for (fieldinfo* f : comp->cfields)
      if (f->fname != missingFieldName) v->push_back(f);
    slot = std::move(v);
    count = comp->cfields.size();
  }
  return slot;
}

subobjLevel fieldsToInit(const offset* off, compinfo* comp, const std::string* designated) {
  subobjLevel l{false, off};
  l.comp = comp;
  l.fields = namedFields(comp);
  l.pos = 0;
  if (designated) {
    std::size_t i = 0;
    while (i < l.fields->size() && (*l.fields)[i]->fname != *designated) ++i;
    if (i == l.fields->size()) Errormsg::s(Zop::error("Cannot find designated field %s", *designated));
    l.pos = i;
  }
  l.end = l.fields->size();
  if (!comp->cisstruct && l.pos < l.end) l.end = l.pos + 1;
  return l;
}

int64_t integerArrayLength(const exp* len) {
  if (!len) return INT_MAX;
  try {
    return lenOfArray(len);
  } catch (const LenOfArray&) {
    Errormsg::s(Zop::error("Initializing non-constant-length array\n  length=%a", d_exp(len)));
  }
}

void normalSubobj(subobjCursor& c);

// The first half of an advance: false when the cursor reached its end.
bool advanceStep(subobjCursor& c) {
  if (c.atEnd) Errormsg::s(Zop::bug("advanceSubobj past end"));
  if (c.levels.empty()) {
    c.atEnd = true;
    return false;
  }
  subobjLevel& l = c.levels.back();
  if (l.isArray) {
    l.index++;
  } else {
    if (l.pos == l.end) Errormsg::s(Zop::bug("advanceSubobj"));
    l.pos++;
  }
  return true;
}

void normalSubobj(subobjCursor& c) {
  for (;;) {
    if (c.levels.empty()) {
      c.subType = c.objType;
      c.subBase = c.objOffset;
      c.subLeaf = nullptr;
      return;
    }
    subobjLevel& l = c.levels.back();
    bool exhausted = l.isArray ? l.index == l.length : l.pos == l.end;
    if (exhausted) {
      c.levels.pop_back();
      if (!advanceStep(c)) return;
      continue;
    }
    if (l.isArray) {
      c.subType = l.elemType;
      c.subBase = l.off;
      c.subLeaf = indexLeaf(l.index);
    } else {
      fieldinfo* f = (*l.fields)[l.pos];
      c.subType = f->ftype;
      c.subBase = l.off;
      c.subLeaf = fieldLeaf(f);
    }
    return;
  }
}

void advanceSubobj(subobjCursor& c) {
  if (advanceStep(c)) normalSubobj(c);
}

// Starts the cursor over the object of type t at `off` in host (it may have
// served another level: its storage is reused).
void resetSubobj(subobjCursor& c, varinfo* host, const typ* t, const offset* off) {
  c.levels.clear();
  c.atEnd = false;
  c.subType = voidType;
  c.subBase = noOffset();
  c.subLeaf = nullptr;
  c.objType = t;
  c.objOffset = off;
  c.hostVar = host;
  normalSubobj(c);
}

const offset* subOffset(const subobjCursor& c) { return c.subLeaf ? addOffset(c.subLeaf, c.subBase) : c.subBase; }

Pretty::doc whoami(const subobjCursor& c) { return d_lval(mk<lval>(mk<Var>(c.hostVar), subOffset(c))); }

// ---------------------------------------------------------------------------
// The walk

// One entry of a brace level. A range entry stands for the indices
// rangeLo..rangeHi still to do, each with `ie` under the designator
// `prefix` completed by the index. `done` is an expression elaborated
// already (once for every index of a range).
struct Entry {
  Entry(const Cabs::initwhat* w, const Cabs::init_expression* i) : what(w), ie(i) {}
  const Cabs::initwhat* what;
  const Cabs::init_expression* ie;
  bool isRange = false;
  // Range: the steps before the range, outermost first (kept by the walk,
  // so that an entry copies as plain data).
  const std::vector<const Cabs::initwhat*>* prefix = nullptr;
  int64_t rangeLo = 0, rangeHi = 0;
  const exp* done = nullptr;
  const typ* doneType = nullptr;
};

enum class LevelKind : uint8_t { Top, Struct, CharArray, WcharArray, Array };

// A brace level. Levels are kept for reuse once done, with their lists'
// storage: a table opens one per element.
struct Level {
  subobjCursor cur;
  std::vector<Entry> todo;  // last first: the head is back()
  LevelKind kind = LevelKind::Top;
  subobjCursor* parent = nullptr;  // advanced when this level is done
};

void entriesOf(std::vector<Entry>& out, const Cabs::arenaList<Cabs::init_element>& l) {
  out.reserve(l.size());
  for (auto it = l.rbegin(); it != l.rend(); ++it) out.push_back(Entry{it->what, it->init});
}

// A designator rebuilt from its steps (outermost first) around a last step.
const Cabs::initwhat* rebuild(const std::vector<const Cabs::initwhat*>& steps, const Cabs::initwhat* last) {
  const Cabs::initwhat* w = last;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (auto f = Cabs::dyn_cast<Cabs::FIELD_INIT>(*it))
      w = Cabs::mk<Cabs::FIELD_INIT>(f->field, w);
    else
      w = Cabs::mk<Cabs::INDEX_INIT>(Cabs::cast<Cabs::INDEX_INIT>(*it)->index, w);
  }
  return w;
}

const Cabs::expression* intLiteral(int64_t v) {
  return Cabs::mk<Cabs::CONSTANT>(Cabs::mk<Cabs::CONS_INT>(Cabs::arenaText(std::to_string(v))));
}

bool sameTypeNoAttrs(const typ* a, const typ* b) {
  if (a == b) return true;
  auto none = [](const attributes&) { return attributes{}; };
  return equal(typeSigWithAttrs(none, a), typeSigWithAttrs(none, b));
}

// A cast of one expression to a union type becomes the braces that select
// the matching member.
const Cabs::CAST* unionCast(const Cabs::CAST* c) {
  auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(c->init);
  if (!si) return c;
  const typ* t = doOnlyType(c->spec, c->decl);
  auto u = dyn_cast<TComp>(unrollType(t));
  if (!u || u->ci->cisstruct) return c;
  std::vector<Cabs::init_element> l{
      Cabs::init_element{Cabs::mk<Cabs::FIELD_INIT>("___matching_field", Cabs::nextInit()), si}};
  return Cabs::mk<Cabs::CAST>(c->spec, c->decl, Cabs::mk<Cabs::COMPOUND_INIT>(std::move(l)));
}

class Walk {
 public:
  Walk(bool asconst, preinit*& root, chunk& acc) : asconst_(asconst), root_(root), acc_(acc) {}

  // Walks the top level of host's initialiser; returns whether entries were
  // left over there.
  bool run(varinfo* host, const Cabs::init_expression* ie) {
    Level& l = newLevel();
    resetSubobj(l.cur, host, host->vtype, noOffset());
    l.todo.push_back(Entry{Cabs::nextInit(), ie});
    l.kind = LevelKind::Top;
    l.parent = nullptr;
    bool leftover = false;
    while (!stack_.empty()) {
      if (step()) continue;
      // The level is done.
      Level& done = *stack_.back();
      bool left = !done.todo.empty();
      LevelKind k = done.kind;
      subobjCursor* parent = done.parent;
      if (left) {
        switch (k) {
          case LevelKind::Top: leftover = true; break;
          case LevelKind::Struct: Zop::warn("Too many initializers for structure"); break;
          case LevelKind::CharArray: Zop::warn("Too many initializers for character array %t", whoami(*parent)); break;
          case LevelKind::WcharArray: Zop::warn("Too many initializers for wchar_t array %t", whoami(*parent)); break;
          case LevelKind::Array: Zop::warn("Too many initializers for array %t", whoami(*parent)); break;
        }
      }
      popLevel();
      if (k == LevelKind::Top) break;
      advanceSubobj(*parent);
    }
    return leftover;
  }

 private:
  // The elements of one brace level share their base offset: the node it
  // leads to is remembered, and each element takes only its own last step.
  // The node stays where its path leads while no recorded value or
  // aggregate is replaced, which only a designator does.
  void record(const subobjCursor& cur, const exp* e) {
    const offset* rest = nullptr;
    if (cur.subLeaf && cur.subBase == lastBase_ && lastNode_) {
      int p = stepPosition(cur.subLeaf, &rest);
      if (isa<NoOffset>(rest)) {
        precompound* node = lastNode_;
        if (p > node->highestIndex) node->highestIndex = p;
        preinit*& cell = node->slot(pool_, p);
        bool replaced = cell != nullptr;
        cell = pool_.single(e);
        if (replaced) lastNode_ = nullptr;
        return;
      }
    }
    auto [holder, replaced] = setOneInit(pool_, &root_, cur.subBase, cur.subLeaf, e);
    lastBase_ = cur.subBase;
    lastNode_ = replaced ? nullptr : holder;
    // The holder is the base's node only when the leaf is one step.
    if (cur.subLeaf) {
      stepPosition(cur.subLeaf, &rest);
      if (!isa<NoOffset>(rest)) lastNode_ = nullptr;
    } else {
      lastNode_ = nullptr;
    }
  }

  void absorb(chunk c) {
    if (!c.stmts.empty() || !c.postins.empty() || !c.cases.empty()) acc_ = concat(std::move(acc_), std::move(c));
  }

  Level& newLevel() {
    if (spare_.empty()) {
      stack_.push_back(std::make_unique<Level>());
    } else {
      stack_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
    Level& l = *stack_.back();
    l.todo.clear();
    return l;
  }
  void popLevel() {
    spare_.push_back(std::move(stack_.back()));
    stack_.pop_back();
  }

  // Opens a brace level over the cursor's current sub-object; its entries
  // are to be filled in, last first.
  Level& push(LevelKind kind, subobjLevel level) {
    subobjCursor* parent = &stack_.back()->cur;
    Level& l = newLevel();
    resetSubobj(l.cur, parent->hostVar, parent->subType, subOffset(*parent));
    level.off = l.cur.objOffset;
    l.cur.levels.push_back(std::move(level));
    normalSubobj(l.cur);
    l.kind = kind;
    l.parent = parent;
    return l;
  }
  // An empty brace list of an aggregate reads as {0}.
  void zeroIfEmpty(Level& l) {
    if (l.todo.empty() && l.kind == LevelKind::Struct)
      l.todo.push_back(Entry{Cabs::nextInit(), Cabs::mk<Cabs::SINGLE_INIT>(intLiteral(0))});
  }

  subobjLevel arrayLevel(const TArray* a) {
    subobjLevel l{true, noOffset()};
    l.elemType = a->base;
    l.length = integerArrayLength(a->len);
    return l;
  }

  // One step at the innermost level; false when that level is done.
  bool step() {
    Level& lv = *stack_.back();
    subobjCursor& cur = lv.cur;
    std::vector<Entry>& todo = lv.todo;
    if (todo.empty()) return false;
    Entry& head = todo.back();

    if (head.isRange) {
      Entry range = head;
      todo.pop_back();
      if (range.rangeLo < range.rangeHi) {
        Entry next = range;
        next.rangeLo++;
        todo.push_back(next);
      }
      Entry one{rebuild(*range.prefix, Cabs::mk<Cabs::INDEX_INIT>(intLiteral(range.rangeLo), Cabs::nextInit())), range.ie};
      one.done = range.done;
      one.doneType = range.doneType;
      todo.push_back(one);
      return true;
    }

    bool undesignated = Cabs::isa<Cabs::NEXT_INIT>(head.what);
    // Casts: to a union, and compound literals of the sub-object's own type.
    if (auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(head.ie); si && !head.done) {
      if (auto c = Cabs::dyn_cast<Cabs::CAST>(si->expr)) {
        if (undesignated) {
          const Cabs::CAST* c1 = unionCast(c);
          if (c1 != c) {
            head.ie = Cabs::mk<Cabs::SINGLE_INIT>(c1);
            c = c1;
          }
        }
        if (auto ci = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(c->init)) {
          const typ* t = doOnlyType(c->spec, c->decl);
          if (sameTypeNoAttrs(t, cur.subType)) head.ie = ci;
        }
      }
    }
    if (undesignated && cur.atEnd) return false;
    if (!undesignated) {
      designator(cur, todo);
      return true;
    }
    const typ* t = unrollType(cur.subType);
    Entry e = head;
    if (!Cabs::isa<Cabs::NO_INIT>(e.ie)) {
      if (auto comp = dyn_cast<TComp>(t)) return aggregate(cur, todo, e, comp->ci);
      if (auto arr = dyn_cast<TArray>(t)) return array(cur, todo, e, arr);
    }
    scalar(cur, todo, e, t);
    return true;
  }

  expResult elab(const Entry& e, const Cabs::expression* x, const resultAction& what) {
    if (e.done) return {emptyChunk(), e.done, e.doneType};
    return doExp(asconst_, x, what);
  }

  void scalar(subobjCursor& cur, std::vector<Entry>& todo, const Entry& e, const typ* t) {
    const Cabs::expression* x = nullptr;
    bool braced = false;
    if (auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(e.ie)) {
      x = si->expr;
    } else if (auto ci = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(e.ie);
               ci && ci->elems.size() == 1 && Cabs::isa<Cabs::NEXT_INIT>(ci->elems[0].what) &&
               Cabs::isa<Cabs::SINGLE_INIT>(ci->elems[0].init)) {
      x = Cabs::cast<Cabs::SINGLE_INIT>(ci->elems[0].init)->expr;
      braced = true;
    }
    if (!x && !e.done) Errormsg::s(Zop::unimp("doInit: unexpected NEXT_INIT for %a\n", d_type(t)));
    expResult r = elab(e, x, resultAction::Value(cur.subType));
    // A struct, union or void value converts to no scalar: refused as the
    // conversion of an assignment refuses it.
    if (const typ* su = unrollType(r.t); isa<TComp>(su) || isa<TVoid>(su)) castTo(false, r.t, cur.subType, r.e);
    const exp* v = opts.insertImplicitCasts || braced || e.done ? makeCastT(r.e, r.t, cur.subType) : r.e;
    record(cur, v);
    advanceSubobj(cur);
    absorb(std::move(r.c));
    todo.pop_back();
  }

  // Whether cur is the whole object of an initialiser written without braces.
  bool atTop(const subobjCursor& cur) const { return stack_.back()->kind == LevelKind::Top && cur.levels.empty(); }

  bool aggregate(subobjCursor& cur, std::vector<Entry>& todo, const Entry& e, compinfo* comp) {
    if (auto ci = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(e.ie)) {
      // A cast to a union, recognised as the last entry of its list.
      if (ci->elems.size() == 1 && todo.size() == 1 && !comp->cisstruct) {
        auto f = Cabs::dyn_cast<Cabs::FIELD_INIT>(ci->elems[0].what);
        auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(ci->elems[0].init);
        if (f && si && f->field == "___matching_field" && Cabs::isa<Cabs::NEXT_INIT>(f->rest)) {
          expResult r = doExp(asconst_, si->expr, resultAction::Value());
          todo.clear();
          if (sameTypeNoAttrs(r.t, cur.subType)) {
            todo.push_back(Entry{Cabs::nextInit(), si});
            return true;
          }
          fieldinfo* match = nullptr;
          for (fieldinfo* fi : comp->cfields)
            if (sameTypeNoAttrs(fi->ftype, r.t)) {
              match = fi;
              break;
            }
          if (!match) Errormsg::s(Zop::error("Cannot find matching union field in cast"));
          Errormsg::log("REDO");
          todo.push_back(Entry{Cabs::mk<Cabs::FIELD_INIT>(match->fname, Cabs::nextInit()), si});
          return true;
        }
      }
      todo.pop_back();
      Level& l = push(LevelKind::Struct, fieldsToInit(noOffset(), comp, nullptr));
      entriesOf(l.todo, ci->elems);
      zeroIfEmpty(l);
      return true;
    }
    auto si = Cabs::cast<Cabs::SINGLE_INIT>(e.ie);
    expResult r = elab(e, si->expr, resultAction::Value());
    auto tc = dyn_cast<TComp>(unrollType(r.t));
    if (tc && tc->ci->ckey == comp->ckey) {
      record(cur, r.e);
      advanceSubobj(cur);
      absorb(std::move(r.c));
      todo.pop_back();
      return true;
    }
    // Brace elision: the expression goes to the first field. Braces may be
    // left out only inside braces: a whole struct or union takes a value of
    // its own type.
    if (atTop(cur)) Errormsg::s(Zop::error("Invalid initializer of %t: a value of type %t", whoami(cur), d_type(r.t)));
    cur.levels.push_back(fieldsToInit(subOffset(cur), comp, nullptr));
    normalSubobj(cur);
    return true;
  }

  // The entries of a string literal that initialises a character array.
  std::optional<std::vector<Entry>> stringEntries(const Entry& e, const TArray* a, LevelKind& kind) {
    const Cabs::expression* x = nullptr;
    if (auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(e.ie)) {
      x = si->expr;
    } else if (auto ci = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(e.ie);
               ci && ci->elems.size() == 1 && Cabs::isa<Cabs::NEXT_INIT>(ci->elems[0].what)) {
      if (auto s2 = Cabs::dyn_cast<Cabs::SINGLE_INIT>(ci->elems[0].init)) x = s2->expr;
    }
    auto k = x ? Cabs::dyn_cast<Cabs::CONSTANT>(x) : nullptr;
    auto bt = dyn_cast<TInt>(unrollType(a->base));
    if (!k || !bt) return std::nullopt;
    std::vector<Entry> out;  // last first
    if (auto s = Cabs::dyn_cast<Cabs::CONS_STRING>(k->cst)) {
      if (bt->ik != IChar && bt->ik != ISChar && bt->ik != IUChar)
        Errormsg::s(Zop::error("Using a string literal to initialize something other than a character array."));
      bool zero = !a->len || static_cast<int64_t>(s->str.size()) < integerArrayLength(a->len);
      auto chr = [](int64_t v) {
        return Entry{Cabs::nextInit(), Cabs::mk<Cabs::SINGLE_INIT>(Cabs::mk<Cabs::CONSTANT>(
                                           Cabs::mk<Cabs::CONS_CHAR>(std::vector<int64_t>{v})))};
      };
      if (zero) out.push_back(chr(0));
      for (auto it = s->str.rbegin(); it != s->str.rend(); ++it) out.push_back(chr(static_cast<unsigned char>(*it)));
      kind = LevelKind::CharArray;
      return out;
    }
    if (auto w = Cabs::dyn_cast<Cabs::CONS_WSTRING>(k->cst)) {
      // Only wchar_t itself (any qualifiers aside) takes a wide string.
      int64_t bits = bitsSizeOf(bt);
      if (bt->ik != wcharKind)
        Errormsg::s(Zop::error("Using a wide string literal to initialize something other than a wchar_t array."));
      int64_t max = bits >= 63 ? INT64_MAX : (int64_t(1) << bits) - 1;
      bool zero = !a->len || static_cast<int64_t>(w->chars.size()) < integerArrayLength(a->len);
      if (zero) out.push_back(Entry{Cabs::nextInit(), Cabs::mk<Cabs::SINGLE_INIT>(intLiteral(0))});
      for (auto it = w->chars.rbegin(); it != w->chars.rend(); ++it) {
        if (*it > max) Errormsg::s(Zop::error("cab2zop:doInit:character 0x%Lx too big.", *it));
        out.push_back(Entry{Cabs::nextInit(), Cabs::mk<Cabs::SINGLE_INIT>(intLiteral(*it))});
      }
      kind = LevelKind::WcharArray;
      return out;
    }
    return std::nullopt;
  }

  bool array(subobjCursor& cur, std::vector<Entry>& todo, const Entry& e, const TArray* a) {
    if (!e.done) {
      LevelKind kind;
      if (auto chars = stringEntries(e, a, kind)) {
        todo.pop_back();
        Level& l = push(kind, arrayLevel(a));
        l.todo = std::move(*chars);
        zeroIfEmpty(l);
        return true;
      }
      if (auto ci = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(e.ie)) {
        todo.pop_back();
        Level& l = push(LevelKind::Array, arrayLevel(a));
        entriesOf(l.todo, ci->elems);
        zeroIfEmpty(l);
        return true;
      }
    }
    // Brace elision: the expression goes to element 0 (inside braces only).
    if (!e.done && atTop(cur)) Errormsg::s(Zop::error("Invalid initializer of the array %t: it needs braces", whoami(cur)));
    subobjLevel l = arrayLevel(a);
    l.off = subOffset(cur);
    cur.levels.push_back(std::move(l));
    normalSubobj(cur);
    return true;
  }

  int64_t constIndex(const Cabs::expression* x, const char* notConst, bool rangeBound) {
    expResult r = doExp(true, x, resultAction::Value(intType));
    if (rangeBound && isNotEmpty(r.c)) Errormsg::s(Zop::error("Range designators are not constants"));
    const CInt64* c = intConstOf(constFold(true, r.e));
    if (!c || (!rangeBound && isNotEmpty(r.c))) Errormsg::s(Zop::error("%s", notConst));
    absorb(std::move(r.c));
    return c->value;
  }

  void designator(subobjCursor& cur, std::vector<Entry>& todo) {
    Entry head = todo.back();
    // A range: its indices are taken one at a time as the walk reaches them.
    std::vector<const Cabs::initwhat*> prefix;
    for (const Cabs::initwhat* w = head.what; !Cabs::isa<Cabs::NEXT_INIT>(w);) {
      if (auto r = Cabs::dyn_cast<Cabs::INDEX_RANGE_INIT>(w)) {
        int64_t lo = constIndex(r->low, "INDEX_RANGE initialization designator is not a constant", true);
        int64_t hi = constIndex(r->high, "INDEX_RANGE initialization designator is not a constant", true);
        if (lo < 0 || lo > hi) Errormsg::s(Zop::error("start index larger than end index in range initializer"));
        // The array the range runs over bounds it: its last index is
        // checked before the first, so a range far past the array costs
        // nothing.
        {
          subobjCursor probe = cur;
          addressSubobj(probe, rebuild(prefix, Cabs::nextInit()));
          if (auto a = dyn_cast<TArray>(unrollType(probe.subType))) {
            if (!a->len) checkListing(a->base, hi + 1);
            else if (hi >= integerArrayLength(a->len)) Errormsg::s(Zop::error("INDEX designator is outside bounds"));
          }
        }
        Entry range(head.what, head.ie);
        range.isRange = true;
        range.prefix = &prefixes_.emplace_back(prefix);
        range.rangeLo = lo;
        range.rangeHi = hi;
        // An expression with side effects is evaluated once for the whole
        // range, as GNU C does, and its value stored at every index.
        if (auto si = Cabs::dyn_cast<Cabs::SINGLE_INIT>(head.ie); si && !asconst_) {
          expResult v = doExp(false, si->expr, resultAction::Value());
          if (isNotEmpty(v.c)) {
            varinfo* tmp = newTempVar(Pretty::nil, true, v.t);
            acc_ = concat(std::move(acc_), appendInstr(std::move(v.c), mk<Assign>(var(tmp), v.e, currentLoc)));
            range.done = mk<Lval>(var(tmp));
            range.doneType = tmp->vtype;
          }
        }
        todo.back() = std::move(range);
        return;
      }
      prefix.push_back(w);
      if (auto f = Cabs::dyn_cast<Cabs::FIELD_INIT>(w))
        w = f->rest;
      else
        w = Cabs::cast<Cabs::INDEX_INIT>(w)->rest;
    }
    addressSubobj(cur, head.what);
    Entry rest{Cabs::nextInit(), head.ie};
    rest.done = head.done;
    rest.doneType = head.doneType;
    todo.back() = rest;
  }

  void addressSubobj(subobjCursor& cur, const Cabs::initwhat* w) {
    cur.levels.clear();
    cur.atEnd = false;
    normalSubobj(cur);
    while (!Cabs::isa<Cabs::NEXT_INIT>(w)) {
      const typ* u = unrollType(cur.subType);
      if (auto f = Cabs::dyn_cast<Cabs::FIELD_INIT>(w)) {
        auto c = dyn_cast<TComp>(u);
        if (!c) Errormsg::s(Zop::error("Field designator %s not in a struct ", f->field));
        cur.levels.push_back(fieldsToInit(subOffset(cur), c->ci, &f->field.str()));
        normalSubobj(cur);
        w = f->rest;
      } else if (auto ix = Cabs::dyn_cast<Cabs::INDEX_INIT>(w)) {
        auto a = dyn_cast<TArray>(u);
        if (!a) Errormsg::s(Zop::error("INDEX designator for a non-array"));
        int64_t len = integerArrayLength(a->len);
        int64_t i = constIndex(ix->index, "INDEX initialization designator is not a constant", false);
        if (i < 0 || i >= len) Errormsg::s(Zop::error("INDEX designator is outside bounds"));
        // An open array grows to the index: refuse it before anything is recorded.
        if (!a->len) checkListing(a->base, i + 1);
        subobjLevel l = arrayLevel(a);
        l.off = subOffset(cur);
        l.index = i;
        cur.levels.push_back(std::move(l));
        normalSubobj(cur);
        w = ix->rest;
      } else {
        Errormsg::s(Zop::bug("addressSubobj: INDEXRANGE"));
      }
    }
  }

  bool asconst_;
  preinit*& root_;
  chunk& acc_;
  std::vector<std::unique_ptr<Level>> stack_;
  std::vector<std::unique_ptr<Level>> spare_;
  preinitPool pool_;  // holds root_'s tree until the walk is gone
  std::deque<std::vector<const Cabs::initwhat*>> prefixes_;  // of the ranges' entries
  const offset* lastBase_ = nullptr;
  precompound* lastNode_ = nullptr;
};

}  // namespace

initResult doInitializer(varinfo* vi, const Cabs::init_expression* ie) {
  preinit* root = nullptr;
  chunk acc = emptyChunk();
  bool asconst = vi->vglob || vi->vstorage == Static;
  Walk w(asconst, root, acc);
  bool leftover = w.run(vi, ie);
  if (leftover) Zop::warn("Ignoring some initializers");
  auto [i, t] = collectInitializer(false, asconst, root, unrollType(vi->vtype));
  return {std::move(acc), i, t};
}

namespace {

// A union initialised through a member smaller than the union: the bytes
// past that member are zero too, as gcc leaves them (a local union
// initialised with {} reads as zero through any member). Its largest
// member is zeroed first.
chunk zeroUnionFirst(const lval* lv, compinfo* ci, const std::vector<initpart>& inits, chunk acc) {
  auto bits = [](const typ* t) -> int64_t {
    try {
      return bitsSizeOf(t);
    } catch (const SizeOfError&) {
      return -1;
    }
  };
  fieldinfo* given = nullptr;
  if (inits.size() == 1)
    if (auto f = dyn_cast<Field>(inits[0].first)) given = f->fi;
  fieldinfo* largest = nullptr;
  int64_t largestBits = given ? bits(given->ftype) : 0;
  if (given && given->fwidth) largestBits = *given->fwidth;
  for (fieldinfo* f : ci->cfields) {
    if (f->fwidth || f->fname == missingFieldName) continue;
    int64_t b = bits(f->ftype);
    if (b > largestBits) largest = f, largestBits = b;
  }
  if (!largest || largestBits < 0) return acc;
  const Zop::init* zero = makeZeroInit(largest->ftype);
  // A long array is zeroed by the loop the elements past its initialiser get.
  if (auto z = dyn_cast<CompoundInit>(zero); z && z->inits.size() > 8 && isa<TArray>(unrollType(largest->ftype)))
    zero = mk<CompoundInit>(z->t, std::vector<initpart>{});
  return assignInit(addOffsetLval(mk<Field>(largest, noOffset()), lv), zero, largest->ftype, std::move(acc));
}

// An initialiser that sets nothing but zeros (its nesting is the type's).
bool isZeroInit(const Zop::init* i) {
  if (auto s = dyn_cast<SingleInit>(i)) {
    if (auto c = dyn_cast<Const>(s->e))
      if (auto r = dyn_cast<CReal>(c->c)) return std::bit_cast<uint64_t>(r->value) == 0;  // not -0.0
    return isZero(s->e);
  }
  for (const initpart& p : cast<CompoundInit>(i)->inits)
    if (!isZeroInit(p.second)) return false;
  return true;
}

}  // namespace

chunk assignInit(const lval* lv, const Zop::init* i, const typ* t, chunk acc) {
  if (auto s = dyn_cast<SingleInit>(i)) {
    const exp* e = castTo(t, typeOfLval(lv), s->e).second;
    return appendInstr(std::move(acc), mk<Assign>(lv, e, currentLoc));
  }
  auto ci = cast<CompoundInit>(i);
  auto assignAll = [&](chunk a) {
    for (const initpart& p : ci->inits) {
      const typ* et = typeOffset(ci->t, p.first);
      a = assignInit(addOffsetLval(p.first, lv), p.second, et, std::move(a));
    }
    return a;
  };
  auto at = dyn_cast<TArray>(unrollType(ci->t));
  if (auto tc = dyn_cast<TComp>(unrollType(ci->t)); tc && !tc->ci->cisstruct)
    acc = zeroUnionFirst(lv, tc->ci, ci->inits, std::move(acc));
  if (!at) return assignAll(std::move(acc));
  if (!at->len) {
    if (ci->inits.empty()) return acc;
    Errormsg::s(Zop::error("non-static initialization of a flexible array member"));
  }
  const CInt64* nc = intConstOf(constFold(true, at->len));
  if (!nc || nc->value < 0) Errormsg::s(Zop::bug("Array length is not a constant expression"));
  int64_t n = nc->value;
  // Elements [from, to) zeroed by a loop rather than one assignment each.
  auto zeroLoop = [&](int64_t from, int64_t to, chunk a) {
    varinfo* ctr = newTempVar(Pretty::text("init counter"), true, uintType);
    a = appendInstr(std::move(a), mk<Assign>(var(ctr), kinteger64(IUInt, from), currentLoc));
    startLoop(false);
    chunk body = ifChunk(mk<BinOp>(Ge, mk<Lval>(var(ctr)), kinteger64(IUInt, to), intType), currentLoc,
                         breakChunk(currentLoc), skipChunk());
    body = concat(std::move(body), assignInit(addOffsetLval(mk<Index>(mk<Lval>(var(ctr)), noOffset()), lv),
                                              makeZeroInit(at->base), at->base, emptyChunk()));
    body = appendInstr(std::move(body), mk<Assign>(var(ctr), mk<BinOp>(PlusA, mk<Lval>(var(ctr)), kinteger64(IUInt, 1), uintType),
                                                  currentLoc));
    exitLoop();
    return concat(std::move(a), loopChunk(std::move(body)));
  };
  // A long run of zero elements (the gaps between the elements listed, and
  // listed elements that are zero) gets such a loop too: the code stays
  // proportional to the initialiser as written.
  constexpr int64_t minZeroRun = 16;
  const Zop::init* zero = nullptr;
  int64_t next = 0;     // the position after the last one assigned
  int64_t runFrom = 0;  // zeros run from here up to the current position
  std::size_t runParts = 0;  // the first listed part inside that run
  bool prevZero = false;
  // Assigns the zeros and listed parts of [runFrom, to): one loop when the
  // run is long, one by one otherwise.
  auto flushRun = [&](int64_t to, std::size_t partsEnd, chunk a) {
    if (to - runFrom >= minZeroRun) return zeroLoop(runFrom, to, std::move(a));
    std::size_t j = runParts;
    for (int64_t p = runFrom; p < to; ++p) {
      const initpart* given = nullptr;
      if (j < partsEnd)
        if (auto ix = dyn_cast<Index>(ci->inits[j].first))
          if (auto c = intConstOf(ix->index); c && c->value == p) given = &ci->inits[j++];
      if (given) {
        a = assignInit(addOffsetLval(given->first, lv), given->second, at->base, std::move(a));
      } else {
        if (!zero) zero = makeZeroInit(at->base);
        a = assignInit(addOffsetLval(indexLeaf(p), lv), zero, at->base, std::move(a));
      }
    }
    return a;
  };
  for (std::size_t j = 0; j < ci->inits.size(); ++j) {
    const initpart& p = ci->inits[j];
    auto ix = dyn_cast<Index>(p.first);
    const CInt64* pos = ix && isa<NoOffset>(ix->rest) ? intConstOf(ix->index) : nullptr;
    if (!pos || pos->value < next) {
      // Not a plain element past the last one: assigned as it stands.
      acc = flushRun(next, j, std::move(acc));
      acc = assignInit(addOffsetLval(p.first, lv), p.second, typeOffset(ci->t, p.first), std::move(acc));
      runFrom = next = pos ? std::max(next, pos->value + 1) : next + 1;
      runParts = j + 1;
      prevZero = false;
      continue;
    }
    // The gap before this element is zeros of the run. A shared zero
    // initialiser is looked at once.
    bool z = (prevZero && p.second == ci->inits[j - 1].second) || isZeroInit(p.second);
    prevZero = z;
    if (!z) {
      acc = flushRun(pos->value, j, std::move(acc));
      acc = assignInit(addOffsetLval(p.first, lv), p.second, at->base, std::move(acc));
      runFrom = next = pos->value + 1;
      runParts = j + 1;
    } else {
      next = pos->value + 1;
    }
  }
  acc = flushRun(next, ci->inits.size(), std::move(acc));
  int64_t k = next;
  if (k >= n) return acc;
  // The rest is zeroed by a loop rather than one assignment per element.
  return zeroLoop(k, n, std::move(acc));
}

}  // namespace Cabs2zop
