// The conversion of a whole parsed file: parentheses removed, the per-file
// state started afresh, every builtin declared, the definitions elaborated
// in order ("--nozop" keeps one in source form), and the produced globals
// collected, type globals first.

#include <cstdio>
#include <cstdlib>

#include "frontend/cabs2zop/code.h"
#include "frontend/cabsvisit.h"
#include "frontend/cprint.h"
#include "frontend/whitetrack.h"
#include "zop/init.h"

namespace Cabs2zop {

using Zop::mk;

namespace {

const Cabs::expression* stripParenLocal(const Cabs::expression* e) {
  while (auto p = Cabs::dyn_cast<Cabs::PAREN>(e)) e = p->expr;
  return e;
}

// An initialiser made of constants and names only, in braces nested at most
// `depth` deep without designators, holds no parentheses.
bool plainInit(const Cabs::init_expression* i, int depth) {
  if (auto s = Cabs::dyn_cast<Cabs::SINGLE_INIT>(i))
    return Cabs::isa<Cabs::CONSTANT>(s->expr) || Cabs::isa<Cabs::VARIABLE>(s->expr);
  auto c = Cabs::dyn_cast<Cabs::COMPOUND_INIT>(i);
  if (!c || depth == 0) return false;
  for (const Cabs::init_element& e : c->elems)
    if (!Cabs::isa<Cabs::NEXT_INIT>(e.what) || !plainInit(e.init, depth - 1)) return false;
  return true;
}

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
  // The walk meets every statement of the file: it notes which file-level
  // definitions hold a label, so that the others skip the walk that reserves
  // labels' names (see registerLabels).
  // Most declarations, and many small functions, hold no parentheses at
  // all, and the parser says which: their walk would find nothing, and the
  // parser tells their labels too.
  // The parser marks the statements without parentheses too, and where it
  // tells a definition's labels the statements it marked are passed by.
  Cabsvisit::visitAction<Cabsvisit::defList> vdef(const Cabs::definition* d) override {
    if (next_ < defs_.size() && d == defs_[next_]) {
      current_ = next_++;
      labelsTold_ = parserTellsLabels(d);
      if (labelsTold_ && !d->labelFree) hasLabels_[current_] = true;
    }
    if (d->parenFree) {
      if (!d->labelFree && current_ < hasLabels_.size()) hasLabels_[current_] = true;
      return Cabsvisit::SkipChildren;
    }
    return Cabsvisit::DoChildren;
  }
  Cabsvisit::visitAction<Cabsvisit::stmtList> vstmt(const Cabs::statement* s) override {
    if (labelsTold_) {
      if (s->parenFree) return Cabsvisit::SkipChildren;
      return Cabsvisit::DoChildren;
    }
    if (Cabs::isa<Cabs::LABEL_STMT>(s) && current_ < hasLabels_.size()) hasLabels_[current_] = true;
    return Cabsvisit::DoChildren;
  }

  explicit stripParenClass(const std::vector<const Cabs::definition*>& defs)
      : defs_(defs), hasLabels_(defs.size(), false) {}
  std::vector<bool> hasLabels() && { return std::move(hasLabels_); }

 private:
  const std::vector<const Cabs::definition*>& defs_;
  std::size_t next_ = 0;
  std::size_t current_ = 0;
  std::vector<bool> hasLabels_;
  // The current file-level definition's labels are known from the parser.
  bool labelsTold_ = false;

  // The kinds of file-level definition on which the parser notes labels.
  static bool parserTellsLabels(const Cabs::definition* d) {
    switch (d->kind) {
      case Cabs::definition::FUNDEF:
      case Cabs::definition::DECDEF:
      case Cabs::definition::TYPEDEF:
      case Cabs::definition::ONLYTYPEDEF: return true;
      default: return false;
    }
  }
};

void setupBuiltin(const std::string& name, const Zop::builtinEntry& b) {
  std::vector<Zop::funarg> args;
  for (const Zop::typ* t : b.params) args.push_back({"", t, {}});
  const Zop::typ* ft = mk<Zop::TFun>(b.ret, std::move(args), b.isva);
  Zop::varinfo* v = Zop::makeVarinfo(true, name, nullptr, ft);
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
    Util::ScopedValue to(Whitetrack::state.output, mem);
    Cprint::print_def(d);
    std::fflush(mem);
  }
  std::fclose(mem);
  std::string text(buf ? buf : "", len);
  std::free(buf);
  return text;
}

// `source` is the definition as written: `d` is it with its parentheses
// stripped, which the printed source form needs back ((x + 1) * 2).
void doOneGlobal(int& counter, const Cabs::definition* d, const Cabs::definition* source) {
  Context& c = cx();
  std::size_t before = c.producedGlobals.size();
  chunk k = doDecl(true, d);
  if (isNotEmpty(k)) Errormsg::s(Zop::bug("doDecl returns non-empty statement for global"));
  if (!Cabs::isa<Cabs::FUNDEF>(d) && !Cabs::isa<Cabs::DECDEF>(d)) return;
  if (++counter != elabOpts.nozop) return;
  std::string text = "// Start of CABS form\n" + printedDefinition(source) + "// End of CABS form\n";
  // Only a global this definition produced is replaced; a repeated
  // declaration may produce none.
  if (c.producedGlobals.size() > before) c.producedGlobals.pop_back();
  cabsPushGlobal(mk<Zop::GText>(std::move(text)));
}

}  // namespace

Cabs::file stripParenFile(const Cabs::file& f, std::vector<bool>* hasLabels) {
  stripParenClass v(f.defs);
  Cabs::file p = Cabsvisit::visitCabsFile(v, f);
  if (hasLabels) *hasLabels = std::move(v).hasLabels();
  return p;
}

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
    c.definitionHasLabels = hasLabels[i];
    auto source = Cabs::dyn_cast<Cabs::FUNDEF>(f.defs[i]);
    c.definitionBody = source ? &Cabs::cast<Cabs::FUNDEF>(p.defs[i])->body : nullptr;
    c.definitionLabels = source ? source->labelsInOrder : Cabs::arenaList<const Cabs::statement*>();
    doOneGlobal(counter, p.defs[i], f.defs[i]);
    if (elaborated) elaborated(i);
  }
  Zop::file* out = mk<Zop::file>();
  out->fileName = p.name;
  out->globals = popGlobals();
  resetFile();
  return out;
}

}  // namespace Cabs2zop
