// The visitor engine: the base visitor, the visit functions and the
// children step of every node kind.

#include "zop/visit.h"

#include "errormsg.h"
#include "scoped.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/diag.h"
#include "zop/globals.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/state.h"

namespace Zop {

// ---------------------------------------------------------------------------
// The base visitor

visitAction<varinfo*> nopZopVisitor::vvrbl(varinfo*) { return DoChildren; }
// DoChildren as the default answer lets a visitor override just the methods for the nodes it
// wants, while the walk still goes down through the others.
visitAction<varinfo*> nopZopVisitor::vvdec(varinfo*) { return DoChildren; }
visitAction<const exp*> nopZopVisitor::vexpr(const exp*) { return DoChildren; }
visitAction<const lval*> nopZopVisitor::vlval(const lval*) { return DoChildren; }
visitAction<const offset*> nopZopVisitor::voffs(const offset*) { return DoChildren; }
visitAction<const offset*> nopZopVisitor::vinitoffs(const offset*) { return DoChildren; }
// The answer carries a list, so one instruction can become several, or none with ChangeTo and an
// empty list. vattr and vglob answer in lists for the same reason.
visitAction<instrList> nopZopVisitor::vinst(const instr*) { return DoChildren; }
visitAction<stmt*> nopZopVisitor::vstmt(stmt*) { return DoChildren; }
visitAction<block*> nopZopVisitor::vblock(block*) { return DoChildren; }
visitAction<fundec*> nopZopVisitor::vfunc(fundec*) { return DoChildren; }
visitAction<globalList> nopZopVisitor::vglob(const global*) { return DoChildren; }
visitAction<const init*> nopZopVisitor::vinit(varinfo*, const initOffset&, const init*) {
  return DoChildren;
}
visitAction<const typ*> nopZopVisitor::vtype(const typ*) { return DoChildren; }
visitAction<attributes> nopZopVisitor::vattr(const attribute*) { return DoChildren; }
visitAction<const attrparam*> nopZopVisitor::vattrparam(const attrparam*) { return DoChildren; }

// Appends, so instructions queued by successive calls keep their order and later run in that
// order.
void nopZopVisitor::queueInstr(const instrList& il) {
  instrQueue.insert(instrQueue.end(), il.begin(), il.end());
}

// Reads and clears in one step: after the swap the queue is empty. Callers rely on this, since
// whoever takes the instructions must place them and the next check expects an empty queue.
instrList nopZopVisitor::unqueueInstr() {
  instrList out;
  out.swap(instrQueue);
  return out;
}

}  // namespace Zop

// ===========================================================================
// The engine

namespace Zop {

namespace {

// Applies the answer of a method whose action carries one node.
template <class T, class C>
T doVisit(nopZopVisitor& vis, visitAction<T> a, C&& children, T n) {
  // The caller has already asked the visitor, so the node's own method runs before its children
  // are visited. ChangeTo returns the new node without walking into it, while ChangeVisitPost
  // walks the children of the new node, not of n, and hands the result to post.
  switch (a.kind) {
    case visitKind::SkipChildren:
      return n;
    case visitKind::DoChildren:
      return children(vis, n);
    case visitKind::ChangeTo:
      return a.node;
    case visitKind::ChangeVisitPost:
      return a.post(children(vis, a.node));
  }
  return n;
}

// The same for vinst, vglob and vattr, whose actions carry lists.
template <class T, class C>
std::vector<T> doVisitList(nopZopVisitor& vis, visitAction<std::vector<T>> a, C&& children, T n) {
  // SkipChildren and DoChildren give a list of exactly one element. ChangeTo passes its list on
  // unvisited, so a visitor that returns fresh nodes this way does not meet them again here.
  switch (a.kind) {
    case visitKind::SkipChildren:
      return {n};
    case visitKind::DoChildren:
      return {children(vis, n)};
    case visitKind::ChangeTo:
      return std::move(a.node);
    case visitKind::ChangeVisitPost: {
      // mapNoCopy gives no list when no element changed, and then the visitor's own list goes to
      // post. post runs once for the whole list, even when that list is empty.
      auto r = mapNoCopy([&](T x) { return children(vis, x); }, a.node);
      return a.post(r ? std::move(*r) : std::move(a.node));
    }
  }
  return {n};
}

// Instructions queued where no code can receive them are a bug of the pass.
void assertEmptyQueue(nopZopVisitor& vis) {
  // The test itself empties the queue, because unqueueInstr swaps the instructions out. Code that
  // still needs them has to take them before calling this.
  if (!vis.unqueueInstr().empty())
    Errormsg::s(Errormsg::bug(
        "Visitor's instruction queue is not empty.\n  You should only use queueInstr inside a "
        "function body!"));
}

// A null expression, such as a missing array length or return value, stays null and is not shown
// to vexpr.
const exp* visitOpt(nopZopVisitor& vis, const exp* e) {
  return e ? visitZopExpr(vis, e) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Visit functions

const exp* visitZopExpr(nopZopVisitor& vis, const exp* e) {
  return doVisit(vis, vis.vexpr(e), childrenExp, e);
}

const lval* visitZopLval(nopZopVisitor& vis, const lval* lv) {
  return doVisit(vis, vis.vlval(lv), childrenLval, lv);
}

const offset* visitZopOffset(nopZopVisitor& vis, const offset* o) {
  return doVisit(vis, vis.voffs(o), childrenOffset, o);
}

// Just the outermost step of an initializer's offset is offered to vinitoffs. The children step is
// childrenOffset, which continues with visitZopOffset, so for .f[2] the field goes to vinitoffs
// and the index to voffs.
const offset* visitZopInitOffset(nopZopVisitor& vis, const offset* o) {
  return doVisit(vis, vis.vinitoffs(o), childrenOffset, o);
}

const init* visitZopInit(nopZopVisitor& vis, varinfo* forvar, const initOffset& off, const init* i) {
  // doVisit calls its children step with the visitor and the node alone, so the variable and the
  // path travel in the lambda. Capturing off by reference is enough because the lambda is used up
  // within this call.
  return doVisit(
      vis, vis.vinit(forvar, off, i),
      [forvar, &off](nopZopVisitor& v, const init* x) { return childrenInit(v, forvar, off, x); }, i);
}

const typ* visitZopType(nopZopVisitor& vis, const typ* t) {
  return doVisit(vis, vis.vtype(t), childrenType, t);
}

varinfo* visitZopVarDecl(nopZopVisitor& vis, varinfo* v) {
  return doVisit(vis, vis.vvdec(v), childrenVarDecl, v);
}

block* visitZopBlock(nopZopVisitor& vis, block* b) {
  return doVisit(vis, vis.vblock(b), childrenBlock, b);
}

namespace {
// Attribute parameters are reached only through attribute lists.
const attrparam* visitZopAttrParams(nopZopVisitor& vis, const attrparam* a) {
  return doVisit(vis, vis.vattrparam(a), childrenAttrparam, a);
}

// The attribute list visit, with "unchanged" as none.
std::optional<attributes> visitAttrsOpt(nopZopVisitor& vis, const attributes& al) {
  // vattr may answer with no attribute or with several, hence the flattening map. It gives nothing
  // when the elements are all unchanged, which lets callers keep their node instead of rebuilding
  // it.
  auto r = mapNoCopyList(
      [&](const attribute* a) { return doVisitList(vis, vis.vattr(a), childrenAttribute, a); }, al);
  // A changed list may be out of order or hold duplicates now.
  if (r) return addAttributes(*r, attributes{});
  return std::nullopt;
}
}  // namespace

attributes visitZopAttributes(nopZopVisitor& vis, const attributes& al) {
  auto r = visitAttrsOpt(vis, al);
  return r ? std::move(*r) : al;
}

// Instructions queued during the visit go in front of the result: if the visitor queues q1 and q2
// and turns i into j, the list is q1, q2, j. The queue must be empty on entry, or leftovers from
// elsewhere would be taken for those of this instruction.
instrList visitZopInstr(nopZopVisitor& vis, const instr* i) {
  Util::ScopedValue loc(currentLoc, get_instrLoc(i));
  assertEmptyQueue(vis);
  instrList l = doVisitList(vis, vis.vinst(i), childrenInstr, i);
  instrList queued = vis.unqueueInstr();
  if (queued.empty()) return l;
  queued.insert(queued.end(), l.begin(), l.end());
  return queued;
}

namespace {

// The visit of an instruction list: what mapNoCopyList over visitZopInstr
// gives, without a one-element list made for every instruction a visitor
// keeps (most instructions of most walks).
std::optional<instrList> visitInstrList(nopZopVisitor& vis, const instrList& il) {
  // Stays without a value until the first difference, so an unchanged list costs no copy. With a,
  // b, c where b becomes b1, b2 and q was queued, step k = 1 copies a, then adds q, b1, b2, and c
  // follows in the next round.
  std::optional<instrList> out;
  for (std::size_t k = 0; k < il.size(); ++k) {
    const instr* i = il[k];
    Util::ScopedValue loc(currentLoc, get_instrLoc(i));
    assertEmptyQueue(vis);
    visitAction<instrList> a = vis.vinst(i);
    // One instruction as the result, or (otherwise null) the list in r.
    const instr* one = nullptr;
    instrList r;
    if (a.kind == visitKind::SkipChildren)
      one = i;
    else if (a.kind == visitKind::DoChildren)
      one = childrenInstr(vis, i);
    else
      r = doVisitList(vis, std::move(a), childrenInstr, i);
    // Taken out in each round, since the next round begins by checking that the queue is empty.
    instrList queued = vis.unqueueInstr();
    if (!out) {
      // Identity decides whether an instruction was kept, not equal contents. An instruction
      // answered with an empty list fails this test, so removing the sole instruction yields an
      // empty list rather than no value, and the caller sees a change.
      const bool kept = queued.empty() && (one ? one == i : r.size() == 1 && r[0] == i);
      if (kept) continue;
      out.emplace();
      out->reserve(il.size() + queued.size() + r.size());
      // Copies the instructions before position k, which were unchanged. From here on each round
      // must append its result, even for instructions that stay the same.
      out->insert(out->end(), il.begin(), il.begin() + static_cast<std::ptrdiff_t>(k));
    }
    out->insert(out->end(), queued.begin(), queued.end());
    if (one)
      out->push_back(one);
    else
      out->insert(out->end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace

namespace {

// Puts the instructions queued while a statement was visited before it. r
// keeps its labels and identity, so a goto to r reaches them first.
stmt* prependPending(nopZopVisitor& vis, instrList& pending, stmt* r) {
  // pending holds what was taken from the queue earlier in the visit, so it goes first and the
  // rest of the queue follows.
  instrList queued = vis.unqueueInstr();
  pending.insert(pending.end(), queued.begin(), queued.end());
  // The old kind moves to a fresh statement, and r becomes a block of the queued instructions and
  // that statement. For a labelled return with t queued, r keeps its label and holds { t; return
  // }, so a jump to the label still runs t. With nothing pending r is left as it is.
  if (!pending.empty()) {
    stmt* rest = mkStmt(r->skind);
    stmt* before = mkStmt(mk<Instr>(std::move(pending)));
    r->skind = mk<Block>(mkBlock({before, rest}));
  }
  return r;
}

// Declared early because finishIf visits the labels of an If, while the definition stands with the
// other children steps.
const label* childrenLabel(nopZopVisitor& vis, const label* l);

// One If of an else-if spine whose visit waits for the visit of the last
// statement of its else block. The spine is walked down with these frames
// and back up in reverse, doing exactly what the recursive children steps
// would do, in the same order; only real nesting (then blocks, other
// statements of an else block) recurses.
struct spineFrame {
  // currentLoc as it was before this statement; finishIf puts it back.
  location savedLoc;
  visitAction<stmt*> sa;   // DoChildren or ChangeVisitPost
  stmt* n;                 // the statement whose children are visited
  // Instructions queued by the time the condition has been visited. They are held here while the
  // blocks are walked, and finishIf places them before the If.
  instrList pending;
  // The If as it stood when its visit began. finishIf compares the visited parts with it to tell
  // whether a new If is needed.
  const If* x;
  const exp* cond;
  block* thenBlock;
  visitAction<block*> ba;  // the else block's answer: DoChildren or ChangeVisitPost
  block* eb;               // the else block whose statements are visited
  std::vector<stmt*> head;  // the visits of all but its last statement
  // True once a visit gave back a different statement than it was given. The block is then rebuilt
  // even if its last statement stays the same.
  bool headChanged;
};

// The rest of an If's visit once its else block is visited.
stmt* finishIf(nopZopVisitor& vis, spineFrame& fr, block* f) {
  // Both blocks must have placed their own instructions by now. Anything left would otherwise be
  // put before the If and run whichever branch is taken.
  assertEmptyQueue(vis);
  const If* x = fr.x;
  stmt* n = fr.n;
  // Written only when a child changed: a pass may have rewritten the
  // statement in place while its blocks were visited, and that stays.
  if (fr.cond != x->cond || fr.thenBlock != x->thenBlock || f != x->elseBlock)
    n->skind = mk<If>(fr.cond, fr.thenBlock, f, x->loc);
  // Labels come after the blocks and before post, so post sees the finished statement. What a case
  // expression queues is picked up by prependPending below.
  auto labels = mapNoCopy([&](const label* l) { return childrenLabel(vis, l); }, n->slabels);
  if (labels) n->slabels = std::move(*labels);
  // Runs before prependPending, so that instructions queued by post are placed too, and in front
  // of the statement post returns.
  stmt* r = fr.sa.kind == visitKind::ChangeVisitPost ? fr.sa.post(n) : n;
  r = prependPending(vis, fr.pending, r);
  currentLoc = fr.savedLoc;
  return r;
}

}  // namespace

stmt* visitZopStmt(nopZopVisitor& vis, stmt* s) {
  // Each statement puts currentLoc back when its visit is done; a failure
  // anywhere on the spine puts back the location the walk started with.
  Util::ScopedValue keepLoc(currentLoc);
  // Holds the Ifs still open, outermost first. For if (a) A else if (b) B else s, the frames are
  // those of a and b, s ends the descent, and then b is finished before a. A long else-if chain
  // therefore grows this vector and not the call stack.
  std::vector<spineFrame> spine;
  stmt* r = nullptr;
  // Each round handles one statement. It either sets r and leaves the loop, or opens a frame and
  // goes on with the last statement of the else block.
  for (;;) {
    const location savedLoc = currentLoc;
    // Set before the visitor is asked, so that its methods and the queue check see the location of
    // this statement.
    currentLoc = get_stmtLoc(s->skind);
    assertEmptyQueue(vis);
    visitAction<stmt*> a = vis.vstmt(s);
    // The children are not visited, but vstmt itself may have queued instructions, and these still
    // go before the statement it answered with.
    if (a.kind == visitKind::SkipChildren || a.kind == visitKind::ChangeTo) {
      instrList none;
      r = prependPending(vis, none, a.kind == visitKind::ChangeTo ? a.node : s);
      currentLoc = savedLoc;
      break;
    }
    // With ChangeVisitPost the replacement is what gets walked, so an If answered for another kind
    // of statement also joins the spine.
    stmt* n = a.kind == visitKind::DoChildren ? s : a.node;
    const If* x = dyn_cast<If>(n->skind);
    if (!x) {
      instrList pending;
      r = childrenStmt(pending, vis, n);
      if (a.kind == visitKind::ChangeVisitPost) r = a.post(r);
      r = prependPending(vis, pending, r);
      currentLoc = savedLoc;
      break;
    }
    // The answer moves into the frame because post is needed only after the else block is done.
    // SkipChildren merely fills the place of the else block's answer until vblock is asked.
    spineFrame fr{savedLoc, std::move(a), n, {}, x, nullptr, nullptr, SkipChildren, nullptr, {}, false};
    fr.cond = visitZopExpr(vis, x->cond);
    // Emptied before the then block is entered, as each statement visit starts by checking the
    // queue. It holds what vstmt queued for this If followed by what the condition queued.
    instrList q = vis.unqueueInstr();
    fr.pending.insert(fr.pending.end(), q.begin(), q.end());
    fr.thenBlock = visitZopBlock(vis, x->thenBlock);
    // The else block is asked about here instead of through visitZopBlock, so that its last
    // statement can be left to the next round of the loop.
    fr.ba = vis.vblock(x->elseBlock);
    // Set as soon as the else block needs no further walk. While it is null, the last statement of
    // fr.eb is still to be visited.
    block* f = nullptr;
    switch (fr.ba.kind) {
      case visitKind::SkipChildren:
        f = x->elseBlock;
        break;
      case visitKind::ChangeTo:
        f = fr.ba.node;
        break;
      case visitKind::DoChildren:
      case visitKind::ChangeVisitPost:
        fr.eb = fr.ba.kind == visitKind::DoChildren ? x->elseBlock : fr.ba.node;
        // An empty block has no last statement to go on with, so it is finished here, with post
        // still applied. This also keeps size() - 1 and back() below valid.
        if (fr.eb->bstmts.empty()) {
          f = fr.ba.kind == visitKind::ChangeVisitPost ? fr.ba.post(fr.eb) : fr.eb;
          break;
        }
        break;
    }
    if (f) {
      // This If ends the descent, so its frame is finished directly and is not pushed; the loop
      // below then handles just the Ifs around it.
      r = finishIf(vis, fr, f);
      break;
    }
    const std::vector<stmt*>& ss = fr.eb->bstmts;
    fr.head.reserve(ss.size() - 1);
    // For an else block of s1, s2, s3 this recurses into s1 and s2. s3 becomes the statement of
    // the next round, after the two before it, which keeps the order of childrenBlock.
    for (std::size_t i = 0; i + 1 < ss.size(); ++i) {
      fr.head.push_back(visitZopStmt(vis, ss[i]));
      if (fr.head.back() != ss[i]) fr.headChanged = true;
    }
    s = ss.back();
    spine.push_back(std::move(fr));
  }
  // Going up, r is the visited last statement of the innermost open else block. Each step turns it
  // into the finished If, which is in turn the last statement of the block one level out.
  while (!spine.empty()) {
    spineFrame& fr = spine.back();
    block* f = fr.eb;
    // A new block is made only if some statement was replaced, and it keeps the old attributes. A
    // statement changed in place has the same address and leaves the block as it is.
    if (fr.headChanged || r != f->bstmts.back()) {
      fr.head.push_back(r);
      f = mk<block>(block{f->battrs, std::move(fr.head)});
    }
    if (fr.ba.kind == visitKind::ChangeVisitPost) f = fr.ba.post(f);
    r = finishIf(vis, fr, f);
    spine.pop_back();
  }
  return r;
}

fundec* visitZopFunction(nopZopVisitor& vis, fundec* f) {
  assertEmptyQueue(vis);
  fundec* f2 = doVisit(vis, vis.vfunc(f), childrenFunction, f);
  // What childrenFunction did not take is still queued here: instructions from a post function, or
  // from vfunc when it skipped or replaced the function. They go to the start of the resulting
  // body and are not visited themselves.
  instrList queued = vis.unqueueInstr();
  if (!queued.empty()) {
    auto& body = f2->sbody->bstmts;
    body.insert(body.begin(), mkStmt(mk<Instr>(std::move(queued))));
  }
  return f2;
}

globalList visitZopGlobal(nopZopVisitor& vis, const global* g) {
  Util::ScopedValue loc(currentLoc, get_globalLoc(g));
  // Unlike currentLoc, this is not put back: after the call it still names the global visited
  // last.
  currentGlobal = g;
  globalList r = doVisitList(vis, vis.vglob(g), childrenGlobal, g);
  return r;
}

namespace {
// How far ahead a walk of the globals fetches the next ones (see
// iterGlobals).
constexpr std::size_t globalsAhead = 8;

// visitZopGlobal's result appended to out. Most passes skip most globals,
// and those add themselves without a list of their own.
void visitGlobalInto(nopZopVisitor& vis, const global* g, globalList& out) {
  Util::ScopedValue loc(currentLoc, get_globalLoc(g));
  currentGlobal = g;
  visitAction<globalList> a = vis.vglob(g);
  // Gives the same as doVisitList would for this answer, which is g alone, but without making a
  // one-element vector.
  if (a.kind == visitKind::SkipChildren) {
    out.push_back(g);
    return;
  }
  globalList r = doVisitList(vis, std::move(a), childrenGlobal, g);
  out.insert(out.end(), r.begin(), r.end());
}
}  // namespace

void visitZopFile(nopZopVisitor& vis, file* f) {
  // The file keeps its old list during the walk; a pass that looks at it
  // sees the globals as they were.
  const globalList old = f->globals;
  globalList out;
  out.reserve(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    // The bound keeps the index inside the list: with 10 globals, only steps 0 and 1 fetch ahead,
    // for entries 8 and 9.
    if (i + globalsAhead < old.size()) __builtin_prefetch(old[i + globalsAhead]);
    visitGlobalInto(vis, old[i], out);
  }
  // Replaces the whole list, so a visitor adds or drops globals through the answers of vglob. The
  // initializer function is visited after this and already sees the new list.
  f->globals = std::move(out);
  if (f->globinit) f->globinit = visitZopFunction(vis, f->globinit);
}

namespace {
// The same global for visitZopFileSameGlobals: the very object, or one of
// the same kind naming the same shared records with equal plain fields.
// Records compare by identity, so this never walks into a struct's fields
// (which may lead back to the struct).
bool sameGlobal(const global* a, const global* b) {
  if (a == b) return true;
  // Once the kinds are known to match, the casts of b below are valid, since the switch looks at
  // the kind of a alone.
  if (a->kind != b->kind || !(get_globalLoc(a) == get_globalLoc(b))) return false;
  switch (a->kind) {
    case global::GType:
      return cast<GType>(a)->ti == cast<GType>(b)->ti;
    case global::GCompDef:
      return cast<GCompDef>(a)->ci == cast<GCompDef>(b)->ci;
    case global::GCompDecl:
      return cast<GCompDecl>(a)->ci == cast<GCompDecl>(b)->ci;
    case global::GEnumDef:
      return cast<GEnumDef>(a)->ei == cast<GEnumDef>(b)->ei;
    case global::GEnumDecl:
      return cast<GEnumDecl>(a)->ei == cast<GEnumDecl>(b)->ei;
    case global::GVarDecl:
      return cast<GVarDecl>(a)->v == cast<GVarDecl>(b)->v;
    case global::GVar:
      return cast<GVar>(a)->v == cast<GVar>(b)->v && cast<GVar>(a)->ii == cast<GVar>(b)->ii;
    case global::GFun:
      return cast<GFun>(a)->fd == cast<GFun>(b)->fd;
    case global::GAsm:
      return cast<GAsm>(a)->text == cast<GAsm>(b)->text;
    case global::GPragma:
      return equal(cast<GPragma>(a)->attr, cast<GPragma>(b)->attr);
    case global::GText:
      return cast<GText>(a)->text == cast<GText>(b)->text;
  }
  return false;
}
}  // namespace

void visitZopFileSameGlobals(nopZopVisitor& vis, file* f) {
  globalList r;
  iterGlobals(f, [&vis, &r](const global* g) {
    // One vector serves the whole walk and is emptied for each global. It is used for the check
    // and the message and is not stored in the file, so what lasts are the changes made in place,
    // such as a new type in a typeinfo record.
    r.clear();
    visitGlobalInto(vis, g, r);
    if (r.size() == 1 && sameGlobal(r[0], g)) return;
    Errormsg::log("You used visitZopFilSameGlobals but the global got changed:\n %a\nchanged to %a\n",
                  Pretty::A(d_global, g),
                  [&] { return Pretty::docList(Pretty::line, d_global, r); });
  });
}

}  // namespace Zop

// ===========================================================================
// Children of each node kind

namespace Zop {

// Returns e itself when the children come back as the same pointers, and parents use that identity
// to avoid rebuilding. Children are visited in separate statements because C++ does not fix the
// order in which arguments are evaluated, and the order decides how queued instructions line up.
const exp* childrenExp(nopZopVisitor& vis, const exp* e) {
  auto vExp = [&](const exp* x) { return visitZopExpr(vis, x); };
  auto vTyp = [&](const typ* t) { return visitZopType(vis, t); };
  auto vLv = [&](const lval* lv) { return visitZopLval(vis, lv); };
  switch (e->kind) {
    case exp::Const: {
      // An enum constant is the one kind of constant with a child, namely its value expression.
      auto c = dyn_cast<CEnum>(cast<Const>(e)->c);
      if (!c) return e;
      const exp* v2 = vExp(c->value);
      return v2 == c->value ? e : mk<Const>(mk<CEnum>(v2, c->name, c->ei));
    }
    case exp::Lval: {
      auto x = cast<Lval>(e);
      const lval* lv = vLv(x->lv);
      return lv == x->lv ? e : mk<Lval>(lv);
    }
    case exp::SizeOf: {
      auto x = cast<SizeOf>(e);
      const typ* t = vTyp(x->t);
      return t == x->t ? e : mk<SizeOf>(t);
    }
    case exp::SizeOfE: {
      auto x = cast<SizeOfE>(e);
      const exp* a = vExp(x->e);
      return a == x->e ? e : mk<SizeOfE>(a);
    }
    case exp::SizeOfStr:
      return e;
    case exp::AlignOf: {
      auto x = cast<AlignOf>(e);
      const typ* t = vTyp(x->t);
      return t == x->t ? e : mk<AlignOf>(t);
    }
    case exp::AlignOfE: {
      auto x = cast<AlignOfE>(e);
      const exp* a = vExp(x->e);
      return a == x->e ? e : mk<AlignOfE>(a);
    }
    case exp::UnOp: {
      auto x = cast<UnOp>(e);
      const exp* a = vExp(x->e);
      const typ* t = vTyp(x->t);
      return a == x->e && t == x->t ? e : mk<UnOp>(x->op, a, t);
    }
    case exp::BinOp: {
      auto x = cast<BinOp>(e);
      const exp* a = vExp(x->e1);
      const exp* b = vExp(x->e2);
      const typ* t = vTyp(x->t);
      return a == x->e1 && b == x->e2 && t == x->t ? e : mk<BinOp>(x->op, a, b, t);
    }
    // The queue does not record which arm an instruction came from. What is queued in e1 or e2
    // ends up before the whole statement and runs whatever the condition gives.
    case exp::Question: {
      auto x = cast<Question>(e);
      const exp* c = vExp(x->cond);
      const exp* a = vExp(x->e1);
      const exp* b = vExp(x->e2);
      const typ* t = vTyp(x->t);
      return c == x->cond && a == x->e1 && b == x->e2 && t == x->t ? e : mk<Question>(c, a, b, t);
    }
    // The type is visited before the operand, the other way round from UnOp and BinOp, so a
    // visitor that keeps state sees the target type first.
    case exp::CastE: {
      auto x = cast<CastE>(e);
      const typ* t = vTyp(x->t);
      const exp* a = vExp(x->e);
      return t == x->t && a == x->e ? e : mk<CastE>(t, a);
    }
    case exp::AddrOf: {
      auto x = cast<AddrOf>(e);
      const lval* lv = vLv(x->lv);
      return lv == x->lv ? e : mk<AddrOf>(lv);
    }
    case exp::AddrOfLabel:
      return e;
    case exp::StartOf: {
      auto x = cast<StartOf>(e);
      const lval* lv = vLv(x->lv);
      return lv == x->lv ? e : mk<StartOf>(lv);
    }
  }
  return e;
}

const lval* childrenLval(nopZopVisitor& vis, const lval* lv) {
  // A variable host goes to vvrbl, the method for uses; vvdec is for declarations. The offset is
  // visited in either case, and a new lval is made if the host or the offset differs.
  const lhost* h = lv->host;
  if (auto v = dyn_cast<Var>(h)) {
    // A use of a variable has no children of its own.
    varinfo* v2 = doVisit(vis, vis.vvrbl(v->v), [](nopZopVisitor&, varinfo* x) { return x; }, v->v);
    if (v2 != v->v) h = mk<Var>(v2);
  } else {
    auto m = cast<Mem>(h);
    const exp* e2 = visitZopExpr(vis, m->e);
    if (e2 != m->e) h = mk<Mem>(e2);
  }
  const offset* o = visitZopOffset(vis, lv->off);
  return h == lv->host && o == lv->off ? lv : mk<lval>(h, o);
}

// Every tail of the path is offered to voffs, including the closing NoOffset: for .f[1] it is
// asked about the field, the index and the end. A visitor can thus lengthen a path by replacing
// NoOffset.
const offset* childrenOffset(nopZopVisitor& vis, const offset* o) {
  switch (o->kind) {
    case offset::NoOffset:
      return o;
    case offset::Field: {
      auto x = cast<Field>(o);
      const offset* r = visitZopOffset(vis, x->rest);
      return r == x->rest ? o : mk<Field>(x->fi, r);
    }
    case offset::Index: {
      auto x = cast<Index>(o);
      const exp* e = visitZopExpr(vis, x->index);
      const offset* r = visitZopOffset(vis, x->rest);
      return e == x->index && r == x->rest ? o : mk<Index>(e, r);
    }
  }
  return o;
}

const offset* initOffset::get() const {
  // The full path is built on the first request and then kept, so visitors that do not ask for it
  // cost nothing.
  if (whole_) return whole_;
  // The levels whose path is not built yet, innermost first; each is then
  // built from the one around it.
  std::vector<const initOffset*> open;
  const initOffset* o = this;
  for (; !o->whole_; o = o->outer_) open.push_back(o);
  // If A is built and B and C lie inside it, a request on C collects C, B and then builds B from A
  // and C from B. Each level keeps its result, so later requests below B start there. The
  // outermost level must come with its path set, because the walk outwards stops at nothing else.
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->whole_ = addOffset((*it)->step_, (*it)->outer_->whole_);
  return whole_;
}

const init* childrenInit(nopZopVisitor& vis, varinfo* forvar, const initOffset& off, const init* i) {
  if (auto s = dyn_cast<SingleInit>(i)) {
    const exp* e = visitZopExpr(vis, s->e);
    return e == s->e ? i : mk<SingleInit>(e);
  }
  auto c = cast<CompoundInit>(i);
  // The type goes first, then for each part its offset and its initializer, in list order.
  const typ* t = visitZopType(vis, c->t);
  auto parts = mapNoCopy(
      [&](const initpart& p) {
        const offset* o2 = visitZopInitOffset(vis, p.first);
        // The nested path is made from the visited offset, so the inner visit sees the changed
        // step. This path object is a temporary that ends with the call; a visitor that needs the
        // path later should keep what get() returns.
        const init* i2 = visitZopInit(vis, forvar, initOffset(o2, off), p.second);
        return initpart{o2, i2};
      },
      c->inits);
  if (t == c->t && !parts) return i;
  return mk<CompoundInit>(t, parts ? std::move(*parts) : c->inits);
}

const instr* childrenInstr(nopZopVisitor& vis, const instr* i) {
  switch (i->kind) {
    case instr::Assign: {
      auto x = cast<Assign>(i);
      // The target is visited before the value, so instructions queued for the target come first.
      const lval* lv = visitZopLval(vis, x->lv);
      const exp* e = visitZopExpr(vis, x->e);
      return lv == x->lv && e == x->e ? i : mk<Assign>(lv, e, x->loc);
    }
    case instr::Call: {
      auto x = cast<Call>(i);
      // A call whose result is dropped has a null result, which is passed on without asking vlval.
      const lval* r = x->result ? visitZopLval(vis, x->result) : nullptr;
      const exp* f = visitZopExpr(vis, x->fn);
      auto args = mapNoCopy([&](const exp* a) { return visitZopExpr(vis, a); }, x->args);
      if (r == x->result && f == x->fn && !args) return i;
      return mk<Call>(r, f, args ? std::move(*args) : x->args, x->loc);
    }
    case instr::Asm: {
      auto x = cast<Asm>(i);
      bool changed = false;
      // Works on copies of the operand lists, since the instruction is const. If no operand
      // changed the copies are thrown away and i itself is returned.
      std::vector<asmoutput> outs = x->outputs;
      for (asmoutput& o : outs) {
        const lval* lv = visitZopLval(vis, o.lv);
        if (lv != o.lv) o.lv = lv, changed = true;
      }
      std::vector<asminput> ins = x->inputs;
      for (asminput& in : ins) {
        const exp* e = visitZopExpr(vis, in.e);
        if (e != in.e) in.e = e, changed = true;
      }
      if (!changed) return i;
      return mk<Asm>(x->attrs, x->templates, std::move(outs), std::move(ins), x->clobbers, x->loc);
    }
  }
  return i;
}

namespace {
// Only case values and range bounds are expressions; other labels are returned as they are.
const label* childrenLabel(nopZopVisitor& vis, const label* l) {
  if (auto c = dyn_cast<Case>(l)) {
    const exp* e = visitZopExpr(vis, c->e);
    return e == c->e ? l : mk<Case>(e, c->loc);
  }
  if (auto r = dyn_cast<CaseRange>(l)) {
    const exp* lo = visitZopExpr(vis, r->lo);
    const exp* hi = visitZopExpr(vis, r->hi);
    return lo == r->lo && hi == r->hi ? l : mk<CaseRange>(lo, hi, r->loc);
  }
  return l;
}

// pending receives what a condition queued, because it has to leave the queue before nested blocks
// are visited. For kinds without nested blocks, such as a return, the instructions stay in the
// visitor's queue and prependPending takes them from there.
const stmtkind* childrenKind(instrList& pending, nopZopVisitor& vis, const stmtkind* k) {
  auto vBlock = [&](block* b) { return visitZopBlock(vis, b); };
  auto vExp = [&](const exp* e) { return visitZopExpr(vis, e); };
  auto vInstrs = [&](const instrList& il) { return visitInstrList(vis, il); };
  switch (k->kind) {
    case stmtkind::Instr: {
      auto il = vInstrs(cast<Instr>(k)->instrs);
      return il ? mk<Instr>(std::move(*il)) : k;
    }
    case stmtkind::Return: {
      auto x = cast<Return>(k);
      const exp* e = visitOpt(vis, x->e);
      return e == x->e ? k : mk<Return>(e, x->loc);
    }
    case stmtkind::Goto:
    case stmtkind::Break:
    case stmtkind::Continue:
      return k;
    case stmtkind::ComputedGoto: {
      auto x = cast<ComputedGoto>(k);
      const exp* e = vExp(x->e);
      return e == x->e ? k : mk<ComputedGoto>(e, x->loc);
    }
    // visitZopStmt walks an If on its own spine, so this case serves direct calls of childrenStmt.
    // A change to the order of steps here has to be made there as well.
    case stmtkind::If: {
      auto x = cast<If>(k);
      const exp* e = vExp(x->cond);
      instrList q = vis.unqueueInstr();
      pending.insert(pending.end(), q.begin(), q.end());
      block* t = vBlock(x->thenBlock);
      block* f = vBlock(x->elseBlock);
      assertEmptyQueue(vis);
      return e == x->cond && t == x->thenBlock && f == x->elseBlock ? k : mk<If>(e, t, f, x->loc);
    }
    case stmtkind::Switch: {
      // The switch expression is evaluated once before the body, so its queued instructions can
      // stand before the statement, as with the condition of an If.
      auto x = cast<Switch>(k);
      const exp* e = vExp(x->e);
      instrList q = vis.unqueueInstr();
      pending.insert(pending.end(), q.begin(), q.end());
      block* b = vBlock(x->body);
      assertEmptyQueue(vis);
      return e == x->e && b == x->body ? k : mk<Switch>(e, b, x->cases, x->loc);
    }
    case stmtkind::Loop: {
      auto x = cast<Loop>(k);
      block* b = vBlock(x->body);
      return b == x->body ? k : mk<Loop>(b, x->loc, x->continueStmt, x->breakStmt);
    }
    case stmtkind::Block: {
      auto x = cast<Block>(k);
      block* b = vBlock(x->b);
      return b == x->b ? k : mk<Block>(b);
    }
    case stmtkind::TryFinally: {
      auto x = cast<TryFinally>(k);
      block* b = vBlock(x->body);
      block* f = vBlock(x->finally);
      return b == x->body && f == x->finally ? k : mk<TryFinally>(b, f, x->loc);
    }
    case stmtkind::TryExcept: {
      auto x = cast<TryExcept>(k);
      block* b = vBlock(x->body);
      // Separates the body from the filter: whatever the body left over would otherwise be counted
      // among the filter's instructions.
      assertEmptyQueue(vis);
      auto il = vInstrs(x->filterInstrs);
      const exp* e = vExp(x->filter);
      // What the filter expression queued runs just before it is tested.
      instrList q = vis.unqueueInstr();
      if (!q.empty()) {
        // No list means the filter's instructions were unchanged, so they are copied before
        // anything is added. With a in the filter and t queued by the expression, the result is a,
        // t.
        if (!il) il = x->filterInstrs;
        il->insert(il->end(), q.begin(), q.end());
      }
      block* h = vBlock(x->handler);
      if (b == x->body && !il && e == x->filter && h == x->handler) return k;
      return mk<TryExcept>(b, il ? std::move(*il) : x->filterInstrs, e, h, x->loc);
    }
    case stmtkind::TavSpawn: {
      auto x = cast<TavSpawn>(k);
      const exp* f = vExp(x->fn);
      auto args = mapNoCopy(vExp, x->args);
      // Instructions queued by the function or its arguments are not placed before this statement;
      // they are reported.
      assertEmptyQueue(vis);
      if (f == x->fn && !args) return k;
      return mk<TavSpawn>(f, args ? std::move(*args) : x->args, x->loc);
    }
    case stmtkind::TavFun: {
      auto x = cast<TavFun>(k);
      // The nested function places its queued instructions at the start of its own body, not
      // before this statement.
      fundec* fd = visitZopFunction(vis, x->fd);
      return fd == x->fd ? k : mk<TavFun>(fd, x->loc);
    }
  }
  return k;
}
}  // namespace

stmt* childrenStmt(instrList& pending, nopZopVisitor& vis, stmt* s) {
  // As for an If: a kind rewritten in place during the children's visit is
  // kept unless a child itself changed.
  const stmtkind* k = s->skind;
  const stmtkind* nk = childrenKind(pending, vis, k);
  // The kind is written into s, so s stays the same object and gotos that refer to it remain
  // valid.
  if (nk != k) s->skind = nk;
  auto labels = mapNoCopy([&](const label* l) { return childrenLabel(vis, l); }, s->slabels);
  if (labels) s->slabels = std::move(*labels);
  return s;
}

block* childrenBlock(nopZopVisitor& vis, block* b) {
  // Statements are compared by address. One that was changed in place counts as unchanged, and
  // then b itself is returned.
  auto ss = mapNoCopy([&](stmt* s) { return visitZopStmt(vis, s); }, b->bstmts);
  if (!ss) return b;
  return mk<block>(block{b->battrs, std::move(*ss)});
}

fundec* childrenFunction(nopZopVisitor& vis, fundec* f) {
  auto vDecl = [&](varinfo* v) { return visitZopVarDecl(vis, v); };
  // Declarations come before the body: first the function's own variable, then the locals, then
  // the formals. The function is changed in place and f is returned.
  f->sfunvar = vDecl(f->sfunvar);
  if (auto ls = mapNoCopy(vDecl, f->slocals.vec())) f->slocals = std::move(*ls);
  auto fs = mapNoCopy(vDecl, f->sformals.vec());
  // Always: the function's type is rebuilt from the formals, so it carries
  // their current names and no typedef layer.
  setFormals(f, fs ? std::move(*fs) : f->sformals.vec());
  // Taken now because the first statement of the body would find the queue filled, and inserted
  // only after the body's visit so that the visitor does not meet its own instructions.
  instrList queued = vis.unqueueInstr();
  f->sbody = visitZopBlock(vis, f->sbody);
  if (!queued.empty()) {
    auto& body = f->sbody->bstmts;
    body.insert(body.begin(), mkStmt(mk<Instr>(std::move(queued))));
  }
  return f;
}

const typ* childrenType(nopZopVisitor& vis, const typ* t) {
  auto vTyp = [&](const typ* x) { return visitZopType(vis, x); };
  auto vAttrs = [&](const attributes& a) { return visitAttrsOpt(vis, a); };
  // The walk stops at typedef, struct and enum uses apart from their attributes, so a struct that
  // holds a pointer to itself does not make it run forever.
  switch (t->kind) {
    case typ::TVoid:
    case typ::TInt:
    case typ::TFloat:
    case typ::TEnum:
    case typ::TBuiltin_va_list:
    case typ::TNamed:
    case typ::TComp: {
      // Only this use's attributes: a typedef's type is visited at its
      // GType, a struct's fields and an enum's items at their definitions.
      auto a = vAttrs(t->attrs);
      return a ? setTypeAttrs(t, std::move(*a)) : t;
    }
    case typ::TPtr: {
      auto x = cast<TPtr>(t);
      const typ* b = vTyp(x->base);
      auto a = vAttrs(x->attrs);
      if (b == x->base && !a) return t;
      return mk<TPtr>(b, a ? std::move(*a) : x->attrs);
    }
    case typ::TArray: {
      auto x = cast<TArray>(t);
      const typ* b = vTyp(x->base);
      // An array without a length keeps its null length.
      const exp* l = visitOpt(vis, x->len);
      auto a = vAttrs(x->attrs);
      if (b == x->base && l == x->len && !a) return t;
      return mk<TArray>(b, l, a ? std::move(*a) : x->attrs);
    }
    case typ::TFun: {
      auto x = cast<TFun>(t);
      const typ* r = vTyp(x->ret);
      // A present argument list is copied only when an argument changed; an
      // absent one stays absent.
      std::optional<std::vector<funarg>> args;
      if (x->args) {
        const std::vector<funarg>& old = *x->args;
        for (std::size_t i = 0; i < old.size(); ++i) {
          const typ* at = vTyp(old[i].type);
          auto aa = vAttrs(old[i].attrs);
          // Skipping is allowed only while nothing has changed. For (a, b, c) with b changed, step
          // 1 copies a and adds the new b, and step 2 must add c although it stayed the same.
          if (at == old[i].type && !aa && !args) continue;
          if (!args) args.emplace(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(i));
          args->push_back(funarg{old[i].name, at, aa ? std::move(*aa) : old[i].attrs});
        }
      }
      auto a = vAttrs(x->attrs);
      if (r == x->ret && !args && !a) return t;
      return mk<TFun>(r, args ? std::move(args) : x->args, x->isva, a ? std::move(*a) : x->attrs);
    }
  }
  return t;
}

// Changes the record in place and returns v, so uses that point to it see the new type, attributes
// and initializer. A different varinfo can come only from the visitor's answer to vvdec.
varinfo* childrenVarDecl(nopZopVisitor& vis, varinfo* v) {
  v->vtype = visitZopType(vis, v->vtype);
  if (auto a = visitAttrsOpt(vis, v->vattr)) v->vattr = std::move(*a);
  if (v->vinit && v->vinit->init) {
    // The path starts empty at the variable itself, and childrenInit extends it by one step for
    // each nested level.
    const init* i = visitZopInit(vis, v, noOffset(), v->vinit->init);
    if (i != v->vinit->init) v->vinit->init = i;
  }
  return v;
}

// The name stays and the parameters are visited in order; to rename or drop an attribute a visitor
// answers in vattr.
const attribute* childrenAttribute(nopZopVisitor& vis, const attribute* a) {
  auto ps = mapNoCopy([&](const attrparam* p) { return visitZopAttrParams(vis, p); }, a->params);
  return ps ? mk<attribute>(a->name, std::move(*ps)) : a;
}

const attrparam* childrenAttrparam(nopZopVisitor& vis, const attrparam* a) {
  auto vP = [&](const attrparam* p) { return visitZopAttrParams(vis, p); };
  switch (a->kind) {
    case attrparam::AInt:
    case attrparam::AStr:
      return a;
    case attrparam::ACons: {
      auto x = cast<ACons>(a);
      auto args = mapNoCopy(vP, x->args);
      return args ? mk<ACons>(x->name, std::move(*args)) : a;
    }
    case attrparam::ASizeOf: {
      // Leads from attributes back into types, so a type visitor also reaches a type named inside
      // sizeof in an attribute.
      auto x = cast<ASizeOf>(a);
      const typ* t = visitZopType(vis, x->t);
      return t == x->t ? a : mk<ASizeOf>(t);
    }
    case attrparam::AAlignOf: {
      auto x = cast<AAlignOf>(a);
      const typ* t = visitZopType(vis, x->t);
      return t == x->t ? a : mk<AAlignOf>(t);
    }
    case attrparam::ASizeOfE: {
      auto x = cast<ASizeOfE>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<ASizeOfE>(p);
    }
    case attrparam::AAlignOfE: {
      auto x = cast<AAlignOfE>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<AAlignOfE>(p);
    }
    case attrparam::AStar: {
      auto x = cast<AStar>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<AStar>(p);
    }
    case attrparam::AAddrOf: {
      auto x = cast<AAddrOf>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<AAddrOf>(p);
    }
    // These hold a signature instead of a type, and there is no visit for signatures, so the node
    // is returned unchanged after a warning. typeSigVisitor makes such nodes with ChangeTo, which
    // does not walk into what it returns.
    case attrparam::ASizeOfS:
    case attrparam::AAlignOfS:
      Zop::warn("Visitor inside of a type signature.");
      return a;
    case attrparam::AUnOp: {
      auto x = cast<AUnOp>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<AUnOp>(x->op, p);
    }
    case attrparam::ABinOp: {
      auto x = cast<ABinOp>(a);
      const attrparam* p1 = vP(x->a1);
      const attrparam* p2 = vP(x->a2);
      return p1 == x->a1 && p2 == x->a2 ? a : mk<ABinOp>(x->op, p1, p2);
    }
    case attrparam::ADot: {
      auto x = cast<ADot>(a);
      const attrparam* p = vP(x->a);
      return p == x->a ? a : mk<ADot>(p, x->field);
    }
    case attrparam::AIndex: {
      auto x = cast<AIndex>(a);
      const attrparam* p1 = vP(x->a);
      const attrparam* p2 = vP(x->index);
      return p1 == x->a && p2 == x->index ? a : mk<AIndex>(p1, p2);
    }
    case attrparam::AQuestion: {
      auto x = cast<AQuestion>(a);
      const attrparam* c = vP(x->cond);
      const attrparam* p1 = vP(x->a1);
      const attrparam* p2 = vP(x->a2);
      return c == x->cond && p1 == x->a1 && p2 == x->a2 ? a : mk<AQuestion>(c, p1, p2);
    }
  }
  return a;
}

const global* childrenGlobal(nopZopVisitor& vis, const global* g) {
  switch (g->kind) {
    case global::GType: {
      typeinfo* ti = cast<GType>(g)->ti;
      ti->ttype = visitZopType(vis, ti->ttype);
      return g;
    }
    case global::GCompDef: {
      compinfo* ci = cast<GCompDef>(g)->ci;
      for (fieldinfo* fi : ci->cfields) {
        fi->ftype = visitZopType(vis, fi->ftype);
        if (auto a = visitAttrsOpt(vis, fi->fattr)) fi->fattr = std::move(*a);
      }
      if (auto a = visitAttrsOpt(vis, ci->cattr)) ci->cattr = std::move(*a);
      return g;
    }
    case global::GEnumDef: {
      enuminfo* ei = cast<GEnumDef>(g)->ei;
      // In place: the items keep their names, only the values are visited.
      for (std::size_t i = 0; i < ei->eitems.size(); ++i) {
        // An item without a value expression keeps null.
        const exp* v = visitOpt(vis, ei->eitems[i].value);
        ei->eitems[i].value = v;
      }
      if (auto a = visitAttrsOpt(vis, ei->eattr)) ei->eattr = std::move(*a);
      return g;
    }
    case global::GVarDecl: {
      auto x = cast<GVarDecl>(g);
      varinfo* v = visitZopVarDecl(vis, x->v);
      return v == x->v ? g : mk<GVarDecl>(v, x->loc);
    }
    case global::GVar: {
      auto x = cast<GVar>(g);
      varinfo* v = visitZopVarDecl(vis, x->v);
      return v == x->v ? g : mk<GVar>(v, x->ii, x->loc);
    }
    case global::GFun: {
      auto x = cast<GFun>(g);
      fundec* fd = visitZopFunction(vis, x->fd);
      return fd == x->fd ? g : mk<GFun>(fd, x->loc);
    }
    case global::GPragma: {
      auto x = cast<GPragma>(g);
      auto r = visitAttrsOpt(vis, attributes{x->attr});
      if (!r) return g;
      // The global has room for exactly one attribute, so an empty answer is reported just like
      // one with two.
      if (r->size() != 1)
        Errormsg::s(Errormsg::unimp("visitZopAttributes returns more than one attribute"));
      return (*r)[0] == x->attr ? g : mk<GPragma>((*r)[0], x->loc);
    }
    // Declarations of a struct or enum have nothing visited here; fields and items are reached at
    // the definition.
    case global::GCompDecl:
    case global::GEnumDecl:
    case global::GAsm:
    case global::GText:
      return g;
  }
  return g;
}

}  // namespace Zop
