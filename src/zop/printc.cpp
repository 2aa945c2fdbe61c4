// The C printer: attributes, types, expressions, instructions, initialisers,
// statements, blocks, line directives, declarations and globals.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

#include "errormsg.h"
#include "escape.h"
#include "scoped.h"
#include "zop/attrs.h"
#include "zop/builders.h"
#include "zop/builtins.h"
#include "zop/constants.h"
#include "zop/diag.h"
#include "zop/makers.h"
#include "zop/print.h"
#include "zop/printdoc.h"
#include "zop/typequery.h"
#include "zop/zop.h"

namespace Zop {

using namespace printdoc;

// Shared with the road of output files (printwrite.cpp), which prints the same
// constructs the same way.
namespace printdoc {

// The name of the first source or generated label of a statement.
std::optional<std::string> pickLabel(const stmt* s) {
  for (const label* l : s->slabels)
    if (auto* nl = dyn_cast<Label>(l)) return nl->name;
  return std::nullopt;
}

bool isEmptyInstr(const stmt* s) {
  auto* i = dyn_cast<Instr>(s->skind);
  return i && i->instrs.empty();
}

bool isPlainVar(const exp* e, std::string_view name) {
  auto* l = dyn_cast<Lval>(e);
  if (!l || !isa<NoOffset>(l->lv->off)) return false;
  auto* v = dyn_cast<Var>(l->lv->host);
  return v && v->v->vname == name;
}

const varinfo* plainVar(const exp* e) {
  auto* l = dyn_cast<Lval>(e);
  if (!l || !isa<NoOffset>(l->lv->off)) return nullptr;
  auto* v = dyn_cast<Var>(l->lv->host);
  return v ? v->v : nullptr;
}

bool isIntConst(const exp* e, int64_t v) {
  const CInt64* i = intConstOf(e);
  return i && i->value == v;
}

// True when a statement of the list, or one nested in it, can be reached
// from elsewhere (it carries a label) or defines something (a nested
// function), so that it must not be dropped from the output.
bool mustKeep(const std::vector<stmt*>& stmts);

bool mustKeepBlock(const block* b) { return b && mustKeep(b->bstmts); }

bool mustKeep(const std::vector<stmt*>& stmts) {
  for (const stmt* s : stmts) {
    if (!s->slabels.empty()) return true;
    const stmtkind* k = s->skind;
    switch (k->kind) {
      case stmtkind::If: {
        auto* i = cast<If>(k);
        if (mustKeepBlock(i->thenBlock) || mustKeepBlock(i->elseBlock)) return true;
        break;
      }
      case stmtkind::Switch:
        if (mustKeepBlock(cast<Switch>(k)->body)) return true;
        break;
      case stmtkind::Loop:
        if (mustKeepBlock(cast<Loop>(k)->body)) return true;
        break;
      case stmtkind::Block:
        if (mustKeepBlock(cast<Block>(k)->b)) return true;
        break;
      case stmtkind::TryFinally: {
        auto* t = cast<TryFinally>(k);
        if (mustKeepBlock(t->body) || mustKeepBlock(t->finally)) return true;
        break;
      }
      case stmtkind::TryExcept: {
        auto* t = cast<TryExcept>(k);
        if (mustKeepBlock(t->body) || mustKeepBlock(t->handler)) return true;
        break;
      }
      case stmtkind::TavFun:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The statements of a list from position i on, skipping unlabelled empty
// statements.
size_t skipEmpty(const std::vector<stmt*>& ss, size_t i) {
  while (i < ss.size() && ss[i]->slabels.empty() && isEmptyInstr(ss[i])) ++i;
  return i;
}

bool isBreakAt(const std::vector<stmt*>& ss, size_t i) {
  return i < ss.size() && ss[i]->slabels.empty() && isa<Break>(ss[i]->skind);
}

// A block without attributes holding exactly one unlabelled goto to `next`.
bool isGotoTo(const block* b, const stmt* next) {
  if (!b->battrs.empty() || b->bstmts.size() != 1) return false;
  const stmt* s = b->bstmts[0];
  if (!s->slabels.empty()) return false;
  auto* g = dyn_cast<Goto>(s->skind);
  return g && *g->target == next;
}

bool isEmptyBlock(const block* b) { return b->battrs.empty() && b->bstmts.empty(); }

const std::string& structKeyword1(const compinfo* c) {
  static const std::string s = "str", u = "uni";
  return c->cisstruct ? s : u;
}
const std::string& structKeyword2(const compinfo* c) {
  static const std::string s = "uct", u = "on";
  return c->cisstruct ? s : u;
}

bool isLongInit(const init* i) {
  auto* c = dyn_cast<CompoundInit>(i);
  return c && c->inits.size() >= 8;
}

}  // namespace printdoc

// ---------------------------------------------------------------------------
// State accessors

void defaultZopPrinterClass::setCurrentFormals(const std::vector<varinfo*>& formals) {
  currentFormals = formals;
}

void defaultZopPrinterClass::setPrintInstrTerminator(std::string t) { printInstrTerminator = std::move(t); }

std::string defaultZopPrinterClass::getPrintInstrTerminator() { return printInstrTerminator; }

// ---------------------------------------------------------------------------
// Attributes

Doc defaultZopPrinterClass::pAttrs(const attributes& a) { return pAttrsGen(false, a); }

Doc defaultZopPrinterClass::pAttrsGen(bool isBlock, const attributes& a) {
  // Nearly every layer of every type printed has none.
  if (a.empty()) return nil();
  std::vector<Doc> group;
  std::vector<const std::string*> groupNames;
  Cat body;
  bool printed = false;
  for (const attribute* at : a) {
    auto [d, inGroup] = pAttr(at);
    if (inGroup) {
      group.push_back(d);
      groupNames.push_back(&at->name);
    } else if (!isNil(d)) {
      body << d << " ";
      printed = true;
    }
  }
  if (!group.empty()) {
    if (isBlock)
      body << " " << forgcc("/*") << " __blockattribute__(";
    else
      body << "__attribute__((";
    // The group holds the attributes in the reverse of their list order,
    // except that attributes of one name keep theirs: read again, they
    // come back in the order they print.
    std::vector<size_t> order;
    for (size_t end = group.size(); end > 0;) {
      size_t start = end - 1;
      while (start > 0 && *groupNames[start - 1] == *groupNames[end - 1]) --start;
      for (size_t i = start; i < end; ++i) order.push_back(i);
      end = start;
    }
    for (size_t k = 0; k < order.size(); ++k) {
      body << group[order[k]];
      if (k + 1 < order.size()) body << "," << brk();
    }
    body << ")";
    if (isBlock)
      body << forgcc("*/");
    else
      body << ")";
    printed = true;
  }
  if (!printed) return nil();
  return Cat() << " " << body << " ";
}

const char* qualifierAttrText(const attribute* a) {
  if (!a->params.empty()) return nullptr;
  const std::string& n = a->name;
  if (n == "const") return "const";
  if (n == "volatile") return "volatile";
  if (n == "restrict") return "__restrict";
  if (n == "thread" && !opts.msvcMode) return "__thread";
  return nullptr;
}

std::pair<Doc, bool> defaultZopPrinterClass::pAttr(const attribute* a) {
  const std::string& n = a->name;
  const auto& ps = a->params;
  const bool none = ps.empty();
  auto joined = [&]() {
    Cat c;
    bool first = true;
    for (const attrparam* p : ps) {
      if (!first) c << ",";
      first = false;
      c << pAttrParam(p);
    }
    return c.doc();
  };
  if (const char* own = qualifierAttrText(a)) return {txt(own), false};
  if (none) {
    if (n == "aconst" && !opts.msvcMode) return {txt("__const__"), true};
    if (opts.msvcMode) {
      if (n == "cdecl") return {txt("__cdecl"), false};
      if (n == "stdcall") return {txt("__stdcall"), false};
      if (n == "fastcall") return {txt("__fastcall"), false};
      if (n == "w64") return {txt("__w64"), false};
    }
    if (n == "missingproto") return {txt("/* missing proto */"), false};
  }
  if (n == "declspec" && opts.msvcMode) return {Cat() << "__declspec(" << joined() << ")", false};
  if (n == "asm") return {Cat() << "__asm__(" << joined() << ")", false};
  if (n == "format") return {txt("/* format attribute */"), false};
  if (n == "mode" && ps.size() == 1) {
    if (auto* c = dyn_cast<ACons>(ps[0]); c && c->args.empty())
      return {txt("/* mode(" + c->name + ") */"), false};
  }
  if (n == "mayPointToStack" && !opts.print_ZOP_Input) return {txt(""), false};
  if (n == "arraylen" && ps.size() == 1) return {nil(), false};

  // Framework-only attributes vanish from the C text.
  if (n.starts_with("tav_")) return {txt(""), false};
  std::string printed = opts.msvcMode ? "__" + n : "__" + n + "__";
  if (none) return {txt(printed), true};
  return {Cat() << printed << "(" << joined() << ")", true};
}

Doc defaultZopPrinterClass::pAttrPrec(int context, const attrparam* p) {
  int l = getParenthLevelAttrParam(p);
  bool needParens = l >= context || (context == precBitwise && (l == precAdditive || l == precComparison));
  if (needParens) return Cat() << "(" << pAttrParam(p) << ")";
  return pAttrParam(p);
}

Doc defaultZopPrinterClass::pAttrParam(const attrparam* p) {
  const int level = getParenthLevelAttrParam(p);
  auto joined = [&](const std::vector<const attrparam*>& ps) {
    Cat c;
    bool first = true;
    for (const attrparam* q : ps) {
      if (!first) c << ",";
      first = false;
      c << pAttrParam(q);
    }
    return c.doc();
  };
  switch (p->kind) {
    case attrparam::AInt:
      return txt(std::to_string(cast<AInt>(p)->value));
    case attrparam::AStr:
      return txt("\"" + Escape::escape_string(cast<AStr>(p)->s) + "\"");
    case attrparam::ACons: {
      auto* c = cast<ACons>(p);
      if (c->args.empty()) return txt(c->name);
      return Cat() << c->name << "(" << joined(c->args) << ")";
    }
    case attrparam::ASizeOf:
      return Cat() << "sizeof(" << pType(std::nullopt, cast<ASizeOf>(p)->t) << ")";
    case attrparam::ASizeOfE:
      return Cat() << "sizeof(" << pAttrParam(cast<ASizeOfE>(p)->a) << ")";
    case attrparam::ASizeOfS:
      return txt("sizeof(<typsig>)");
    case attrparam::AAlignOf:
      return Cat() << "__alignof__(" << pType(std::nullopt, cast<AAlignOf>(p)->t) << ")";
    case attrparam::AAlignOfE:
      return Cat() << "__alignof__(" << pAttrParam(cast<AAlignOfE>(p)->a) << ")";
    case attrparam::AAlignOfS:
      return txt("__alignof__(<typsig>)");
    case attrparam::AUnOp: {
      auto* u = cast<AUnOp>(p);
      return Cat() << d_unop(u->op) << " " << pAttrPrec(level, u->a);
    }
    case attrparam::ABinOp: {
      auto* b = cast<ABinOp>(p);
      return Cat() << align() << "(" << pAttrPrec(level, b->a1) << ") " << d_binop(b->op) << brk() << " ("
                   << pAttrPrec(level, b->a2) << ") " << unalign();
    }
    case attrparam::ADot: {
      auto* d = cast<ADot>(p);
      return Cat() << pAttrParam(d->a) << ("." + d->field);
    }
    case attrparam::AStar:
      return Cat() << "(*" << pAttrPrec(precDeref, cast<AStar>(p)->a) << ")";
    case attrparam::AAddrOf:
      return Cat() << "& " << pAttrPrec(precAddrOf, cast<AAddrOf>(p)->a);
    case attrparam::AIndex: {
      auto* i = cast<AIndex>(p);
      return Cat() << pAttrParam(i->a) << "[" << pAttrParam(i->index) << "]";
    }
    case attrparam::AQuestion: {
      auto* q = cast<AQuestion>(p);
      return Cat() << pAttrParam(q->cond) << " ? " << pAttrParam(q->a1) << " : " << pAttrParam(q->a2);
    }
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Types

namespace printdoc {
// The element type an array level prints with, and in rest the attributes
// that stay on the level. The array's own const never prints. Its other
// qualifiers qualify the elements in C, and C has no place for them in the
// declarator (a pointer to an array member of a volatile struct would print
// "char ( volatile (*p))[8]"): they go on the element type. Out of line, so
// that the frame of pType, which recurses once per level, stays small.
[[gnu::noinline]] const typ* arrayElement(const TArray* a, attributes& rest) {
  rest = dropAttributes({"const"}, a->attrs);
  attributes quals;
  for (const attribute* at : rest)
    if (at->name == "volatile" || at->name == "restrict") quals.push_back(at);
  if (quals.empty()) return a->base;
  rest = dropAttributes({"volatile", "restrict"}, rest);
  return typeAddAttributes(quals, a->base);
}
}  // namespace printdoc

Doc defaultZopPrinterClass::pType(std::optional<Doc> name, const typ* t) {
  const bool abstract = !name.has_value();
  const Doc D = name ? *name : nil();
  // The attributes of a pointer, array or function level. In an abstract
  // declarator for a C compiler they become a comment.
  auto printAttributes = [&](const attributes& a) -> Doc {
    Doc p = pAttrs(a);
    if (abstract && !opts.print_ZOP_Input && !opts.msvcMode) {
      if (isNil(p)) return nil();
      return Cat() << "/*" << p << "*/";
    }
    return p;
  };
  // The declarator wrapped in the attributes of an array or function level.
  auto wrapped = [&](const attributes& a) -> Doc {
    if (a.empty()) return D;
    if (abstract) return printAttributes(a);
    return Cat() << "(" << printAttributes(a) << D << ")";
  };

  switch (t->kind) {
    case typ::TVoid:
      return Cat() << "void" << pAttrs(t->attrs) << " " << D;
    case typ::TInt:
      return Cat() << d_ikind(cast<TInt>(t)->ik) << pAttrs(t->attrs) << " " << D;
    case typ::TFloat:
      return Cat() << d_fkind(cast<TFloat>(t)->fk) << pAttrs(t->attrs) << " " << D;
    case typ::TNamed:
      return Cat() << cast<TNamed>(t)->ti->tname << pAttrs(t->attrs) << " " << D;
    case typ::TComp: {
      const compinfo* c = cast<TComp>(t)->ci;
      return Cat() << (std::string(c->cisstruct ? "struct" : "union") + " " + c->cname + " ") << pAttrs(t->attrs)
                   << D;
    }
    case typ::TEnum:
      return Cat() << ("enum " + cast<TEnum>(t)->ei->ename + " ") << pAttrs(t->attrs) << D;
    case typ::TBuiltin_va_list:
      return Cat() << "__builtin_va_list" << pAttrs(t->attrs) << " " << D;
    case typ::TPtr: {
      const typ* base = cast<TPtr>(t)->base;
      const typ* cont = base;
      Cat opening;
      bool paren = false;
      if (auto* f = dyn_cast<TFun>(base); f && opts.msvcMode) {
        // A calling convention goes inside the parentheses, before the star.
        auto [nameAttrs, funAttrs, typeAttrs] = partitionAttributes(AttrOfType(), f->attrs);
        opening << "(" << printAttributes(funAttrs);
        paren = true;
        cont = mk<TFun>(f->ret, f->args, f->isva, addAttributes(nameAttrs, typeAttrs));
      } else if (isa<TFun>(base) || isa<TArray>(base)) {
        opening << "(";
        paren = true;
      }
      Cat nd;
      if (paren) nd << opening;
      nd << "*" << printAttributes(t->attrs) << D;
      if (paren) nd << ")";
      return pType(nd.doc(), cont);
    }
    case typ::TArray: {
      auto* a = cast<TArray>(t);
      attributes rest;
      const typ* elem = arrayElement(a, rest);
      // The brackets belong to the declarator, so that an array of arrays
      // or of pointers to arrays reads inside out, as C declares it.
      Cat w(wrapped(rest));
      w << "[";
      if (a->len) w << pExp(a->len);
      w << "]";
      return pType(w.doc(), elem);
    }
    case typ::TFun: {
      auto* f = cast<TFun>(t);
      // Like an array's brackets, the parameters belong to the declarator.
      Cat c(wrapped(t->attrs));
      c << "(" << align();
      if (f->args && f->args->empty() && f->isva) {
        c << "...";
      } else if (f->args) {
        if (f->args->empty()) c << "void";
        bool first = true;
        for (const funarg& a : *f->args) {
          if (!first) c << "," << brk();
          first = false;
          auto [storageMods, rest] = separateStorageModifiers(a.attrs);
          c << pAttrs(storageMods) << pType(txt(a.name), a.type) << " " << pAttrs(rest);
        }
        if (f->isva) c << brk() << ", ...";
      }
      c << unalign() << ")";
      return pType(c.doc(), f->ret);
    }
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Expressions and lvalues

namespace printdoc {
// Whether an expression of level l needs parentheses where context is
// expected.
bool needsParens(int context, int l) {
  return l >= context || (context == precBitwise && (l == precAdditive || l == precComparison));
}
}  // namespace printdoc

Doc defaultZopPrinterClass::pExpPrec(int context, const exp* e) {
  if (needsParens(context, getParenthLevel(e))) return Cat() << "(" << pExp(e) << ")";
  return pExp(e);
}

// A binary operator and the operators that continue it as left operands
// (a + a + ... + a, as long as the source makes it), in one loop from the
// innermost out: each left operand is printed here, as pExp prints a
// binary operator, and everything else through pExpPrec. The pieces are
// made in output order.
Doc defaultZopPrinterClass::pBinOpChain(const BinOp* top) {
  std::vector<const BinOp*> spine{top};
  while (auto l = dyn_cast<BinOp>(spine.back()->e1)) spine.push_back(l);
  const BinOp* inner = spine.back();
  Doc d = pExpPrec(getParenthLevel(inner), inner->e1);
  for (std::size_t j = spine.size(); j-- > 0;) {
    const BinOp* b = spine[j];
    const int level = getParenthLevel(b);
    d = Cat() << align() << d << " " << d_binop(b->op) << " " << pExpPrec(level, b->e2) << unalign();
    if (j > 0 && needsParens(getParenthLevel(spine[j - 1]), level)) d = Cat() << "(" << d << ")";
  }
  return d;
}

Doc defaultZopPrinterClass::pLvalPrec(int context, const lval* lv) {
  // The level of the expression that reads the lvalue.
  int l = (isa<Var>(lv->host) && isa<NoOffset>(lv->off)) ? 0 : 20;
  if (l >= context) return Cat() << "(" << pLval(lv) << ")";
  return pLval(lv);
}

Doc defaultZopPrinterClass::pExp(const exp* e) {
  const int level = getParenthLevel(e);
  switch (e->kind) {
    case exp::Const:
      return d_const(cast<Const>(e)->c);
    case exp::Lval:
      return pLval(cast<Lval>(e)->lv);
    case exp::SizeOf:
      return Cat() << "sizeof(" << pType(std::nullopt, cast<SizeOf>(e)->t) << ")";
    case exp::SizeOfE: {
      const exp* x = cast<SizeOfE>(e)->e;
      if (!opts.printZopAsIs && isPlainVar(x, "__builtin_va_arg_pack")) return txt("__builtin_va_arg_pack()");
      return Cat() << "sizeof(" << pExp(x) << ")";
    }
    case exp::SizeOfStr: {
      CStr s(cast<SizeOfStr>(e)->s);
      return Cat() << "sizeof(" << d_const(&s) << ")";
    }
    case exp::AlignOf:
      return Cat() << "__alignof__(" << pType(std::nullopt, cast<AlignOf>(e)->t) << ")";
    case exp::AlignOfE:
      return Cat() << "__alignof__(" << pExp(cast<AlignOfE>(e)->e) << ")";
    case exp::UnOp: {
      auto* u = cast<UnOp>(e);
      return Cat() << d_unop(u->op) << " " << pExpPrec(level, u->e);
    }
    case exp::BinOp:
      return pBinOpChain(cast<BinOp>(e));
    case exp::Question: {
      auto* q = cast<Question>(e);
      return Cat() << pExpPrec(level, q->cond) << " ? " << pExpPrec(level, q->e1) << " : "
                   << pExpPrec(level, q->e2);
    }
    case exp::CastE: {
      auto* c = cast<CastE>(e);
      return Cat() << "(" << pType(std::nullopt, c->t) << ")" << pExpPrec(level, c->e);
    }
    case exp::AddrOf:
      return Cat() << "& " << pLvalPrec(precAddrOf, cast<AddrOf>(e)->lv);
    case exp::AddrOfLabel: {
      const stmt* s = *cast<AddrOfLabel>(e)->target;
      if (auto name = pickLabel(s)) return txt("&& " + *name);
      error("Cannot find label for target of address of label");
      return txt("&& __invalid_label");
    }
    case exp::StartOf:
      return pLval(cast<StartOf>(e)->lv);
  }
  return nil();
}

Doc defaultZopPrinterClass::pLval(const lval* lv) {
  if (auto* v = dyn_cast<Var>(lv->host)) return pOffset(pVar(v->v), lv->off);
  const exp* e = cast<Mem>(lv->host)->e;
  switch (lv->off->kind) {
    case offset::NoOffset:
      return Cat() << "*" << pExpPrec(precDeref, e);
    case offset::Field: {
      auto* f = cast<Field>(lv->off);
      Doc base = Cat() << pExpPrec(precArrow, e) << ("->" + f->fi->fname);
      return pOffset(base, f->rest);
    }
    case offset::Index: {
      Doc base = Cat() << "(*" << pExpPrec(precDeref, e) << ")";
      return pOffset(base, lv->off);
    }
  }
  return nil();
}

Doc defaultZopPrinterClass::pOffset(Doc base, const offset* o) {
  // Iterative over the path: base.f[i].g ...
  Cat c(base);
  for (;;) {
    if (auto* f = dyn_cast<Field>(o)) {
      c << ("." + f->fi->fname);
      o = f->rest;
    } else if (auto* i = dyn_cast<Index>(o)) {
      c << "[" << pExp(i->index) << "]";
      o = i->rest;
    } else {
      return c;
    }
  }
}

// ---------------------------------------------------------------------------
// Instructions

Doc defaultZopPrinterClass::pInstr(const instr* i) {
  switch (i->kind) {
    case instr::Assign: {
      auto* a = cast<Assign>(i);
      Cat c;
      c << pLineDirective(a->loc);
      if (!opts.printZopAsIs) {
        if (auto* b = dyn_cast<BinOp>(a->e)) {
          auto* l = dyn_cast<Lval>(b->e1);
          if (l && equal(l->lv, a->lv)) {
            const bool plus = b->op == PlusA || b->op == PlusPI || b->op == IndexPI;
            const bool minus = b->op == MinusA || b->op == MinusPI;
            if (plus && isIntConst(b->e2, 1))
              return c << pLvalPrec(precIndex, a->lv) << (" ++" + printInstrTerminator);
            if (minus && isIntConst(b->e2, 1))
              return c << pLvalPrec(precIndex, a->lv) << (" --" + printInstrTerminator);
            if (plus && isIntConst(b->e2, -1))
              return c << pLvalPrec(precIndex, a->lv) << (" --" + printInstrTerminator);
            switch (b->op) {
              case PlusA: case PlusPI: case IndexPI: case MinusA: case MinusPI: case MinusPP:
              case Mult: case Div: case Mod: case ShiftLeft: case ShiftRight:
              case BitAnd: case BitXor: case BitOr:
                return c << pLval(a->lv) << " " << d_binop(b->op) << "= " << pExp(b->e2) << printInstrTerminator;
              default:
                break;
            }
          }
        }
      }
      return c << pLval(a->lv) << " = " << pExp(a->e) << printInstrTerminator;
    }
    case instr::Call: {
      auto* call = cast<Call>(i);
      const varinfo* fv = opts.printZopAsIs ? nullptr : plainVar(call->fn);
      if (fv) {
        const std::string& n = fv->vname;
        const auto& args = call->args;
        if (n == "__builtin_va_arg" && !call->result && args.size() == 3 && isa<SizeOf>(args[1])) {
          const exp* adest = stripCasts(args[2]);
          auto* ao = dyn_cast<AddrOf>(adest);
          if (!ao) {
            Doc where = d_loc(call->loc);
            Doc dest = pExp(args[2]);
            Errormsg::s(Errormsg::bug("%a: Encountered unexpected call to %s with dest %a\n", where, n, dest));
          }
          Cat c;
          c << pLineDirective(call->loc) << pLval(ao->lv) << " = " << "__builtin_va_arg" << "(" << align()
            << pExp(args[0]) << "," << brk() << pType(std::nullopt, cast<SizeOf>(args[1])->t) << unalign()
            << (")" + printInstrTerminator);
          return c;
        }
        if ((n == "__builtin_stdarg_start" || n == "__builtin_va_start") && !call->result && args.size() == 1) {
          if (!currentFormals.empty()) {
            const exp* last = getLastNamedArgument(n);
            return pInstr(mk<Call>(nullptr, call->fn, std::vector<const exp*>{args[0], last}, call->loc));
          }
          Cat c;
          c << pLineDirective(call->loc) << (n + "(") << pExp(args[0])
            << (", /* last named argument of the function calling " + n + " */)") << printInstrTerminator;
          return c;
        }
        if (n == "__builtin_next_arg" && args.empty()) {
          const exp* last = getLastNamedArgument(n);
          return pInstr(mk<Call>(call->result, call->fn, std::vector<const exp*>{last}, call->loc));
        }
        if (n == "__builtin_types_compatible_p") {
          if (args.size() != 2 || !isa<SizeOf>(args[0]) || !isa<SizeOf>(args[1])) {
            Errormsg::s(bug("__builtin_types_compatible_p: cabs2zop should have added sizeof to the arguments."));
          }
          Cat c;
          c << pLineDirective(call->loc);
          if (call->result) c << pLval(call->result) << " = ";
          c << (n + "(") << pType(std::nullopt, cast<SizeOf>(args[0])->t) << ", "
            << pType(std::nullopt, cast<SizeOf>(args[1])->t) << (")" + printInstrTerminator);
          return c;
        }
      }
      Cat c;
      c << pLineDirective(call->loc);
      if (call->result) {
        c << pLval(call->result) << " = ";
        if (auto* ft = dyn_cast<TFun>(unrollType(typeOf(call->fn)))) {
          const typ* destType = typeOfLval(call->result);
          if (!equal(pTypeSig(ft->ret), pTypeSig(destType))) c << "(" << pType(std::nullopt, destType) << ")";
        }
      }
      auto* fl = dyn_cast<Lval>(call->fn);
      if (fl && isa<Var>(fl->lv->host))
        c << pExp(call->fn);
      else
        c << "(" << pExp(call->fn) << ")";
      c << "(" << align();
      bool first = true;
      for (const exp* a : call->args) {
        if (!first) c << "," << brk();
        first = false;
        c << pExp(a);
      }
      c << unalign() << (")" + printInstrTerminator);
      return c;
    }
    case instr::Asm: {
      auto* a = cast<Asm>(i);
      Cat c;
      c << pLineDirective(a->loc);
      if (opts.msvcMode) {
        c << "__asm {" << align();
        bool first = true;
        for (const std::string& t : a->templates) {
          if (!first) c << line();
          first = false;
          c << t;
        }
        c << unalign() << ("}" + printInstrTerminator);
        return c;
      }
      auto quoted = [](const std::string& s) { return "\"" + Escape::escape_string(s) + "\""; };
      c << "__asm__ " << pAttrs(a->attrs) << " (" << align();
      bool first = true;
      for (const std::string& t : a->templates) {
        if (!first) c << line();
        first = false;
        c << quoted(t);
      }
      if (a->outputs.empty() && a->inputs.empty() && a->clobbers.empty()) {
        c << ":";
      } else {
        c << ": ";
        first = true;
        for (const asmoutput& o : a->outputs) {
          if (!first) c << "," << brk();
          first = false;
          if (o.name) c << ("[" + *o.name + "] ");
          c << (quoted(o.constraint) + " (") << pLval(o.lv) << ")";
        }
      }
      if (!a->inputs.empty() || !a->clobbers.empty()) {
        c << ": ";
        first = true;
        for (const asminput& in : a->inputs) {
          if (!first) c << "," << brk();
          first = false;
          if (in.name) c << ("[" + *in.name + "] ");
          c << (quoted(in.constraint) + " (") << pExp(in.e) << ")";
        }
      }
      if (!a->clobbers.empty()) {
        c << ": ";
        first = true;
        for (const std::string& cl : a->clobbers) {
          if (!first) c << "," << brk();
          first = false;
          c << quoted(cl);
        }
      }
      c << unalign() << (")" + printInstrTerminator);
      return c;
    }
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Initialisers

namespace printdoc {

// Designators are printed only for a lone member of a union that is not its
// first: positionally it would initialise the first member.
bool designates(const CompoundInit* ci) {
  if (opts.msvcMode || ci->inits.size() != 1) return false;
  auto* u = dyn_cast<TComp>(unrollType(ci->t));
  if (!u || u->ci->cisstruct || u->ci->cfields.empty()) return false;
  auto* f = dyn_cast<Field>(ci->inits[0].first);
  return f && isa<NoOffset>(f->rest) && f->fi != u->ci->cfields.front();
}

// An array element is printed with its index when it does not come right
// after the one before: a long run of zeros is left out of the list. Next
// is the position an element without a designator would take.
std::optional<int64_t> skippedTo(const offset* o, int64_t& next) {
  auto* x = dyn_cast<Index>(o);
  const CInt64* k = x ? intConstOf(x->index) : nullptr;
  if (!k) {
    ++next;
    return std::nullopt;
  }
  bool skip = k->value != next;
  next = k->value + 1;
  return skip ? std::optional<int64_t>(k->value) : std::nullopt;
}

}  // namespace printdoc

namespace {

// Braces nested deeper than this are laid out through their document.
constexpr int maxFlatInitDepth = 16;

// Appends the text an initialiser prints as when none of its breaks is taken,
// for an initialiser whose document is only texts, alignments and breaks:
// plain constants, and braces around such; `lastBreak` is left at the column
// just before its last break (kept when it has none). False, with `out`
// partly written, for any other shape.
// A constant cast to a type prints as "(type)" and the constant: `castText`
// gives that prefix, or null when its document is more than text.
template <class CastText>
bool appendFlatInit(std::string& out, std::size_t& lastBreak, const init* i, int depth, const CastText& castText) {
  if (auto* s = dyn_cast<SingleInit>(i)) {
    const exp* e = s->e;
    if (auto* c = dyn_cast<CastE>(e)) {
      auto* k = dyn_cast<Const>(c->e);
      const std::string* prefix = k ? castText(c->t) : nullptr;
      if (!prefix) return false;
      out += *prefix;
      return appendConstText(out, k->c);
    }
    auto* k = dyn_cast<Const>(e);
    return k && appendConstText(out, k->c);
  }
  if (depth == 0) return false;
  auto* ci = cast<CompoundInit>(i);
  const bool designate = designates(ci);
  out += '{';
  bool first = true;
  int64_t next = 0;
  for (const initpart& part : ci->inits) {
    if (!first) {
      out += ',';
      lastBreak = out.size();
      out += ' ';
    }
    first = false;
    const offset* o = part.first;
    if (auto* f = dyn_cast<Field>(o); f && isa<NoOffset>(f->rest)) {
      if (designate) out.append(".").append(f->fi->fname).append(" = ");
    } else if (auto* x = dyn_cast<Index>(o); !x || !isa<NoOffset>(x->rest)) {
      return false;  // the document path reports it
    } else if (auto at = skippedTo(o, next)) {
      out.append("[").append(std::to_string(*at)).append("] = ");
    }
    if (!appendFlatInit(out, lastBreak, part.second, depth - 1, castText)) return false;
  }
  out += '}';
  return true;
}

// Where dInit writes: text laid out already, and documents it lays out in
// place. Straight to the channel, for any printer and layout...
struct FileInitOut {
  static constexpr bool direct = false;
  std::FILE* out;
  void raw(std::string_view s) { std::fwrite(s.data(), 1, s.size(), out); }
  void doc(const Doc& d) { Pretty::fprint(out, opts.lineLength, d); }
};

// ... or into the writer of the global, for this printer itself in the fast
// mode (writeInitElement writes what the other would lay out of a document).
struct WriterInitOut {
  static constexpr bool direct = true;
  Pretty::Writer& w;
  void raw(std::string_view s) { w.raw(s); }
};

template <class Out>
void writeSpaces(Out& o, int n) {
  static constexpr std::string_view blanks = "                                ";
  for (; n > 0; n -= static_cast<int>(blanks.size()))
    o.raw(blanks.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), blanks.size())));
}

}  // namespace

Doc defaultZopPrinterClass::pInit(const init* i) {
  if (auto* s = dyn_cast<SingleInit>(i)) return pExp(s->e);
  auto* ci = cast<CompoundInit>(i);
  const bool designate = designates(ci);
  Cat c;
  c << "{" << align();
  bool first = true;
  int64_t next = 0;
  for (const initpart& part : ci->inits) {
    if (!first) c << "," << brk();
    first = false;
    const offset* o = part.first;
    if (auto* f = dyn_cast<Field>(o); f && isa<NoOffset>(f->rest)) {
      if (designate) c << ("." + f->fi->fname + " = ");
      c << pInit(part.second);
    } else if (auto* x = dyn_cast<Index>(o); x && isa<NoOffset>(x->rest)) {
      if (auto at = skippedTo(o, next)) c << ("[" + std::to_string(*at) + "] = ");
      c << pInit(part.second);
    } else {
      Errormsg::s(unimp("Trying to print malformed initializer"));
    }
  }
  c << unalign() << "}";
  return c;
}

// Tables of constants are most of what large files hold: an element that
// fits on its line is written as the layout would write it, without making
// its document. Only this printer's own documents are known to be that text;
// a derived printer may print constants otherwise.
const std::string* defaultZopPrinterClass::flatInit(int ind, const init* i) {
  if (typeid(*this) != typeid(defaultZopPrinterClass)) return nullptr;
  // The layout writes "..." for alignments nested past the print depth.
  if (Pretty::opts.printDepth <= maxFlatInitDepth + 1) return nullptr;
  std::string& text = flatText;
  text.assign(static_cast<std::size_t>(ind), ' ');
  std::size_t lastBreak = 0;
  auto castText = [this](const typ* t) { return castPrefix(t); };
  if (!appendFlatInit(text, lastBreak, i, maxFlatInitDepth, castText)) return nullptr;
  // The layout starts at column 0 and takes a break only once the line runs
  // past the width; in its fast mode it then takes every later break instead
  // of an earlier one, so a line that overflows after its last break stays whole.
  const std::size_t width = static_cast<std::size_t>(std::max(opts.lineLength, 0));
  if ((Pretty::opts.fastMode ? lastBreak : text.size()) > width) return nullptr;
  return &text;
}

namespace {
// Types whose cast prefix is the same text: one layer of the same kind and
// attributes, naming the same integer or floating kind or typedef.
bool sameCastType(const typ* a, const typ* b) {
  if (a == b) return true;
  if (a->kind != b->kind || !equal(a->attrs, b->attrs)) return false;
  switch (a->kind) {
    case typ::TInt: return cast<TInt>(a)->ik == cast<TInt>(b)->ik;
    case typ::TFloat: return cast<TFloat>(a)->fk == cast<TFloat>(b)->fk;
    case typ::TNamed: return cast<TNamed>(a)->ti == cast<TNamed>(b)->ti;
    default: return false;
  }
}
}  // namespace

const std::string* defaultZopPrinterClass::castPrefix(const typ* t) {
  // Only types whose document is made without looking anything up.
  if (!isa<TInt>(t) && !isa<TFloat>(t) && !isa<TNamed>(t)) return nullptr;
  // Few kinds of element per table: a look along a short list beats
  // hashing, and a list grown past its bound starts again.
  for (const CastPrefix& c : castPrefixes)
    if (sameCastType(c.t, t)) return c.text ? &*c.text : nullptr;
  if (castPrefixes.size() >= 16) castPrefixes.clear();
  castPrefixes.push_back(CastPrefix{t, Pretty::plainText(Cat() << "(" << pType(std::nullopt, t) << ")")});
  const std::optional<std::string>& text = castPrefixes.back().text;
  return text ? &*text : nullptr;
}

void defaultZopPrinterClass::dInit(std::FILE* out, int ind, const init* i) {
  if (writesDirectly(*this)) {
    Pretty::Writer w(out, opts.lineLength);
    WriterInitOut o{w};
    initTo(o, ind, i);
  } else {
    FileInitOut o{out};
    initTo(o, ind, i);
  }
}

template <class Out>
void defaultZopPrinterClass::initTo(Out& o, int ind, const init* i) {
  if (auto* s = dyn_cast<SingleInit>(i)) {
    if (const std::string* text = flatInit(ind, i)) return o.raw(*text);
    if constexpr (Out::direct)
      writeInitElement(*this, o.w, ind, i);
    else
      o.doc(Pretty::indent(ind, pExp(s->e)));
    return;
  }
  auto* ci = cast<CompoundInit>(i);
  auto* at = dyn_cast<TArray>(unrollType(ci->t));
  if (!at) {
    if (const std::string* text = flatInit(ind, i)) return o.raw(*text);
    if constexpr (Out::direct)
      writeInitElement(*this, o.w, ind, i);
    else
      o.doc(Pretty::indent(ind, pInit(i)));
    return;
  }
  // An array is written element by element, never as one document.
  const typ* bt = unrollType(at->base);
  const int perLine = (isa<TArray>(bt) || isa<TComp>(bt)) ? 1 : 4;
  o.raw("{ ");
  int room = perLine;
  bool first = true;
  int64_t next = 0;
  for (const initpart& part : ci->inits) {
    if (!first) o.raw(", ");
    if (room == 0) {
      o.raw("\n");
      writeSpaces(o, ind);
      room = perLine - 1;
    } else {
      --room;
    }
    if (auto at = skippedTo(part.first, next)) {
      char buf[32] = {'['};
      auto r = std::to_chars(buf + 1, buf + sizeof buf - 4, *at);
      std::memcpy(r.ptr, "] = ", 4);
      o.raw(std::string_view(buf, static_cast<std::size_t>(r.ptr + 4 - buf)));
    }
    // A derived printer sees each element.
    if constexpr (Out::direct)
      initTo(o, ind + 2, part.second);
    else
      dInit(o.out, ind + 2, part.second);
    first = false;
  }
  o.raw("}");
}

// ---------------------------------------------------------------------------
// Statements

Doc defaultZopPrinterClass::pStmt(const stmt* s) { return pStmtNext(invalidStmt, s); }

void defaultZopPrinterClass::dStmt(std::FILE* out, int ind, const stmt* s) {
  Pretty::fprint(out, opts.lineLength, Pretty::indent(ind, pStmt(s)));
}

Doc defaultZopPrinterClass::pStmtLabels(const stmt* s) {
  Cat c;
  // Nothing at all (not even an empty text) without the marker, so that a
  // directive that starts the statement still starts in column 0.
  if (s->scps) c << "/* cps */";
  bool first = true;
  for (const label* l : s->slabels) {
    if (!first) c << line();
    first = false;
    c << pLabel(l);
  }
  return c;
}

Doc defaultZopPrinterClass::pStmtNext(const stmt* next, const stmt* s) {
  Cat c(pStmtLabels(s));
  if (!s->slabels.empty() && isEmptyInstr(s)) return c << ";";
  if (!s->slabels.empty()) c << line();
  c << pStmtKind(next, s->skind);
  return c;
}

Doc defaultZopPrinterClass::pLabel(const label* l) {
  switch (l->kind) {
    case label::Label: {
      auto* n = cast<Label>(l);
      return txt(n->name + (n->fromSource ? ": " : ": /* ZOP Label */ "));
    }
    case label::Case:
      return Cat() << "case " << pExp(cast<Case>(l)->e) << ": ";
    case label::CaseRange: {
      auto* r = cast<CaseRange>(l);
      return Cat() << "case " << pExp(r->lo) << " ... " << pExp(r->hi) << ": ";
    }
    case label::Default:
      return txt("default: ");
  }
  return nil();
}

Doc defaultZopPrinterClass::pIfConditionThen(const location& l, const exp* c, const block* b) {
  return Cat() << pLineDirective(l) << "if" << align() << " (" << pExp(c) << ") " << pBlock(b);
}

const exp* printdoc::whileCondition(const Loop* lp, const block*& body) {
  body = lp->body;
  if (opts.printZopAsIs) return nullptr;
  // An endless loop that starts with a conditional break reads as a while.
  const auto& ss = body->bstmts;
  size_t i = skipEmpty(ss, 0);
  if (i >= ss.size() || !ss[i]->slabels.empty()) return nullptr;
  auto* ifs = dyn_cast<If>(ss[i]->skind);
  if (!ifs) return nullptr;
  const auto& ts = ifs->thenBlock->bstmts;
  const auto& es = ifs->elseBlock->bstmts;
  size_t ti = skipEmpty(ts, 0), ei = skipEmpty(es, 0);
  const exp* cond = nullptr;
  // Whatever follows the break in its branch is dropped, so the rewrite only
  // applies when none of it can be reached or defines something.
  auto droppable = [](const std::vector<stmt*>& br, size_t at) {
    return !mustKeep(std::vector<stmt*>(br.begin() + at + 1, br.end()));
  };
  if (ti == ts.size() && isBreakAt(es, ei) && droppable(es, ei))
    cond = ifs->cond;
  else if (isBreakAt(ts, ti) && ei == es.size() && droppable(ts, ti))
    cond = mk<UnOp>(LogNot, ifs->cond, intType);
  if (!cond) return nullptr;
  block* rest = mk<block>();
  rest->battrs = body->battrs;
  rest->bstmts.assign(ss.begin() + i + 1, ss.end());
  body = rest;
  return cond;
}

Doc defaultZopPrinterClass::pLoop(const stmtkind* k) {
  auto* lp = cast<Loop>(k);
  const block* body = nullptr;
  if (const exp* cond = whileCondition(lp, body))
    return Cat() << pLineDirective(lp->loc) << "wh" << align() << "ile (" << pExp(cond) << ") " << pBlock(body);
  return Cat() << pLineDirective(lp->loc) << "wh" << align() << "ile (1) " << pBlock(body);
}

// An if and the ifs that continue it from the end of its else block, in one
// loop: an else-if chain is as long as the source makes it. An else block
// that holds more than the next if is opened here and closed after the
// chain, exactly as pBlock would print it.
Doc defaultZopPrinterClass::pIfChain(const stmt* next, const If* i) {
  Cat c;
  int open = 0;
  for (;;) {
    if (!opts.printZopAsIs) {
      if (isEmptyBlock(i->elseBlock) || isGotoTo(i->elseBlock, next)) {
        c << pIfConditionThen(i->loc, i->cond, i->thenBlock);
        break;
      }
      if (isEmptyBlock(i->thenBlock) || isGotoTo(i->thenBlock, next)) {
        c << pIfConditionThen(i->loc, mk<UnOp>(LogNot, i->cond, intType), i->elseBlock);
        break;
      }
    }
    c << pIfConditionThen(i->loc, i->cond, i->thenBlock);
    const block* eb = i->elseBlock;
    const auto& ss = eb->bstmts;
    const stmt* inner = nullptr;
    if (eb->battrs.empty() && ss.size() == 1 && isa<If>(ss[0]->skind)) {
      c << " else" << line();
      inner = ss[0];
    } else if (!ss.empty() && isa<If>(ss.back()->skind)) {
      c << " " << align() << "else " << "{";
      if (!eb->battrs.empty()) c << pAttrsGen(true, eb->battrs);
      c << line();
      for (size_t j = 0; j + 1 < ss.size(); ++j) c << pStmtNext(ss[j + 1], ss[j]) << line();
      inner = ss.back();
      next = invalidStmt;
      ++open;
    } else {
      c << " " << align() << "else " << pBlock(eb);
      break;
    }
    c << pStmtLabels(inner);
    if (!inner->slabels.empty()) c << line();
    i = cast<If>(inner->skind);
  }
  for (; open > 0; --open) c << unalign() << line() << "}";
  return c;
}

Doc defaultZopPrinterClass::pStmtKind(const stmt* next, const stmtkind* k) {
  switch (k->kind) {
    case stmtkind::Instr: {
      auto* is = cast<Instr>(k);
      if (is->instrs.empty()) return nil();
      Cat c;
      c << align();
      bool first = true;
      for (const instr* i : is->instrs) {
        if (!first) c << line();
        first = false;
        c << pInstr(i);
      }
      return c << unalign();
    }
    case stmtkind::Return: {
      auto* r = cast<Return>(k);
      if (!r->e) return Cat() << pLineDirective(r->loc) << "return;";
      return Cat() << pLineDirective(r->loc) << "return (" << pExp(r->e) << ");";
    }
    case stmtkind::Goto: {
      auto* g = cast<Goto>(k);
      if (auto name = pickLabel(*g->target)) return Cat() << pLineDirective(g->loc) << ("goto " + *name + ";");
      error("Cannot find label for target of goto");
      return txt("goto __invalid_label;");
    }
    case stmtkind::ComputedGoto: {
      auto* g = cast<ComputedGoto>(k);
      return Cat() << pLineDirective(g->loc) << "goto *(" << pExp(g->e) << ");";
    }
    case stmtkind::Break:
      return Cat() << pLineDirective(cast<Break>(k)->loc) << "break;";
    case stmtkind::Continue:
      return Cat() << pLineDirective(cast<Continue>(k)->loc) << "continue;";
    case stmtkind::If:
      return pIfChain(next, cast<If>(k));
    case stmtkind::Switch: {
      auto* s = cast<Switch>(k);
      return Cat() << pLineDirective(s->loc) << align() << "switch (" << pExp(s->e) << ") " << pBlock(s->body);
    }
    case stmtkind::Loop:
      return pLoop(k);
    case stmtkind::Block:
      return Cat() << align() << pBlock(cast<Block>(k)->b);
    case stmtkind::TryFinally: {
      auto* t = cast<TryFinally>(k);
      return Cat() << pLineDirective(t->loc) << "__try " << align() << pBlock(t->body) << " __fin" << align()
                   << "ally " << pBlock(t->finally);
    }
    case stmtkind::TryExcept: {
      auto* t = cast<TryExcept>(k);
      Cat c;
      c << pLineDirective(t->loc) << "__try " << align() << pBlock(t->body) << " __e" << align() << "xcept("
        << line() << align();
      // The filter's instructions and expression read as one comma expression.
      printInstrTerminator = ",";
      bool first = true;
      for (const instr* i : t->filterInstrs) {
        if (!first) c << line();
        first = false;
        c << pInstr(i);
      }
      printInstrTerminator = ";";
      c << pExp(t->filter) << ") " << unalign() << pBlock(t->handler);
      return c;
    }
    case stmtkind::TavSpawn: {
      auto* t = cast<TavSpawn>(k);
      Cat c;
      c << pLineDirective(t->loc) << "tav_spawn ";
      c << pInstr(mk<Call>(nullptr, t->fn, t->args, t->loc));
      return c;
    }
    case stmtkind::TavFun: {
      auto* t = cast<TavFun>(k);
      return pGlobal(mk<GFun>(t->fd, t->loc));
    }
  }
  return nil();
}

// ---------------------------------------------------------------------------
// Blocks and line directives

Doc defaultZopPrinterClass::pBlock(const block* b) {
  Cat c;
  c << "{";
  if (!b->battrs.empty()) c << pAttrsGen(true, b->battrs);
  c << line();
  const auto& ss = b->bstmts;
  for (size_t i = 0; i < ss.size(); ++i) {
    if (i > 0) c << line();
    const stmt* next = i + 1 < ss.size() ? ss[i + 1] : invalidStmt;
    c << pStmtNext(next, ss[i]);
  }
  return c << unalign() << line() << "}";
}

void defaultZopPrinterClass::dBlock(std::FILE* out, int ind, const block* b) {
  Doc d = Cat() << align() << pBlock(b);
  Pretty::fprint(out, opts.lineLength, Pretty::indent(ind, d));
}

Doc defaultZopPrinterClass::pLineDirective(const location& l, bool forceFileName) {
  currentLoc = l;
  if (!opts.printLnStyle) return nil();
  if (l.line <= 0) return nil();
  const lineDirectiveStyle style = *opts.printLnStyle;
  if (style == LineAsSparseComment && l.line == lastLineNumber) return nil();
  const char* directive = "#line";
  switch (style) {
    case LineAsComment:
    case LineAsSparseComment:
      directive = "//#line ";
      break;
    case LineHashLine:
      directive = "#line";
      break;
    case LineHash:
      directive = opts.msvcMode ? "#line" : "#";
      break;
  }
  lastLineNumber = l.line;
  std::string text = std::string(directive) + " " + std::to_string(l.line);
  if (forceFileName || l.file != lastFileName) {
    if (l.file != lastFileName) lastFileName.assign(l.file);
    text += quotedFileName();
  }
  return Cat() << leftflush() << text << line();
}

const std::string& defaultZopPrinterClass::quotedFileName() {
  if (quotedFile.empty() || quotedFor != lastFileName) {
    quotedFor = lastFileName;
    // Escaped so that no file name can end the directive or the string.
    quotedFile = " \"" + Escape::escape_string(lastFileName) + "\"";
  }
  return quotedFile;
}

// ---------------------------------------------------------------------------
// Declarations

Doc defaultZopPrinterClass::pVar(const varinfo* v) { return txt(v->vname); }

Doc defaultZopPrinterClass::pVDecl(const varinfo* v) {
  auto [storageMods, rest] = separateStorageModifiers(v->vattr);
  Cat c;
  if (v->vinline) c << "__inline ";
  const typ* t = v->vtype;
  if (auto f = dyn_cast<TFun>(t); f && v->vnoprototype && f->args && f->args->empty() && !f->isva)
    t = mk<TFun>(f->ret, std::nullopt, false, f->attrs);
  c << d_storage(v->vstorage) << pAttrs(storageMods) << pType(txt(v->vname), t) << " " << pAttrs(rest);
  return c;
}

Doc defaultZopPrinterClass::pFieldDecl(const fieldinfo* f) {
  Cat c;
  c << pType(txt(f->fname == missingFieldName ? std::string() : f->fname), f->ftype) << " ";
  if (f->fwidth) c << (": " + std::to_string(*f->fwidth) + " ");
  c << pAttrs(f->fattr) << ";";
  return c;
}

Doc defaultZopPrinterClass::pFunDecl(fundec* f) {
  Cat c;
  c << pVDecl(f->sfunvar) << line() << "{ " << align() << line();
  bool first = true;
  for (const varinfo* l : f->slocals) {
    if (!first) c << line();
    first = false;
    c << pVDecl(l);
    if (l->vinit && l->vinit->init) c << " = " << pInit(l->vinit->init);
    c << ";";
  }
  c << line() << line();
  // The body reads the formals (for the varargs builtins). A function
  // printed inside the body (a nested thread function) must not take them
  // away from the rest of the enclosing body.
  std::vector<varinfo*> saved = std::move(currentFormals);
  currentFormals = f->sformals;
  Doc body;
  try {
    body = pBlock(f->sbody);
  } catch (...) {
    currentFormals = std::move(saved);
    throw;
  }
  currentFormals = std::move(saved);
  return c << body << line() << "}";
}

const exp* defaultZopPrinterClass::getLastNamedArgument(const std::string& fname) {
  if (currentFormals.empty()) {
    Errormsg::s(bug("Cannot find the last named argument when printing call to %s\n", fname));
  }
  return mk<Lval>(var(currentFormals.back()));
}

// ---------------------------------------------------------------------------
// Globals

Doc defaultZopPrinterClass::prototypeAndDirective(varinfo* fv, const location& l) {
  Cat c;
  if (!fv->vattr.empty()) c << pLineDirective(l) << pVDecl(fv) << ";" << line();
  c << pLineDirective(l, true);
  return c;
}

namespace {
bool commentedPragma(const std::string& n) {
  return !opts.print_ZOP_Input && !opts.msvcMode &&
         (n.starts_with("box") || n.starts_with("dworex") || n == "merger" || n == "zopnoremove");
}
}  // namespace

Doc defaultZopPrinterClass::pGlobal(const global* g) {
  switch (g->kind) {
    case global::GType: {
      auto* t = cast<GType>(g);
      return Cat() << pLineDirective(t->loc, true) << "typedef " << pType(txt(t->ti->tname), t->ti->ttype) << ";\n";
    }
    case global::GCompDef: {
      auto* d = cast<GCompDef>(g);
      const compinfo* ci = d->ci;
      auto [storageMods, rest] = separateStorageModifiers(ci->cattr);
      Cat c;
      c << pLineDirective(d->loc, true) << structKeyword1(ci) << align() << structKeyword2(ci) << " "
        << pAttrs(storageMods) << ci->cname << " {" << line();
      bool first = true;
      for (const fieldinfo* f : ci->cfields) {
        if (!first) c << line();
        first = false;
        c << pFieldDecl(f);
      }
      c << unalign() << line() << "}" << pAttrs(rest) << ";\n";
      return c;
    }
    case global::GCompDecl: {
      auto* d = cast<GCompDecl>(g);
      return Cat() << pLineDirective(d->loc)
                   << (std::string(d->ci->cisstruct ? "struct " : "union ") + d->ci->cname + ";\n");
    }
    case global::GEnumDef: {
      auto* d = cast<GEnumDef>(g);
      const enuminfo* ei = d->ei;
      Cat c;
      c << pLineDirective(d->loc) << "enum" << align() << (" " + ei->ename) << " {" << line();
      bool first = true;
      for (const enumitem& it : ei->eitems) {
        if (!first) c << "," << line();
        first = false;
        c << (it.name + " = ") << pExp(it.value);
      }
      c << unalign() << line() << "} " << pAttrs(ei->eattr) << ";\n";
      return c;
    }
    case global::GEnumDecl: {
      auto* d = cast<GEnumDecl>(g);
      return Cat() << pLineDirective(d->loc) << ("enum " + d->ei->ename + ";\n");
    }
    case global::GVarDecl: {
      auto* d = cast<GVarDecl>(g);
      if (!opts.printZopAsIs && builtinFunctions.contains(d->v->vname))
        return Cat() << "/* compiler builtin: \n   " << pVDecl(d->v) << ";  */\n";
      return Cat() << pLineDirective(d->loc) << pVDecl(d->v) << ";\n";
    }
    case global::GVar: {
      auto* d = cast<GVar>(g);
      Cat c;
      c << pLineDirective(d->loc, true) << pVDecl(d->v) << " ";
      if (const init* i = d->ii ? d->ii->init : nullptr) {
        c << " = ";
        if (isLongInit(i)) c << line() << pLineDirective(d->loc) << "  ";
        c << pInit(i);
      }
      return c << ";\n";
    }
    case global::GFun: {
      auto* d = cast<GFun>(g);
      varinfo* fv = d->fd->sfunvar;
      Cat c;
      c << prototypeAndDirective(fv, d->loc);
      {
        // The attributes of a function appear only on its prototype.
        Util::ScopedValue noAttrs(fv->vattr, attributes{});
        c << pFunDecl(d->fd);
      }
      return c << line();
    }
    case global::GAsm: {
      auto* d = cast<GAsm>(g);
      return Cat() << pLineDirective(d->loc) << ("__asm__(\"" + Escape::escape_string(d->text) + "\");\n");
    }
    case global::GPragma: {
      auto* d = cast<GPragma>(g);
      const std::string& n = d->attr->name;
      const auto& ps = d->attr->params;
      const bool commented = commentedPragma(n);
      Cat c;
      c << pLineDirective(d->loc) << (commented ? "/* " : "") << "#pragma ";
      const ACons* weakName = nullptr;
      if (n == "weak" && ps.size() == 1)
        if (auto* a = dyn_cast<ACons>(ps[0]); a && a->args.empty()) weakName = a;
      if (ps.empty()) {
        c << n;
      } else if (weakName) {
        c << ("weak " + weakName->name);
      } else {
        c << n << "(";
        bool first = true;
        for (const attrparam* p : ps) {
          if (!first) c << ",";
          first = false;
          c << pAttrParam(p);
        }
        c << ")";
      }
      return c << (commented ? " */\n" : "\n");
    }
    case global::GText: {
      auto* t = cast<GText>(g);
      if (t->text == "//") return nil();
      return Cat() << t->text << "\n";
    }
  }
  return nil();
}

void defaultZopPrinterClass::dGlobal(std::FILE* out, const global* g) {
  castPrefixes.clear();  // options may have changed since the last global
  if (writesDirectly(*this)) {
    // Most of an output file: written as it is made, into one buffer for
    // the global.
    Pretty::Writer w(out, opts.lineLength);
    if (auto* d = dyn_cast<GFun>(g)) {
      writePrototype(*this, w, d);
      // The attributes of a function appear only on its prototype.
      Util::ScopedValue noAttrs(d->fd->sfunvar->vattr, attributes{});
      w.restart();
      writeFunDecl(*this, w, d->fd);
      w.raw("\n");
      return;
    }
    if (auto* d = dyn_cast<GVar>(g); d && d->ii && d->ii->init) {
      writeVarHead(*this, w, d);
      WriterInitOut o{w};
      initTo(o, 3, d->ii->init);
      w.raw(";\n");
      return;
    }
    if (writeGlobal(*this, w, g)) return;
    w.put(pGlobal(g));
    return;
  }
  if (auto* d = dyn_cast<GFun>(g)) {
    varinfo* fv = d->fd->sfunvar;
    Pretty::fprint(out, opts.lineLength, prototypeAndDirective(fv, d->loc));
    {
      // The attributes of a function appear only on its prototype.
      Util::ScopedValue noAttrs(fv->vattr, attributes{});
      Pretty::fprint(out, opts.lineLength, pFunDecl(d->fd));
    }
    std::fputc('\n', out);
    return;
  }
  if (auto* d = dyn_cast<GVar>(g); d && d->ii && d->ii->init) {
    const init* i = d->ii->init;
    Cat c;
    c << pLineDirective(d->loc, true) << pVDecl(d->v) << " = ";
    if (isLongInit(i)) c << line() << pLineDirective(d->loc) << "  ";
    Pretty::fprint(out, opts.lineLength, c);
    dInit(out, 3, i);
    std::fputs(";\n", out);
    return;
  }
  Pretty::fprint(out, opts.lineLength, pGlobal(g));
}

}  // namespace Zop
