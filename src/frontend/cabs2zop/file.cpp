// The conversion of a whole parsed file: parentheses removed, the per-file
// state started afresh, every builtin declared, the definitions elaborated
// in order ("--nozop" keeps one in source form), and the produced globals
// collected, type globals first.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/cabs2zop/code.h"
#include "frontend/cabsvisit.h"
#include "frontend/cprint.h"
#include "frontend/whitetrack.h"
#include "zop/init.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

// Peels only the outermost run of parentheses: ((x + (y))) becomes x + (y), and the pair around y
// is left for the walk that visits the operands. An expression without outer parentheses comes
// back as the same pointer, which the callers' change tests rely on.
const Cabs::expression* stripParenLocal(const Cabs::expression* e) {
  while (auto p = Cabs::dyn_cast<Cabs::PAREN>(e)) e = p->expr;
  return e;
}

// An initialiser made of constants and names only, in braces nested at most
// `depth` deep without designators, holds no parentheses.
bool plainInit(const Cabs::init_expression* i, int depth) {
  // Only a bare constant or name counts as plain. Another expression, even one without
  // parentheses, gives false, which costs the caller a normal walk and does not change the result.
  if (auto s = Cabs::dyn_cast<Cabs::SINGLE_INIT>(i))
    return Cabs::isa<Cabs::CONSTANT>(s->expr) || Cabs::isa<Cabs::VARIABLE>(s->expr);
  auto c = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(i);
  // With depth 3, {{{1}}} is plain: the braces are met at depths 3, 2 and 1 and the constant at
  // depth 0. A fourth brace level is met at depth 0 and gives false. An initialiser that is
  // neither an expression nor a brace list also ends here.
  if (!c || depth == 0) return false;
  // Stops at the first element that has a designator or is not plain itself, so a table with such
  // an element near its start is given up quickly. An empty brace list has nothing to object to
  // and is plain.
  for (const Cabs::init_element& e : c->elems)
    if (!Cabs::isa<Cabs::NEXT_INIT>(e.what) || !plainInit(e.init, depth - 1)) return false;
  return true;
}

// The kinds of file-level definition on which the parser notes labels.
bool parserTellsLabels(const Cabs::definition* d) {
  // For a kind listed here stripParenFile believes the labelFree and parenFree marks and tries
  // DirectStrip first; the other kinds go to the visitor engine, which looks for labels itself.
  // Adding a kind therefore requires that its marks are set correctly.
  switch (d->kind) {
    case Cabs::definition::FUNDEF:
    case Cabs::definition::DECDEF:
    case Cabs::definition::TYPEDEF:
    case Cabs::definition::ONLYTYPEDEF: return true;
    default: return false;
  }
}

// The removal of parentheses from one file-level definition through the
// visitor engine, for the definitions the direct walk below does not take.
class stripParenClass : public Cabsvisit::nopCabsVisitor {
 public:
  Cabsvisit::visitAction<const Cabs::expression*> vexpr(const Cabs::expression* e) override {
    if (Cabs::isa<Cabs::PAREN>(e)) return Cabsvisit::ChangeVisitPost(stripParenLocal(e), stripParenLocal);
    return Cabsvisit::DoChildren;
  }
  // The elements of large tables are nearly all constants, and walking each
  // cost more than the rest of the strip. A few levels of braces are looked
  // through at once, so that each element is looked at a bounded number of
  // times.
  Cabsvisit::visitAction<const Cabs::init_expression*> vinitexpr(const Cabs::init_expression* i) override {
    if (plainInit(i, 3)) return Cabsvisit::SkipChildren;
    return Cabsvisit::DoChildren;
  }
  // The walk meets every statement of the definition: it notes whether the
  // definition holds a label, so that a definition without any skips the
  // walk that reserves labels' names (see registerLabels).
  // Most declarations, and many small functions, hold no parentheses at
  // all, and the parser says which: their walk would find nothing, and the
  // parser tells their labels too.
  // The parser marks the statements without parentheses too, and where it
  // tells a definition's labels the statements it marked are passed by.
  Cabsvisit::visitAction<Cabsvisit::defList> vdef(const Cabs::definition* d) override {
    // The mark is read for the outermost definition alone. This has to happen here because vstmt
    // looks for no labels once labelsTold_ is set, and would otherwise leave hasLabels_ false.
    if (d == top_ && labelsTold_ && !d->labelFree) hasLabels_ = true;
    if (d->parenFree) {
      // The children are about to be skipped, so vstmt will not see a label inside this
      // definition. The mark must be read first, also for a definition nested in one whose own
      // labels are not told.
      if (!d->labelFree) hasLabels_ = true;
      return Cabsvisit::SkipChildren;
    }
    return Cabsvisit::DoChildren;
  }
  Cabsvisit::visitAction<Cabsvisit::stmtList> vstmt(const Cabs::statement* s) override {
    if (labelsTold_) {
      // A marked statement can be passed by only when the labels are already known. Without that
      // knowledge the walk must go into it as well, because a statement free of parentheses may
      // still contain a label.
      if (s->parenFree) return Cabsvisit::SkipChildren;
      return Cabsvisit::DoChildren;
    }
    if (Cabs::isa<Cabs::LABEL_STMT>(s)) hasLabels_ = true;
    return Cabsvisit::DoChildren;
  }

  explicit stripParenClass(const Cabs::definition* top) : top_(top), labelsTold_(parserTellsLabels(top)) {}
  bool hasLabels() const { return hasLabels_; }

 private:
  const Cabs::definition* top_;
  // The definition's labels are known from the parser.
  bool labelsTold_;
  // Goes from false to true and is not set back, so a visitor object serves one file-level
  // definition; stripParenFile makes a new one each time.
  bool hasLabels_ = false;
};

// The removal of parentheses, walked directly. It gives the tree the visitor
// engine gives with stripParenClass (below), node for node: a node is
// rebuilt only when one of its children changed, the statements the parser
// marked parenthesis-free and the plain initialisers are passed by, and
// what the engine does not enter (tags' attributes, local labels, asm
// templates) is not entered. The engine's walk asks a virtual method and
// builds an answer for every node, several hundred instructions each; this
// one costs a switch. Nesting deeper than `maxDepth` gives up (TooDeep):
// the definition is then stripped by the engine, which reports nesting past
// its limit where it meets it.
struct TooDeep {};

// Change is signalled by pointer identity throughout: a method returns the very node it was given
// when nothing below it changed, and a new node otherwise, and its caller compares the two
// pointers. Returning an equal copy would be correct but would rebuild all the ancestors too.
// Input nodes are not modified, so old and new trees may share subtrees. One object serves a whole
// file and keeps its work stacks from one definition to the next.
class DirectStrip {
 public:
  const Cabs::definition* strip(const Cabs::definition* d) { return childrenDef(d); }

 private:
  // Every place where the engine's walk goes one level deeper goes at least
  // one level deeper here, so the engine's limit is never reached below
  // this one.
  static constexpr int maxDepth = 1000;
  int depth_ = 0;
  class Deeper {
   public:
    explicit Deeper(DirectStrip& s) : s_(s) {
      if (++s_.depth_ > maxDepth) throw TooDeep{};
    }
    ~Deeper() { --s_.depth_; }
    // A copy would lower the depth a second time on destruction without having raised it, so
    // copying is ruled out.
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    DirectStrip& s_;
  };

  // Work stacks of the expression walk, one per level of re-entry.
  struct Frame {
    const Cabs::expression* node;
    // Index in the results vector at which the results of this node's children start. It is the
    // size of that vector when the frame is pushed, so whatever the enclosing nodes have gathered
    // lies below it.
    std::size_t base;
    // Index of the next child to visit; the node is rebuilt once this reaches count.
    std::size_t next;
    std::size_t count;
  };
  struct ExprStack {
    std::vector<Frame> frames;
    std::vector<const Cabs::expression*> results;
  };
  // Held through pointers because a nested expression walk may add a stack and so move the
  // vector's elements, while the outer walk still holds a reference to its own ExprStack.
  std::vector<std::unique_ptr<ExprStack>> stacks_;
  // Stacks below this index belong to walks in progress. Those from it upwards are empty and wait
  // for reuse with the capacity they have already grown.
  std::size_t stacksInUse_ = 0;

  // Walks operators with an explicit stack, children before parents, and hands anything that is
  // not a chain node to leaf. For a chain node with children a and (b), the frame starts at base
  // 0, the results become [a, b], rebuildChain reads those two, the vector is cut back to size 0
  // and the rebuilt node is pushed as the single result.
  const Cabs::expression* expr(const Cabs::expression* root) {
    using namespace Cabs;
    // Counts one level for the whole chain, however long it is, because its nodes wait in frames
    // on the heap and not on the call stack. Further levels come only from leaf, for instance a
    // cast whose type or initialiser contains expressions.
    Deeper deeper(*this);
    root = stripParenLocal(root);
    if (!Cabsvisit::isChain(root)) return leaf(root);
    // The walk can be re-entered through leaf before it has finished, so it takes a stack of its
    // own; a new one is made only when all existing ones are busy.
    if (stacksInUse_ == stacks_.size()) stacks_.push_back(std::make_unique<ExprStack>());
    ExprStack& st = *stacks_[stacksInUse_++];
    struct Release {
      DirectStrip& s;
      ExprStack& st;
      // Runs on the normal return and also when TooDeep passes through, so the stack is empty and
      // free again for the next walk in either case. Clearing the vectors keeps their capacity.
      ~Release() {
        st.frames.clear();
        st.results.clear();
        --s.stacksInUse_;
      }
    } release{*this, st};
    auto& frames = st.frames;
    auto& res = st.results;
    frames.push_back({root, 0, 0, Cabsvisit::childCount(root)});
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next < f.count) {
        // The child's own parentheses go before it is classified, so in a + (b + c) the inner sum
        // is seen as a chain node and gets a frame. The index is advanced before the push, since
        // the push may move the frame that f refers to.
        const expression* c = stripParenLocal(Cabsvisit::childAt(f.node, f.next++));
        if (Cabsvisit::isChain(c))
          frames.push_back({c, res.size(), 0, Cabsvisit::childCount(c)});  // f is not used after this
        else
          res.push_back(leaf(c));
        continue;
      }
      // By now each child has left exactly one entry, in order, from f.base to the end of the
      // results. They are replaced by the one rebuilt node, which is what the parent frame
      // expects. f refers to the top frame, so f.base has to be read before that frame is popped.
      const expression* r = Cabsvisit::rebuildChain(f.node, res.data() + f.base);
      res.resize(f.base);
      frames.pop_back();
      res.push_back(r);
    }
    return res.back();
  }

  // Takes the expressions whose contents are not plain operands: a type, an initialiser or a
  // block. Their parts go back through the matching methods, which may call expr again.
  const Cabs::expression* leaf(const Cabs::expression* e) {
    using namespace Cabs;
    switch (e->kind) {
      case expression::CAST: {
        auto c = cast<CAST>(e);
        const specifier* s = spec(&c->spec);
        const decl_type* d = declType(c->decl);
        const init_expression* i = initExpr(c->init);
        if (s == &c->spec && d == c->decl && i == c->init) return e;
        // The qualification matters: the using declaration at the top makes a bare mk in this
        // namespace mean Zop::mk, also inside functions that have a using directive for Cabs.
        return Cabs::mk<CAST>(*s, d, i);
      }
      case expression::TYPE_SIZEOF: {
        auto t = cast<TYPE_SIZEOF>(e);
        const specifier* s = spec(&t->spec);
        const decl_type* d = declType(t->decl);
        if (s == &t->spec && d == t->decl) return e;
        return Cabs::mk<TYPE_SIZEOF>(*s, d);
      }
      case expression::TYPE_ALIGNOF: {
        auto t = cast<TYPE_ALIGNOF>(e);
        const specifier* s = spec(&t->spec);
        const decl_type* d = declType(t->decl);
        if (s == &t->spec && d == t->decl) return e;
        return Cabs::mk<TYPE_ALIGNOF>(*s, d);
      }
      case expression::GNU_BODY: {
        auto g = cast<GNU_BODY>(e);
        block b;
        return changedBlock(&g->blk, b) ? Cabs::mk<GNU_BODY>(std::move(b)) : e;
      }
      default: return e;  // VARIABLE, NOTHING, LABELADDR, CONSTANT, EXPR_PATTERN
    }
  }

  // Does not count a level itself; the brace-list case does that for its elements. NO_INIT and
  // plain initialisers come back as they are.
  const Cabs::init_expression* initExpr(const Cabs::init_expression* i) {
    using namespace Cabs;
    if (plainInit(i, 3)) return i;
    switch (i->kind) {
      case init_expression::NO_INIT: return i;
      case init_expression::SINGLE_INIT: {
        auto x = cast<SINGLE_INIT>(i);
        const expression* e = expr(x->expr);
        return e == x->expr ? i : Cabs::mk<SINGLE_INIT>(e);
      }
      case init_expression::COMPOUND_INIT: {
        auto x = cast<COMPOUND_INIT>(i);
        std::vector<init_element> out;
        bool changed = false;
        for (std::size_t k = 0; k < x->elems.size(); ++k) {
          const init_element& el = x->elems[k];
          const initwhat* w = initWhat(el.what);
          Deeper deeper(*this);
          const init_expression* ie = initExpr(el.init);
          // Nothing is copied until the first changed element. For {1, (2), 3} element 0 is
          // skipped, element 1 starts the copy with [1] and adds 2, and element 2 is added
          // although it is unchanged, because a copy now exists and must stay complete. The other
          // list walks in this class follow the same scheme.
          if (!changed && w == el.what && ie == el.init) continue;
          if (!changed) {
            changed = true;
            out.reserve(x->elems.size());
            out.assign(x->elems.begin(), x->elems.begin() + static_cast<std::ptrdiff_t>(k));
          }
          out.push_back(init_element{w, ie});
        }
        return changed ? Cabs::mk<COMPOUND_INIT>(out) : i;
      }
    }
    return i;
  }

  // A designator is a linked chain: .a[3] is a FIELD_INIT whose rest is an INDEX_INIT whose rest
  // ends in NEXT_INIT. A change at the end therefore rebuilds the links before it. An
  // INDEX_RANGE_INIT has just its two bounds to visit here.
  const Cabs::initwhat* initWhat(const Cabs::initwhat* w) {
    using namespace Cabs;
    switch (w->kind) {
      case initwhat::NEXT_INIT: return w;
      case initwhat::FIELD_INIT: {
        auto x = cast<FIELD_INIT>(w);
        Deeper deeper(*this);
        const initwhat* r = initWhat(x->rest);
        return r == x->rest ? w : Cabs::mk<FIELD_INIT>(x->field, r);
      }
      case initwhat::INDEX_INIT: {
        auto x = cast<INDEX_INIT>(w);
        const expression* e = expr(x->index);
        Deeper deeper(*this);
        const initwhat* r = initWhat(x->rest);
        return (e == x->index && r == x->rest) ? w : Cabs::mk<INDEX_INIT>(e, r);
      }
      case initwhat::INDEX_RANGE_INIT: {
        auto x = cast<INDEX_RANGE_INIT>(w);
        const expression* lo = expr(x->low);
        const expression* hi = expr(x->high);
        return (lo == x->low && hi == x->high) ? w : Cabs::mk<INDEX_RANGE_INIT>(lo, hi);
      }
    }
    return w;
  }

  // --- attributes, specifiers, declarators, names

  const Cabs::attribute* attr(const Cabs::attribute* a) {
    // An empty result from mapNoCopy means that no argument changed, and the original attribute
    // can be returned.
    auto args = Zop::mapNoCopy([this](const Cabs::expression* e) { return expr(e); }, a->args);
    if (!args) return a;
    return Cabs::mk<Cabs::attribute>(Cabs::attribute{a->name, std::move(*args)});
  }

  // The list holds attributes by value, so "unchanged" means that attr returned the address of the
  // element inside this very list. Comparing with a local copy of the element would make each one
  // look changed.
  const Cabs::attributes* attrs(const Cabs::attributes* l) {
    Cabs::attributes* out = nullptr;
    for (std::size_t i = 0; i < l->size(); ++i) {
      const Cabs::attribute* r = attr(&(*l)[i]);
      if (r == &(*l)[i] && !out) continue;
      if (!out) {
        out = Cabs::mk<Cabs::attributes>(l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
        out->reserve(l->size());
      }
      out->push_back(*r);
    }
    return out ? out : l;
  }

  const Cabs::specifier* spec(const Cabs::specifier* s) {
    Cabs::specifier* out = nullptr;
    for (std::size_t i = 0; i < s->size(); ++i) {
      const Cabs::spec_elem* r = specElem((*s)[i]);
      // The test for an existing copy is needed as well: after the first change, unchanged
      // elements must still be appended, or they would vanish from the new specifier.
      if (r == (*s)[i] && !out) continue;
      if (!out) {
        out = Cabs::mk<Cabs::specifier>(s->begin(), s->begin() + static_cast<std::ptrdiff_t>(i));
        out->reserve(s->size());
      }
      out->push_back(r);
    }
    return out ? out : s;
  }

  const Cabs::spec_elem* specElem(const Cabs::spec_elem* se) {
    using namespace Cabs;
    switch (se->kind) {
      case spec_elem::SpecAttr: {
        auto x = cast<SpecAttr>(se);
        const attribute* r = attr(&x->attr);
        return r == &x->attr ? se : Cabs::mk<SpecAttr>(*r);
      }
      case spec_elem::SpecType: {
        auto x = cast<SpecType>(se);
        const typeSpecifier* t = typeSpec(x->ts);
        return t == x->ts ? se : Cabs::mk<SpecType>(t);
      }
      default: return se;
    }
  }

  // Both levels are tracked apart: `changed` is about the current group and `out` about the list.
  // An unchanged group after a changed one is copied over whole, and its freshly gathered members
  // are dropped.
  const std::vector<Cabs::field_group>* fieldGroups(const std::vector<Cabs::field_group>* l) {
    using namespace Cabs;
    std::vector<field_group>* out = nullptr;
    for (std::size_t i = 0; i < l->size(); ++i) {
      const field_group& g = (*l)[i];
      const specifier* s = spec(&g.spec);
      bool changed = s != &g.spec;
      std::vector<field_member> members;
      members.reserve(g.members.size());
      for (const field_member& m : g.members) {
        const Cabs::name* n = nameOf(false, &m.nm);
        // A member without a width has a null pointer here. It is kept null and is not given to
        // expr, which expects a node.
        const expression* w = m.width ? expr(m.width) : nullptr;
        if (n != &m.nm || w != m.width) changed = true;
        members.push_back(field_member{*n, w});
      }
      if (!changed && !out) continue;
      if (!out) {
        out = Cabs::mk<std::vector<field_group>>(l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
        out->reserve(l->size());
      }
      if (changed)
        out->push_back(field_group{*s, std::move(members)});
      else
        out->push_back(g);
    }
    return out ? out : l;
  }

  const Cabs::typeSpecifier* typeSpec(const Cabs::typeSpecifier* ts) {
    using namespace Cabs;
    Deeper deeper(*this);
    switch (ts->kind) {
      case typeSpecifier::Tstruct: {
        auto x = cast<Tstruct>(ts);
        // A struct named without a field list has nothing to walk. When fields are present, the
        // tag's attributes are passed on unvisited to the rebuilt node.
        if (!x->fields) return ts;
        const std::vector<field_group>* f = fieldGroups(&*x->fields);
        return f == &*x->fields ? ts : Cabs::mk<Tstruct>(x->tag, *f, x->attrs);
      }
      case typeSpecifier::Tunion: {
        auto x = cast<Tunion>(ts);
        if (!x->fields) return ts;
        const std::vector<field_group>* f = fieldGroups(&*x->fields);
        return f == &*x->fields ? ts : Cabs::mk<Tunion>(x->tag, *f, x->attrs);
      }
      case typeSpecifier::Tenum: {
        auto x = cast<Tenum>(ts);
        if (!x->items) return ts;
        std::vector<enum_item>* out = nullptr;
        for (std::size_t k = 0; k < x->items->size(); ++k) {
          const enum_item& it = (*x->items)[k];
          const expression* e = expr(it.value);
          if (!out && e == it.value) continue;
          if (!out) {
            out = Cabs::mk<std::vector<enum_item>>(x->items->begin(),
                                             x->items->begin() + static_cast<std::ptrdiff_t>(k));
            out->reserve(x->items->size());
          }
          // The name and location are carried over from the old item; only the value can differ.
          out->push_back(enum_item{it.name, e, it.loc});
        }
        return out ? Cabs::mk<Tenum>(x->tag, *out, x->attrs) : ts;
      }
      case typeSpecifier::TtypeofExpr: {
        auto x = cast<TtypeofExpr>(ts);
        const expression* e = expr(x->expr);
        return e == x->expr ? ts : Cabs::mk<TtypeofExpr>(e);
      }
      case typeSpecifier::TtypeofType: {
        auto x = cast<TtypeofType>(ts);
        const specifier* s = spec(&x->spec);
        const decl_type* d = declType(x->decl);
        if (s == &x->spec && d == x->decl) return ts;
        return Cabs::mk<TtypeofType>(*s, d);
      }
      default: return ts;
    }
  }

  // Follows the declarator inwards and counts a level for each step, so a long run of pointers or
  // arrays uses up depth, unlike a long operator chain. A rebuilt inner declarator makes the ones
  // around it new as well, since they point to it.
  const Cabs::decl_type* declType(const Cabs::decl_type* d) {
    using namespace Cabs;
    Deeper deeper(*this);
    switch (d->kind) {
      case decl_type::JUSTBASE: return d;
      case decl_type::PARENDECL: {
        auto x = cast<PARENDECL>(d);
        const attributes* b = attrs(&x->before);
        const decl_type* i = declType(x->inner);
        const attributes* a = attrs(&x->after);
        if (b == &x->before && i == x->inner && a == &x->after) return d;
        return Cabs::mk<PARENDECL>(*b, i, *a);
      }
      case decl_type::ARRAY: {
        auto x = cast<ARRAY>(d);
        const decl_type* i = declType(x->inner);
        const attributes* a = attrs(&x->attrs);
        const expression* e = expr(x->size);
        if (i == x->inner && a == &x->attrs && e == x->size) return d;
        return Cabs::mk<ARRAY>(i, *a, e);
      }
      case decl_type::PTR: {
        auto x = cast<PTR>(d);
        const attributes* a = attrs(&x->attrs);
        const decl_type* i = declType(x->inner);
        if (a == &x->attrs && i == x->inner) return d;
        return Cabs::mk<PTR>(*a, i);
      }
      case decl_type::PROTO: {
        auto x = cast<PROTO>(d);
        const decl_type* r = declType(x->result);
        std::vector<single_name>* out = nullptr;
        for (std::size_t k = 0; k < x->params.size(); ++k) {
          // Parameters are stored by value, so as with attributes the comparison is with the
          // address inside the list. A parameter's specifier and name are both covered by
          // singleName.
          const single_name* p = singleName(false, &x->params[k]);
          if (!out && p == &x->params[k]) continue;
          if (!out) {
            out = Cabs::mk<std::vector<single_name>>(x->params.begin(),
                                               x->params.begin() + static_cast<std::ptrdiff_t>(k));
            out->reserve(x->params.size());
          }
          out->push_back(*p);
        }
        if (r == x->result && !out) return d;
        // Either part may have changed alone: with a changed result and unchanged parameters the
        // old list is copied, and with changed parameters r may still be the old result. The
        // variadic and old-style flags are passed through.
        return Cabs::mk<PROTO>(r, out ? *out : x->params, x->variadic, x->oldStyle);
      }
    }
    return d;
  }

  // The engine's visit of a name (its declarator, then its attributes'
  // arguments); `isfundef` only decides scopes, which the strip ignores.
  const Cabs::name* nameOf(bool, const Cabs::name* n) {
    const Cabs::decl_type* d = declType(n->decl);
    const Cabs::attributes* a = attrs(&n->attrs);
    if (d == n->decl && a == &n->attrs) return n;
    return Cabs::mk<Cabs::name>(Cabs::name{n->name, d, *a, n->loc});
  }

  const Cabs::single_name* singleName(bool isfundef, const Cabs::single_name* sn) {
    const Cabs::specifier* s = spec(&sn->spec);
    const Cabs::name* n = nameOf(isfundef, &sn->nm);
    if (s == &sn->spec && n == &sn->nm) return sn;
    return Cabs::mk<Cabs::single_name>(Cabs::single_name{*s, *n});
  }

  // --- definitions, blocks, statements

  const Cabs::definition* childrenDef(const Cabs::definition* d) {
    using namespace Cabs;
    // Keeps the kind of the definition and returns one node for one node; convFile relies on this
    // when it casts a stripped definition to the kind of its source.
    switch (d->kind) {
      case definition::FUNDEF: {
        auto x = cast<FUNDEF>(d);
        const single_name* h = singleName(true, &x->head);
        block b;
        bool changed = changedBlock(&x->body, b);
        if (h == &x->head && !changed) return d;
        // The body is moved when it was rebuilt, and copied when only the head changed. The
        // parser's list of labels is not passed to the new node, which is why convFile reads that
        // list from the source definition.
        return Cabs::mk<FUNDEF>(*h, changed ? std::move(b) : x->body, x->loc, x->endloc);
      }
      case definition::DECDEF: {
        auto x = cast<DECDEF>(d);
        const specifier* s = spec(&x->group.spec);
        bool changed = s != &x->group.spec;
        std::vector<init_name> names;
        names.reserve(x->group.names.size());
        for (const init_name& in : x->group.names) {
          const Cabs::name* n = nameOf(false, &in.nm);
          const init_expression* i = initExpr(in.init);
          // The names are gathered from the start, since a change may show up at a later
          // declarator. If neither the specifier nor a declarator changed, the gathered vector is
          // thrown away and the old definition is returned.
          if (n != &in.nm || i != in.init) changed = true;
          names.push_back(init_name{*n, i});
        }
        if (!changed) return d;
        return Cabs::mk<DECDEF>(init_name_group{*s, std::move(names)}, x->loc);
      }
      case definition::TYPEDEF: {
        auto x = cast<TYPEDEF>(d);
        const specifier* s = spec(&x->group.spec);
        bool changed = s != &x->group.spec;
        std::vector<Cabs::name> names;
        names.reserve(x->group.names.size());
        for (const Cabs::name& nm : x->group.names) {
          const Cabs::name* n = nameOf(false, &nm);
          if (n != &nm) changed = true;
          names.push_back(*n);
        }
        if (!changed) return d;
        return Cabs::mk<TYPEDEF>(name_group{*s, std::move(names)}, x->loc);
      }
      case definition::ONLYTYPEDEF: {
        auto x = cast<ONLYTYPEDEF>(d);
        const specifier* s = spec(&x->spec);
        return s == &x->spec ? d : Cabs::mk<ONLYTYPEDEF>(*s, x->loc);
      }
      case definition::PRAGMADEF: {
        auto x = cast<PRAGMADEF>(d);
        const expression* e = expr(x->body);
        return e == x->body ? d : Cabs::mk<PRAGMADEF>(e, x->loc);
      }
      // stripParenFile gives a file-level definition of this kind to the engine, so it is not
      // reached as the argument of strip, only as a definition nested in something else.
      case definition::LINKAGEDEF: {
        auto x = cast<LINKAGEDEF>(d);
        std::vector<const definition*>* out = nullptr;
        for (std::size_t i = 0; i < x->defs.size(); ++i) {
          const definition* r = childrenDef(x->defs[i]);
          if (r == x->defs[i] && !out) continue;
          if (!out) {
            out = Cabs::mk<std::vector<const definition*>>(x->defs.begin(),
                                                     x->defs.begin() + static_cast<std::ptrdiff_t>(i));
            out->reserve(x->defs.size());
          }
          out->push_back(r);
        }
        return out ? Cabs::mk<LINKAGEDEF>(x->language, x->loc, *out) : d;
      }
      case definition::ASMDEF:
      case definition::TRANSFORMER:
      case definition::EXPRTRANSFORMER: return d;
    }
    return d;
  }

  // Whether the block changes; `out` is the changed block then. (The
  // nodes holding a block keep it by value: it is made once, in place.)
  bool changedBlock(const Cabs::block* b, Cabs::block& out) {
    Deeper deeper(*this);
    const Cabs::attributes* a = attrs(&b->attrs);
    // An empty result means no statement changed. The block is then rebuilt only if its attributes
    // changed, with the old statements copied. On a false return `out` has not been written and
    // must not be used.
    auto stmts = Zop::mapNoCopy([this](const Cabs::statement* st) { return stmt(st); }, b->stmts);
    if (a == &b->attrs && !stmts) return false;
    out = Cabs::block{b->labels, *a, stmts ? std::move(*stmts) : b->stmts};
    return true;
  }

  // For callers that need an address to compare: it gives back the argument itself when the block
  // is unchanged, and a newly allocated block otherwise.
  const Cabs::block* blockOf(const Cabs::block* b) {
    Cabs::block out;
    return changedBlock(b, out) ? Cabs::mk<Cabs::block>(std::move(out)) : b;
  }

  // Used for a branch that is not the tail. Together with the level stmt counts, a nested
  // then-branch takes two levels, which errs on the side of giving up earlier than the engine
  // would.
  const Cabs::statement* sub(const Cabs::statement* s) {
    Deeper deeper(*this);
    return stmt(s);
  }

  // Always returns a copy, which the caller throws away if nothing changed. `changed` is only ever
  // set, not cleared, so one flag can be passed for the outputs and then the inputs.
  std::vector<Cabs::asm_operand> asmOperands(const std::vector<Cabs::asm_operand>& l, bool& changed) {
    std::vector<Cabs::asm_operand> out = l;
    for (Cabs::asm_operand& o : out) {
      const Cabs::expression* e = expr(o.expr);
      if (e != o.expr) changed = true;
      o.expr = e;
    }
    return out;
  }

  // One link of a statement spine: the parts before the tail, visited.
  struct Link {
    // The statement as it was parsed. The fields after it are filled by prepare according to the
    // kind, and finish reads the same ones back for that kind.
    const Cabs::statement* s;
    const Cabs::expression* e1 = nullptr;
    const Cabs::expression* e2 = nullptr;
    const Cabs::statement* sub = nullptr;
    const Cabs::for_clause* fc = nullptr;
    // Set only for a statement without a tail: its finished form, either the statement itself or
    // its rebuilt copy.
    const Cabs::statement* done = nullptr;
  };
  // Pooled like the expression stacks, and behind pointers for the same reason: prepare can
  // re-enter stmt while an outer call holds a reference to its vector.
  std::vector<std::unique_ptr<std::vector<Link>>> linkStacks_;
  std::size_t linkStacksInUse_ = 0;

  // The statement as the engine visits a statement of a list, a branch or a
  // body: passed by when the parser marked it, its spine followed down to
  // its end without recursing, then rebuilt innermost first.
  const Cabs::statement* stmt(const Cabs::statement* s) {
    if (s->parenFree) return s;
    Deeper deeper(*this);
    Link top{s};
    // The first statement is prepared before a link stack is taken, so a statement without a tail,
    // such as an expression or a return, never needs one.
    const Cabs::statement* cur = prepare(top);
    if (!cur) return top.done;
    if (linkStacksInUse_ == linkStacks_.size()) linkStacks_.push_back(std::make_unique<std::vector<Link>>());
    std::vector<Link>& links = *linkStacks_[linkStacksInUse_++];
    struct Release {
      DirectStrip& s;
      std::vector<Link>& links;
      ~Release() {
        links.clear();
        --s.linkStacksInUse_;
      }
    } release{*this, links};
    links.push_back(top);
    const Cabs::statement* res;
    for (;;) {
      // A marked tail ends the descent unchanged, but the links above it still have to be
      // finished, since their own parts may have changed.
      if (cur->parenFree) {
        res = cur;
        break;
      }
      Link g{cur};
      const Cabs::statement* t = prepare(g);
      if (!t) {
        res = g.done;
        break;
      }
      links.push_back(g);
      cur = t;
    }
    while (!links.empty()) {
      Link g = links.back();
      links.pop_back();
      // For if ((a)) x; else while ((b)) y; the links are the if and then the while, and y is the
      // starting result. The while is finished first around y, then the if takes that new while as
      // its else part.
      res = finish(g, res);
    }
    return res;
  }

  const Cabs::for_clause* forClause(const Cabs::for_clause* fc) {
    using namespace Cabs;
    if (auto e = dyn_cast<FOR_INIT_EXPR>(fc)) {
      const expression* x = expr(e->expr);
      return x == e->expr ? fc : Cabs::mk<FOR_INIT_EXPR>(x);
    }
    auto d = cast<FOR_INIT_DECL>(fc);
    const definition* r = childrenDef(d->def);
    return r == d->def ? fc : Cabs::mk<FOR_INIT_DECL>(r);
  }

  // Visits the parts of a statement other than its tail, stores them in the link and returns the
  // tail still unvisited. Null means that there is no tail and that f.done is the answer, so a
  // tail returned from here must itself not be null.
  const Cabs::statement* prepare(Link& f) {
    using namespace Cabs;
    const statement* s = f.s;
    switch (s->kind) {
      case statement::SEQUENCE_STMT: {
        auto x = cast<SEQUENCE_STMT>(s);
        // Only the first half is visited by recursion; the second is returned as the tail. A
        // sequence linked through its second halves therefore grows the link vector and not the
        // call stack.
        f.sub = sub(x->first);
        return x->second;
      }
      case statement::IF_STMT: {
        auto x = cast<IF_STMT>(s);
        f.e1 = expr(x->cond);
        f.sub = sub(x->thenS);
        // The else part is the tail, so a long else-if ladder is followed without recursion, while
        // nested then-branches do recurse.
        return x->elseS;
      }
      case statement::WHILE_STMT: {
        auto x = cast<WHILE_STMT>(s);
        f.e1 = expr(x->cond);
        return x->body;
      }
      case statement::DO_WHILE_STMT: {
        auto x = cast<DO_WHILE_STMT>(s);
        f.e1 = expr(x->cond);
        return x->body;
      }
      case statement::SWITCH_STMT: {
        auto x = cast<SWITCH_STMT>(s);
        f.e1 = expr(x->expr);
        return x->body;
      }
      case statement::FOR_STMT: {
        auto x = cast<FOR_STMT>(s);
        f.fc = forClause(x->init);
        f.e1 = expr(x->cond);
        f.e2 = expr(x->step);
        return x->body;
      }
      case statement::CASE_STMT: {
        auto x = cast<CASE_STMT>(s);
        f.e1 = expr(x->expr);
        return x->stmt;
      }
      case statement::CASE_RANGE_STMT: {
        auto x = cast<CASE_RANGE_STMT>(s);
        f.e1 = expr(x->low);
        f.e2 = expr(x->high);
        return x->stmt;
      }
      case statement::DEFAULT_STMT: return cast<DEFAULT_STMT>(s)->stmt;
      case statement::LABEL_STMT: return cast<LABEL_STMT>(s)->stmt;
      case statement::SPAWN_STMT: return cast<SPAWN_STMT>(s)->stmt;
      case statement::LINKED_STMT: {
        auto x = cast<LINKED_STMT>(s);
        f.e1 = expr(x->sched);
        return x->body;
      }
      case statement::EMPTY_STMT:
      case statement::BREAK_STMT:
      case statement::CONTINUE_STMT:
      case statement::GOTO_STMT: f.done = s; return nullptr;
      case statement::COMPUTATION: {
        auto x = cast<COMPUTATION>(s);
        const expression* e = expr(x->expr);
        f.done = e == x->expr ? s : Cabs::mk<COMPUTATION>(e, x->loc);
        return nullptr;
      }
      case statement::RETURN_STMT: {
        auto x = cast<RETURN_STMT>(s);
        const expression* e = expr(x->expr);
        f.done = e == x->expr ? s : Cabs::mk<RETURN_STMT>(e, x->loc);
        return nullptr;
      }
      case statement::COMPUTED_GOTO_STMT: {
        auto x = cast<COMPUTED_GOTO_STMT>(s);
        const expression* e = expr(x->expr);
        f.done = e == x->expr ? s : Cabs::mk<COMPUTED_GOTO_STMT>(e, x->loc);
        return nullptr;
      }
      case statement::BLOCK_STMT: {
        auto x = cast<BLOCK_STMT>(s);
        block b;
        f.done = changedBlock(&x->blk, b) ? Cabs::mk<BLOCK_STMT>(std::move(b), x->loc) : s;
        return nullptr;
      }
      case statement::DEFINITION_STMT: {
        auto x = cast<DEFINITION_STMT>(s);
        const definition* r = childrenDef(x->def);
        f.done = r == x->def ? s : Cabs::mk<DEFINITION_STMT>(r);
        return nullptr;
      }
      case statement::ASM_STMT: {
        auto x = cast<ASM_STMT>(s);
        // Set in advance, so that the early returns below, without operands or without a change,
        // leave the original statement as the answer.
        f.done = s;
        if (!x->details) return nullptr;
        bool changed = false;
        asm_details d;
        d.outputs = asmOperands(x->details->outputs, changed);
        d.inputs = asmOperands(x->details->inputs, changed);
        if (!changed) return nullptr;
        // Clobbers hold nothing to strip and are copied only once a new node is certain; leaving
        // them out would drop them from the rebuilt statement.
        d.clobbers = x->details->clobbers;
        f.done = Cabs::mk<ASM_STMT>(x->quals, x->templ, std::move(d), x->loc);
        return nullptr;
      }
      case statement::TRY_EXCEPT_STMT: {
        auto x = cast<TRY_EXCEPT_STMT>(s);
        const block* b = blockOf(&x->body);
        const expression* e = expr(x->filter);
        const block* h = blockOf(&x->handler);
        f.done = (b == &x->body && e == x->filter && h == &x->handler) ? s
                                                                       : Cabs::mk<TRY_EXCEPT_STMT>(*b, e, *h, x->loc);
        return nullptr;
      }
      case statement::TRY_FINALLY_STMT: {
        auto x = cast<TRY_FINALLY_STMT>(s);
        const block* b = blockOf(&x->body);
        const block* h = blockOf(&x->finaliser);
        f.done = (b == &x->body && h == &x->finaliser) ? s : Cabs::mk<TRY_FINALLY_STMT>(*b, *h, x->loc);
        return nullptr;
      }
      case statement::FUNDEF_STMT: {
        auto x = cast<FUNDEF_STMT>(s);
        const definition* r = childrenDef(x->def);
        f.done = r == x->def ? s : Cabs::mk<FUNDEF_STMT>(r);
        return nullptr;
      }
    }
    f.done = s;
    return nullptr;
  }

  // The counterpart of prepare: compares the visited parts and the new tail t with the original
  // and rebuilds only on a difference. A kind for which prepare returns a tail must have a case
  // here; under the default the original statement would be returned and the stripped tail lost.
  const Cabs::statement* finish(const Link& f, const Cabs::statement* t) {
    using namespace Cabs;
    const statement* s = f.s;
    switch (s->kind) {
      case statement::SEQUENCE_STMT: {
        auto x = cast<SEQUENCE_STMT>(s);
        if (f.sub == x->first && t == x->second) return s;
        return Cabs::mk<SEQUENCE_STMT>(f.sub, t, x->loc);
      }
      case statement::IF_STMT: {
        auto x = cast<IF_STMT>(s);
        if (f.e1 == x->cond && f.sub == x->thenS && t == x->elseS) return s;
        return Cabs::mk<IF_STMT>(f.e1, f.sub, t, x->loc);
      }
      case statement::WHILE_STMT: {
        auto x = cast<WHILE_STMT>(s);
        if (f.e1 == x->cond && t == x->body) return s;
        return Cabs::mk<WHILE_STMT>(f.e1, t, x->loc);
      }
      case statement::DO_WHILE_STMT: {
        auto x = cast<DO_WHILE_STMT>(s);
        if (f.e1 == x->cond && t == x->body) return s;
        return Cabs::mk<DO_WHILE_STMT>(f.e1, t, x->loc);
      }
      case statement::SWITCH_STMT: {
        auto x = cast<SWITCH_STMT>(s);
        if (f.e1 == x->expr && t == x->body) return s;
        return Cabs::mk<SWITCH_STMT>(f.e1, t, x->loc);
      }
      case statement::FOR_STMT: {
        auto x = cast<FOR_STMT>(s);
        if (f.fc == x->init && f.e1 == x->cond && f.e2 == x->step && t == x->body) return s;
        return Cabs::mk<FOR_STMT>(f.fc, f.e1, f.e2, t, x->loc);
      }
      case statement::CASE_STMT: {
        auto x = cast<CASE_STMT>(s);
        if (f.e1 == x->expr && t == x->stmt) return s;
        return Cabs::mk<CASE_STMT>(f.e1, t, x->loc);
      }
      case statement::CASE_RANGE_STMT: {
        auto x = cast<CASE_RANGE_STMT>(s);
        if (f.e1 == x->low && f.e2 == x->high && t == x->stmt) return s;
        return Cabs::mk<CASE_RANGE_STMT>(f.e1, f.e2, t, x->loc);
      }
      case statement::DEFAULT_STMT: {
        auto x = cast<DEFAULT_STMT>(s);
        return t == x->stmt ? s : Cabs::mk<DEFAULT_STMT>(t, x->loc);
      }
      case statement::LABEL_STMT: {
        auto x = cast<LABEL_STMT>(s);
        return t == x->stmt ? s : Cabs::mk<LABEL_STMT>(x->label, t, x->loc);
      }
      case statement::SPAWN_STMT: {
        auto x = cast<SPAWN_STMT>(s);
        return t == x->stmt ? s : Cabs::mk<SPAWN_STMT>(t, x->loc);
      }
      case statement::LINKED_STMT: {
        auto x = cast<LINKED_STMT>(s);
        if (f.e1 == x->sched && t == x->body) return s;
        return Cabs::mk<LINKED_STMT>(f.e1, t, x->loc);
      }
      default: return s;
    }
  }
};

// Builds the function type from the table entry with unnamed parameters and declares the builtin
// as a global. It pushes a declaration into the globals being collected, so convFile calls it only
// after the per-file state has been started.
void setupBuiltin(const std::string& name, const Zop::builtinEntry& b) {
  std::vector<Zop::funarg> args;
  for (const Zop::typ* t : b.params) args.push_back({"", t, {}});
  const Zop::typ* ft = mk<Zop::TFun>(b.ret, std::move(args), b.isva);
  Zop::varinfo* v = Zop::makeVarinfo(true, name, nullptr, ft);
  // The variable that comes back is the one to declare from here on, so that the pushed
  // declaration and the environment agree on it.
  v = alphaConvertVarAndAddToEnv(true, v);
  cabsPushGlobal(mk<Zop::GVarDecl>(v, Zop::builtinLoc));
}

// The definition as the parsed-syntax printer writes it. The text is
// captured in memory: a fixed file in the working directory could be a
// planted link or be swapped under us.
std::string printedDefinition(const Cabs::definition* d) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* mem = open_memstream(&buf, &len);
  if (!mem) Errormsg::s(Errormsg::error("Cannot capture the source form of a definition"));
  {
    // The printer writes to a shared output, redirected for this inner scope only. The scope ends
    // before the stream is closed, so the shared output is not left pointing at a closed stream.
    Util::ScopedValue to(Whitetrack::state.output, mem);
    Cprint::print_def(d);
    std::fflush(mem);
  }
  // open_memstream brings the buffer pointer and length up to date on a flush or close, so both
  // are read only after this. The buffer outlives the stream and belongs to this function, which
  // copies it into the string and then frees it.
  std::fclose(mem);
  std::string text(buf ? buf : "", len);
  std::free(buf);
  return text;
}

// `source` is the definition as written: `d` is it with its parentheses
// stripped, which the printed source form needs back ((x + 1) * 2).
void doOneGlobal(int& counter, const Cabs::definition* d, const Cabs::definition* source) {
  Context& c = cx();
  // Remembered so that, after elaboration, it can be told whether this definition added a global
  // at all.
  std::size_t before = c.producedGlobals.size();
  chunk k = doDecl(true, d);
  if (isNotEmpty(k)) Errormsg::s(Zop::bug("doDecl returns non-empty statement for global"));
  // Typedefs and other kinds are elaborated but not counted, so they do not shift the number given
  // to the option.
  if (!Cabs::isa<Cabs::FUNDEF>(d) && !Cabs::isa<Cabs::DECDEF>(d)) return;
  // The count is raised before the comparison, so numbering starts at 1. For a typedef, int x; and
  // a function, the value 2 picks the function. The definition has already been elaborated at this
  // point, so later ones can still refer to what it declared.
  if (++counter != elabOpts.nozop) return;
  std::string text = "// Start of CABS form\n" + printedDefinition(source) + "// End of CABS form\n";
  // Only a global this definition produced is replaced; a repeated
  // declaration may produce none.
  if (c.producedGlobals.size() > before) c.producedGlobals.pop_back();
  cabsPushGlobal(mk<Zop::GText>(std::move(text)));
}

}  // namespace

// Strips the definitions one by one and, if asked, reports for each index whether the definition
// holds a label. The result has as many definitions as the input, in the same order, which lets
// convFile pair stripped and original ones by index. `hasLabels` may be null.
Cabs::file stripParenFile(const Cabs::file& f, std::vector<bool>* hasLabels) {
  std::vector<bool> labels(f.defs.size(), false);
  std::vector<const Cabs::definition*>* out = nullptr;
  DirectStrip direct;
  for (std::size_t i = 0; i < f.defs.size(); ++i) {
    const Cabs::definition* d = f.defs[i];
    const Cabs::definition* r = d;
    bool viaEngine = !parserTellsLabels(d);
    if (!viaEngine) {
      // Taken from the mark before any stripping, so the answer is there even for a definition
      // that needs no walk at all.
      labels[i] = !d->labelFree;
      if (!d->parenFree) {
        try {
          r = direct.strip(d);
        } catch (const TooDeep&) {
          // The throw happens before r is assigned, so r is still d and the engine starts over
          // from the original definition. Nodes built by the abandoned attempt are not used.
          viaEngine = true;
        }
      }
    }
    if (viaEngine) {
      stripParenClass v(d);
      Cabsvisit::defList l = Cabsvisit::visitCabsDefinition(v, d);
      // A visitor may in general replace one definition by several or none. Here that would shift
      // the later indices against the label flags and the source definitions, so it is reported as
      // an internal error.
      if (l.size() != 1) Errormsg::s(Zop::bug("the removal of parentheses changed the number of definitions"));
      r = l[0];
      labels[i] = v.hasLabels();
    }
    if (r == d && !out) continue;
    if (!out) {
      out = Cabs::mk<std::vector<const Cabs::definition*>>();
      out->reserve(f.defs.size());
      // Reached at the first changed definition: the i unchanged ones before it are copied, and
      // from then on each definition is appended, changed or not.
      out->insert(out->end(), f.defs.begin(), f.defs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    out->push_back(r);
  }
  if (hasLabels) *hasLabels = std::move(labels);
  if (!out) return f;
  return Cabs::file{f.name, *out};
}

// The stages depend on their order: the state is reset and started before the builtins are
// declared, and the builtins come before the definitions, which may use them. `elaborated` may be
// empty; otherwise it is called with a definition's index once that definition is done.
Zop::file* convFile(const Cabs::file& f, const std::function<void(std::size_t)>& elaborated) {
  Zop::initZOP();
  std::vector<bool> hasLabels;
  Cabs::file p = stripParenFile(f, &hasLabels);
  resetFile();
  initGlobals();
  startFile();
  if (Errormsg::opts.verboseFlag) Errormsg::log("Converting CABS->ZOP\n");
  for (const auto& [name, entry] : Zop::builtinFunctions) setupBuiltin(name, entry);
  int counter = 0;
  for (std::size_t i = 0; i < p.defs.size(); ++i) {
    Context& c = cx();
    // This and the two fields below describe the definition about to be elaborated, so they are
    // set anew before each call to doOneGlobal. Otherwise values from the previous function would
    // still be in place.
    c.definitionHasLabels = hasLabels[i];
    auto source = Cabs::dyn_cast<Cabs::FUNDEF>(f.defs[i]);
    // Points into the stripped tree, the one that is elaborated, and is null for anything but a
    // function definition. The kind is tested on the source and the cast applied to the stripped
    // one, which is sound because stripping keeps the kind.
    c.definitionBody = source ? &Cabs::cast<Cabs::FUNDEF>(p.defs[i])->body : nullptr;
    // Read from the source because a rebuilt definition was not given this list. The statements in
    // it are thus those of the parsed tree, which may differ from their stripped counterparts.
    // Other kinds get an empty list.
    c.definitionLabels = source ? source->labelsInOrder : Cabs::arenaList<const Cabs::statement*>();
    doOneGlobal(counter, p.defs[i], f.defs[i]);
    if (elaborated) elaborated(i);
  }
  Zop::file* out = mk<Zop::file>();
  out->fileName = p.name;
  // The globals are taken out before the state is reset below, and the reset leaves nothing of
  // this file's state behind for the next conversion.
  out->globals = popGlobals();
  resetFile();
  return out;
}

}  // namespace Cabs2zop
