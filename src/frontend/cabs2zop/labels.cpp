// Labels, gotos, case labels, switches, breaks and continues. Gotos may jump
// forward and case labels sit anywhere in a switch body, so the references
// are recorded while the code is built and settled when the switch, or the
// whole function body, is complete.

#include "frontend/cabs2zop/elab.h"
#include "frontend/cabshelper.h"
#include "frontend/cabsvisit.h"
#include "zop/cfginfo.h"

namespace Cabs2zop {

using namespace Zop;

// ---------------------------------------------------------------------------
// Gotos and labels

void addGoto(const std::string& name, stmtcell* target) { cx().fn.pendingGotos[name].push_back(target); }

// The target is not known yet, so the goto points at a cell that holds dummyStmt for now. The cell
// is recorded under the label's name, and resolveGotos writes the real statement into it, which is
// how a jump can go forward.
chunk gotoChunk(const std::string& name, location loc) {
  stmtcell* r = newStmtCell(dummyStmt);
  addGoto(name, r);
  chunk c = emptyChunk();
  c.stmts.push_back(mkStmt(mk<Goto>(r, loc)));
  return c;
}

// An empty chunk gets a fresh empty statement, but c itself is const and does not receive it. A
// caller must therefore go on with the returned list and not with c, or the first statement would
// be lost.
std::pair<stmt*, std::vector<stmt*>> getFirstInChunk(const chunk& c) {
  if (!c.stmts.empty()) return {c.stmts.front(), c.stmts};
  stmt* s = mkEmptyStmt();
  return {s, {s}};
}

// The statement that carries a new label of c: its first one, or a new empty
// statement put in front of nothing.
static stmt* firstStmtOf(chunk& c) {
  if (c.stmts.empty()) c.stmts.push_back(mkEmptyStmt());
  return c.stmts.front();
}

// The label goes in front of those the statement already has, so outer labels come first in
// slabels. labelStmts maps a name to one statement, and a second definition of the same name would
// replace the first; linkBefore rejects duplicate source labels before that.
chunk consLabel(const std::string& name, chunk c, location loc, bool fromSource) {
  stmt* s = firstStmtOf(c);
  s->slabels.insert(s->slabels.begin(), mk<Label>(name, loc, fromSource));
  cx().fn.labelStmts[name] = s;
  return c;
}

// Must run when the whole function body is built, since a label may be defined after its gotos.
// Each goto of a name shares the statement recorded by consLabel or prependLabels.
void resolveGotos() {
  FunState& f = cx().fn;
  for (auto& [name, targets] : f.pendingGotos) {
    auto it = f.labelStmts.find(name);
    if (it == f.labelStmts.end()) Errormsg::s(Zop::error("Label %s not found", name));
    for (stmtcell* r : targets) *r = it->second;
  }
}

void initLabels() {
  cx().fn.pendingGotos.clear();
  cx().fn.labelStmts.clear();
}

// ---------------------------------------------------------------------------
// Cases and switches

static chunk withCaseLabel(const label* l, chunk c) {
  stmt* s = firstStmtOf(c);
  s->slabels.insert(s->slabels.begin(), l);
  // The statement is listed once per case label, so one that carries several labels appears
  // several times in cases. switchChunk drops the repeats.
  c.cases.insert(c.cases.begin(), s);
  return c;
}

// Does for a stack of labels what consLabel and withCaseLabel do one at a time. For "case 1: case
// 2: out: x;" the three labels go before those x already has, out is registered as a goto target,
// and x is entered twice in cases, once for each case label.
chunk prependLabels(chunk c, const std::vector<const label*>& outerFirst) {
  if (outerFirst.empty()) return c;
  stmt* s = firstStmtOf(c);
  std::vector<const label*> labels = outerFirst;
  labels.insert(labels.end(), s->slabels.begin(), s->slabels.end());
  s->slabels = std::move(labels);
  std::size_t caseLabels = 0;
  for (const label* l : outerFirst) {
    if (auto n = dyn_cast<Label>(l))
      cx().fn.labelStmts[n->name] = s;
    else
      caseLabels++;
  }
  c.cases.insert(c.cases.begin(), caseLabels, s);
  return c;
}

chunk caseChunk(const exp* e, location loc, chunk c) { return withCaseLabel(mk<Case>(e, loc), std::move(c)); }

chunk caseRangeChunk(const exp* lo, const exp* hi, location loc, chunk c) {
  return withCaseLabel(mk<CaseRange>(lo, hi, loc), std::move(c));
}

chunk defaultChunk(location loc, chunk c) { return withCaseLabel(mk<Default>(loc), std::move(c)); }

// Claims the cases gathered in the body: repeats are dropped with the first position kept,
// body.cases is emptied so that an enclosing switch does not take them as its own, and the labels
// are rebuilt with their values cast to the type of e.
chunk switchChunk(const exp* e, chunk body, location loc) {
  const typ* t = typeOf(e);
  std::vector<stmt*> cases;
  {
    std::unordered_set<stmt*> seen;
    for (stmt* s : body.cases)
      if (seen.insert(s).second) cases.push_back(s);
  }
  body.cases.clear();
  // Returns the value cast to the switch type and warns when the cast changes it. With a 32-bit
  // int switch, a label of 4294967296 becomes 0, so the two constants differ and the warning is
  // given. A value that does not fold to an integer constant is not compared.
  auto checkRange = [&](const exp* v) {
    const exp* v1 = makeCast(v, t);
    if (opts.lowerConstants) v1 = constFold(false, v1);
    const exp* f0 = constFold(false, v);
    const exp* f1 = constFold(false, v1);
    auto i0 = intConstOf(f0);
    auto i1 = intConstOf(f1);
    if (i0 && i1 && i0->value != i1->value) Zop::warnOpt("Case label %a exceeds range for switch expression", d_exp(v));
    return v1;
  };
  bool defaultSeen = false;
  for (stmt* s : cases) {
    std::vector<const label*> mapped;
    mapped.reserve(s->slabels.size());
    for (const label* l : s->slabels) {
      switch (l->kind) {
        case label::Label: mapped.push_back(l); break;
        case label::Case: {
          auto c = cast<Case>(l);
          mapped.push_back(mk<Case>(checkRange(c->e), c->loc));
          break;
        }
        case label::CaseRange: {
          auto r = cast<CaseRange>(l);
          const exp* hi = checkRange(r->hi);
          const exp* lo = checkRange(r->lo);
          mapped.push_back(mk<CaseRange>(lo, hi, r->loc));
          break;
        }
        case label::Default:
          // One flag serves all the statements of this switch, so two defaults are caught whether
          // they sit on the same statement or on different ones. Nested switches have claimed
          // their own defaults already.
          if (defaultSeen)
            Errormsg::s(Zop::error("Switch statement at %a has duplicate default entries.", d_loc(loc)));
          defaultSeen = true;
          mapped.push_back(l);
          break;
      }
    }
    // slabels holds the outermost label first; the order is turned round here, so the label
    // written nearest to the statement comes first, both in the stored list and in what
    // caseRangeFold receives.
    std::vector<const label*> reversed(mapped.rbegin(), mapped.rend());
    s->slabels = opts.useCaseRange ? std::move(reversed) : caseRangeFold(reversed);
  }
  block* b = c2block(std::move(body));
  chunk c = emptyChunk();
  c.stmts.push_back(mkStmt(mk<Switch>(e, b, std::move(cases), loc)));
  return c;
}

// The gotos are settled before the tables are cleared for the next function. Cases still in the
// chunk were claimed by no switchChunk, so they lie outside a switch.
block* mkFunctionBody(chunk c) {
  resolveGotos();
  initLabels();
  if (!c.cases.empty()) Errormsg::s(Zop::error("Switch cases not inside a switch statement"));
  return c2block(std::move(c));
}

// ---------------------------------------------------------------------------
// Label names

std::string newLabelName(const std::string& base) { return newAlphaName(false, "label", base).first; }

// Binds the source name to a fresh one in the current environment, so that the same local label
// name in two blocks gives two different labels. lookupLabel finds the fresh name as long as the
// binding is visible.
std::string genNewLocalLabel(const std::string& name) {
  std::string n = newAlphaName(false, "label", name).first;
  addLocalToEnv(kindPlusName("label", name), envEntry::Label(n));
  cx().fn.localLabels.insert(n);
  return n;
}

// A name without a local binding stands for itself, as an ordinary function-wide label does.
std::string lookupLabel(const std::string& name) {
  const EnvTable::binding* b = cx().environment.find(kindPlusName("label", name));
  return b && b->entry.kind == envEntry::LabelEntry ? b->entry.label : name;
}

namespace {
class RegisterLabels : public Cabsvisit::nopCabsVisitor {
 public:
  Zop::visitAction<Cabsvisit::stmtList> vstmt(const Cabs::statement* s) override {
    currentLoc = convLoc(Cabshelper::get_statementloc(s));
    if (auto l = Cabs::dyn_cast<Cabs::LABEL_STMT>(s))
      Alpha::registerAlphaName(cx().alphaTable, nullptr, kindPlusName("label", l->label), currentLoc);
    return Zop::DoChildren;
  }
};
}  // namespace

// Enters the source labels in the alpha table under the "label" kind, the same kind newLabelName
// and genNewLocalLabel ask for. It has to happen before the body is elaborated, because generated
// names are made while later labels are still unread.
void registerLabels(const Cabs::block& body) {
  Context& c = cx();
  if (!c.definitionHasLabels) return;
  // The parser listed the labels of a file-level function in the order the
  // walk meets them; a nested function is walked.
  if (&body == c.definitionBody && !c.definitionLabels.empty()) {
    for (const Cabs::statement* s : c.definitionLabels) {
      auto l = Cabs::cast<Cabs::LABEL_STMT>(s);
      currentLoc = convLoc(l->loc);
      Alpha::registerAlphaName(c.alphaTable, nullptr, kindPlusName("label", l->label), currentLoc);
    }
    return;
  }
  RegisterLabels v;
  Cabsvisit::visitCabsBlock(v, &body);
}

// ---------------------------------------------------------------------------
// Loops and breaks

void enter_break_env() { cx().fn.breakStack++; }

// Pairs with enter_break_env. The check comes before the decrement, so an unmatched exit is
// reported and the count does not go below zero.
void exit_break_env() {
  FunState& f = cx().fn;
  if (f.breakStack == 0)
    Errormsg::s(Zop::error("trying to exit a breakable env without having entered it"));
  f.breakStack--;
}

// A loop raises both the break count and the continue stack, a switch only the break count. That
// is why a continue inside a switch still finds the loop around it.
void startLoop(bool isWhile) {
  enter_break_env();
  cx().fn.continueStack.push_back(loopKind{isWhile, ""});
}

void exitLoop() {
  exit_break_env();
  FunState& f = cx().fn;
  if (f.continueStack.empty()) Errormsg::s(Zop::error("exit Loop not in a loop"));
  f.continueStack.pop_back();
}

chunk breakChunk(location loc) {
  if (cx().fn.breakStack == 0) Errormsg::s(Zop::error("break outside of a loop or switch"));
  return breakStmtChunk(loc);
}

chunk continueOrLabelChunk(location loc) {
  FunState& f = cx().fn;
  if (f.continueStack.empty()) Errormsg::s(Zop::error("continue not in a loop"));
  loopKind& k = f.continueStack.back();
  // A while loop tests its condition at the top, so a plain continue does the right thing. In the
  // other loops the condition or the step comes after the body, and the continue becomes a goto to
  // a label made at the first such use.
  if (k.isWhile) return continueChunk(loc);
  if (k.contLabel.empty()) k.contLabel = newLabelName("__Cont");
  return gotoChunk(k.contLabel, loc);
}

// Call it after the body is elaborated, when contLabel tells whether a continue needed the label,
// and before exitLoop, which removes the entry. Without such a continue the chunk comes back as it
// was.
chunk consLabContinue(chunk c) {
  FunState& f = cx().fn;
  if (f.continueStack.empty()) Errormsg::s(Zop::error("labContinue not in a loop"));
  const loopKind& k = f.continueStack.back();
  if (k.isWhile || k.contLabel.empty()) return c;
  return consLabel(k.contLabel, std::move(c), currentLoc, false);
}

}  // namespace Cabs2zop
