// Function definitions, at file level and nested (a nested function, or
// the function made for a spawned statement), and the fall-through
// analysis that decides whether a return is added at the end of a body.

#include "frontend/cabs2zop/code.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

Zop::varinfo* doFormal(location loc, const Zop::funarg& a) {
  Zop::varinfo* v = Zop::makeVarinfo(false, a.name, nullptr, a.type);
  // The maker drops a top-level const from locals; a formal keeps it.
  v->vtype = a.type;
  v->vloc = loc;
  v->vattr = a.attrs;
  return alphaConvertVarAndAddToEnv(true, v);
}

// The temporaries that received a call's result before the call was made
// to store straight into its destination, and that nothing reads now, are
// no locals any more: printed and read again, they would come back as new
// temporaries.
void dropCollapsedTemps(Zop::fundec* f, const std::vector<Zop::varinfo*>& collapsed) {
  using namespace Zop;
  if (collapsed.empty()) return;
  struct Uses : nopZopVisitor {
    std::unordered_set<const varinfo*> used;
    visitAction<varinfo*> vvrbl(varinfo* v) override {
      used.insert(v);
      return SkipChildren;
    }
  } uses;
  visitZopBlock(uses, f->sbody);
  std::unordered_set<const varinfo*> gone;
  for (varinfo* v : collapsed)
    if (!uses.used.count(v)) gone.insert(v);
  if (gone.empty()) return;
  f->slocals.erase_if([&](varinfo* v) { return gone.count(v) > 0; });
}

void completeComputedGoto(FunState& fn) {
  using namespace Zop;
  stmt* sws = fn.computedGotoState->dispatch;
  auto sw = dyn_cast<Switch>(sws->skind);
  if (!sw) Errormsg::s(bug("the computed goto statement not a switch"));
  location L = sw->loc;
  // A computed goto to an address that no label has stores through a null
  // pointer.
  const lval* nullInt = mk<lval>(mk<Mem>(makeCast(integer(0), intPtrType)), noOffset());
  chunk dispatch = defaultChunk(L, i2c(mk<Assign>(nullInt, integer(0), L)));
  for (const auto& [name, number] : fn.labelAddressIds)
    dispatch = caseChunk(integer(number), L, concat(gotoChunk(name, L), std::move(dispatch)));
  chunk res = switchChunk(sw->e, std::move(dispatch), L);
  if (res.stmts.empty()) Errormsg::s(bug("Unexpected result from switchChunk"));
  // The labelled statement stays the same object: gotos already point at it.
  sws->skind = res.stmts[0]->skind;
}

// The formals, checked and removed from the front of the locals (both in
// creation order).
std::vector<Zop::varinfo*> dropFormals(const std::vector<Zop::varinfo*>& formals, std::vector<Zop::varinfo*> locals) {
  std::size_t i = 0;
  for (; i < formals.size(); ++i) {
    if (i == locals.size()) Errormsg::s(Zop::bug("Too few locals"));
    if (formals[i] != locals[i])
      Errormsg::s(Zop::bug("formal %s is not in locals (found instead %s)", formals[i]->vname, locals[i]->vname));
  }
  locals.erase(locals.begin(), locals.begin() + static_cast<std::ptrdiff_t>(i));
  return locals;
}

void shadowTransparentUnions(Zop::fundec* f) {
  using namespace Zop;
  std::vector<varinfo*> newFormals;
  std::vector<stmt*> prologue;
  bool any = false;
  for (varinfo* v : f->sformals) {
    fieldinfo* first = isTransparentUnion(v->vtype);
    if (!first) {
      newFormals.push_back(v);
      continue;
    }
    any = true;
    varinfo* shadow = makeTempVar(f, first->ftype);
    f->slocals.erase_if([shadow](varinfo* w) { return w == shadow; });
    f->slocals.insert(f->slocals.begin(), v);
    newFormals.push_back(shadow);
    prologue.push_back(mkStmtOneInstr(mk<Assign>(mk<lval>(mk<Var>(v), mk<Field>(first, noOffset())),
                                                 mk<Lval>(var(shadow)), currentLoc)));
  }
  if (!any) return;
  // The copies of the formals come first, in the order of the formals, and
  // the body after them.
  prologue.insert(prologue.end(), f->sbody->bstmts.begin(), f->sbody->bstmts.end());
  f->sbody->bstmts = std::move(prologue);
  setFormals(f, newFormals);
}

void addFallThroughReturn(Zop::fundec* f, location L2) {
  using namespace Zop;
  if (!blockFallsThrough(f->sbody)) return;
  if (!cx().fn.schedulerStack.empty())
    Errormsg::s(bug("Detached block detected. This should not happen. Please, report the bug with the body of "
                    "function %s",
                    f->sfunvar->vname));
  const typ* rt = unrollType(cx().fn.currentReturnType);
  const exp* value = nullptr;
  switch (rt->kind) {
    case typ::TVoid: break;
    case typ::TInt:
    case typ::TFloat:
    case typ::TPtr:
    case typ::TEnum:
      warn("Body of function %s falls-through. Adding a return statement", f->sfunvar->vname);
      value = makeCastT(zeroExp, intType, rt);
      break;
    default:
      warn("Body of function %s falls-through and cannot find an appropriate return value", f->sfunvar->vname);
      break;
  }
  if (!hasAttribute("noreturn", f->sfunvar->vattr)) f->sbody->bstmts.push_back(mkStmt(mk<Return>(value, L2)));
}

// Everything between the entry and the result.
Zop::fundec* elaborateFunction(const Cabs::FUNDEF* fd, location L1, location L2) {
  using namespace Zop;
  Context& c = cx();
  const std::string& n = fd->head.nm.name;
  fundec* f = mk<fundec>();
  f->sfunvar = makeVarinfo(true, "@tempname@", nullptr, voidType);
  f->sbody = dummyFunDec->sbody;
  f->sfunvar->vloc = L1;
  c.fn.currentFunction = f;
  enterScope();
  registerLabels(fd->body);
  currentLoc = L1;
  c.fn.unionParamFixups.clear();
  specResult sr = doSpecList(n, fd->head.spec);
  f->sfunvar->vinline = sr.isinline;
  auto [ftype, fattrs] = doType(AttrOfName(false), sr.bt,
                                Cabs::mk<Cabs::PARENDECL>(sr.attrs, fd->head.nm.decl, fd->head.nm.attrs));
  f->sfunvar->vtype = ftype;
  f->sfunvar->vattr = fattrs;
  std::string name = n;
  storage sto = sr.sto;
  if (sr.isinline && sto == Extern && Zop::opts.renameExternInline) {
    name = n + "__extinline";
    sto = Static;
  } else {
    auto ext = lookupVar(n + "__extinline");
    auto plain = lookupVar(n);
    if (ext && plain && plain->first->vname == n + "__extinline") {
      // An earlier extern inline definition that took the suffixed name
      // stops standing for this name.
      for (const std::string& k : {n + "__extinline", n}) {
        c.environment.remove(k);
        c.globalEnvironment.remove(k);
      }
    }
  }
  setVarName(f->sfunvar, name);
  f->sfunvar->vstorage = sto;
  f->sfunvar = makeGlobalVarinfo(true, f->sfunvar).first;
  addGlobalToEnv(n, envEntry::Var(f->sfunvar));
  if (c.definedGlobals.count(f->sfunvar->vname)) Errormsg::s(error("There is a definition already for %s", n));
  c.definedGlobals[f->sfunvar->vname] = L1;
  funParts parts = splitFunctionTypeVI(f->sfunvar);
  c.fn.currentReturnType = parts.ret;

  // Formals.
  static const std::vector<Cabs::single_name> noParams;
  const std::vector<Cabs::single_name>& params =
      fd->head.nm.decl && fd->head.nm.decl->kind == Cabs::decl_type::PROTO
          ? Cabs::cast<Cabs::PROTO>(fd->head.nm.decl)->params
          : noParams;
  std::vector<funarg> triples = *parts.args ? **parts.args : std::vector<funarg>{};
  std::vector<varinfo*> formals;
  for (std::size_t i = 0; i < triples.size(); ++i)
    formals.push_back(doFormal(i < params.size() ? convLoc(params[i].nm.loc) : currentLoc, triples[i]));
  // A definition of the old style receives its arguments promoted (a float
  // as a double, a char or short as an int), however a caller elsewhere
  // declares it: the formal takes the promoted type, and a local of the
  // declared type, set from it on entry, is what the body names.
  chunk entry;
  auto pr = fd->head.nm.decl ? Cabs::dyn_cast<Cabs::PROTO>(fd->head.nm.decl) : nullptr;
  // (A nested definition, a spawned statement's function among them, is
  // called only where it is seen: it keeps its prototype.)
  if (pr && pr->params.empty() && !pr->variadic && c.scopeStack.size() == 1) f->sfunvar->vnoprototype = true;
  if (pr && pr->oldStyle)
    for (varinfo* v : formals) {
      // Only a narrower type changes (an enum the size of int stays).
      const typ* promoted = defaultArgumentPromotion(v->vtype);
      if (bitsSizeOf(promoted) <= bitsSizeOf(v->vtype)) continue;
      varinfo* local = alphaConvertVarAndAddToEnv(true, makeVarinfo(false, v->vname, nullptr, v->vtype));
      local->vloc = v->vloc;
      v->vtype = promoted;
      entry = appendInstr(std::move(entry), mk<Assign>(var(local), makeCast(mk<Lval>(var(v)), local->vtype), L1));
    }
  std::vector<funarg> args;
  for (varinfo* v : formals) args.push_back({v->vname, v->vtype, v->vattr});
  f->sfunvar->vtype = mk<TFun>(parts.ret, std::move(args), parts.isva, parts.attrs);
  f->sformals = formals;
  for (std::size_t i = 0; i < formals.size(); ++i)
    for (auto it = c.fn.unionParamFixups.rbegin(); it != c.fn.unionParamFixups.rend(); ++it)
      if (it->first == static_cast<int>(i)) {
        formals[i]->vtype = it->second;
        break;
      }
  c.fn.unionParamFixups.clear();

  // Body.
  chunk body = concat(std::move(entry), doBody(fd->body));
  exitScope();
  if (c.fn.computedGotoState) completeComputedGoto(c.fn);
  f->sbody = mkFunctionBody(std::move(body));
  if (!c.fn.varSizeRooms.empty()) {
    std::vector<stmt*> zeroed;
    for (varinfo* room : c.fn.varSizeRooms)
      zeroed.push_back(mkStmtOneInstr(mk<Assign>(var(room), kinteger64(cast<TInt>(unrollType(room->vtype))->ik, 0), L1)));
    f->sbody->bstmts.insert(f->sbody->bstmts.begin(), zeroed.begin(), zeroed.end());
  }
  c.fn.computedGotoState.reset();
  c.fn.labelAddressIds.clear();
  c.fn.nextLabelAddressId = 1;
  f->slocals = dropFormals(f->sformals, std::move(f->slocals));
  dropCollapsedTemps(f, c.fn.collapsedTemps);
  setMaxId(f);
  shadowTransparentUnions(f);
  addFallThroughReturn(f, L2);
  return f;
}

}  // namespace

chunk doFunctionDef(const Cabs::FUNDEF* fd, bool isGlobal) {
  using namespace Zop;
  location L1 = convLoc(fd->loc);
  location L2 = convLoc(fd->endloc);
  const std::string& n = fd->head.nm.name;
  Context& c = cx();
  if (!c.fn.schedulerStack.empty())
    Errormsg::s(error("Internal function %s forbidden inside an attached or detached block (at %a).", n,
                      Pretty::A(d_loc, L1)));
  // A definition starts from empty per-function state, loops and dispatch
  // included (a break in a nested function must not reach the enclosing
  // function's loop); a nested one gives the enclosing function its own
  // state back afterwards, however it ends.
  int counter = c.fn.compoundLiteralCounter;
  std::optional<Util::ScopedValue<FunState>> keep;
  if (isGlobal)
    c.fn = FunState{};
  else {
    keep.emplace(c.fn, FunState{});
    c.fn.enclosing = &keep->saved();
  }
  c.fn.compoundLiteralCounter = counter;
  currentLoc = L1;
  fundec* f = nullptr;
  try {
    f = Errormsg::withContext([&] { return Pretty::dprintf("2zop: %s", n); },
                              [&] { return elaborateFunction(fd, L1, L2); });
  } catch (...) {
    Errormsg::log("error in collectFunction %s: %s", n, Errormsg::exceptionText(std::current_exception()));
    // Also a failure that no message announced must fail the run.
    Errormsg::state.hadErrors = true;
    std::string text = "error in function " + n;
    if (isGlobal) {
      cabsPushGlobal(mk<GAsm>(text, currentLoc));
      return emptyChunk();
    }
    return s2c(mkStmtOneInstr(mk<Asm>(attributes{}, std::vector<std::string>{text}, std::vector<asmoutput>{},
                                      std::vector<asminput>{}, std::vector<std::string>{}, currentLoc)));
  }
  if (isGlobal) {
    cabsPushGlobal(mk<GFun>(f, L1));
    return emptyChunk();
  }
  return s2c(mkStmt(mk<TavFun>(f, L1)));
}

// ---------------------------------------------------------------------------
// Fall-through analysis
//
// Nested statements are examined with an explicit stack, so a deeply nested
// body (a long && chain compiles into nested ifs) is no danger.

namespace {

bool instrFallsThrough(const Zop::instr* i) {
  auto c = Zop::dyn_cast<Zop::Call>(i);
  if (!c || c->result) return true;
  auto l = Zop::dyn_cast<Zop::Lval>(c->fn);
  if (!l) return true;
  auto v = Zop::dyn_cast<Zop::Var>(l->lv->host);
  if (!v || !Zop::isa<Zop::NoOffset>(l->lv->off)) return true;
  return !(v->v->vname == "exit" || Zop::hasAttribute("noreturn", v->v->vattr));
}

// The questions asked of a statement or a block.
enum class Ask : uint8_t { FallsStmt, BreaksStmt, FallsBlock, BreaksBlock };

// One question being answered. A statement whose answer is that of one of
// its blocks becomes the question about that block; one whose answer is
// "this block or that one" asks the first and, when it says no, the second.
struct Task {
  Ask q;
  const void* x;
  std::size_t pos = 0;   // FallsBlock, BreaksBlock: the next statement
  bool falling = true;   // FallsBlock: in the "fall" step, else in the "labels" step
  bool isOr = false;     // waits for the first of two answers
  Ask q2 = Ask::FallsBlock;
  const void* x2 = nullptr;
};

// The blocks directly inside a statement.
void childBlocks(const Zop::stmt* s, std::vector<const Zop::block*>& out) {
  using namespace Zop;
  const stmtkind* k = s->skind;
  switch (k->kind) {
    case stmtkind::If: out.push_back(cast<If>(k)->thenBlock); out.push_back(cast<If>(k)->elseBlock); break;
    case stmtkind::Switch: out.push_back(cast<Switch>(k)->body); break;
    case stmtkind::Loop: out.push_back(cast<Loop>(k)->body); break;
    case stmtkind::Block: out.push_back(cast<Block>(k)->b); break;
    case stmtkind::TryFinally: out.push_back(cast<TryFinally>(k)->body); out.push_back(cast<TryFinally>(k)->finally); break;
    case stmtkind::TryExcept: out.push_back(cast<TryExcept>(k)->body); out.push_back(cast<TryExcept>(k)->handler); break;
    default: break;
  }
}

// Whether a jump from outside a statement may land in it: the statement, or
// one inside it, carries a named label, or a case or default label that
// belongs to a switch around the statement (the cases of a switch inside it
// are only reached from that switch). The answers are kept for every
// statement looked at, so the scans of nested blocks reuse them and the
// whole analysis stays linear.
class Entries {
 public:
  bool enterable(const Zop::stmt* s0) {
    using namespace Zop;
    if (auto it = memo_.find(s0); it != memo_.end()) return it->second != 0;
    // Post-order walk with an explicit stack.
    struct Item { const stmt* s; bool expanded; };
    std::vector<Item> work{{s0, false}};
    std::vector<const block*> blocks;
    while (!work.empty()) {
      Item it = work.back();
      if (memo_.count(it.s)) { work.pop_back(); continue; }
      blocks.clear();
      childBlocks(it.s, blocks);
      if (!it.expanded) {
        work.back().expanded = true;
        for (const block* b : blocks)
          for (const stmt* c : b->bstmts)
            if (!memo_.count(c)) work.push_back(Item{c, false});
        continue;
      }
      work.pop_back();
      uint8_t bits = 0;
      for (const label* l : it.s->slabels) bits |= isa<Label>(l) ? kNamed : kCase;
      bool isSwitch = it.s->skind->kind == stmtkind::Switch;
      for (const block* b : blocks)
        for (const stmt* c : b->bstmts) {
          uint8_t cb = memo_.at(c);
          bits |= cb & kNamed;
          if (!isSwitch) bits |= cb & kCase;
        }
      memo_.emplace(it.s, bits);
    }
    return memo_.at(s0) != 0;
  }

 private:
  static constexpr uint8_t kNamed = 1, kCase = 2;
  std::unordered_map<const Zop::stmt*, uint8_t> memo_;
};

bool answer(Ask q0, const void* x0) {
  using namespace Zop;
  Entries entries;
  std::vector<Task> stack{{q0, x0}};
  std::optional<bool> result;  // the answer of the task just finished
  while (!stack.empty()) {
    std::size_t top = stack.size() - 1;
    if (result) {
      bool r = *result;
      result.reset();
      Task& t = stack[top];
      if (t.isOr) {
        if (r || !t.x2) {
          stack.pop_back();
          result = r;
        } else {
          Task next{t.q2, t.x2};
          t.x2 = nullptr;
          stack.push_back(next);
        }
        continue;
      }
      if (t.q == Ask::FallsBlock) {
        t.falling = r;
      } else if (t.q == Ask::BreaksBlock && r) {
        stack.pop_back();
        result = true;
        continue;
      }
    }
    Task& t = stack[top];
    auto done = [&](bool v) {
      stack.pop_back();
      result = v;
    };
    auto either = [&](Ask a1, const void* y1, Ask a2, const void* y2) {
      t.isOr = true;
      t.q2 = a2;
      t.x2 = y2;
      stack.push_back(Task{a1, y1});
    };
    auto become = [&](Ask a, const void* y) {
      t.q = a;
      t.x = y;
      t.pos = 0;
      t.falling = true;
    };
    switch (t.q) {
      case Ask::FallsBlock: {
        const auto& ss = static_cast<const block*>(t.x)->bstmts;
        if (t.falling) {
          if (t.pos == ss.size()) {
            done(true);
          } else {
            const stmt* s = ss[t.pos++];
            stack.push_back(Task{Ask::FallsStmt, s});
          }
          continue;
        }
        // Control does not get here from above: it may still enter at the
        // next statement that carries a label, or holds one a jump from
        // outside may reach (a label inside a loop or a switch).
        while (t.pos < ss.size() && !entries.enterable(ss[t.pos])) ++t.pos;
        if (t.pos == ss.size())
          done(false);
        else
          t.falling = true;
        continue;
      }
      case Ask::BreaksBlock: {
        const auto& ss = static_cast<const block*>(t.x)->bstmts;
        if (t.pos == ss.size()) {
          done(false);
        } else {
          const stmt* s = ss[t.pos++];
          stack.push_back(Task{Ask::BreaksStmt, s});
        }
        continue;
      }
      case Ask::FallsStmt:
      case Ask::BreaksStmt: break;
    }
    bool falls = t.q == Ask::FallsStmt;
    const stmtkind* k = static_cast<const stmt*>(t.x)->skind;
    switch (k->kind) {
      case stmtkind::Instr: {
        bool all = true;
        if (falls)
          for (const instr* i : cast<Instr>(k)->instrs) all = all && instrFallsThrough(i);
        done(falls && all);
        break;
      }
      case stmtkind::Return:
      case stmtkind::Goto:
      case stmtkind::ComputedGoto:
      case stmtkind::Continue: done(false); break;
      case stmtkind::Break: done(!falls); break;
      case stmtkind::If: {
        auto i = cast<If>(k);
        Ask a = falls ? Ask::FallsBlock : Ask::BreaksBlock;
        either(a, i->thenBlock, a, i->elseBlock);
        break;
      }
      case stmtkind::Switch: {
        if (!falls) {
          done(false);
          break;
        }
        auto sw = cast<Switch>(k);
        bool hasDefault = false;
        for (const stmt* cs : sw->cases)
          for (const label* l : cs->slabels) hasDefault = hasDefault || isa<Default>(l);
        if (hasDefault)
          either(Ask::FallsBlock, sw->body, Ask::BreaksBlock, sw->body);
        else
          done(true);
        break;
      }
      case stmtkind::Loop:
        if (falls)
          become(Ask::BreaksBlock, cast<Loop>(k)->body);
        else
          done(false);
        break;
      case stmtkind::Block: become(falls ? Ask::FallsBlock : Ask::BreaksBlock, cast<Block>(k)->b); break;
      case stmtkind::TryFinally: {
        auto tf = cast<TryFinally>(k);
        if (falls)
          become(Ask::FallsBlock, tf->finally);
        else
          either(Ask::BreaksBlock, tf->body, Ask::BreaksBlock, tf->finally);
        break;
      }
      case stmtkind::TryExcept: {
        auto te = cast<TryExcept>(k);
        if (falls)
          done(true);
        else
          either(Ask::BreaksBlock, te->body, Ask::BreaksBlock, te->handler);
        break;
      }
      case stmtkind::TavSpawn:
      case stmtkind::TavFun: done(falls); break;
    }
  }
  return result.value_or(false);
}

}  // namespace

bool blockFallsThrough(const Zop::block* b) { return answer(Ask::FallsBlock, b); }
bool stmtFallsThrough(const Zop::stmt* s) { return answer(Ask::FallsStmt, s); }

}  // namespace Cabs2zop
