/*
 * Walks a parsed syntax tree for a visitor and returns a tree with the visitor's changes. Each
 * visit function asks a visitor method about a node and carries out the answer, and the matching
 * children function visits the parts below. Nodes are not edited in place: a function returns the
 * pointer it was given when nothing under it changed, and callers detect change by comparing
 * addresses. Chains of expressions and trailing statements run on explicit stacks, while other
 * nesting recurses and is counted. The stacks, the nesting count and the error location are shared
 * by nested visits through one current Walk, which InWalk starts or joins.
 */
#include "frontend/cabsvisit.h"

#include <memory>
#include <utility>

#include "errormsg.h"
#include "frontend/cabshelper.h"
#include "zop/limits.h"

namespace Cabsvisit {

using namespace Cabs;

// ---------------------------------------------------------------------------
// The base visitor

visitAction<const expression*> nopCabsVisitor::vexpr(const expression*) { return DoChildren; }
visitAction<const init_expression*> nopCabsVisitor::vinitexpr(const init_expression*) {
  return DoChildren;
}
visitAction<stmtList> nopCabsVisitor::vstmt(const statement*) { return DoChildren; }
visitAction<const block*> nopCabsVisitor::vblock(const block*) { return DoChildren; }
// Handing back the same reference means the name is unchanged, because childrenLeaf compares
// addresses and not text. An override that returns an equal copy makes a new VARIABLE node. The
// reference is read after the call, so what it refers to must outlive the call.
const Util::Name& nopCabsVisitor::vvar(const Util::Name& s) { return s; }
visitAction<defList> nopCabsVisitor::vdef(const definition*) { return DoChildren; }
visitAction<const typeSpecifier*> nopCabsVisitor::vtypespec(const typeSpecifier*) {
  return DoChildren;
}
visitAction<const decl_type*> nopCabsVisitor::vdecltype(const decl_type*) { return DoChildren; }
visitAction<const Cabs::name*> nopCabsVisitor::vname(nameKind, const specifier*, const Cabs::name*) {
  return DoChildren;
}
visitAction<const specifier*> nopCabsVisitor::vspec(const specifier*) { return DoChildren; }
visitAction<attributes> nopCabsVisitor::vattr(const attribute*) { return DoChildren; }
void nopCabsVisitor::vEnterScope() {}
void nopCabsVisitor::vExitScope() {}

// ---------------------------------------------------------------------------
// Chains of expressions

bool isChain(const expression* e) {
  // A kind listed here must also be handled by childCount, childAt and rebuildChain. If
  // rebuildChain lacked it, its default case would return the old node and drop changes made to
  // the children.
  switch (e->kind) {
    case expression::UNARY:
    case expression::BINARY:
    case expression::QUESTION:
    case expression::CALL:
    case expression::COMMA:
    case expression::PAREN:
    case expression::EXPR_SIZEOF:
    case expression::EXPR_ALIGNOF:
    case expression::INDEX:
    case expression::MEMBEROF:
    case expression::MEMBEROFPTR: return true;
    default: return false;
  }
}

// Meant for the kinds isChain accepts; the default covers those with one operand. A call counts
// its callee first, so f(a, b) has 3 children. A CALL without arguments has 1.
std::size_t childCount(const expression* e) {
  switch (e->kind) {
    case expression::BINARY:
    case expression::INDEX: return 2;
    case expression::QUESTION: return 3;
    case expression::CALL: return 1 + cast<CALL>(e)->args.size();
    case expression::COMMA: return cast<COMMA>(e)->exprs.size();
    default: return 1;
  }
}

// The index order is the order in which walkExpr visits the children, and the order rebuildChain
// expects in k. For f(a, b), index 0 is f, 1 is a and 2 is b, hence args[i - 1].
const expression* childAt(const expression* e, std::size_t i) {
  switch (e->kind) {
    case expression::UNARY: return cast<UNARY>(e)->operand;
    case expression::BINARY: return i == 0 ? cast<BINARY>(e)->left : cast<BINARY>(e)->right;
    case expression::QUESTION: {
      auto q = cast<QUESTION>(e);
      return i == 0 ? q->cond : i == 1 ? q->thenE : q->elseE;
    }
    case expression::CALL: return i == 0 ? cast<CALL>(e)->func : cast<CALL>(e)->args[i - 1];
    case expression::COMMA: return cast<COMMA>(e)->exprs[i];
    case expression::PAREN: return cast<PAREN>(e)->expr;
    case expression::EXPR_SIZEOF: return cast<EXPR_SIZEOF>(e)->expr;
    case expression::EXPR_ALIGNOF: return cast<EXPR_ALIGNOF>(e)->expr;
    case expression::INDEX: return i == 0 ? cast<INDEX>(e)->array : cast<INDEX>(e)->index;
    case expression::MEMBEROF: return cast<MEMBEROF>(e)->object;
    case expression::MEMBEROFPTR: return cast<MEMBEROFPTR>(e)->object;
    default: return nullptr;
  }
}

// e itself when every child in k is the child it came from, else a node of
// the same constructor over k.
const expression* rebuildChain(const expression* e, const expression* const* k) {
  // k must hold at least childCount(e) results, in childAt order. With no children, as for an
  // empty COMMA, the loop does not run and e itself is returned.
  std::size_t n = childCount(e);
  bool same = true;
  for (std::size_t i = 0; i < n && same; ++i) same = k[i] == childAt(e, i);
  if (same) return e;
  switch (e->kind) {
    case expression::UNARY: return mk<UNARY>(cast<UNARY>(e)->op, k[0]);
    case expression::BINARY: return mk<BINARY>(cast<BINARY>(e)->op, k[0], k[1]);
    case expression::QUESTION: return mk<QUESTION>(k[0], k[1], k[2]);
    // k[0] is the callee, so the arguments are k[1] up to k[n - 1].
    case expression::CALL: return mk<CALL>(k[0], std::vector<const expression*>(k + 1, k + n));
    case expression::COMMA: return mk<COMMA>(std::vector<const expression*>(k, k + n));
    case expression::PAREN: return mk<PAREN>(k[0]);
    case expression::EXPR_SIZEOF: return mk<EXPR_SIZEOF>(k[0]);
    case expression::EXPR_ALIGNOF: return mk<EXPR_ALIGNOF>(k[0]);
    case expression::INDEX: return mk<INDEX>(k[0], k[1]);
    case expression::MEMBEROF: return mk<MEMBEROF>(k[0], cast<MEMBEROF>(e)->field);
    case expression::MEMBEROFPTR: return mk<MEMBEROFPTR>(k[0], cast<MEMBEROFPTR>(e)->field);
    default: return e;
  }
}

namespace {

// Specifiers inside a walk already joined: the public visit and children
// functions of the same names without joining it again. Nested structs
// recurse through these, once per level, and under the sanitizers every
// object in a frame costs its padding, so a level carries nothing it does
// not need.
const specifier* specifierIn(nopCabsVisitor& v, const specifier* s);
const typeSpecifier* typeSpecifierIn(nopCabsVisitor& v, const typeSpecifier* ts);
const specifier* childrenSpecIn(nopCabsVisitor& v, const specifier* s);
const spec_elem* childrenSpecElemIn(nopCabsVisitor& v, const spec_elem* se);
const typeSpecifier* childrenTypeSpecifierIn(nopCabsVisitor& v, const typeSpecifier* ts);

// ---------------------------------------------------------------------------
// Engine steps

// The result of a list action: usually the one element the children
// function gave back, kept without building a vector.
template <class T>
struct ListRes {
  // Selects which member holds the result: single when true, many when false. In list form single
  // stays value-initialised, so code that reads single directly must know that the result was made
  // by of().
  bool one = true;
  T single{};
  std::vector<T> many;

  static ListRes of(T x) {
    ListRes r;
    r.single = x;
    return r;
  }
  static ListRes list(std::vector<T> l) {
    ListRes r;
    r.one = false;
    r.many = std::move(l);
    return r;
  }
  // A list holding just the original element also counts as unchanged, so a visitor that answers
  // with ChangeTo and the same node causes no copy in mapListRes.
  bool isOnly(T orig) const { return one ? single == orig : (many.size() == 1 && many[0] == orig); }
  std::size_t size() const { return one ? 1 : many.size(); }
  // Needs size() to be at least 1, because in list form it reads many[0] without a test. Callers
  // check the size first.
  T first() const { return one ? single : many[0]; }
  void appendTo(std::vector<T>& out) const {
    if (one)
      out.push_back(single);
    else
      out.insert(out.end(), many.begin(), many.end());
  }
  // Callable on an expiring result only, since the list form moves its vector out and leaves many
  // unspecified.
  std::vector<T> toVector() && {
    if (one) return {single};
    return std::move(many);
  }
};

// Applying the answer of a method that answers for one node.
template <class T, class C>
T doVisit(visitAction<T>&& a, C&& children, T node) {
  // ChangeTo returns the replacement without visiting below it. ChangeVisitPost visits the
  // children of the replacement, without asking the visitor about the replacement itself, and then
  // passes the outcome to post.
  switch (a.kind) {
    case visitKind::SkipChildren: return node;
    case visitKind::ChangeTo: return a.node;
    case visitKind::DoChildren: return children(node);
    case visitKind::ChangeVisitPost: return a.post(children(a.node));
  }
  return node;
}

// Applying the answer of a method that answers for a list (vstmt, vdef).
template <class T, class C>
ListRes<T> doVisitList(visitAction<std::vector<T>>&& a, C&& children, T node) {
  // Works like doVisit, but the answer may hold no element, one or several. SkipChildren and
  // DoChildren give exactly one element; the other two give a list whose length the visitor
  // decides.
  switch (a.kind) {
    case visitKind::SkipChildren: return ListRes<T>::of(node);
    case visitKind::ChangeTo: return ListRes<T>::list(std::move(a.node));
    case visitKind::DoChildren: return ListRes<T>::of(children(node));
    case visitKind::ChangeVisitPost: {
      std::vector<T> mapped;
      mapped.reserve(a.node.size());
      // The children of each replacement are visited before post runs, and post sees the whole
      // list at once, so it may still add, drop or reorder elements.
      for (T x : a.node) mapped.push_back(children(x));
      return ListRes<T>::list(a.post(std::move(mapped)));
    }
  }
  return ListRes<T>::of(node);
}

// Maps a visit giving ListRes over a list; l itself when every element came
// back alone and unchanged.
template <class T, class F>
const std::vector<T>* mapListRes(F&& f, const std::vector<T>* l) {
  // Stays null until the first element that differs. For l = {a, b, c} where b becomes {x, y}, a
  // passes through, then at i = 1 out reserves 3 + 2 places and receives a, x and y, and c is
  // appended after that: {a, x, y, c}.
  std::vector<T>* out = nullptr;
  for (std::size_t i = 0; i < l->size(); ++i) {
    ListRes<T> r = f((*l)[i]);
    if (out) {
      r.appendTo(*out);
    } else if (!r.isOnly((*l)[i])) {
      out = mk<std::vector<T>>();
      out->reserve(l->size() + r.size());
      out->insert(out->end(), l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
      r.appendTo(*out);
    }
  }
  return out ? out : l;
}

// Work stacks for the iterative walks, one set per level of re-entry (a
// walk re-enters through nodes it does not chain over, such as casts and
// blocks), so that a walk allocates only when its stacks first grow.
template <class S>
class StackPool {
 public:
  class Lease {
   public:
    // Takes the stack set at the current depth and makes one only if no earlier walk got this
    // deep. The sets sit behind unique_ptr, so growing stacks_ in a nested walk does not move the
    // set an outer walk still refers to.
    explicit Lease(StackPool& p) : pool_(p) {
      if (pool_.depth_ == pool_.stacks_.size()) pool_.stacks_.push_back(std::make_unique<S>());
      s_ = pool_.stacks_[pool_.depth_++].get();
    }
    ~Lease() {
      // Clearing empties the vectors but keeps their capacity for the next walk at this depth.
      // Leases must end in reverse order of creation, which holding them as local variables
      // ensures, since depth_ is a plain count.
      s_->clear();
      --pool_.depth_;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    S& operator*() { return *s_; }
    S* operator->() { return s_; }

   private:
    StackPool& pool_;
    S* s_;
  };

 private:
  std::vector<std::unique_ptr<S>> stacks_;
  std::size_t depth_ = 0;
};

// ---------------------------------------------------------------------------
// The state of one visit
//
// A visit runs from the first visit function called to its return. A
// visitor method that starts another visit (of a piece it rebuilds, with
// this visitor or another) joins the one in progress: it runs on the same
// C++ stack, so its nesting counts on top. The next visit starts afresh,
// however the last one ended.
//
// Nesting that is not a chain (a block in a block, the branch of an if, a
// cast of a cast, a pointer declarator of a pointer declarator, braces in
// braces, a struct in a struct) re-enters the walk on the C++ stack. Each
// such re-entry counts; past the intermediate language's nesting limit the
// visit stops with an error at the innermost statement or definition it was
// in, instead of running out of stack.

using exprPost = std::function<const expression*(const expression*)>;

// One chain expression whose children are still being visited. next is the index of the next child
// to enter and count the total; when they meet, the results from base upwards are exactly this
// node's children. post is empty unless the visitor answered ChangeVisitPost.
struct ExprFrame {
  const expression* node;
  std::size_t base;  // where its children's results start on the result stack
  std::size_t next;
  std::size_t count;
  exprPost post;
};

struct ExprStacks {
  std::vector<ExprFrame> frames;
  std::vector<const expression*> results;
  void clear() {
    frames.clear();
    results.clear();
  }
};

// A statement together with the visited forms of its parts. prepare fills in the fields that the
// statement's kind uses, and finish compares them with the original parts. The fields have no
// fixed meaning across kinds: e1 is the condition of a loop but the low bound of a case range.
struct StmtFrame {
  const statement* s;
  const expression* e1 = nullptr;
  const expression* e2 = nullptr;
  const statement* sub = nullptr;
  const for_clause* fc = nullptr;
  const statement* done = nullptr;  // the result, for a statement without a tail
};

struct StmtStacks {
  std::vector<StmtFrame> frames;
  void clear() { frames.clear(); }
};

struct Walk {
  int depth = 0;                               // re-entries open now
  cabsloc where = Cabshelper::cabslocUnknown;  // the innermost statement or definition reached
  StackPool<ExprStacks> exprPool;
  StackPool<StmtStacks> stmtPool;
};

// Null between visits. It is a single pointer for the whole program and not one per thread, so
// visits in two threads would share one depth count and one set of stacks.
Walk* current = nullptr;

// Needs a visit in progress, since it dereferences current without a test. The internal functions
// that use it directly or through Deeper must therefore be reached from a function that holds an
// InWalk.
Walk& walk() { return *current; }

// Joins the visit in progress, or starts one that ends with this scope.
class InWalk {
 public:
  InWalk() {
    // Only the outermost InWalk finds current null and owns the Walk. An inner one leaves own_
    // empty, so its destructor leaves current alone and the outer visit keeps its depth and its
    // stacks.
    if (!current) {
      own_ = std::make_unique<Walk>();
      current = own_.get();
    }
  }
  ~InWalk() {
    // Runs on stack unwinding too, so a visit that ends by an exception does not leave current
    // pointing at a destroyed Walk.
    if (own_) current = nullptr;
  }
  InWalk(const InWalk&) = delete;
  InWalk& operator=(const InWalk&) = delete;

 private:
  std::unique_ptr<Walk> own_;
};

// Counts one re-entry on the C++ stack for as long as the object lives. It belongs in a scope that
// spans the recursive call, so that siblings visited one after the other do not add up.
class Deeper {
 public:
  Deeper() : w_(walk()) {
    // The test comes before the increment. Exactly maxExpDepth re-entries may be open at once, and
    // the next one reports the error with the count still matching the destructors that are yet to
    // run.
    if (w_.depth >= Zop::maxExpDepth) {
      Errormsg::error("%a: nesting deeper than %d levels; a visit of the parsed syntax stops here",
                      Cabshelper::d_cabsloc(w_.where), Zop::maxExpDepth);
      Errormsg::s();
    }
    ++w_.depth;
  }
  ~Deeper() { --w_.depth; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;

 private:
  Walk& w_;
};

// ---------------------------------------------------------------------------
// Statements: sub-statement wrapping

const statement* asSub(ListRes<const statement*>&& r, const cabsloc& loc) {
  // The place being filled holds exactly one statement. Any other number is wrapped in a block: a
  // branch replaced by {p, q} becomes a block of two statements, and a branch replaced by an empty
  // list becomes an empty block. loc is the enclosing statement's location.
  if (r.size() == 1) return r.first();
  return mk<BLOCK_STMT>(block{{}, {}, std::move(r).toVector()}, loc);
}

ListRes<const statement*> visitStmt(nopCabsVisitor& v, const statement* s);
ListRes<const definition*> visitDef(nopCabsVisitor& v, const definition* d);

// For a sub-statement that is not the tail of its parent, such as the then branch. It recurses and
// so is counted, unlike a tail, which childrenStatement handles in its loop.
const statement* visitSub(nopCabsVisitor& v, const statement* s, const cabsloc& loc) {
  Deeper deeper;
  return asSub(visitStmt(v, s), loc);
}

// ---------------------------------------------------------------------------
// Attributes

// The visit of one attribute: `same` when it is the attribute itself.
struct AttrRes {
  // When true, list is empty and carries no meaning; the caller uses the original attribute. A
  // separate flag is needed because attributes are stored by value, so a returned list holds
  // copies whose addresses say nothing about change.
  bool same = true;
  attributes list;
};

AttrRes visitAttr(nopCabsVisitor& v, const attribute* a) {
  // a must point at the attribute where it is stored, because childrenAttribute signals
  // "unchanged" by returning that same address.
  visitAction<attributes> act = v.vattr(a);
  switch (act.kind) {
    case visitKind::SkipChildren: return {};
    // An answer of ChangeTo counts as a change even if the list holds an equal attribute, so the
    // enclosing list is then rebuilt.
    case visitKind::ChangeTo: return {false, std::move(act.node)};
    case visitKind::DoChildren: {
      const attribute* r = childrenAttribute(v, a);
      if (r == a) return {};
      return {false, {*r}};
    }
    case visitKind::ChangeVisitPost: {
      attributes mapped;
      mapped.reserve(act.node.size());
      // The result may point into act.node itself when the arguments did not change, so it is
      // copied while act is still alive.
      for (const attribute& x : act.node) mapped.push_back(*childrenAttribute(v, &x));
      return {false, act.post(std::move(mapped))};
    }
  }
  return {};
}

// Each attribute through vattr, the results concatenated.
const attributes* visitAttrList(nopCabsVisitor& v, const attributes* l) {
  // The copy begins at the first attribute that changed, with the ones before it taken from l.
  // From then on unchanged attributes have to be appended too, which is why the shortcut tests
  // both r.same and out. An empty result list deletes the attribute.
  attributes* out = nullptr;
  for (std::size_t i = 0; i < l->size(); ++i) {
    AttrRes r = visitAttr(v, &(*l)[i]);
    if (r.same && !out) continue;
    if (!out) {
      out = mk<attributes>(l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
      out->reserve(l->size());
    }
    if (r.same)
      out->push_back((*l)[i]);
    else
      out->insert(out->end(), r.list.begin(), r.list.end());
  }
  return out ? out : l;
}

// Each attribute's arguments only (vattr is not asked).
const attributes* attrArgs(nopCabsVisitor& v, const attributes* l) {
  // Used for the attributes of arrays, pointers and names. The list keeps its length and order
  // here, because without vattr a visitor can neither drop nor add an attribute, only alter the
  // expressions in its arguments.
  attributes* out = nullptr;
  for (std::size_t i = 0; i < l->size(); ++i) {
    const attribute* r = childrenAttribute(v, &(*l)[i]);
    if (r == &(*l)[i] && !out) continue;
    if (!out) {
      out = mk<attributes>(l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
      out->reserve(l->size());
    }
    out->push_back(*r);
  }
  return out ? out : l;
}

// ---------------------------------------------------------------------------
// Expressions
//
// Expressions whose children are all expressions are walked with an
// explicit stack of frames; the results of finished children wait on a
// result stack until their parent is rebuilt.

// The children of the kinds the chain walk does not cover.
const expression* childrenLeaf(nopCabsVisitor& v, const expression* e) {
  switch (e->kind) {
    case expression::VARIABLE: {
      auto x = cast<VARIABLE>(e);
      // The test on the next line compares the address of the returned name with that of the
      // stored one, so equal text at another address gives a new node.
      const Util::Name& s = v.vvar(x->name);
      return &s == &x->name ? e : mk<VARIABLE>(s);
    }
    case expression::CAST: {
      auto c = cast<CAST>(e);
      const specifier* s = specifierIn(v, &c->spec);
      // isfundef is false for a type written in an expression: no function body follows, so the
      // scope opened for any parameters must close inside childrenDeclType.
      const decl_type* d = visitCabsDeclType(v, false, c->decl);
      const init_expression* i = visitCabsInitExpression(v, c->init);
      if (s == &c->spec && d == c->decl && i == c->init) return e;
      return mk<CAST>(*s, d, i);
    }
    case expression::TYPE_SIZEOF: {
      auto t = cast<TYPE_SIZEOF>(e);
      const specifier* s = specifierIn(v, &t->spec);
      const decl_type* d = visitCabsDeclType(v, false, t->decl);
      if (s == &t->spec && d == t->decl) return e;
      return mk<TYPE_SIZEOF>(*s, d);
    }
    case expression::TYPE_ALIGNOF: {
      auto t = cast<TYPE_ALIGNOF>(e);
      const specifier* s = specifierIn(v, &t->spec);
      const decl_type* d = visitCabsDeclType(v, false, t->decl);
      if (s == &t->spec && d == t->decl) return e;
      return mk<TYPE_ALIGNOF>(*s, d);
    }
    case expression::GNU_BODY: {
      auto g = cast<GNU_BODY>(e);
      // A block inside an expression leaves the expression walk and enters the statement walk.
      // Expressions in it start a walkExpr of their own with the next stack set from the pool.
      const block* b = visitCabsBlock(v, &g->blk);
      return b == &g->blk ? e : mk<GNU_BODY>(*b);
    }
    default: return e;  // NOTHING, LABELADDR, CONSTANT, EXPR_PATTERN
  }
}

// Visits root (asking vexpr first when ask is set) without recursing along
// chains of expressions.
const expression* walkExpr(nopCabsVisitor& v, const expression* root, bool ask) {
  // One level is counted per call, however long the chain is, so a sum of thousands of terms costs
  // one level here and grows only the frame stack.
  Deeper deeper;
  StackPool<ExprStacks>::Lease st(walk().exprPool);
  auto& frames = st->frames;
  auto& res = st->results;
  // For a chain kind this only pushes a frame, and post waits in it until the node is rebuilt.
  // Other kinds have no frame: their parts are visited at once, by recursion, and post is applied
  // straight away.
  auto start = [&](const expression* n, exprPost post) {
    if (isChain(n)) {
      frames.push_back({n, res.size(), 0, childCount(n), std::move(post)});
    } else {
      const expression* r = childrenLeaf(v, n);
      res.push_back(post ? post(r) : r);
    }
  };
  // Adds one result for n in the end, either now or when its frame finishes. A replacement from
  // ChangeVisitPost is not asked about itself, but its children are, so a node wrapped inside its
  // own replacement is asked about again as a child.
  auto enter = [&](const expression* n) {
    visitAction<const expression*> a = v.vexpr(n);
    switch (a.kind) {
      case visitKind::SkipChildren: res.push_back(n); break;
      case visitKind::ChangeTo: res.push_back(a.node); break;
      case visitKind::DoChildren: start(n, nullptr); break;
      case visitKind::ChangeVisitPost: start(a.node, std::move(a.post)); break;
    }
  };
  if (ask)
    enter(root);
  else
    start(root, nullptr);
  // For a + b * c, the frame of + has base 0 and a's result goes to slot 0. The frame of * then
  // has base 1, and b and c fill slots 1 and 2. Finishing * cuts the stack back to 1 and pushes
  // the product, so + finds its two operands in slots 0 and 1.
  while (!frames.empty()) {
    ExprFrame& f = frames.back();
    if (f.next < f.count) {
      const expression* c = childAt(f.node, f.next++);
      enter(c);  // may grow `frames`: f is not used after this
      continue;
    }
    const expression* r = rebuildChain(f.node, res.data() + f.base);
    // The children's results must go before this node's own result is pushed, or the parent would
    // find them among its operands.
    res.resize(f.base);
    // post is moved out first because pop_back destroys the frame that f refers to.
    exprPost post = std::move(f.post);
    frames.pop_back();
    res.push_back(post ? post(r) : r);
  }
  return res.back();
}

// ---------------------------------------------------------------------------
// Statements
//
// A statement whose last child is a statement (if, loops, labels, cases,
// thread statements, sequences) is a link of a spine: its other children
// are visited, a frame waits on a stack, and the walk goes on with the last
// child. When the spine ends the frames are finished innermost first.

const for_clause* visitForClause(nopCabsVisitor& v, const for_clause* fc) {
  if (auto e = dyn_cast<FOR_INIT_EXPR>(fc)) {
    const expression* x = visitCabsExpression(v, e->expr);
    return x == e->expr ? fc : mk<FOR_INIT_EXPR>(x);
  }
  auto d = cast<FOR_INIT_DECL>(fc);
  ListRes<const definition*> r = visitDef(v, d->def);
  // The clause has room for a single definition, and unlike a definition statement it cannot be
  // wrapped in a block, so an empty or longer list is reported as unsupported.
  if (r.size() != 1) {
    Errormsg::unimp("visitCabs: for can have only one definition");
    Errormsg::s();
  }
  return r.first() == d->def ? fc : mk<FOR_INIT_DECL>(r.first());
}

const statement* visitDefinitionStmt(nopCabsVisitor& v, const DEFINITION_STMT* s) {
  // The caller keeps one statement in f.done, so another number of definitions has to be packed.
  // Two definitions become a block of two DEFINITION_STMT nodes, and none becomes an empty block,
  // placed at the original definition's location.
  ListRes<const definition*> r = visitDef(v, s->def);
  if (r.size() == 1) return r.first() == s->def ? s : mk<DEFINITION_STMT>(r.first());
  std::vector<const statement*> stmts;
  stmts.reserve(r.size());
  for (const definition* d : std::move(r).toVector()) stmts.push_back(mk<DEFINITION_STMT>(d));
  return mk<BLOCK_STMT>(block{{}, {}, std::move(stmts)}, Cabshelper::get_definitionloc(s->def));
}

std::vector<asm_operand> visitAsmOperands(nopCabsVisitor& v, const std::vector<asm_operand>& l,
                                          bool& changed) {
  // Works on a copy, because the operands belong to the original node. changed is only ever set
  // and not cleared, so one flag can serve the outputs and the inputs together; if it stays false,
  // the caller drops both copies.
  std::vector<asm_operand> out = l;
  for (asm_operand& o : out) {
    const expression* e = visitCabsExpression(v, o.expr);
    if (e != o.expr) changed = true;
    o.expr = e;
  }
  return out;
}

// Visits the children of f.s that come before its tail; returns the tail
// statement, or nullptr when f.s has none (f.done is its result then).
const statement* prepare(nopCabsVisitor& v, StmtFrame& f) {
  const statement* s = f.s;
  switch (s->kind) {
    case statement::SEQUENCE_STMT: {
      auto x = cast<SEQUENCE_STMT>(s);
      // first is visited by recursion and second is returned as the tail, so a long run of
      // statements nested through second takes frames and not C++ stack.
      f.sub = visitSub(v, x->first, x->loc);
      return x->second;
    }
    case statement::IF_STMT: {
      auto x = cast<IF_STMT>(s);
      f.e1 = visitCabsExpression(v, x->cond);
      f.sub = visitSub(v, x->thenS, x->loc);
      // The else branch is the tail, so a long "else if" ladder adds one frame per step and no
      // nesting level per step.
      return x->elseS;
    }
    case statement::WHILE_STMT: {
      auto x = cast<WHILE_STMT>(s);
      f.e1 = visitCabsExpression(v, x->cond);
      return x->body;
    }
    case statement::DO_WHILE_STMT: {
      auto x = cast<DO_WHILE_STMT>(s);
      // The condition is visited before the body, although it follows the body in the source. A
      // visitor that keeps state sees this order; the same holds for the step of a for loop.
      f.e1 = visitCabsExpression(v, x->cond);
      return x->body;
    }
    case statement::SWITCH_STMT: {
      auto x = cast<SWITCH_STMT>(s);
      f.e1 = visitCabsExpression(v, x->expr);
      return x->body;
    }
    case statement::FOR_STMT: {
      auto x = cast<FOR_STMT>(s);
      // Opened before the init clause so that a variable declared there lies in the loop's own
      // scope. It stays open while the body is walked as the tail, and finish closes it.
      v.vEnterScope();
      f.fc = visitForClause(v, x->init);
      f.e1 = visitCabsExpression(v, x->cond);
      f.e2 = visitCabsExpression(v, x->step);
      return x->body;
    }
    case statement::CASE_STMT: {
      auto x = cast<CASE_STMT>(s);
      f.e1 = visitCabsExpression(v, x->expr);
      return x->stmt;
    }
    case statement::CASE_RANGE_STMT: {
      auto x = cast<CASE_RANGE_STMT>(s);
      f.e1 = visitCabsExpression(v, x->low);
      f.e2 = visitCabsExpression(v, x->high);
      return x->stmt;
    }
    case statement::DEFAULT_STMT: return cast<DEFAULT_STMT>(s)->stmt;
    case statement::LABEL_STMT: return cast<LABEL_STMT>(s)->stmt;
    case statement::SPAWN_STMT: return cast<SPAWN_STMT>(s)->stmt;
    case statement::LINKED_STMT: {
      auto x = cast<LINKED_STMT>(s);
      f.e1 = visitCabsExpression(v, x->sched);
      return x->body;
    }

    case statement::EMPTY_STMT:
    case statement::BREAK_STMT:
    case statement::CONTINUE_STMT:
    case statement::GOTO_STMT: f.done = s; return nullptr;
    case statement::COMPUTATION: {
      auto x = cast<COMPUTATION>(s);
      const expression* e = visitCabsExpression(v, x->expr);
      f.done = e == x->expr ? s : mk<COMPUTATION>(e, x->loc);
      return nullptr;
    }
    case statement::RETURN_STMT: {
      auto x = cast<RETURN_STMT>(s);
      const expression* e = visitCabsExpression(v, x->expr);
      f.done = e == x->expr ? s : mk<RETURN_STMT>(e, x->loc);
      return nullptr;
    }
    case statement::COMPUTED_GOTO_STMT: {
      auto x = cast<COMPUTED_GOTO_STMT>(s);
      const expression* e = visitCabsExpression(v, x->expr);
      f.done = e == x->expr ? s : mk<COMPUTED_GOTO_STMT>(e, x->loc);
      return nullptr;
    }
    case statement::BLOCK_STMT: {
      auto x = cast<BLOCK_STMT>(s);
      const block* b = visitCabsBlock(v, &x->blk);
      f.done = b == &x->blk ? s : mk<BLOCK_STMT>(*b, x->loc);
      return nullptr;
    }
    case statement::DEFINITION_STMT: f.done = visitDefinitionStmt(v, cast<DEFINITION_STMT>(s)); return nullptr;
    case statement::ASM_STMT: {
      auto x = cast<ASM_STMT>(s);
      if (!x->details) {
        f.done = s;
        return nullptr;
      }
      bool changed = false;
      asm_details d;
      d.outputs = visitAsmOperands(v, x->details->outputs, changed);
      d.inputs = visitAsmOperands(v, x->details->inputs, changed);
      if (!changed) {
        f.done = s;
        return nullptr;
      }
      d.clobbers = x->details->clobbers;
      f.done = mk<ASM_STMT>(x->quals, x->templ, std::move(d), x->loc);
      return nullptr;
    }
    case statement::TRY_EXCEPT_STMT: {
      auto x = cast<TRY_EXCEPT_STMT>(s);
      const block* b = visitCabsBlock(v, &x->body);
      const expression* e = visitCabsExpression(v, x->filter);
      const block* h = visitCabsBlock(v, &x->handler);
      f.done = (b == &x->body && e == x->filter && h == &x->handler)
                   ? s
                   : mk<TRY_EXCEPT_STMT>(*b, e, *h, x->loc);
      return nullptr;
    }
    case statement::TRY_FINALLY_STMT: {
      auto x = cast<TRY_FINALLY_STMT>(s);
      const block* b = visitCabsBlock(v, &x->body);
      const block* h = visitCabsBlock(v, &x->finaliser);
      f.done = (b == &x->body && h == &x->finaliser) ? s : mk<TRY_FINALLY_STMT>(*b, *h, x->loc);
      return nullptr;
    }
    case statement::FUNDEF_STMT: {
      auto x = cast<FUNDEF_STMT>(s);
      // The size test below has to come before the kind test, because first() may not be called on
      // an empty list.
      ListRes<const definition*> r = visitDef(v, x->def);
      if (r.size() != 1 || !isa<FUNDEF>(r.first())) {
        // Elaboration relies on a nested function staying one function.
        Errormsg::unimp("visitCabs: a nested function definition must stay one function definition");
        Errormsg::s();
      }
      f.done = r.first() == x->def ? s : mk<FUNDEF_STMT>(r.first());
      return nullptr;
    }
  }
  f.done = s;
  return nullptr;
}

// f.s rebuilt around the visited tail t (and the parts prepare visited).
const statement* finish(nopCabsVisitor& v, const StmtFrame& f, const statement* t) {
  // s is returned when each visited part is the original pointer; otherwise a node of the same
  // kind is built at the same location. Kinds without a tail end in f.done and are not brought
  // here by childrenStatement.
  const statement* s = f.s;
  switch (s->kind) {
    case statement::SEQUENCE_STMT: {
      auto x = cast<SEQUENCE_STMT>(s);
      if (f.sub == x->first && t == x->second) return s;
      return mk<SEQUENCE_STMT>(f.sub, t, x->loc);
    }
    case statement::IF_STMT: {
      auto x = cast<IF_STMT>(s);
      if (f.e1 == x->cond && f.sub == x->thenS && t == x->elseS) return s;
      return mk<IF_STMT>(f.e1, f.sub, t, x->loc);
    }
    case statement::WHILE_STMT: {
      auto x = cast<WHILE_STMT>(s);
      if (f.e1 == x->cond && t == x->body) return s;
      return mk<WHILE_STMT>(f.e1, t, x->loc);
    }
    case statement::DO_WHILE_STMT: {
      auto x = cast<DO_WHILE_STMT>(s);
      if (f.e1 == x->cond && t == x->body) return s;
      return mk<DO_WHILE_STMT>(f.e1, t, x->loc);
    }
    case statement::SWITCH_STMT: {
      auto x = cast<SWITCH_STMT>(s);
      if (f.e1 == x->expr && t == x->body) return s;
      return mk<SWITCH_STMT>(f.e1, t, x->loc);
    }
    case statement::FOR_STMT: {
      auto x = cast<FOR_STMT>(s);
      // Closes the scope prepare opened. It stands before the comparison so that it runs whether
      // or not the loop is rebuilt.
      v.vExitScope();
      if (f.fc == x->init && f.e1 == x->cond && f.e2 == x->step && t == x->body) return s;
      return mk<FOR_STMT>(f.fc, f.e1, f.e2, t, x->loc);
    }
    case statement::CASE_STMT: {
      auto x = cast<CASE_STMT>(s);
      if (f.e1 == x->expr && t == x->stmt) return s;
      return mk<CASE_STMT>(f.e1, t, x->loc);
    }
    case statement::CASE_RANGE_STMT: {
      auto x = cast<CASE_RANGE_STMT>(s);
      if (f.e1 == x->low && f.e2 == x->high && t == x->stmt) return s;
      return mk<CASE_RANGE_STMT>(f.e1, f.e2, t, x->loc);
    }
    case statement::DEFAULT_STMT: {
      auto x = cast<DEFAULT_STMT>(s);
      return t == x->stmt ? s : mk<DEFAULT_STMT>(t, x->loc);
    }
    case statement::LABEL_STMT: {
      auto x = cast<LABEL_STMT>(s);
      return t == x->stmt ? s : mk<LABEL_STMT>(x->label, t, x->loc);
    }
    case statement::SPAWN_STMT: {
      auto x = cast<SPAWN_STMT>(s);
      return t == x->stmt ? s : mk<SPAWN_STMT>(t, x->loc);
    }
    case statement::LINKED_STMT: {
      auto x = cast<LINKED_STMT>(s);
      if (f.e1 == x->sched && t == x->body) return s;
      return mk<LINKED_STMT>(f.e1, t, x->loc);
    }
    default: return s;
  }
}

ListRes<const statement*> visitStmt(nopCabsVisitor& v, const statement* s) {
  // Set before the visitor is asked, so a nesting error raised during its answer names this
  // statement. It is not restored when the visit returns, and the next statement or definition
  // overwrites it.
  walk().where = Cabshelper::get_statementloc(s);
  return doVisitList(v.vstmt(s), [&](const statement* x) { return childrenStatement(v, x); }, s);
}

// ---------------------------------------------------------------------------
// Definitions

ListRes<const definition*> visitDef(nopCabsVisitor& v, const definition* d) {
  walk().where = Cabshelper::get_definitionloc(d);
  return doVisitList(v.vdef(d), [&](const definition* x) { return childrenDefinition(v, x); }, d);
}

const std::vector<const definition*>* visitDefList(nopCabsVisitor& v,
                                                   const std::vector<const definition*>* l) {
  return mapListRes([&](const definition* d) { return visitDef(v, d); }, l);
}

const std::vector<field_group>* visitFieldGroups(nopCabsVisitor& v, const std::vector<field_group>* l) {
  std::vector<field_group>* out = nullptr;
  for (std::size_t i = 0; i < l->size(); ++i) {
    const field_group& g = (*l)[i];
    // Visited once for the whole group. The result, possibly new, is what the visitor gets with
    // each member's name.
    const specifier* s = specifierIn(v, &g.spec);
    bool changed = s != &g.spec;
    std::vector<field_member> members;
    members.reserve(g.members.size());
    for (const field_member& m : g.members) {
      const Cabs::name* n = visitCabsName(v, NameField, s, &m.nm);
      // A null width must not reach the expression walk, which reads the node's kind without a
      // test.
      const expression* w = m.width ? visitCabsExpression(v, m.width) : nullptr;
      if (n != &m.nm || w != m.width) changed = true;
      members.push_back(field_member{*n, w});
    }
    // changed concerns this group and out the whole list. An unchanged group may be skipped only
    // while no copy exists; after that it must be appended, or it would be missing from the
    // result. The members vector built for it is then discarded.
    if (!changed && !out) continue;
    if (!out) {
      out = mk<std::vector<field_group>>(l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
      out->reserve(l->size());
    }
    if (changed)
      out->push_back(field_group{*s, std::move(members)});
    else
      out->push_back(g);
  }
  return out ? out : l;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public visit functions

const typeSpecifier* visitCabsTypeSpecifier(nopCabsVisitor& v, const typeSpecifier* ts) {
  InWalk in;
  return typeSpecifierIn(v, ts);
}

const specifier* visitCabsSpecifier(nopCabsVisitor& v, const specifier* s) {
  InWalk in;
  return specifierIn(v, s);
}

const decl_type* visitCabsDeclType(nopCabsVisitor& v, bool isfundef, const decl_type* d) {
  InWalk in;
  // Each pointer, array, parenthesis or function layer of a declarator passes through here and
  // recurses, so each counts as one level.
  Deeper deeper;
  return doVisit(v.vdecltype(d), [&](const decl_type* x) { return childrenDeclType(v, isfundef, x); }, d);
}

defList visitCabsDefinition(nopCabsVisitor& v, const definition* d) {
  InWalk in;
  return visitDef(v, d).toVector();
}

const block* visitCabsBlock(nopCabsVisitor& v, const block* b) {
  InWalk in;
  Deeper deeper;
  return doVisit(v.vblock(b), [&](const block* x) { return childrenBlock(v, x); }, b);
}

stmtList visitCabsStatement(nopCabsVisitor& v, const statement* s) {
  InWalk in;
  return visitStmt(v, s).toVector();
}

const expression* visitCabsExpression(nopCabsVisitor& v, const expression* e) {
  InWalk in;
  return walkExpr(v, e, true);
}

const attributes* visitCabsAttributes(nopCabsVisitor& v, const attributes* l) {
  InWalk in;
  return visitAttrList(v, l);
}

const Cabs::name* visitCabsName(nopCabsVisitor& v, nameKind k, const specifier* spec,
                                const Cabs::name* n) {
  InWalk in;
  // The specifier is only shown to vname. It is not visited from here, because callers visit it
  // once and then pass it along for each name that shares it.
  return doVisit(v.vname(k, spec, n), [&](const Cabs::name* x) { return childrenName(v, k, x); }, n);
}

Cabs::file visitCabsFile(nopCabsVisitor& v, Cabs::file f) {
  InWalk in;
  // f is this function's own copy, so the address of f.defs is stable during the walk and can show
  // that nothing changed.
  const std::vector<const definition*>* d = visitDefList(v, &f.defs);
  if (d == &f.defs) return f;
  return Cabs::file{f.name, *d};
}

attributes visitCabsAttribute(nopCabsVisitor& v, const attribute* a) {
  InWalk in;
  AttrRes r = visitAttr(v, a);
  if (r.same) return {*a};
  return std::move(r.list);
}

const init_expression* visitCabsInitExpression(nopCabsVisitor& v, const init_expression* i) {
  InWalk in;
  return doVisit(v.vinitexpr(i), [&](const init_expression* x) { return childrenInitExpression(v, x); }, i);
}

// ---------------------------------------------------------------------------
// Children functions

const expression* childrenExpression(nopCabsVisitor& v, const expression* e) {
  InWalk in;
  // The caller has already dealt with e itself, so vexpr is not asked about the root; it is asked
  // about each child the walk enters.
  return walkExpr(v, e, false);
}

const init_expression* childrenInitExpression(nopCabsVisitor& v, const init_expression* i) {
  InWalk in;
  switch (i->kind) {
    case init_expression::NO_INIT: return i;
    case init_expression::SINGLE_INIT: {
      auto x = cast<SINGLE_INIT>(i);
      const expression* e = visitCabsExpression(v, x->expr);
      return e == x->expr ? i : mk<SINGLE_INIT>(e);
    }
    case init_expression::COMPOUND_INIT: {
      auto x = cast<COMPOUND_INIT>(i);
      std::vector<init_element> out;
      bool changed = false;
      for (std::size_t k = 0; k < x->elems.size(); ++k) {
        const init_element& el = x->elems[k];
        // There is no visitor method for a designator, so the children function is called directly
        // and only the index expressions in it reach the visitor.
        const initwhat* w = childrenInitWhat(v, el.what);
        // Lives for one element of the list, so depth grows with braces inside braces and not with
        // the number of elements.
        Deeper deeper;
        const init_expression* ie = visitCabsInitExpression(v, el.init);
        // Nothing is copied before the first change. If only the second of three elements changes,
        // out starts with the first, then takes the new second, and the third is appended because
        // changed is now true.
        if (!changed && w == el.what && ie == el.init) continue;
        if (!changed) {
          changed = true;
          out.reserve(x->elems.size());
          out.assign(x->elems.begin(), x->elems.begin() + k);
        }
        out.push_back(init_element{w, ie});
      }
      return changed ? mk<COMPOUND_INIT>(out) : i;
    }
  }
  return i;
}

const initwhat* childrenInitWhat(nopCabsVisitor& v, const initwhat* w) {
  InWalk in;
  switch (w->kind) {
    case initwhat::NEXT_INIT: return w;
    case initwhat::FIELD_INIT: {
      auto x = cast<FIELD_INIT>(w);
      // A designator is a linked list: .a[2] is a FIELD_INIT whose rest is an INDEX_INIT whose
      // rest ends in NEXT_INIT. A change at the end rebuilds each link in front of it.
      const initwhat* r = childrenInitWhat(v, x->rest);
      return r == x->rest ? w : mk<FIELD_INIT>(x->field, r);
    }
    case initwhat::INDEX_INIT: {
      auto x = cast<INDEX_INIT>(w);
      const expression* e = visitCabsExpression(v, x->index);
      const initwhat* r = childrenInitWhat(v, x->rest);
      return (e == x->index && r == x->rest) ? w : mk<INDEX_INIT>(e, r);
    }
    case initwhat::INDEX_RANGE_INIT: {
      auto x = cast<INDEX_RANGE_INIT>(w);
      const expression* lo = visitCabsExpression(v, x->low);
      const expression* hi = visitCabsExpression(v, x->high);
      return (lo == x->low && hi == x->high) ? w : mk<INDEX_RANGE_INIT>(lo, hi);
    }
  }
  return w;
}

const statement* childrenStatement(nopCabsVisitor& v, const statement* s) {
  InWalk in;
  // A statement nested in a statement costs two levels of the C++ stack
  // (the statement and its block or branch), so it counts twice.
  Deeper deeper;
  // vstmt is not asked about s, since the caller has already acted on that answer. The first
  // prepare runs before a stack set is leased, so a statement without a tail finishes without one.
  StmtFrame top{s};
  const statement* cur = prepare(v, top);
  if (!cur) return top.done;
  StackPool<StmtStacks>::Lease st(walk().stmtPool);
  auto& frames = st->frames;
  frames.push_back(top);
  ListRes<const statement*> res;
  for (;;) {
    walk().where = Cabshelper::get_statementloc(cur);
    visitAction<stmtList> a = v.vstmt(cur);
    // Only this answer can go on along the spine without recursion, because the statement stays in
    // place and finish can rebuild it from its frame. The other answers yield a finished list or
    // need a post step, so they end the loop.
    if (a.kind == visitKind::DoChildren) {
      StmtFrame g{cur};
      const statement* t = prepare(v, g);
      // g is pushed after prepare has returned, because prepare may run whole visits of its own;
      // those lease other stack sets and leave this one as it is.
      if (t) {
        frames.push_back(g);
        cur = t;
        continue;
      }
      res = ListRes<const statement*>::of(g.done);
    } else {
      res = doVisitList(std::move(a), [&](const statement* x) { return childrenStatement(v, x); }, cur);
    }
    break;
  }
  // Unwinds from the innermost statement outwards. For while (a) while (b) s, with s replaced by
  // {p, q}, the pair is first wrapped in a block, then the loop on b is rebuilt around it, and
  // then the loop on a around that.
  while (!frames.empty()) {
    StmtFrame g = frames.back();
    frames.pop_back();
    const statement* t = asSub(std::move(res), Cabshelper::get_statementloc(g.s));
    res = ListRes<const statement*>::of(finish(v, g, t));
  }
  // The first frame was pushed before the loop, so at least one finish has run and res was last
  // made by of(). That is what makes reading single directly valid here.
  return res.single;
}

const block* childrenBlock(nopCabsVisitor& v, const block* b) {
  InWalk in;
  // The scope covers the attributes as well as the statements, and is closed before the comparison
  // so that both outcomes leave it.
  v.vEnterScope();
  const attributes* a = visitAttrList(v, &b->attrs);
  const std::vector<const statement*>* s =
      mapListRes([&](const statement* x) { return visitStmt(v, x); }, &b->stmts);
  v.vExitScope();
  if (a == &b->attrs && s == &b->stmts) return b;
  return mk<block>(block{b->labels, *a, *s});
}

const definition* childrenDefinition(nopCabsVisitor& v, const definition* d) {
  InWalk in;
  switch (d->kind) {
    case definition::FUNDEF: {
      auto x = cast<FUNDEF>(d);
      // With NameFun the function's declarator opens the scope of its parameters and leaves it
      // open, so the body visited next is still inside it. Swapping the two visits would take the
      // parameters out of scope for the body.
      const single_name* h = childrenSingleName(v, NameFun, &x->head);
      const block* b = visitCabsBlock(v, &x->body);
      v.vExitScope();  // the parameters' scope, opened by the declarator
      if (h == &x->head && b == &x->body) return d;
      return mk<FUNDEF>(*h, *b, x->loc, x->endloc);
    }
    case definition::DECDEF: {
      auto x = cast<DECDEF>(d);
      const specifier* s = specifierIn(v, &x->group.spec);
      bool changed = s != &x->group.spec;
      std::vector<init_name> names;
      names.reserve(x->group.names.size());
      for (const init_name& in : x->group.names) {
        // For int a, *b the specifier is visited once and vname is asked twice with the same s.
        // Each name comes before its initialiser, so a visitor that records names already knows
        // this one when it meets the initialiser.
        const Cabs::name* n = visitCabsName(v, NameVar, s, &in.nm);
        const init_expression* i = visitCabsInitExpression(v, in.init);
        if (n != &in.nm || i != in.init) changed = true;
        names.push_back(init_name{*n, i});
      }
      if (!changed) return d;
      return mk<DECDEF>(init_name_group{*s, std::move(names)}, x->loc);
    }
    case definition::TYPEDEF: {
      auto x = cast<TYPEDEF>(d);
      const specifier* s = specifierIn(v, &x->group.spec);
      bool changed = s != &x->group.spec;
      std::vector<Cabs::name> names;
      names.reserve(x->group.names.size());
      for (const Cabs::name& nm : x->group.names) {
        const Cabs::name* n = visitCabsName(v, NameType, s, &nm);
        if (n != &nm) changed = true;
        names.push_back(*n);
      }
      if (!changed) return d;
      return mk<TYPEDEF>(name_group{*s, std::move(names)}, x->loc);
    }
    case definition::ONLYTYPEDEF: {
      auto x = cast<ONLYTYPEDEF>(d);
      const specifier* s = specifierIn(v, &x->spec);
      return s == &x->spec ? d : mk<ONLYTYPEDEF>(*s, x->loc);
    }
    case definition::PRAGMADEF: {
      auto x = cast<PRAGMADEF>(d);
      const expression* e = visitCabsExpression(v, x->body);
      return e == x->body ? d : mk<PRAGMADEF>(e, x->loc);
    }
    case definition::LINKAGEDEF: {
      auto x = cast<LINKAGEDEF>(d);
      // Goes through the list visit, so a definition inside a linkage block may be dropped or
      // replaced by several, just as at file level.
      const std::vector<const definition*>* l = visitDefList(v, &x->defs);
      return l == &x->defs ? d : mk<LINKAGEDEF>(x->language, x->loc, *l);
    }
    case definition::ASMDEF:
    case definition::TRANSFORMER:
    case definition::EXPRTRANSFORMER: return d;
  }
  return d;
}

const decl_type* childrenDeclType(nopCabsVisitor& v, bool isfundef, const decl_type* d) {
  InWalk in;
  switch (d->kind) {
    case decl_type::JUSTBASE: return d;
    case decl_type::PARENDECL: {
      auto x = cast<PARENDECL>(d);
      // These two lists go through vattr, so a visitor can add or remove attributes around a
      // parenthesised declarator. Arrays and pointers use attrArgs, which lets it change arguments
      // only.
      const attributes* b = visitAttrList(v, &x->before);
      const decl_type* i = visitCabsDeclType(v, isfundef, x->inner);
      const attributes* a = visitAttrList(v, &x->after);
      if (b == &x->before && i == x->inner && a == &x->after) return d;
      return mk<PARENDECL>(*b, i, *a);
    }
    case decl_type::ARRAY: {
      auto x = cast<ARRAY>(d);
      const decl_type* i = visitCabsDeclType(v, isfundef, x->inner);
      const attributes* a = attrArgs(v, &x->attrs);
      const expression* e = visitCabsExpression(v, x->size);
      if (i == x->inner && a == &x->attrs && e == x->size) return d;
      return mk<ARRAY>(i, *a, e);
    }
    case decl_type::PTR: {
      auto x = cast<PTR>(d);
      const attributes* a = attrArgs(v, &x->attrs);
      const decl_type* i = visitCabsDeclType(v, isfundef, x->inner);
      if (a == &x->attrs && i == x->inner) return d;
      return mk<PTR>(*a, i);
    }
    case decl_type::PROTO: {
      auto x = cast<PROTO>(d);
      // false stops the flag here, so along one declarator at most one PROTO keeps its scope open.
      // The visit comes before vEnterScope, which leaves the result part outside the parameters'
      // scope.
      const decl_type* r = visitCabsDeclType(v, false, x->result);
      v.vEnterScope();
      std::vector<single_name>* out = nullptr;
      for (std::size_t k = 0; k < x->params.size(); ++k) {
        const single_name* p = childrenSingleName(v, NameVar, &x->params[k]);
        if (!out && p == &x->params[k]) continue;
        if (!out) {
          out = mk<std::vector<single_name>>(x->params.begin(),
                                             x->params.begin() + static_cast<std::ptrdiff_t>(k));
          out->reserve(x->params.size());
        }
        out->push_back(*p);
      }
      // For a function definition the scope has to last through the body, and childrenDefinition
      // closes it there. In other declarators the parameters' names end with the list.
      if (!isfundef) v.vExitScope();
      if (r == x->result && !out) return d;
      return mk<PROTO>(r, out ? *out : x->params, x->variadic, x->oldStyle);
    }
  }
  return d;
}

namespace {

const typeSpecifier* typeSpecifierIn(nopCabsVisitor& v, const typeSpecifier* ts) {
  // The level for nested structs is counted here and not in specifierIn, so a struct inside a
  // struct adds one level and not two.
  Deeper deeper;
  return doVisit(v.vtypespec(ts), [&](const typeSpecifier* x) { return childrenTypeSpecifierIn(v, x); }, ts);
}

const specifier* specifierIn(nopCabsVisitor& v, const specifier* s) {
  return doVisit(v.vspec(s), [&](const specifier* x) { return childrenSpecIn(v, x); }, s);
}

const specifier* childrenSpecIn(nopCabsVisitor& v, const specifier* s) {
  // Callers find out whether the specifier changed by comparing addresses, so they rely on getting
  // s itself back when each element came back as it was.
  return mapNoCopy([&](const spec_elem* e) { return childrenSpecElemIn(v, e); }, s);
}

const spec_elem* childrenSpecElemIn(nopCabsVisitor& v, const spec_elem* se) {
  switch (se->kind) {
    case spec_elem::SpecAttr: {
      auto x = cast<SpecAttr>(se);
      AttrRes r = visitAttr(v, &x->attr);
      if (r.same) return se;
      // A SpecAttr holds one attribute, so an answer with none or several has nowhere to go and is
      // reported as unsupported. This is stricter than visitAttrList, which accepts a list of any
      // length.
      if (r.list.size() != 1) {
        Errormsg::unimp("childrenSpecElem: visitCabsAttribute returned a list");
        Errormsg::s();
      }
      return mk<SpecAttr>(std::move(r.list[0]));
    }
    case spec_elem::SpecType: {
      auto x = cast<SpecType>(se);
      const typeSpecifier* t = typeSpecifierIn(v, x->ts);
      return t == x->ts ? se : mk<SpecType>(t);
    }
    default: return se;  // typedef, inline, qualifiers, storage, patterns
  }
}

const typeSpecifier* childrenTypeSpecifierIn(nopCabsVisitor& v, const typeSpecifier* ts) {
  switch (ts->kind) {
    case typeSpecifier::Tstruct: {
      auto x = cast<Tstruct>(ts);
      // Without a field list, as in a mere mention of struct s, there is nothing below to visit.
      // When there is one, the tag and the struct's own attributes are carried over without being
      // shown to the visitor.
      if (!x->fields) return ts;
      const std::vector<field_group>* f = visitFieldGroups(v, &*x->fields);
      return f == &*x->fields ? ts : mk<Tstruct>(x->tag, *f, x->attrs);
    }
    case typeSpecifier::Tunion: {
      auto x = cast<Tunion>(ts);
      if (!x->fields) return ts;
      const std::vector<field_group>* f = visitFieldGroups(v, &*x->fields);
      return f == &*x->fields ? ts : mk<Tunion>(x->tag, *f, x->attrs);
    }
    case typeSpecifier::Tenum: {
      auto x = cast<Tenum>(ts);
      if (!x->items) return ts;
      // The enumerators get a scope of their own during the visit, closed before the result is
      // built. Only their value expressions are visited; names and locations are copied.
      v.vEnterScope();
      std::vector<enum_item>* out = nullptr;
      for (std::size_t k = 0; k < x->items->size(); ++k) {
        const enum_item& it = (*x->items)[k];
        const expression* e = visitCabsExpression(v, it.value);
        // Skips copying until the first changed value. Once out exists, unchanged items are
        // appended as well so that none is lost.
        if (!out && e == it.value) continue;
        if (!out) {
          out = mk<std::vector<enum_item>>(x->items->begin(),
                                           x->items->begin() + static_cast<std::ptrdiff_t>(k));
          out->reserve(x->items->size());
        }
        out->push_back(enum_item{it.name, e, it.loc});
      }
      v.vExitScope();
      return out ? mk<Tenum>(x->tag, *out, x->attrs) : ts;
    }
    case typeSpecifier::TtypeofExpr: {
      auto x = cast<TtypeofExpr>(ts);
      const expression* e = visitCabsExpression(v, x->expr);
      return e == x->expr ? ts : mk<TtypeofExpr>(e);
    }
    case typeSpecifier::TtypeofType: {
      auto x = cast<TtypeofType>(ts);
      const specifier* s = specifierIn(v, &x->spec);
      const decl_type* d = visitCabsDeclType(v, false, x->decl);
      if (s == &x->spec && d == x->decl) return ts;
      return mk<TtypeofType>(*s, d);
    }
    default: return ts;  // the type words and typedef names
  }
}

}  // namespace

const specifier* childrenSpec(nopCabsVisitor& v, const specifier* s) {
  InWalk in;
  return childrenSpecIn(v, s);
}

const spec_elem* childrenSpecElem(nopCabsVisitor& v, const spec_elem* se) {
  InWalk in;
  return childrenSpecElemIn(v, se);
}

const typeSpecifier* childrenTypeSpecifier(nopCabsVisitor& v, const typeSpecifier* ts) {
  InWalk in;
  return childrenTypeSpecifierIn(v, ts);
}

const attribute* childrenAttribute(nopCabsVisitor& v, const attribute* a) {
  InWalk in;
  // Filled from the first changed argument on. visitAttr and attrArgs depend on getting a itself
  // back when no argument changed.
  std::vector<const expression*> args;
  bool changed = false;
  for (std::size_t k = 0; k < a->args.size(); ++k) {
    const expression* e = visitCabsExpression(v, a->args[k]);
    if (e != a->args[k] && !changed) {
      changed = true;
      args.reserve(a->args.size());
      args.assign(a->args.begin(), a->args.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (changed) args.push_back(e);
  }
  if (!changed) return a;
  return mk<attribute>(attribute{a->name, std::move(args)});
}

const Cabs::name* childrenName(nopCabsVisitor& v, nameKind k, const Cabs::name* n) {
  InWalk in;
  // NameFun sets isfundef, which makes the declarator leave its parameter scope open for the body.
  // It must be passed just for the head of a function definition, because only childrenDefinition
  // closes that scope afterwards.
  const decl_type* d = visitCabsDeclType(v, k == NameFun, n->decl);
  const attributes* a = attrArgs(v, &n->attrs);
  if (d == n->decl && a == &n->attrs) return n;
  return mk<Cabs::name>(Cabs::name{n->name, d, *a, n->loc});
}

const single_name* childrenSingleName(nopCabsVisitor& v, nameKind k, const single_name* sn) {
  InWalk in;
  // The specifier comes first so that vname sees its visited form, in the same order as for
  // declarations and fields.
  const specifier* s = specifierIn(v, &sn->spec);
  const Cabs::name* n = visitCabsName(v, k, s, &sn->nm);
  if (s == &sn->spec && n == &sn->nm) return sn;
  return mk<single_name>(single_name{*s, *n});
}

}  // namespace Cabsvisit
