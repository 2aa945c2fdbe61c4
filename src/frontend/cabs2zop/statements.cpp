// Statements: doStatement with its catch-all, blocks, the merging of call
// casts, and the two thread statements (spawned statements and attached or
// detached blocks).
//
// Statement spines are walked with a loop: a statement whose last child is
// a statement (else-if chains, stacked case and label statements,
// sequences) is a link whose first part is done on the way down and whose
// rest on the way back, innermost first, exactly in the order of the
// recursive definition. Other nesting recurses, bounded like expressions.

#include <algorithm>

#include "frontend/cabs2zop/code.h"
#include "frontend/cabshelper.h"
#include "frontend/cabsvisit.h"
#include "zop/peephole.h"
#include "zop/typesig.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

// Counts nested doStatement calls for as long as it lives. The limit is tested before the
// increment: a constructor that throws runs no destructor, so the count stays balanced. A copy
// would decrement twice, hence the deleted copy operations.
class StmtNesting {
 public:
  StmtNesting() {
    if (cx().stmtDepth >= Zop::maxExpDepth)
      Errormsg::s(Zop::error("Statement nested more than %d levels deep", Zop::maxExpDepth));
    ++cx().stmtDepth;
  }
  ~StmtNesting() { --cx().stmtDepth; }
  StmtNesting(const StmtNesting&) = delete;
  StmtNesting& operator=(const StmtNesting&) = delete;
};

}  // namespace

int statementDepth() { return cx().stmtDepth; }

namespace {

location locOf(const Cabs::statement* s) { return convLoc(Cabshelper::get_statementloc(s)); }

// The replacement of a statement whose elaboration failed.
chunk recoverStatement(const Cabs::statement* s) {
  // Must be called from within a catch handler, because the text comes from the exception in
  // flight. The error is noted in hadErrors, and a labelled empty statement takes the place of the
  // failed one so that elaboration can go on.
  Errormsg::log("Error in doStatement (%s)\n", Errormsg::exceptionText(std::current_exception()));
  Errormsg::state.hadErrors = true;
  return consLabel("booo_statement", emptyChunk(), locOf(s), false);
}

// schedulerStack has an entry for each linked block being elaborated, so this holds anywhere in
// such a body, also in loops nested there.
bool insideLinkedBlock() { return !cx().fn.schedulerStack.empty(); }

// --- Thread statements ---------------------------------------------------------

Zop::varinfo* tav_set_sched() {
  if (auto v = lookupGlobalVar("tav_link")) return v->first;
  return Errormsg::s(Zop::error("tav_link not found"));
}

Zop::varinfo* tav_default_pool() {
  if (auto v = lookupGlobalVar("tav_default_threadpool")) return v->first;
  return Errormsg::s(Zop::error("tav_default_threadpool not found"));
}

// Builds "tmp = tav_link(e)" and pushes tmp. What the call returns is thereby kept in a local, and
// resetSched passes it back to tav_link when the block ends.
Zop::stmt* setSched(const Zop::exp* e) {
  // Both names are looked up before anything is pushed, so a missing one
  // leaves the stack as it was.
  Zop::varinfo* pool = tav_default_pool();
  Zop::varinfo* f = tav_set_sched();
  Zop::varinfo* tmp = newTempVar(Pretty::nil, true, pool->vtype);
  cx().fn.schedulerStack.push_back(tmp);
  return Zop::mkStmtOneInstr(
      mk<Zop::Call>(Zop::var(tmp), mk<Zop::Lval>(Zop::var(f)), std::vector<const Zop::exp*>{e}, Zop::unknownLoc));
}

Zop::stmt* resetSched() {
  // Builds the call that gives the innermost saved value back to tav_link. The name is looked up
  // before the pop, so a failure there does not change the stack.
  auto& stack = cx().fn.schedulerStack;
  if (stack.empty()) Errormsg::s(Zop::bug("No attached or detached block found. Please report this bug."));
  Zop::varinfo* f = tav_set_sched();
  Zop::varinfo* tmp = stack.back();
  Zop::stmt* s = Zop::mkStmtOneInstr(mk<Zop::Call>(nullptr, mk<Zop::Lval>(Zop::var(f)),
                                                    std::vector<const Zop::exp*>{mk<Zop::Lval>(Zop::var(tmp))},
                                                    Zop::unknownLoc));
  stack.pop_back();
  return s;
}

// Wraps the statement in a synthetic function without parameters that returns void, lets doDecl
// elaborate it as an inner function, and then spawns that function by name. The result is one
// block holding the function's definition followed by the spawn.
chunk doSpawn(const Cabs::SPAWN_STMT* sp) {
  using namespace Zop;
  location loc = convLoc(sp->loc);
  FunState& fn = cx().fn;
  // The spawned statement is the body of a function of its own, in no
  // attached or detached block; the stack comes back however that ends.
  Util::ScopedValue keepStack(fn.schedulerStack, std::vector<varinfo*>{});
  if (!keepStack.saved().empty())
    Errormsg::warn("tav_spawn in a detached or attached block will attach the spawned thread to the default "
                   "scheduler anyway (at %a).",
                   Pretty::A(d_loc, loc));
  currentLoc = loc;
  // In a function main with nextVID at 7 the name is "__main_spawn7"; the counter moves on, so two
  // spawns in one function get different names.
  std::string name = "__" + fn.currentFunction->sfunvar->vname + "_spawn" + std::to_string(nextVID++);
  Cabs::specifier spec{Cabs::mk<Cabs::SpecType>(Cabs::mk<Cabs::Tvoid>())};
  Cabs::single_name head{spec, Cabs::name{name, Cabs::mk<Cabs::PROTO>(Cabs::justBase(), std::vector<Cabs::single_name>{}, false),
                                          {}, sp->loc}};
  Cabs::block body{{}, {}, {sp->stmt}};
  const Cabs::definition* def = Cabs::mk<Cabs::FUNDEF>(std::move(head), std::move(body), sp->loc, sp->loc);
  chunk k = doDecl(false, def);
  const TavFun* tf = nullptr;
  // What follows relies on doDecl giving a single statement with nothing pending and no cases;
  // anything else means the inner function was not made.
  if (k.stmts.size() == 1 && k.postins.empty() && k.cases.empty()) tf = dyn_cast<TavFun>(k.stmts[0]->skind);
  if (!tf) Errormsg::s(Errormsg::bug("conversion of tav_spawn to inner function failed."));
  fundec* fd = tf->fd;
  fd->sfunvar->vtype = typeAddAttributes({mk<Attr>("cps")}, fd->sfunvar->vtype);
  const auto& bs = fd->sbody->bstmts;
  bool empty = bs.empty();
  // A body with nothing but a return without a value counts as empty too. The spawn is then
  // dropped with a warning and its inner function is not emitted.
  if (bs.size() == 1)
    if (auto r = dyn_cast<Return>(bs[0]->skind); r && !r->e) empty = true;
  if (empty) {
    Errormsg::warn("empty tav_spawn (at %a).", Pretty::A(d_loc, loc));
    return skipChunk();
  }
  stmt* spawn = mkStmt(mk<TavSpawn>(mk<Lval>(var(fd->sfunvar)), std::vector<const exp*>{}, loc));
  return s2c(mkStmt(mk<Block>(mkBlock({k.stmts[0], spawn}))));
}

chunk doLinked(const Cabs::LINKED_STMT* l) {
  // The scheduler expression is elaborated before the push, so it still belongs to the surrounding
  // block. The steps are separate statements because they change schedulerStack: setSched pushes,
  // the body sees the entry, resetSched pops. As arguments of one concat call their order would
  // not be fixed.
  expResult r = doExp(false, l->sched, resultAction::Value());
  chunk enter = s2c(setSched(r.e));
  chunk body = doStatement(l->body);
  chunk leave = s2c(resetSched());
  return concat(std::move(r.c), concat(std::move(enter), concat(std::move(body), std::move(leave))));
}

// --- The kinds that are no spine link ------------------------------------------

chunk effectsOf(const Cabs::expression* e) { return doExp(false, e, resultAction::Drop()).c; }

[[gnu::noinline]] chunk doReturn(const Cabs::RETURN_STMT* r, location loc) {
  using namespace Zop;
  const typ* rt = cx().fn.currentReturnType;
  bool isVoid = isa<TVoid>(unrollType(rt));
  if (r->expr->kind == Cabs::expression::NOTHING) {
    // A missing value is a warning and not an error; the return is emitted without one.
    if (!isVoid) warn("Return statement without a value in function returning %a", Pretty::A(d_type, rt));
    return returnChunk(nullptr, loc);
  }
  if (isVoid) {
    warn("Return statement with a value in function returning void");
    // The value is dropped but its side effects stay: in a void function "return g();" becomes the
    // call to g followed by a plain return.
    chunk c = effectsOf(r->expr);
    return concat(std::move(c), returnChunk(nullptr, loc));
  }
  // The declared type is kept for the message above, while the value is elaborated for and cast to
  // the type that withoutUnusedResult gives.
  const typ* rt2 = withoutUnusedResult(rt);
  expResult v = doExp(false, r->expr, resultAction::Value(rt2));
  const exp* e = castTo(false, v.t, rt2, v.e).second;
  return concat(std::move(v.c), returnChunk(e, loc));
}

[[gnu::noinline]] chunk doComputedGoto(const Cabs::COMPUTED_GOTO_STMT* g, location loc) {
  using namespace Zop;
  // With the option set, the jump is kept as a ComputedGoto statement. Otherwise the function gets
  // one int variable and one switch over it, and the jumps share them: each stores its address,
  // cast to int, and control goes to that switch.
  if (Zop::opts.useComputedGoto) {
    currentLoc = loc;
    expResult r = doExp(false, g->expr, resultAction::Value(voidPtrType));
    return concat(std::move(r.c), s2c(mkStmt(mk<ComputedGoto>(r.e, loc))));
  }
  if (insideLinkedBlock())
    Errormsg::s(Errormsg::error("Computed gotos forbidden inside detached and attached block (at %a).",
                                Pretty::A(d_loc, loc)));
  currentLoc = loc;
  expResult r = doExp(false, g->expr, resultAction::Value(voidPtrType));
  auto assign = [&](varinfo* v) { return i2c(mk<Assign>(var(v), makeCast(r.e, intType), loc)); };
  FunState& fn = cx().fn;
  // The dispatch switch exists already, so the jump is an assignment and a goto. The cell points
  // straight at the switch statement and needs no entry in pendingGotos.
  if (fn.computedGotoState) {
    chunk a = assign(fn.computedGotoState->var);
    return concat(std::move(r.c),
                  concat(std::move(a), s2c(mkStmt(mk<Goto>(newStmtCell(fn.computedGotoState->dispatch), loc)))));
  }
  specResult spec;
  spec.bt = intType;
  chunk d = createLocal(spec, Cabs::init_name{Cabs::name{"__compgoto", Cabs::justBase(), {}, g->loc}, Cabs::noInit()});
  if (isNotEmpty(d)) Errormsg::s(unimp("Non-empty chunk in creating temporary for goto *"));
  // createLocal returns a chunk and not the variable, so the varinfo is fetched by its source name
  // right after the declaration.
  auto found = lookupVar("__compgoto");
  if (!found) Errormsg::s(bug("Cannot find temporary for goto *"));
  varinfo* v = found->first;
  // The switch starts with no cases and an empty body. It stands where the first computed goto is,
  // directly after the assignment, so that jump falls into it while later ones reach it by goto.
  stmt* sw = mkStmt(mk<Switch>(mk<Lval>(var(v)), mkBlock({}), std::vector<stmt*>{}, loc));
  sw->slabels = {mk<Label>("__docompgoto", loc, false)};
  fn.computedGotoState = FunState::compGoto{v, sw};
  chunk a = assign(v);
  return concat(std::move(r.c), concat(std::move(a), s2c(sw)));
}

[[gnu::noinline]] chunk doAsm(const Cabs::ASM_STMT* a, location loc) {
  using namespace Zop;
  attributes attrs = a->quals.empty() ? attributes{} : doAttributes(a->quals);
  currentLoc = loc;
  chunk acc = emptyChunk();
  std::vector<std::string> templ = a->templ;
  std::vector<asmoutput> outs;
  std::vector<asminput> ins;
  std::vector<std::string> clobbers;
  if (!a->details) {
    // An asm without operands takes its text literally, whereas the Asm instruction built here
    // uses % for operands. Each one is doubled, so "mov %eax" becomes "mov %%eax". In msvcMode the
    // text is left alone.
    if (!Zop::opts.msvcMode)
      for (std::string& t : templ) {
        std::string d;
        for (char ch : t) {
          d += ch;
          if (ch == '%') d += '%';
        }
        t = std::move(d);
      }
  } else {
    for (const Cabs::asm_operand& o : a->details->outputs) {
      expResult r = doExp(false, o.expr, resultAction::Value());
      const lval* lv = nullptr;
      // An output has to be a place to store into. An array used as a value arrives as a StartOf,
      // and the lvalue is taken from inside it.
      if (auto l = dyn_cast<Lval>(r.e))
        lv = l->lv;
      else if (auto s = dyn_cast<StartOf>(r.e))
        lv = s->lv;
      else
        Errormsg::s(error("Expected lval for ASM outputs"));
      outs.push_back({o.name, o.constraint, lv});
      acc = concat(std::move(acc), std::move(r.c));
    }
    for (const Cabs::asm_operand& o : a->details->inputs) {
      expResult r = doExp(false, o.expr, resultAction::Value());
      acc = concat(std::move(acc), std::move(r.c));
      ins.push_back({o.name, o.constraint, r.e});
    }
    clobbers = a->details->clobbers;
  }
  // Side effects of the operand expressions run before the asm itself, outputs first and then
  // inputs, in the order they were written.
  return concat(std::move(acc), i2c(mk<Asm>(attrs, templ, outs, ins, clobbers, loc)));
}

[[gnu::noinline]] chunk doTryExcept(const Cabs::TRY_EXCEPT_STMT* t, location loc) {
  using namespace Zop;
  currentLoc = loc;
  chunk cb = doBody(t->body);
  expResult f = doExp(false, t->filter, resultAction::Value());
  chunk ch = doBody(t->handler);
  // The bodies become closed blocks below, where an enclosing switch could no longer collect their
  // case labels, so cases are refused here.
  if (!cb.cases.empty() || !ch.cases.empty() || !f.c.cases.empty())
    Errormsg::s(error("Try statements cannot contain switch cases"));
  // TryExcept holds the filter as a list of instructions and an expression. The filter's
  // statements must therefore compact to nothing or to a single instruction statement; control
  // flow in it is an error. Pending instructions follow those of the statement.
  std::vector<stmt*> ss = compactStmts(f.c.stmts);
  std::vector<const instr*> il;
  if (ss.size() == 1) {
    auto in = dyn_cast<Instr>(ss[0]->skind);
    if (!in) Errormsg::s(error("Except expression contains unexpected statement"));
    il = in->instrs;
  } else if (ss.size() > 1) {
    Errormsg::s(error("Except expression contains too many statements"));
  }
  il.insert(il.end(), f.c.postins.begin(), f.c.postins.end());
  return s2c(mkStmt(mk<TryExcept>(c2block(std::move(cb)), std::move(il), f.e, c2block(std::move(ch)), loc)));
}

[[gnu::noinline]] chunk doTryFinally(const Cabs::TRY_FINALLY_STMT* t, location loc) {
  using namespace Zop;
  currentLoc = loc;
  chunk cb = doBody(t->body);
  chunk ch = doBody(t->finaliser);
  // As in doTryExcept, case labels may not cross the border of a try body.
  if (!cb.cases.empty() || !ch.cases.empty()) Errormsg::s(error("Try statements cannot contain switch cases"));
  return s2c(mkStmt(mk<TryFinally>(c2block(std::move(cb)), c2block(std::move(ch)), loc)));
}

// Whether a condition may define a struct, union or enum: only a type name
// (of a cast, sizeof or alignof) or a statement expression can, and most
// conditions hold neither. A short walk tells those apart without the
// visitor; past the depth it looks at, the visitor answers.
bool mayDefineTag(const Cabs::expression* e) {
  constexpr int deepest = 64;
  static std::vector<std::pair<const Cabs::expression*, int>> todo;  // kept for its room
  todo.assign(1, {e, 0});
  while (!todo.empty()) {
    const Cabs::expression* x = todo.back().first;
    const int depth = todo.back().second;
    todo.pop_back();
    // Answering true too often costs a visitor walk and nothing else, since definesTag then looks
    // properly. The depth limit and the default case below both rely on this.
    if (depth > deepest) return true;
    auto push = [&](const Cabs::expression* c) { todo.push_back({c, depth + 1}); };
    switch (x->kind) {
      case Cabs::expression::NOTHING:
      case Cabs::expression::CONSTANT:
      case Cabs::expression::VARIABLE:
      case Cabs::expression::LABELADDR: break;
      case Cabs::expression::UNARY: push(Cabs::cast<Cabs::UNARY>(x)->operand); break;
      case Cabs::expression::BINARY:
        push(Cabs::cast<Cabs::BINARY>(x)->left);
        push(Cabs::cast<Cabs::BINARY>(x)->right);
        break;
      case Cabs::expression::QUESTION: {
        auto q = Cabs::cast<Cabs::QUESTION>(x);
        push(q->cond);
        push(q->thenE);
        push(q->elseE);
        break;
      }
      case Cabs::expression::CALL:
        push(Cabs::cast<Cabs::CALL>(x)->func);
        for (const Cabs::expression* a : Cabs::cast<Cabs::CALL>(x)->args) push(a);
        break;
      case Cabs::expression::COMMA:
        for (const Cabs::expression* a : Cabs::cast<Cabs::COMMA>(x)->exprs) push(a);
        break;
      case Cabs::expression::PAREN: push(Cabs::cast<Cabs::PAREN>(x)->expr); break;
      case Cabs::expression::EXPR_SIZEOF: push(Cabs::cast<Cabs::EXPR_SIZEOF>(x)->expr); break;
      case Cabs::expression::EXPR_ALIGNOF: push(Cabs::cast<Cabs::EXPR_ALIGNOF>(x)->expr); break;
      case Cabs::expression::INDEX:
        push(Cabs::cast<Cabs::INDEX>(x)->array);
        push(Cabs::cast<Cabs::INDEX>(x)->index);
        break;
      case Cabs::expression::MEMBEROF: push(Cabs::cast<Cabs::MEMBEROF>(x)->object); break;
      case Cabs::expression::MEMBEROFPTR: push(Cabs::cast<Cabs::MEMBEROFPTR>(x)->object); break;
      // Casts and statement expressions, among others, end up here.
      default: return true;
    }
  }
  return false;
}

// Whether a condition defines a struct, union or enum (a tag or
// enumerators the statement's body sees and nothing after it does). Such a
// condition is elaborated before the body; any other after it, as always.
bool definesTag(const Cabs::expression* e) {
  if (!mayDefineTag(e)) return false;
  struct Finder : Cabsvisit::nopCabsVisitor {
    bool found = false;
    Cabsvisit::visitAction<const Cabs::typeSpecifier*> vtypespec(const Cabs::typeSpecifier* ts) override {
      if (auto s = Cabs::dyn_cast<Cabs::Tstruct>(ts); s && s->fields) found = true;
      if (auto u = Cabs::dyn_cast<Cabs::Tunion>(ts); u && u->fields) found = true;
      if (auto n = Cabs::dyn_cast<Cabs::Tenum>(ts); n && n->items) found = true;
      if (found) return Cabsvisit::SkipChildren;
      return Cabsvisit::DoChildren;
    }
    Cabsvisit::visitAction<const Cabs::expression*> vexpr(const Cabs::expression*) override {
      // One definition settles the answer, so the rest of the expression is skipped once it is
      // found.
      if (found) return Cabsvisit::SkipChildren;
      return Cabsvisit::DoChildren;
    }
  } finder;
  Cabsvisit::visitCabsExpression(finder, e);
  return finder.found;
}

// The scope of a selection or iteration statement, closed when the
// statement is done (also when its elaboration fails).
struct StatementScope {
  StatementScope() { enterScope(); }
  ~StatementScope() { exitScope(); }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;
};

// A condition elaborated ahead, put around its two continuations. With
// both empty only the condition's effects remain.
chunk placeCondition(condExp* c, chunk st, chunk sf) {
  // Without continuations there is nothing to branch to, so a leaf condition shrinks to its own
  // chunk. Compound conditions still go through compileCondExp, as their parts may depend on one
  // another.
  if (!isNotEmpty(st) && !isNotEmpty(sf) && c->kind == condExp::CondLeaf) return std::move(c->leafChunk);
  return compileCondExp(c, std::move(st), std::move(sf));
}

// Builds an endless loop whose first statement leaves it when the condition is false: "while (x <
// 3) x++;" becomes loop { if (x < 3) ; else break; x++; }.
[[gnu::noinline]] chunk doWhile(const Cabs::WHILE_STMT* w, location loc) {
  // The loop is a block: a tag declared in the condition is seen by the
  // body and not after the loop.
  StatementScope scope;
  condExp* ahead = nullptr;
  // The body may use the tag, so such a condition has to be elaborated first. Its code is kept in
  // ahead and placed once the body is done.
  if (definesTag(w->cond)) {
    Zop::currentLoc = loc;
    ahead = doCondExp(false, w->cond);
  }
  startLoop(true);
  chunk cb = doStatement(w->body);
  // Made before exitLoop because breakChunk checks that a breakable construct is open, and this
  // break leaves the loop being closed.
  chunk brk = breakChunk(loc);
  exitLoop();
  Zop::currentLoc = loc;
  chunk cond = ahead ? placeCondition(ahead, skipChunk(), std::move(brk))
                     : doCondition(false, w->cond, skipChunk(), std::move(brk));
  return loopChunk(concat(std::move(cond), std::move(cb)));
}

// The body comes first and the test last: loop { body; if (cond) ; else break; }. A continue must
// still evaluate the test, so startLoop gets false and the label goes on the condition.
[[gnu::noinline]] chunk doDoWhile(const Cabs::DO_WHILE_STMT* w, location loc) {
  startLoop(false);
  chunk cb = doStatement(w->body);
  Zop::currentLoc = loc;
  chunk brk = breakChunk(loc);
  enterScope();  // as in doWhile
  // The label is put on while the loop is still on continueStack, and after the body, which
  // decides whether a label is needed.
  chunk cond = consLabContinue(doCondition(false, w->cond, skipChunk(), std::move(brk)));
  exitScope();
  exitLoop();
  return loopChunk(concat(std::move(cb), std::move(cond)));
}

// Gives init followed by loop { test; body; step }. The scope opens before the initialiser, so a
// variable declared there is seen by condition, step and body and ends with the loop.
[[gnu::noinline]] chunk doFor(const Cabs::FOR_STMT* f, location loc) {
  Zop::currentLoc = loc;
  enterScope();
  chunk init;
  if (auto ie = Cabs::dyn_cast<Cabs::FOR_INIT_EXPR>(f->init))
    init = effectsOf(ie->expr);
  else
    init = doDecl(false, Cabs::cast<Cabs::FOR_INIT_DECL>(f->init)->def);
  // A tag declared in the condition is seen by the step and the body.
  condExp* ahead = nullptr;
  if (f->cond->kind != Cabs::expression::NOTHING && definesTag(f->cond)) ahead = doCondExp(false, f->cond);
  // Elaborated before the body but placed after it. Because this precedes startLoop, the step does
  // not count as being inside the loop.
  chunk step = effectsOf(f->step);
  startLoop(false);
  chunk cb = doStatement(f->body);
  Zop::currentLoc = loc;
  // A continue in the body has to run the step, so the label goes on the step's first statement.
  // For an empty step consLabel makes an empty statement to carry it.
  chunk stepc = consLabContinue(std::move(step));
  chunk brk = breakChunk(loc);
  exitLoop();
  chunk res;
  // A missing condition counts as true: no test is emitted, and the loop ends through a break,
  // return or goto in its body.
  if (f->cond->kind == Cabs::expression::NOTHING) {
    res = concat(std::move(init), loopChunk(concat(std::move(cb), std::move(stepc))));
  } else {
    chunk cond = ahead ? placeCondition(ahead, skipChunk(), std::move(brk))
                       : doCondition(false, f->cond, skipChunk(), std::move(brk));
    res = concat(std::move(init), loopChunk(concat(std::move(cond), concat(std::move(cb), std::move(stepc)))));
  }
  exitScope();
  return res;
}

[[gnu::noinline]] chunk doSwitch(const Cabs::SWITCH_STMT* sw, location loc) {
  using namespace Zop;
  currentLoc = loc;
  // The switch is a block: a tag declared in its expression is seen by its
  // body and not after it.
  enterScope();
  expResult r = doExp(false, sw->expr, resultAction::Value());
  if (!isIntegralType(r.t)) Errormsg::s(error("Switch on a non-integer expression."));
  // Case values are later cast to the type of e, so the promotion matters: for a switch on a char
  // the labels are compared as int, and 300 is not cut down to a char.
  const exp* e = mkCastT(r.e, r.t, integralPromotion(r.t));
  // A switch opens a break level and no continue level, so a continue in its body refers to the
  // loop outside.
  enter_break_env();
  chunk cb = doStatement(sw->body);
  exit_break_env();
  exitScope();
  // The side effects of the switch expression come first, outside the Switch statement that
  // switchChunk builds from the body.
  return concat(std::move(r.c), switchChunk(e, std::move(cb), loc));
}

// The kinds that are not spine links.
chunk doStatementLeaf(const Cabs::statement* s) {
  using namespace Zop;
  switch (s->kind) {
    case Cabs::statement::EMPTY_STMT: return skipChunk();
    case Cabs::statement::COMPUTATION: {
      auto c = Cabs::cast<Cabs::COMPUTATION>(s);
      currentLoc = convLoc(c->loc);
      FunState& fn = cx().fn;
      // For the statement recorded in stmtExprStmt the value is wanted as well as the effects. It
      // is evaluated as a value, and the expression and its type are handed back through
      // stmtExprValue.
      if (s == fn.stmtExprStmt && fn.stmtExprValue) {
        expResult r = doExp(false, c->expr, resultAction::Value());
        *fn.stmtExprValue = std::make_pair(r.e, r.t);
        return std::move(r.c);
      }
      return effectsOf(c->expr);
    }
    case Cabs::statement::BLOCK_STMT: {
      auto b = Cabs::cast<Cabs::BLOCK_STMT>(s);
      currentLoc = convLoc(b->loc);
      return doBody(b->blk);
    }
    case Cabs::statement::WHILE_STMT: {
      auto w = Cabs::cast<Cabs::WHILE_STMT>(s);
      return doWhile(w, convLoc(w->loc));
    }
    case Cabs::statement::DO_WHILE_STMT: {
      auto w = Cabs::cast<Cabs::DO_WHILE_STMT>(s);
      return doDoWhile(w, convLoc(w->loc));
    }
    case Cabs::statement::FOR_STMT: {
      auto f = Cabs::cast<Cabs::FOR_STMT>(s);
      return doFor(f, convLoc(f->loc));
    }
    case Cabs::statement::BREAK_STMT: {
      location loc = convLoc(Cabs::cast<Cabs::BREAK_STMT>(s)->loc);
      currentLoc = loc;
      // A jump out of a linked block would pass over the tav_link call that resetSched puts after
      // the body, so break, continue and goto are refused there.
      if (insideLinkedBlock())
        Errormsg::s(error("break is forbidden in attached and\n          detached blocks (at %a).", Pretty::A(d_loc, loc)));
      return breakChunk(loc);
    }
    case Cabs::statement::CONTINUE_STMT: {
      location loc = convLoc(Cabs::cast<Cabs::CONTINUE_STMT>(s)->loc);
      currentLoc = loc;
      if (insideLinkedBlock())
        Errormsg::s(
            error("continue is forbidden in attached and\n          detached blocks (at %a).", Pretty::A(d_loc, loc)));
      return continueOrLabelChunk(loc);
    }
    case Cabs::statement::RETURN_STMT: {
      auto r = Cabs::cast<Cabs::RETURN_STMT>(s);
      location loc = convLoc(r->loc);
      currentLoc = loc;
      return doReturn(r, loc);
    }
    case Cabs::statement::SWITCH_STMT: {
      auto sw = Cabs::cast<Cabs::SWITCH_STMT>(s);
      return doSwitch(sw, convLoc(sw->loc));
    }
    case Cabs::statement::GOTO_STMT: {
      auto g = Cabs::cast<Cabs::GOTO_STMT>(s);
      location loc = convLoc(g->loc);
      currentLoc = loc;
      if (insideLinkedBlock())
        Errormsg::s(Errormsg::error("Goto forbidden inside detached and attached block (at %a).", Pretty::A(d_loc, loc)));
      // The name is looked up where the goto stands, so a local label of an enclosing block takes
      // precedence over a function-wide one of the same name.
      return gotoChunk(lookupLabel(g->label), loc);
    }
    case Cabs::statement::COMPUTED_GOTO_STMT: {
      auto g = Cabs::cast<Cabs::COMPUTED_GOTO_STMT>(s);
      return doComputedGoto(g, convLoc(g->loc));
    }
    case Cabs::statement::DEFINITION_STMT: return doDecl(false, Cabs::cast<Cabs::DEFINITION_STMT>(s)->def);
    case Cabs::statement::ASM_STMT: {
      auto a = Cabs::cast<Cabs::ASM_STMT>(s);
      return doAsm(a, convLoc(a->loc));
    }
    case Cabs::statement::TRY_EXCEPT_STMT: {
      auto t = Cabs::cast<Cabs::TRY_EXCEPT_STMT>(s);
      return doTryExcept(t, convLoc(t->loc));
    }
    case Cabs::statement::TRY_FINALLY_STMT: {
      auto t = Cabs::cast<Cabs::TRY_FINALLY_STMT>(s);
      return doTryFinally(t, convLoc(t->loc));
    }
    case Cabs::statement::SPAWN_STMT: return doSpawn(Cabs::cast<Cabs::SPAWN_STMT>(s));
    case Cabs::statement::LINKED_STMT: return doLinked(Cabs::cast<Cabs::LINKED_STMT>(s));
    case Cabs::statement::FUNDEF_STMT: return doDecl(false, Cabs::cast<Cabs::FUNDEF_STMT>(s)->def);
    default: break;
  }
  // Reached if a spine kind arrives here, which means linkBefore gave no next statement for it.
  return Errormsg::s(bug("doStatement: not a leaf statement"));
}

// One link of a statement spine and what its first part computed.
struct Link {
  // Filled by linkBefore on the way down and read by linkLabel or linkAfter on the way back. The
  // scope is owned by a unique_ptr, so a Link can be moved into the vector but not copied, and the
  // scope is closed once.
  const Cabs::statement* s;
  location loc;
  chunk first;                      // IF: the then-branch
  condExp* cond = nullptr;          // IF: its condition, when elaborated ahead
  std::unique_ptr<StatementScope> scope;  // IF: the statement's scope, when it needs one
  const Zop::exp* v1 = nullptr;     // CASE, CASE_RANGE: the value(s)
  const Zop::exp* v2 = nullptr;
};

const Zop::exp* caseValue(const Cabs::expression* e) {
  expResult r = doExp(true, e, resultAction::Value());
  // A constant needs no code of its own; a chunk with anything in it means that the case value has
  // effects.
  if (isNotEmpty(r.c)) Errormsg::s(Zop::error("Case statement with a non-constant"));
  return r.e;
}

// The first part of a spine link; the statement to go on with, or null when
// s is no link.
const Cabs::statement* linkBefore(Link& l) {
  using namespace Zop;
  const Cabs::statement* s = l.s;
  switch (s->kind) {
    // The first statement is left for linkAfter, so the second one is elaborated before it
    // although the code comes out in source order.
    case Cabs::statement::SEQUENCE_STMT: return Cabs::cast<Cabs::SEQUENCE_STMT>(s)->second;
    case Cabs::statement::IF_STMT: {
      auto i = Cabs::cast<Cabs::IF_STMT>(s);
      l.loc = convLoc(i->loc);
      // The if statement is a block: a tag declared in the condition is
      // seen by both branches (elaborated after it) and not after the if.
      if (definesTag(i->cond)) {
        l.scope = std::make_unique<StatementScope>();
        currentLoc = l.loc;
        l.cond = doCondExp(false, i->cond);
      }
      // The then-branch recurses through doStatement while the else-branch continues the spine, so
      // a long else-if chain adds one link per if and no deeper recursion.
      l.first = doStatement(i->thenS);
      // A null result would be read as "no link", so an if without an else needs a statement here
      // too, such as an empty one.
      return i->elseS;
    }
    case Cabs::statement::CASE_STMT: {
      auto c = Cabs::cast<Cabs::CASE_STMT>(s);
      l.loc = currentLoc = convLoc(c->loc);
      l.v1 = caseValue(c->expr);
      return c->stmt;
    }
    case Cabs::statement::CASE_RANGE_STMT: {
      auto c = Cabs::cast<Cabs::CASE_RANGE_STMT>(s);
      l.loc = currentLoc = convLoc(c->loc);
      l.v1 = caseValue(c->low);
      l.v2 = caseValue(c->high);
      return c->stmt;
    }
    case Cabs::statement::DEFAULT_STMT: {
      auto d = Cabs::cast<Cabs::DEFAULT_STMT>(s);
      l.loc = currentLoc = convLoc(d->loc);
      return d->stmt;
    }
    case Cabs::statement::LABEL_STMT: {
      auto d = Cabs::cast<Cabs::LABEL_STMT>(s);
      l.loc = currentLoc = convLoc(d->loc);
      if (insideLinkedBlock())
        Errormsg::s(
            Errormsg::error("Labels forbidden inside detached and attached block (at %a).", Pretty::A(d_loc, l.loc)));
      // The looked-up name is tested: a local label renamed by genNewLocalLabel may reuse a source
      // name from another block, while a function-wide label may be defined once.
      if (!cx().fn.definedLabels.insert(lookupLabel(d->label)).second)
        Errormsg::s(Zop::error("Duplicate label %s", d->label));
      return d->stmt;
    }
    default: return nullptr;
  }
}

// The label a label link puts on its statement; null for other links.
const Zop::label* linkLabel(const Link& l) {
  using namespace Zop;
  auto fold = [](const exp* v) { return Zop::opts.lowerConstants ? foldWhole(false, v) : v; };
  // A null result tells doStatement that the link is an if or a sequence, which linkAfter has to
  // finish. Labels are made here and merely gathered, not yet attached to a statement.
  switch (l.s->kind) {
    case Cabs::statement::CASE_STMT: return mk<Case>(fold(l.v1), l.loc);
    case Cabs::statement::CASE_RANGE_STMT: return mk<CaseRange>(fold(l.v1), fold(l.v2), l.loc);
    case Cabs::statement::DEFAULT_STMT: return mk<Default>(l.loc);
    case Cabs::statement::LABEL_STMT:
      return mk<Label>(lookupLabel(Cabs::cast<Cabs::LABEL_STMT>(l.s)->label), l.loc, true);
    default: return nullptr;
  }
}

// The rest of a spine link, given the chunk of its last child.
chunk linkAfter(Link& l, chunk below) {
  using namespace Zop;
  const Cabs::statement* s = l.s;
  auto fold = [](const exp* v) { return Zop::opts.lowerConstants ? foldWhole(false, v) : v; };
  switch (s->kind) {
    case Cabs::statement::SEQUENCE_STMT: {
      // Elaborated last, placed first: below already holds the code of the second statement.
      chunk c1 = doStatement(Cabs::cast<Cabs::SEQUENCE_STMT>(s)->first);
      return concat(std::move(c1), std::move(below));
    }
    case Cabs::statement::IF_STMT:
    {
      currentLoc = l.loc;
      // Moved into a local so that the scope stays open while the condition is placed and closes
      // when this function is left, by return or by exception.
      std::unique_ptr<StatementScope> scope = std::move(l.scope);  // closed on the way out
      if (l.cond) return placeCondition(l.cond, std::move(l.first), std::move(below));
      return doCondition(false, Cabs::cast<Cabs::IF_STMT>(s)->cond, std::move(l.first), std::move(below));
    }
    case Cabs::statement::CASE_STMT: return caseChunk(fold(l.v1), l.loc, std::move(below));
    case Cabs::statement::CASE_RANGE_STMT: return caseRangeChunk(fold(l.v1), fold(l.v2), l.loc, std::move(below));
    case Cabs::statement::DEFAULT_STMT: return defaultChunk(l.loc, std::move(below));
    case Cabs::statement::LABEL_STMT:
      return consLabel(lookupLabel(Cabs::cast<Cabs::LABEL_STMT>(s)->label), std::move(below), l.loc, true);
    default: break;
  }
  return below;
}

}  // namespace

// Walks down the last children, storing a Link for each, elaborates the leaf where the chain ends,
// and then builds the code from the innermost link outwards in below. A failure replaces the
// smallest statement around it, and the rest of the function is still elaborated.
chunk doStatement(const Cabs::statement* s) {
  std::vector<Link> links;
  std::optional<chunk> below;
  try {
    // One level for the whole spine: a thousand stacked case labels count once, whereas bodies and
    // then-branches add a level through their own calls.
    StmtNesting depth;
    const Cabs::statement* x = s;
    for (;;) {
      Link l{x, Zop::currentLoc, {}};
      const Cabs::statement* next = nullptr;
      // A failure in a link's first part or in the leaf ends the walk with a replacement for x.
      // The links already stored stay valid and are completed around that replacement.
      try {
        next = linkBefore(l);
        if (!next) below = doStatementLeaf(x);
      } catch (...) {
        below = recoverStatement(x);
      }
      if (!next) break;
      links.push_back(std::move(l));
      x = next;
    }
    // Stacked labels are gathered and put on their statement at once.
    std::vector<const Zop::label*> labels;  // innermost first
    // Turns the gathered labels outermost first, as prependLabels expects. For "a: case 1: x;" the
    // way back collects case 1 and then a, and the reversal gives a, case 1. Placing them together
    // saves an insertion at the front of the list for each label.
    auto placeLabels = [&] {
      if (labels.empty()) return;
      std::reverse(labels.begin(), labels.end());
      below = prependLabels(std::move(*below), labels);
      labels.clear();
    };
    // The test compares before it decrements, so the unsigned index runs from size - 1 down to 0
    // and the loop is skipped when there are no links.
    for (std::size_t i = links.size(); i-- > 0;) {
      try {
        if (const Zop::label* l = linkLabel(links[i])) {
          labels.push_back(l);
          continue;
        }
        // The labels gathered so far belong to the statement inside this link, so they must be
        // attached before below becomes part of the if or sequence.
        placeLabels();
        below = linkAfter(links[i], std::move(*below));
      } catch (...) {
        placeLabels();  // registered, as each would have been by its own step
        // The replacement stands for the whole statement of this link, including the code already
        // built for its last child.
        below = recoverStatement(links[i].s);
      }
    }
    // Labels at the very top of the spine have no further link to trigger their placing.
    placeLabels();
    return std::move(*below);
  } catch (...) {
    // Catches what the inner handlers do not cover, such as the nesting limit of StmtNesting, so
    // the whole of s is replaced.
    return recoverStatement(s);
  }
}

chunk doBody(const Cabs::block& b) {
  enterScope();
  // Local labels are bound before the statements are elaborated, because a goto in the block may
  // come before its label.
  for (const std::string& n : b.labels) genNewLocalLabel(n);
  Zop::attributes attrs = b.attrs.empty() ? Zop::attributes{} : doAttributes(b.attrs);
  chunk k = emptyChunk();
  // Statements are appended in source order, and declarations among them are visible to those that
  // follow until exitScope.
  for (const Cabs::statement* s : b.stmts) k = concat(std::move(k), doStatement(s));
  k = afterConversion(std::move(k));
  exitScope();
  if (attrs.empty()) return k;
  // Attributes need a real block to sit on. The case labels inside it still belong to an enclosing
  // switch, so they are taken out before c2block and put back on the resulting chunk. Without
  // attributes the chunk is returned flat.
  std::vector<Zop::stmt*> cases = std::move(k.cases);
  Zop::block* blk = c2block(std::move(k));
  blk->battrs = attrs;
  chunk r = s2c(Zop::mkStmt(mk<Zop::Block>(blk)));
  r.cases = std::move(cases);
  return r;
}

namespace {

// Rewrites the pair "tmp = f(x); y = (T)tmp;" as "y = f(x);". It returns the replacement for the
// two instructions, or nullopt to leave them alone when one of the conditions fails.
std::optional<std::vector<const Zop::instr*>> collapseCallCast(const Zop::instr* i1, const Zop::instr* i2) {
  using namespace Zop;
  auto call = dyn_cast<Call>(i1);
  if (!call || !call->result) return std::nullopt;
  auto vh = dyn_cast<Var>(call->result->host);
  if (!vh || !isa<NoOffset>(call->result->off)) return std::nullopt;
  auto as = dyn_cast<Assign>(i2);
  if (!as) return std::nullopt;
  auto ce = dyn_cast<CastE>(as->e);
  if (!ce) return std::nullopt;
  auto lv = dyn_cast<Lval>(ce->e);
  if (!lv) return std::nullopt;
  auto wh = dyn_cast<Var>(lv->lv->host);
  if (!wh || !isa<NoOffset>(lv->lv->off)) return std::nullopt;
  varinfo* v = vh->v;
  if (v->vglob || v->vname.size() < 3) return std::nullopt;
  auto ft = dyn_cast<TFun>(unrollType(typeOf(call->fn)));
  if (!ft) Errormsg::s(Errormsg::bug("Function call to a non-function"));
  // The temporary must have exactly the type f returns, and the cast exactly the type of its
  // destination. Any other conversion in the pair would be lost with the temporary.
  if (!equal(typeSig(ft->ret), typeSig(v->vtype))) return std::nullopt;
  if (!equal(typeSig(ce->t), typeSig(typeOfLval(as->lv)))) return std::nullopt;
  // The variable must have been made to hold a call result; a variable of the program may be read
  // again later and its store has to stay.
  if (!cx().fn.callResultTemps.count(v->vid)) return std::nullopt;
  if (wh->v != v) return std::nullopt;
  // The temporary is no longer written by this call, and it is noted here for whoever tidies up
  // the function's locals.
  cx().fn.collapsedTemps.push_back(v);
  return std::vector<const instr*>{mk<Call>(as->lv, call->fn, call->args, call->loc)};
}

}  // namespace

chunk afterConversion(chunk c) {
  // Saved before pushPostIns takes the chunk over, and put back at the end, since an enclosing
  // switch still needs to claim these statements.
  std::vector<Zop::stmt*> cases = std::move(c.cases);
  std::vector<Zop::stmt*> stmts = pushPostIns(std::move(c));
  // Only a call that stores into a temporary made for its result is merged:
  // with none made so far there is nothing to walk. The blocks nested in the
  // body were rewritten by their own bodies' pass (or by an enclosing
  // one's): only what is new is walked.
  FunState& fn = cx().fn;
  if (elabOpts.doCollapseCallCast && !fn.callResultTemps.empty())
    Zop::peepHole2(collapseCallCast, stmts, fn.peepholeSettled);
  chunk r;
  r.stmts = std::move(stmts);
  r.cases = std::move(cases);
  return r;
}

// Takes the front of the stack where resetSched takes the back: the value saved on entering the
// outermost linked block. Nothing is popped, so the blocks stay open for the elaboration. Outside
// linked blocks the result is an empty instruction statement.
Zop::stmt* setTopSched() {
  auto& stack = cx().fn.schedulerStack;
  if (stack.empty()) return Zop::mkStmt(mk<Zop::Instr>());
  Zop::varinfo* f = tav_set_sched();
  return Zop::mkStmtOneInstr(mk<Zop::Call>(nullptr, mk<Zop::Lval>(Zop::var(f)),
                                           std::vector<const Zop::exp*>{mk<Zop::Lval>(Zop::var(stack.front()))},
                                           Zop::unknownLoc));
}

}  // namespace Cabs2zop
