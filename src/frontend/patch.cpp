/*
 * Rewrites a parsed C file by the rules of a patch, which is itself parsed C containing pattern
 * variables. Matching walks a pattern tree and a target tree side by side and appends what each
 * variable stands for to a bindings list; substitution then walks the rule's replacement and puts
 * the bound pieces in. The entry point picks the rules out of the patch and sends each definition
 * of the source through them in order. A matching definition rule ends that journey, while an
 * expression rule rewrites inside the definition and passes it on to the next rule. A failed match
 * can leave entries in its list, so bindings count only after a match has returned true.
 */
#include "frontend/patch.h"

#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "errormsg.h"
#include "frontend/cabshelper.h"
#include "frontend/cabsvisit.h"
#include "frontend/cprint.h"
#include "frontend/whitetrack.h"
#include "scoped.h"
#include "trace.h"

namespace Patch {

using namespace Cabs;
using Cabsvisit::nopCabsVisitor;
using Cabsvisit::visitAction;

// These factories fill the aggregate in the order kind, variable, specifiers, name, expression.
// Only the slot that belongs to the kind carries a value, so a reader has to check kind first, as
// the substitutor does.
binding binding::specifierBinding(std::string v, specifier s) {
  binding b{SpecifierBinding, std::move(v), std::move(s), {}, nullptr};
  return b;
}
binding binding::nameBinding(std::string v, Util::Name n) {
  binding b{NameBinding, std::move(v), {}, n, nullptr};
  return b;
}
// The expression is held by pointer, so substitution later puts the target's own subtree into the
// result.
binding binding::exprBinding(std::string v, const expression* e) {
  binding b{ExprBinding, std::move(v), {}, {}, e};
  return b;
}

namespace {

bool debugOn() { return Trace::traceActive("patchDebug"); }

// Traces under "patchDebug"; the document is built only when it prints,
// since matching runs at every expression of the file.
template <class... A>
void dtrace(std::string_view fmt, A&&... a) {
  // Only the formatting is skipped when tracing is off: the arguments are evaluated by the caller
  // either way, so they should stay cheap.
  if (debugOn()) Trace::trace("patchDebug", Pretty::dprintf(fmt, std::forward<A>(a)...));
}

// Uses its own topic, so successful matches can be followed without the step-by-step output of
// dtrace.
template <class... A>
void ptrace(std::string_view fmt, A&&... a) {
  if (Trace::traceActive("patch")) Trace::trace("patch", Pretty::dprintf(fmt, std::forward<A>(a)...));
}

// The C printer adds no line break after a construct, so each dump is ended here.
void endLine() {
  std::fputc('\n', Whitetrack::state.output);
  std::fflush(Whitetrack::state.output);  // keeps the printed constructs in step with the traces
}

// Hands its argument back, so it can stand in a && chain. It marks the parts that must agree
// literally, where no variable gets bound.
bool mustEq(bool equal) {
  if (!equal) dtrace("mismatch by structural disequality\n");
  return equal;
}

}  // namespace

// ---------------------------------------------------------------------------
// Printing

Pretty::doc d_loc(const cabsloc& loc) { return Cabshelper::d_cabsloc(loc); }

// User CPU time of the process in seconds, not wall-clock time: 2 s and 500000 µs give 2.5. Only
// the difference between two calls tells how long something took.
double gettime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
}

// Writes to whatever stream the shared Whitetrack state holds at the moment. applyPatch points
// that at stdout while debugging is on, which keeps dumps out of the regular output.
void printExpr(const expression* e) {
  if (!debugOn()) return;
  Cprint::print_expression(e);
  endLine();
}

void printSpec(const specifier& s) {
  if (!debugOn()) return;
  Cprint::print_specifiers(s);
  endLine();
}

void printSpecs(const specifier& pat, const specifier& tgt) {
  printSpec(pat);
  printSpec(tgt);
}

void printDecl(const Cabs::name& pat, const Cabs::name& tgt) {
  if (!debugOn()) return;
  Cprint::print_name(pat);
  endLine();
  Cprint::print_name(tgt);
  endLine();
}

// unifyDeclType is not given the declared name and print_decl wants one, so both sides are printed
// under the same fixed name.
void printDeclType(const decl_type* pat, const decl_type* tgt) {
  if (!debugOn()) return;
  Cprint::print_decl("__missing_field_name", pat);
  endLine();
  Cprint::print_decl("__missing_field_name", tgt);
  endLine();
}

void printDefn(const definition* d) {
  if (!debugOn()) return;
  Cprint::print_def(d);
  endLine();
}

// ---------------------------------------------------------------------------
// Unification

bool isPatternVar(const std::string& s) { return !s.empty() && s[0] == '@'; }

// Cuts by position: six characters off the front and one off the end. "@name(foo)" has 10
// characters, so substr(6, 3) yields "foo"; a text shorter than 7 yields the empty string. The
// leading @ is not looked at here, so callers test isPatternVar first.
std::string extractPatternVar(const std::string& s) {
  if (s.size() < 7) return std::string();
  return s.substr(6, s.size() - 7);
}

namespace {

// Pairs elements by position, from left to right. Lengths are compared before any element, so a
// length mismatch adds no bindings, and two empty lists match.
template <class T, class F>
bool unifyList(const std::vector<T>& p, const std::vector<T>& t, bindings& out, F&& f) {
  dtrace("unifyList (pat len %d, tgt len %d)\n", p.size(), t.size());
  if (p.size() != t.size()) {
    dtrace("mismatching list length\n");
    return false;
  }
  // Stops at the first pair that fails; entries added by earlier pairs stay in out, and the caller
  // has to drop them.
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!f(p[i], t[i], out)) return false;
  return true;
}

// The same elements regardless of order: every element of p pairs off with
// an equal element of t. Specifier lists are a handful of elements long.
bool sameElements(const specifier& p, const specifier& t) {
  if (p.size() != t.size()) return false;
  // Marks elements of t already paired, so duplicates have to occur equally often. For p = {const,
  // const} and t = {const, int} the first const takes t[0], the second finds no free partner, and
  // the result is false.
  std::vector<bool> used(t.size(), false);
  for (const spec_elem* a : p) {
    bool found = false;
    for (std::size_t j = 0; j < t.size() && !found; ++j) {
      if (!used[j] && equalSpecElem(a, t[j])) {
        used[j] = true;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The result is fixed at false so that callers can report and leave in one return statement.
bool failExpr(const expression* p, const expression* t) {
  dtrace("mismatching expression\n");
  printExpr(p);
  printExpr(t);
  return false;
}

}  // namespace

// Equal texts match without a binding. Otherwise a pattern variable takes the whole target name:
// variable f against "main" appends f = main. An ordinary name that differs is a mismatch.
bool unifyString(const std::string& p, const std::string& t, bindings& out) {
  if (p == t) return true;
  if (isPatternVar(p)) {
    std::string x = extractPatternVar(p);
    dtrace("found name match for %s\n", x);
    out.push_back(binding::nameBinding(std::move(x), t));
    return true;
  }
  dtrace("mismatching names: %s and %s\n", p, t);
  return false;
}

// Only the three kinds with a case can match. Any other kind is a mismatch even when both sides
// have it, though expression rules can still work inside such a definition.
bool unifyDefn(const definition* p, const definition* t, bindings& out) {
  if (p->kind == t->kind) {
    switch (p->kind) {
      case definition::DECDEF: {
        dtrace("unifyDefn of DECDEFs\n");
        auto x = cast<DECDEF>(p), y = cast<DECDEF>(t);
        return unifySpecifiers(x->group.spec, y->group.spec, out) &&
               unifyInitDeclarators(x->group.names, y->group.names, out);
      }
      case definition::TYPEDEF: {
        dtrace("unifyDefn of TYPEDEFs\n");
        auto x = cast<TYPEDEF>(p), y = cast<TYPEDEF>(t);
        return unifySpecifiers(x->group.spec, y->group.spec, out) &&
               unifyDeclarators(x->group.names, y->group.names, out);
      }
      case definition::ONLYTYPEDEF: {
        dtrace("unifyDefn of ONLYTYPEDEFs\n");
        return unifySpecifiers(cast<ONLYTYPEDEF>(p)->spec, cast<ONLYTYPEDEF>(t)->spec, out);
      }
      default: break;
    }
  }
  dtrace("mismatching definitions\n");
  return false;
}

// Tries two ways. Equality without regard to order comes first and binds nothing, so "static int"
// matches "int static". If that fails, elements are compared by position, so a pattern {static, X}
// does not match {int, static}: static meets int at index 0.
bool unifySpecifiers(const specifier& p, const specifier& t, bindings& out) {
  dtrace("unifySpecifiers\n");
  printSpecs(p, t);
  if (sameElements(p, t)) return true;
  for (std::size_t i = 0;; ++i) {
    if (i == p.size()) {
      if (i == t.size()) return true;
      dtrace("mismatching specifier list length\n");
      return false;
    }
    // This test has to come before the one for the end of the target, or a trailing pattern could
    // never bind an empty list. With p = {const, X} and t = {const}, X is reached at i = 1 and
    // takes nothing.
    if (i + 1 == p.size() && isa<SpecPattern>(p[i])) {
      // A pattern at the end takes all that is left, maybe nothing.
      const std::string& x = cast<SpecPattern>(p[i])->name;
      dtrace("found specifier match for %s\n", x);
      std::size_t from = i < t.size() ? i : t.size();
      // With p = {static, X} and t = {static, const, int}, i is 1 and X is bound to {const, int}.
      out.push_back(binding::specifierBinding(x, specifier(t.begin() + static_cast<std::ptrdiff_t>(from), t.end())));
      return true;
    }
    if (i == t.size()) {
      dtrace("mismatching specifier list length\n");
      return false;
    }
    // A specifier pattern that is not in last place lands here and takes exactly one element.
    if (!unifySpecifier(p[i], t[i], out)) return false;
  }
}

bool unifySpecifier(const spec_elem* p, const spec_elem* t, bindings& out) {
  dtrace("unifySpecifier\n");
  // The outer check avoids building two one-element lists on each call when nothing is printed.
  if (debugOn()) printSpecs(specifier{p}, specifier{t});
  if (equalSpecElem(p, t)) return true;
  // Two types that are not equal may still match through variables inside them, such as a tag or a
  // member's name.
  if (isa<SpecType>(p) && isa<SpecType>(t)) return unifyTypeSpecifier(cast<SpecType>(p)->ts, cast<SpecType>(t)->ts, out);
  if (auto x = dyn_cast<SpecPattern>(p)) {
    dtrace("found specifier match for %s\n", x->name);
    out.push_back(binding::specifierBinding(x->name, specifier{t}));
    return true;
  }
  dtrace("mismatching specifiers\n");
  return false;
}

namespace {

// Struct and union specifiers alike: tags, then the member lists when both
// have one.
bool unifyComposite(const std::string& pt, const std::optional<std::vector<field_group>>& pf,
                    const std::string& tt, const std::optional<std::vector<field_group>>& tf,
                    bindings& out) {
  // Neither side has a member list, so the tag alone decides. A list that is present but empty
  // still counts as a list and does not match a bare tag.
  if (!pf && !tf) return unifyString(pt, tt, out);
  if (pf && tf) return unifyString(pt, tt, out) && unifyList(*pf, *tf, out, unifyField);
  dtrace("mismatching typeSpecifiers\n");
  return false;
}

}  // namespace

bool unifyTypeSpecifier(const typeSpecifier* p, const typeSpecifier* t, bindings& out) {
  dtrace("unifyTypeSpecifier\n");
  // Kinds without a case in the switch can match only through this equality test.
  if (equalTypeSpec(p, t)) return true;
  if (p->kind == t->kind) {
    switch (p->kind) {
      case typeSpecifier::Tnamed: return unifyString(cast<Tnamed>(p)->name, cast<Tnamed>(t)->name, out);
      case typeSpecifier::Tstruct: {
        auto x = cast<Tstruct>(p), y = cast<Tstruct>(t);
        return unifyComposite(x->tag, x->fields, y->tag, y->fields, out);
      }
      case typeSpecifier::Tunion: {
        auto x = cast<Tunion>(p), y = cast<Tunion>(t);
        return unifyComposite(x->tag, x->fields, y->tag, y->fields, out);
      }
      case typeSpecifier::Tenum: {
        auto x = cast<Tenum>(p), y = cast<Tenum>(t);
        // Enumerators have to be equal outright and are checked before the tag, so only the tag
        // can be bound and differing items leave no entry. If just one side lists items, the break
        // leads to the mismatch below.
        if (!x->items && !y->items) return unifyString(x->tag, y->tag, out);
        if (x->items && y->items)
          return mustEq(equalEnumItems(*x->items, *y->items)) && unifyString(x->tag, y->tag, out);
        break;
      }
      case typeSpecifier::TtypeofExpr:
        return unifyExpr(cast<TtypeofExpr>(p)->expr, cast<TtypeofExpr>(t)->expr, out);
      case typeSpecifier::TtypeofType: {
        auto x = cast<TtypeofType>(p), y = cast<TtypeofType>(t);
        return unifySpecifiers(x->spec, y->spec, out) && unifyDeclType(x->decl, y->decl, out);
      }
      default: break;
    }
  }
  dtrace("mismatching typeSpecifiers\n");
  return false;
}

bool unifyField(const field_group& p, const field_group& t, bindings& out) {
  return unifySpecifiers(p.spec, t.spec, out) && unifyList(p.members, t.members, out, unifyNameExprOpt);
}

bool unifyNameExprOpt(const field_member& p, const field_member& t, bindings& out) {
  // A null width marks a member that is no bit-field, so both are tested before unifyExpr receives
  // them.
  if (p.width && t.width) return unifyName(p.nm, t.nm, out) && unifyExpr(p.width, t.width, out);
  if (!p.width && !t.width) return unifyName(p.nm, t.nm, out);
  // A bit-field and a plain member are different members, whatever their
  // names.
  dtrace("mismatching bit-field widths\n");
  return false;
}

bool unifyName(const Cabs::name& p, const Cabs::name& t, bindings& out) {
  return mustEq(equalAttrs(p.attrs, t.attrs)) && unifyString(p.name, t.name, out) &&
         unifyDeclType(p.decl, t.decl, out);
}

// The number of declarators has to agree: a pattern that declares one variable does not match "int
// a, b;". Each declarator is matched together with its initialiser before the next one is looked
// at.
bool unifyInitDeclarators(const std::vector<init_name>& p, const std::vector<init_name>& t, bindings& out) {
  if (p.size() != t.size()) {
    dtrace("mismatching init declarators\n");
    return false;
  }
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!unifyDeclarator(p[i].nm, t[i].nm, out) || !unifyInitExpr(p[i].init, t[i].init, out)) return false;
  return true;
}

bool unifyDeclarators(const std::vector<Cabs::name>& p, const std::vector<Cabs::name>& t, bindings& out) {
  return unifyList(p, t, out, unifyDeclarator);
}

// Makes the same three tests as unifyName in another order: the declarator's type goes before the
// name. A name is therefore bound only once the shape has matched, and its entry follows those
// from the type.
bool unifyDeclarator(const Cabs::name& p, const Cabs::name& t, bindings& out) {
  dtrace("unifyDeclarator\n");
  printDecl(p, t);
  return mustEq(equalAttrs(p.attrs, t.attrs)) && unifyDeclType(p.decl, t.decl, out) &&
         unifyString(p.name, t.name, out);
}

// Descends both declarators in step, one layer at a time, until both reach JUSTBASE. Attributes at
// each layer must be equal. The specifiers are not seen here; callers match them separately.
bool unifyDeclType(const decl_type* p, const decl_type* t, bindings& out) {
  dtrace("unifyDeclType\n");
  printDeclType(p, t);
  if (p->kind == t->kind) {
    switch (p->kind) {
      case decl_type::JUSTBASE: return true;
      case decl_type::PARENDECL: {
        auto x = cast<PARENDECL>(p), y = cast<PARENDECL>(t);
        return mustEq(equalAttrs(x->before, y->before) && equalAttrs(x->after, y->after)) &&
               unifyDeclType(x->inner, y->inner, out);
      }
      case decl_type::ARRAY: {
        auto x = cast<ARRAY>(p), y = cast<ARRAY>(t);
        // The inner declarator goes before the size, so its bindings come first in the list.
        return mustEq(equalAttrs(x->attrs, y->attrs)) && unifyDeclType(x->inner, y->inner, out) &&
               unifyExpr(x->size, y->size, out);
      }
      case decl_type::PTR: {
        auto x = cast<PTR>(p), y = cast<PTR>(t);
        return mustEq(equalAttrs(x->attrs, y->attrs)) && unifyDeclType(x->inner, y->inner, out);
      }
      case decl_type::PROTO: {
        auto x = cast<PROTO>(p), y = cast<PROTO>(t);
        // A prototype ending in an ellipsis never matches one without, and the flag is compared
        // before anything is bound.
        return mustEq(x->variadic == y->variadic) && unifyDeclType(x->result, y->result, out) &&
               unifySingleNames(x->params, y->params, out);
      }
    }
  }
  dtrace("mismatching decl_types\n");
  return false;
}

// Parameters pair off by position, so a pattern with one parameter does not match a function with
// two. For each one the specifiers are matched before the declarator.
bool unifySingleNames(const std::vector<single_name>& p, const std::vector<single_name>& t, bindings& out) {
  dtrace("unifySingleNames, pat %d, tgt %d\n", p.size(), t.size());
  if (p.size() != t.size()) {
    dtrace("mismatching single_name lists\n");
    return false;
  }
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!unifySpecifiers(p[i].spec, t[i].spec, out) || !unifyDeclarator(p[i].nm, t[i].nm, out)) return false;
  return true;
}

// Equal trees match at once, without bindings. Otherwise a pattern variable takes the whole target
// subtree, and other nodes need the same kind and matching operands. With the pattern X + 1 and
// the target a * b + 1, the left side binds X to a * b and the right side matches by equality.
bool unifyExpr(const expression* p, const expression* t, bindings& out) {
  if (equalExpr(p, t)) return true;
  if (auto x = dyn_cast<EXPR_PATTERN>(p)) {
    dtrace("found expr match for %s\n", x->name);
    out.push_back(binding::exprBinding(x->name, t));
    return true;
  }
  // The casts below rely on this check, since they treat both nodes as the kind of p.
  if (p->kind != t->kind) return failExpr(p, t);
  switch (p->kind) {
    case expression::UNARY: {
      auto x = cast<UNARY>(p), y = cast<UNARY>(t);
      return mustEq(x->op == y->op) && unifyExpr(x->operand, y->operand, out);
    }
    case expression::BINARY: {
      auto x = cast<BINARY>(p), y = cast<BINARY>(t);
      return mustEq(x->op == y->op) && unifyExpr(x->left, y->left, out) && unifyExpr(x->right, y->right, out);
    }
    case expression::QUESTION: {
      auto x = cast<QUESTION>(p), y = cast<QUESTION>(t);
      return unifyExpr(x->cond, y->cond, out) && unifyExpr(x->thenE, y->thenE, out) &&
             unifyExpr(x->elseE, y->elseE, out);
    }
    case expression::CAST: {
      auto x = cast<CAST>(p), y = cast<CAST>(t);
      // The declarator part of the type has to be equal as it stands; variables can be filled in
      // the specifiers and in the operand. The two type operators further down treat their
      // declarators the same way.
      return mustEq(equalDeclType(x->decl, y->decl)) && unifySpecifiers(x->spec, y->spec, out) &&
             unifyInitExpr(x->init, y->init, out);
    }
    case expression::CALL: {
      auto x = cast<CALL>(p), y = cast<CALL>(t);
      // The called expression can itself be a variable, but the number of arguments is fixed by
      // the pattern.
      return unifyExpr(x->func, y->func, out) && unifyExprs(x->args, y->args, out);
    }
    case expression::COMMA: return unifyExprs(cast<COMMA>(p)->exprs, cast<COMMA>(t)->exprs, out);
    case expression::EXPR_SIZEOF: return unifyExpr(cast<EXPR_SIZEOF>(p)->expr, cast<EXPR_SIZEOF>(t)->expr, out);
    case expression::EXPR_ALIGNOF:
      return unifyExpr(cast<EXPR_ALIGNOF>(p)->expr, cast<EXPR_ALIGNOF>(t)->expr, out);
    case expression::TYPE_SIZEOF: {
      auto x = cast<TYPE_SIZEOF>(p), y = cast<TYPE_SIZEOF>(t);
      return mustEq(equalDeclType(x->decl, y->decl)) && unifySpecifiers(x->spec, y->spec, out);
    }
    case expression::TYPE_ALIGNOF: {
      auto x = cast<TYPE_ALIGNOF>(p), y = cast<TYPE_ALIGNOF>(t);
      return mustEq(equalDeclType(x->decl, y->decl)) && unifySpecifiers(x->spec, y->spec, out);
    }
    case expression::INDEX: {
      auto x = cast<INDEX>(p), y = cast<INDEX>(t);
      return unifyExpr(x->array, y->array, out) && unifyExpr(x->index, y->index, out);
    }
    case expression::MEMBEROF: {
      auto x = cast<MEMBEROF>(p), y = cast<MEMBEROF>(t);
      // Field names are compared literally; only the object expression can bind variables.
      return mustEq(x->field == y->field) && unifyExpr(x->object, y->object, out);
    }
    case expression::MEMBEROFPTR: {
      auto x = cast<MEMBEROFPTR>(p), y = cast<MEMBEROFPTR>(t);
      return mustEq(x->field == y->field) && unifyExpr(x->object, y->object, out);
    }
    case expression::GNU_BODY: return mustEq(equalBlock(cast<GNU_BODY>(p)->blk, cast<GNU_BODY>(t)->blk));
    default: return failExpr(p, t);  // NOTHING, LABELADDR, CONSTANT, PAREN, VARIABLE: only when equal
  }
}

bool unifyExprs(const std::vector<const expression*>& p, const std::vector<const expression*>& t,
                bindings& out) {
  // unifyExpr is overloaded, so its bare name could not be deduced as a template argument; the
  // lambda picks the version with three parameters.
  return unifyList(p, t, out, [](const expression* a, const expression* b, bindings& o) { return unifyExpr(a, b, o); });
}

// Both sides need the same kind of initialiser, so a pattern with a variable as its initialiser
// does not match a declaration that has none.
bool unifyInitExpr(const init_expression* p, const init_expression* t, bindings& out) {
  if (p->kind == t->kind) {
    switch (p->kind) {
      case init_expression::NO_INIT: return true;
      case init_expression::SINGLE_INIT: return unifyExpr(cast<SINGLE_INIT>(p)->expr, cast<SINGLE_INIT>(t)->expr, out);
      case init_expression::COMPOUND_INIT: {
        const auto& a = cast<COMPOUND_INIT>(p)->elems;
        const auto& b = cast<COMPOUND_INIT>(t)->elems;
        if (a.size() != b.size()) {
          dtrace("mismatching compound init exprs\n");
          return false;
        }
        // The what part of each element has to be equal before its value is matched, and elements
        // pair off in written order.
        for (std::size_t i = 0; i < a.size(); ++i)
          if (!mustEq(equalInitWhat(a[i].what, b[i].what)) || !unifyInitExpr(a[i].init, b[i].init, out)) return false;
        return true;
      }
    }
  }
  dtrace("mismatching init exprs\n");
  return false;
}

// Starts from an empty list and drops it on failure, so callers never see partial bindings. A
// match that involved no variables returns an empty list, which is different from nullopt.
std::optional<bindings> unifyDefn(const definition* p, const definition* t) {
  bindings b;
  if (!unifyDefn(p, t, b)) return std::nullopt;
  return b;
}

std::optional<bindings> unifyExpr(const expression* p, const expression* t) {
  bindings b;
  if (!unifyExpr(p, t, b)) return std::nullopt;
  return b;
}

// ---------------------------------------------------------------------------
// Substitution

namespace {

// Instantiates a replacement: pattern variables become what they are bound
// to.
class substitutor : public nopCabsVisitor {
 public:
  explicit substitutor(const bindings& b) : b_(b) {}

  // The first binding named x.
  const binding& findBinding(const std::string& x) const {
    // The result refers into the caller's list; nothing is copied.
    for (const binding& b : b_)
      if (b.var == x) return b;
    // Reached when a replacement names a variable that the match did not bind. patchDefn catches
    // the exception and reports it at the rule's location.
    throw BadBind(x, "name not found: " + x);
  }

  visitAction<const expression*> vexpr(const expression* e) override {
    if (auto p = dyn_cast<EXPR_PATTERN>(e)) {
      const binding& b = findBinding(p->name);
      if (b.kind != binding::ExprBinding) throw BadBind(p->name, "wrong type: " + p->name);
      // The bound expression goes in as it is and is not searched for variables, since it comes
      // from the source and not from the rule.
      return Cabsvisit::ChangeTo(b.expr);
    }
    return Cabsvisit::DoChildren;
  }

  const Util::Name& vvar(const Util::Name& s) override {
    // Returns the very object it was given when nothing changes; vname depends on that.
    if (!isPatternVar(s)) return s;
    std::string x = extractPatternVar(s);
    const binding& b = findBinding(x);
    if (b.kind != binding::NameBinding) throw BadBind(x, "wrong type: " + x);
    return b.name;
  }

  visitAction<const Cabs::name*> vname(Cabsvisit::nameKind, const specifier*, const Cabs::name* n) override {
    const Util::Name& s = vvar(n->name);
    // Comparing addresses is enough to see whether the name was replaced, because vvar returns its
    // own argument for an ordinary name.
    if (&s == &n->name) return Cabsvisit::DoChildren;
    // The new name is not looked into: patterns in its declarator stay.
    return Cabsvisit::ChangeTo(mk<Cabs::name>(Cabs::name{s, n->decl, n->attrs, n->loc}));
  }

  visitAction<const specifier*> vspec(const specifier* s) override {
    dtrace("substitutor: vspec\n");
    printSpec(*s);
    bool any = false;
    // Looks for a pattern first, so that a list without one is not rebuilt and its elements are
    // visited in the usual way.
    for (const spec_elem* e : *s) any = any || isa<SpecPattern>(e);
    if (!any) return Cabsvisit::DoChildren;
    dtrace("at least one spec pattern\n");
    specifier* r = mk<specifier>();
    for (const spec_elem* e : *s) {
      auto p = dyn_cast<SpecPattern>(e);
      if (!p) {
        r->push_back(e);
        continue;
      }
      const binding& b = findBinding(p->name);
      if (b.kind != binding::SpecifierBinding) throw BadBind(p->name, "wrong type: " + p->name);
      dtrace("replacing pattern %s\n", p->name);
      // Splices the bound list in at the pattern's place, whatever its length. {static, X} with X
      // = {const, int} becomes {static, const, int}; with X empty it becomes {static}.
      r->insert(r->end(), b.spec.begin(), b.spec.end());
    }
    return Cabsvisit::ChangeTo(r);
  }

  visitAction<const typeSpecifier*> vtypespec(const typeSpecifier* ts) override {
    // Leaves the node as it is. A struct or union with a replaced tag goes through ChangeVisitPost
    // because its member list may hold variables too; this function is the final step that call
    // asks for.
    auto same = [](const typeSpecifier* x) { return x; };
    if (auto n = dyn_cast<Tnamed>(ts)) {
      if (isPatternVar(n->name)) return Cabsvisit::ChangeTo(mk<Tnamed>(vvar(n->name)));
    } else if (auto st = dyn_cast<Tstruct>(ts)) {
      if (isPatternVar(st->tag)) {
        dtrace("substituting %s\n", st->tag);
        return Cabsvisit::ChangeVisitPost(mk<Tstruct>(vvar(st->tag), st->fields, st->attrs), same);
      }
    } else if (auto u = dyn_cast<Tunion>(ts)) {
      if (isPatternVar(u->tag)) {
        dtrace("substituting %s\n", u->tag);
        return Cabsvisit::ChangeVisitPost(mk<Tunion>(vvar(u->tag), u->fields, u->attrs), same);
      }
    }
    return Cabsvisit::DoChildren;
  }

 private:
  // A reference, so the list has to outlive the visitor and stay unchanged while it walks; vvar
  // also returns references into it.
  const bindings& b_;
};

// Rewrites, top-down, every expression that matches the rule's pattern.
class exprTransformer : public nopCabsVisitor {
 public:
  exprTransformer(const expression* pat, const expression* rep, int line, cabsloc src)
      : pat_(pat), rep_(rep), line_(line), src_(src) {}

  visitAction<const expression*> vexpr(const expression* e) override {
    // An earlier attempt may have failed halfway and left entries behind. findBinding takes the
    // first entry of a name, so a stale one would win over the new one.
    scratch_.clear();
    // Without a match the search goes on in the operands, so the outermost match wins. A rule
    // turning f(X) into g(X) makes f(f(a)) into g(f(a)): X is bound to the inner call, which is
    // kept unchanged.
    if (!unifyExpr(pat_, e, scratch_)) return Cabsvisit::DoChildren;
    ptrace("expr match: patch line %d, src %a\n", line_, d_loc(src_));
    // The replacement is not visited again, so the rule never applies
    // inside its own result.
    return Cabsvisit::ChangeTo(substExpr(scratch_, rep_));
  }

 private:
  const expression* pat_;
  const expression* rep_;
  int line_;
  // Location of the enclosing definition, not of the matched expression; it is used only in the
  // trace.
  cabsloc src_;
  bindings scratch_;  // reused: most expressions do not match
};

// Prints the message at the rule's position and then leaves through Errormsg::s(), which must not
// return: callers continue without a value of their own.
[[noreturn]] void reportBadBind(const BadBind& x, const cabsloc& rule) {
  Errormsg::error("%a: the replacement of this patch rule uses the pattern variable %s wrongly (%s)",
                  d_loc(rule), x.var(), x.text());
  Errormsg::s();
}

// d rewritten by rules[i..], appended to out.
void patchDefn(const std::vector<const definition*>& rules, std::size_t i, const definition* d,
               std::vector<const definition*>& out) {
  for (; i < rules.size(); ++i) {
    const definition* r = rules[i];
    if (auto t = dyn_cast<TRANSFORMER>(r)) {
      dtrace("considering applying defn pattern at line %d to src at %a\n", t->loc.line,
             d_loc(Cabshelper::get_definitionloc(d)));
      // A fresh list for each rule, so a failed attempt cannot influence the next one.
      bindings b;
      if (!unifyDefn(t->pattern, d, b)) continue;
      ptrace("defn match: patch line %d, src %a\n", t->loc.line, d_loc(Cabshelper::get_definitionloc(d)));
      try {
        // A rule may have several replacement definitions, which are emitted in order, or none,
        // which removes the source definition.
        for (const definition* rep : t->replacement) out.push_back(substDefn(b, rep));
      } catch (const BadBind& x) {
        reportBadBind(x, t->loc);
      }
      // The first definition rule that matches is final: its results are already in out, and the
      // rules after it do not see them.
      return;
    }
    // The cast holds because applyPatch collects only these two kinds of rule.
    auto t = cast<EXPRTRANSFORMER>(r);
    cabsloc src = Cabshelper::get_definitionloc(d);
    dtrace("considering applying expr pattern at line %d to src at %a\n", t->loc.line, d_loc(src));
    exprTransformer et(t->pattern, t->replacement, t->loc.line, src);
    Cabsvisit::defList res;
    try {
      res = Cabsvisit::visitCabsDefinition(et, d);
    } catch (const BadBind& x) {
      reportBadBind(x, t->loc);
    }
    // The visit yields a list, and each definition in it goes on separately from the next rule, in
    // order. This happens whether or not an expression matched. Since i grows with each call, the
    // recursion is at most as deep as the number of rules.
    for (const definition* d2 : res) patchDefn(rules, i + 1, d2, out);
    return;
  }
  // Reached once the rules are used up without a definition rule having matched.
  out.push_back(d);
}

}  // namespace

// Throws BadBind if e uses a variable that b lacks or has bound to another kind. The two dumps
// show the expression before and after.
const expression* substExpr(const bindings& b, const expression* e) {
  dtrace("substExpr with %d bindings\n", b.size());
  printExpr(e);
  substitutor s(b);
  const expression* r = Cabsvisit::visitCabsExpression(s, e);
  printExpr(r);
  return r;
}

const definition* substDefn(const bindings& b, const definition* d) {
  dtrace("substDefn with %d bindings\n", b.size());
  printDefn(d);
  substitutor s(b);
  Cabsvisit::defList r = Cabsvisit::visitCabsDefinition(s, d);
  // Callers expect one definition for each one passed in, so any other count raises a failure
  // instead of being passed on.
  if (r.size() != 1) throw Errormsg::Failure("didn't get a singleton list where I expected one");
  return r[0];
}

// ---------------------------------------------------------------------------
// Applying a patch

Cabs::file applyPatch(const Cabs::file& patch, const Cabs::file& f) {
  if (Trace::traceActive("patchTime"))
    Trace::trace("patchTime", Pretty::dprintf("applyPatch start: %f\n", gettime()));
  // Debug dumps and trace lines should appear together, so the printer's output is switched to
  // stdout for this call. The scope object puts the old stream back on each way out, exceptions
  // included; without debugging it sets the value already there.
  Util::ScopedValue toStdout(Whitetrack::state.output, debugOn() ? stdout : Whitetrack::state.output);
  // Only the rules of the patch file count.
  std::vector<const definition*> rules;
  for (const definition* d : patch.defs)
    if (isa<TRANSFORMER>(d) || isa<EXPRTRANSFORMER>(d)) rules.push_back(d);
  std::vector<const definition*> defs;
  // Only an estimate, because rules can add or remove definitions.
  defs.reserve(f.defs.size());
  // Each source definition starts at the first rule and is finished before the next, so the
  // results keep the order of the source.
  for (const definition* d : f.defs) patchDefn(rules, 0, d, defs);
  if (debugOn()) std::fflush(stdout);
  if (Trace::traceActive("patchTime"))
    Trace::trace("patchTime", Pretty::dprintf("applyPatch finish: %f\n", gettime()));
  // The new file can share nodes with the input: a definition that no rule touched is the same
  // pointer as in f. The input trees have to stay alive as long as the result is used.
  return Cabs::file{f.name, std::move(defs)};
}

}  // namespace Patch
