// Attributes: parsed attributes into intermediate-language attributes, the
// merging of attribute lists, the sorting of parsed attributes by where they
// belong, and attributes added to types with the GCC "mode" rule.

#include <unordered_map>

#include "frontend/cabs2zop/elab.h"
#include "frontend/cprint.h"
#include "trace.h"

namespace Cabs2zop {

using namespace Zop;

// Trims underscores at both ends only, so "__no_return__" gives "no_return" with the inner one
// kept. A name made of nothing but underscores, or an empty one, is reported as an error and
// yields no result.
std::string stripUnderscore(std::string_view s) {
  std::size_t b = s.find_first_not_of('_');
  // Errormsg::s does not come back, so b and e are valid positions below.
  if (b == std::string_view::npos) Errormsg::s(Zop::error("Invalid attribute name %s", s));
  std::size_t e = s.find_last_not_of('_');
  // For "__aligned__" b is 2 and e is 8, which takes 7 characters and gives "aligned".
  return std::string(s.substr(b, e - b + 1));
}

namespace {

// Prints the offending expression before raising the error, so the log shows what was rejected. It
// does not return, which is why attrOfExp can end with a call to it.
[[noreturn]] void invalidExpression(const Cabs::expression* e) {
  Errormsg::log("Invalid expression in attribute: ");
  withCprint([&] { Cprint::print_expression(e); });
  Errormsg::s(Zop::error("cabs2zop: invalid expression"));
}

binop attrBinOp(Cabs::binary_operator op) {
  switch (op) {
    case Cabs::ADD: return PlusA;
    case Cabs::SUB: return MinusA;
    case Cabs::MUL: return Mult;
    case Cabs::DIV: return Div;
    case Cabs::MOD: return Mod;
    case Cabs::BAND: return BitAnd;
    case Cabs::BOR: return BitOr;
    case Cabs::BXOR: return BitXor;
    case Cabs::SHL: return ShiftLeft;
    case Cabs::SHR: return ShiftRight;
    case Cabs::EQUAL: return Eq;
    case Cabs::NOT_EQUAL: return Ne;
    case Cabs::LESS: return Lt;
    case Cabs::GREATER: return Gt;
    case Cabs::LESS_EQUAL: return Le;
    case Cabs::GREATER_EQUAL: return Ge;
    case Cabs::LAND: return LogAnd;
    case Cabs::LOR: return LogOr;
    // An operator with no attribute form stops the conversion here, instead of being mapped to
    // something near it.
    default: return Errormsg::s(Zop::error("convBinOp"));
  }
}

// An expression as an attribute parameter. Nested operands are converted
// with stripping off and folding on. Nesting is bounded by the parser's
// limits on expressions.
const attrparam* attrOfExp(bool strip, bool fold, const Cabs::expression* e) {
  using namespace Cabs;
  auto ae = [](const expression* x) { return attrOfExp(false, true, x); };
  auto nameOf = [&](const std::string& n) { return strip ? stripUnderscore(n) : n; };
  switch (e->kind) {
    case expression::VARIABLE: {
      Util::Name n = Cabs::cast<VARIABLE>(e)->name;
      if (fold) {
        const EnvTable::binding* b = cx().environment.find(n);
        // An enum constant used as an operand becomes its number, so with N equal to 8, aligned(N)
        // inside __attribute__ gets the parameter 8. If lowering is off, or the folded value is
        // not an integer, the name is kept as a plain ACons.
        if (b && b->entry.kind == envEntry::EnumEntry && opts.lowerConstants) {
          if (auto v = getInteger(constFold(true, b->entry.e))) return Zop::mk<AInt>(zopint_to_int(*v));
        }
      }
      return Zop::mk<ACons>(nameOf(n));
    }
    case expression::CONSTANT: {
      const Cabs::constant* k = Cabs::cast<CONSTANT>(e)->cst;
      if (auto s = Cabs::dyn_cast<CONS_STRING>(k)) return Zop::mk<AStr>(s->str);
      if (auto i = Cabs::dyn_cast<CONS_INT>(k)) {
        auto v = isInteger(parseInt(i->text()));
        return Zop::mk<AInt>(i64_to_int(v.value_or(0)));
      }
      // Constants that are neither strings nor integers leave the switch and are rejected at the
      // end.
      break;
    }
    case expression::CALL: {
      auto c = Cabs::cast<CALL>(e);
      auto f = Cabs::dyn_cast<VARIABLE>(c->func);
      // Only a call through a plain name has an attribute form, since the name becomes the name of
      // the ACons.
      if (!f) break;
      std::vector<const attrparam*> args;
      for (const expression* a : c->args) args.push_back(ae(a));
      return Zop::mk<ACons>(nameOf(f->name), std::move(args));
    }
    case expression::EXPR_SIZEOF: return Zop::mk<ASizeOfE>(ae(Cabs::cast<EXPR_SIZEOF>(e)->expr));
    case expression::TYPE_SIZEOF: {
      auto s = Cabs::cast<TYPE_SIZEOF>(e);
      return Zop::mk<ASizeOf>(doOnlyType(s->spec, s->decl));
    }
    case expression::EXPR_ALIGNOF: return Zop::mk<AAlignOfE>(ae(Cabs::cast<EXPR_ALIGNOF>(e)->expr));
    case expression::TYPE_ALIGNOF: {
      auto s = Cabs::cast<TYPE_ALIGNOF>(e);
      return Zop::mk<AAlignOf>(doOnlyType(s->spec, s->decl));
    }
    case expression::UNARY: {
      auto u = Cabs::cast<UNARY>(e);
      switch (u->op) {
        case UMINUS: return Zop::mk<AUnOp>(Neg, ae(u->operand));
        case UPLUS: return ae(u->operand);
        case NOT: return Zop::mk<AUnOp>(LogNot, ae(u->operand));
        case BNOT: return Zop::mk<AUnOp>(BitNot, ae(u->operand));
        case MEMOF: return Zop::mk<AStar>(ae(u->operand));
        case ADDROF: return Zop::mk<AAddrOf>(ae(u->operand));
        default: break;
      }
      break;
    }
    case expression::BINARY: {
      auto b = Cabs::cast<BINARY>(e);
      // The logical operators convert left before right, the other binary operators right before
      // left. The locals fix this order, which C++ would leave open for function arguments; it
      // decides, for instance, which of two invalid operands is reported.
      if (b->op == LAND || b->op == LOR) {
        const attrparam* l = ae(b->left);
        const attrparam* r = ae(b->right);
        return Zop::mk<ABinOp>(b->op == LAND ? LogAnd : LogOr, l, r);
      }
      const attrparam* r = ae(b->right);
      const attrparam* l = ae(b->left);
      return Zop::mk<ABinOp>(attrBinOp(b->op), l, r);
    }
    case expression::QUESTION: {
      auto q = Cabs::cast<QUESTION>(e);
      // The form "a ?: b", with the middle operand left out, is rejected.
      if (isa<NOTHING>(q->thenE)) break;
      const attrparam* c3 = ae(q->elseE);
      const attrparam* c2 = ae(q->thenE);
      const attrparam* c1 = ae(q->cond);
      return Zop::mk<AQuestion>(c1, c2, c3);
    }
    case expression::INDEX: {
      auto x = Cabs::cast<INDEX>(e);
      const attrparam* i = ae(x->index);
      return Zop::mk<AIndex>(ae(x->array), i);
    }
    case expression::MEMBEROF: {
      auto m = Cabs::cast<MEMBEROF>(e);
      return Zop::mk<ADot>(ae(m->object), m->field);
    }
    case expression::MEMBEROFPTR: {
      auto m = Cabs::cast<MEMBEROFPTR>(e);
      // Writes p->f as (*p).f, so ADot is enough for both kinds of member access.
      return Zop::mk<ADot>(Zop::mk<AStar>(ae(m->object)), m->field);
    }
    // Parentheses pass strip and fold through unchanged, so a parenthesised name is treated just
    // like the bare one.
    case expression::PAREN: return attrOfExp(strip, fold, Cabs::cast<PAREN>(e)->expr);
    default: break;
  }
  invalidExpression(e);
}

// Turns a converted parameter into a full attribute. Only a name, with or without arguments,
// qualifies; a number or an operator expression at this level is an error.
const attribute* arg2attr(const attrparam* p) {
  if (auto c = dyn_cast<ACons>(p)) return Zop::mk<Attr>(c->name, c->args);
  return Errormsg::s(Zop::error("Invalid form of attribute: %a", d_attrparam(p)));
}

}  // namespace

// Converts one parsed attribute, which can give none, one or several results: an empty
// __attribute__ gives none, a group gives one per argument, and any other name gives exactly one.
attributes doAttr(const Cabs::attribute& a) {
  if (a.args.empty()) {
    if (a.name == "__attribute__") return {};
    // Qualifiers are written everywhere (every const char *): an attribute
    // without parameters is made once per spelling and shared, attributes
    // being immutable. The thread translation's marks are made each time,
    // so that they are counted where they are made.
    std::string name = stripUnderscore(a.name);
    if (name == "cps" || name == "tav_need_cont") return {Zop::mk<Attr>(std::move(name))};
    static std::unordered_map<std::string, const attribute*> made;
    static std::uint64_t seen = 0;
    // The map outlives a single call, so entries that have gone stale must be dropped before the
    // lookup, or old pointers would be handed out.
    if (Zop::stale(seen)) made.clear();
    // The key is the spelling as written, so "const" and "__const" have separate entries whose
    // attributes both bear the name "const".
    const attribute*& at = made[a.name];
    if (!at) at = Zop::mk<Attr>(std::move(name));
    return {at};
  }
  attributes out;
  if (a.name == "__attribute__" || a.name == "__blockattribute__" || a.name == "__declspec") {
    bool strip = a.name != "__declspec";
    // Folding is off at this level so that an attribute whose name is also an enum constant stays
    // a name. Underscores are stripped, except for __declspec, which keeps its names as written.
    for (const Cabs::expression* e : a.args) out.push_back(arg2attr(attrOfExp(strip, false, e)));
    return out;
  }
  std::vector<const attrparam*> ps;
  // Here the arguments are parameters, not attributes. A bare name among them is neither stripped
  // nor folded, while names nested inside an operator or call are still folded.
  for (const Cabs::expression* e : a.args) ps.push_back(attrOfExp(false, false, e));
  return {Zop::mk<Attr>(stripUnderscore(a.name), std::move(ps))};
}

// Merges toAdd into l one attribute at a time. An attribute is skipped when it equals the first
// one of its name already in the result; otherwise addAttribute places it. Adding the same "const"
// twice therefore leaves one.
attributes cabsAddAttributes(const attributes& toAdd, const attributes& l) {
  if (toAdd.empty()) return l;
  attributes acc = l;
  for (const attribute* a : toAdd) {
    const attribute* first = nullptr;
    for (const attribute* b : acc)
      if (b->name == a->name) {
        first = b;
        break;
      }
    if (first && equal(first, a)) continue;
    acc = addAttribute(a, acc);
  }
  return acc;
}

attributes doAttributes(const Cabs::attributes& al) {
  attributes acc;
  for (const Cabs::attribute& a : al) acc = cabsAddAttributes(doAttr(a), acc);
  return acc;
}

// Sorts parsed attributes into those for the name, the function type and the type, in that order.
// The conversion serves only to find the class; the lists returned hold the attributes in their
// parsed form.
std::tuple<Cabs::attributes, Cabs::attributes, Cabs::attributes> cabsPartitionAttributes(
    attributeClass dflt, const Cabs::attributes& al) {
  Cabs::attributes nameA, funA, typA;
  for (const Cabs::attribute& a : al) {
    attributes conv = doAttr(a);
    attributeClass k = dflt;
    // The first converted attribute decides for a whole group, so __attribute__((a, b)) goes where
    // a belongs. An empty group, or a name without a registered class, follows dflt.
    if (!conv.empty())
      if (const attributeClass* c = attributeClassOf(conv.front()->name)) k = *c;
    Cabs::attributes& dst = k.kind == attributeClass::AttrOfName      ? nameA
                            : k.kind == attributeClass::AttrOfFunType ? funA
                                                                      : typA;
    // In source order: attributes of one name keep their order, so printed
    // and read again they come back in the same order.
    dst.push_back(a);
  }
  return {std::move(nameA), std::move(funA), std::move(typA)};
}

Cabs::attributes convertCVtoAttr(const std::vector<Cabs::cvspec>& cvs) {
  Cabs::attributes out;
  for (Cabs::cvspec c : cvs)
    out.push_back(Cabs::attribute{c == Cabs::CV_CONST ? "const" : c == Cabs::CV_VOLATILE ? "volatile" : "restrict", {}});
  return out;
}

// The size in bytes a GCC mode name stands for; 0 when it is not one.
static int modeSize(const std::string& m) {
  if (m == "QI" || m == "byte") return 1;
  if (m == "HI") return 2;
  if (m == "SI") return 4;
  if (m == "DI") return 8;
  if (m == "TI") return 16;
  if (m == "OI") return 32;
  if (m == "word") return Machdep::currentMachine.sizeof_int;
  if (m == "pointer") return Machdep::currentMachine.sizeof_pointer;
  return 0;
}

// Returns t with a0 added. A recognised "mode" attribute is consumed and changes the kind of an
// integer or floating type; on other types it is added like any other attribute.
const typ* cabsTypeAddAttributes(const attributes& a0, const typ* t) {
  if (a0.empty()) return t;
  if (auto tf = dyn_cast<TFloat>(t)) {
    // The floating modes name the three floating types, as for gcc.
    fkind k = tf->fk;
    attributes stay;
    for (const attribute* a : a0) {
      auto c = a->name == "mode" && a->params.size() == 1 ? dyn_cast<ACons>(a->params[0]) : nullptr;
      // Anything but a mode with one plain name leaves m empty, which matches no mode below, so
      // the attribute stays.
      std::string m = c && c->args.empty() ? stripUnderscores(c->name) : std::string();
      if (m == "SF") k = FFloat;
      else if (m == "DF") k = FDouble;
      else if (m == "XF") k = FLongDouble;
      else stay.push_back(a);
    }
    // Equal sizes mean that no mode was consumed, so the kind is unchanged and only the attributes
    // need setting.
    if (stay.size() == a0.size()) return setTypeAttrs(t, cabsAddAttributes(a0, t->attrs));
    return mk<TFloat>(k, cabsAddAttributes(stay, t->attrs));
  }
  auto ti = dyn_cast<TInt>(t);
  if (!ti) return setTypeAttrs(t, cabsAddAttributes(a0, t->attrs));
  ikind k = ti->ik;
  attributes stay;  // in reverse scan order
  for (const attribute* a : a0) {
    auto c = a->name == "mode" && a->params.size() == 1 ? dyn_cast<ACons>(a->params[0]) : nullptr;
    if (!c || !c->args.empty()) {
      stay.insert(stay.begin(), a);
      continue;
    }
    const std::string& m = c->name;
    if (Trace::traceActive("gccwidth")) Trace::trace("gccwidth", Pretty::dprintf("I see mode %s applied to an int type\n", m));
    int size = modeSize(stripUnderscores(m));
    std::optional<ikind> nk;
    if (size > 0) {
      try {
        // Signedness comes from the current kind: mode DI on an unsigned int asks for an unsigned
        // kind of 8 bytes. When no kind has that size, the exception leaves nk empty and the error
        // below covers both cases.
        nk = intKindForSize(size, !isSigned(k));
      } catch (const Errormsg::NotFound&) {
      }
    }
    if (!nk) {
      // The error is reported but the loop goes on, keeping the attribute and the current kind.
      Zop::error("GCC width mode %s applied to unexpected type, or unexpected mode", m);
      stay.insert(stay.begin(), a);
      continue;
    }
    // With several valid modes the last one sets the width, and the signedness carries over from
    // each to the next.
    k = *nk;
  }
  return mk<TInt>(k, cabsAddAttributes(stay, t->attrs));
}

}  // namespace Cabs2zop
