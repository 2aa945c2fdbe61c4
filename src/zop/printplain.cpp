// The constructor-tree printer and the descriptive printer, both for
// messages.

#include <cinttypes>
#include <cstdio>
#include <unordered_set>

#include <vector>

#include "escape.h"
#include "zop/print.h"
#include "zop/printdoc.h"
#include "zop/zop.h"

namespace Zop {

using namespace printdoc;

namespace {

// The composites already shown in full, by key. It only grows during a run:
// a composite met again, anywhere later, shows as its loop form.
std::unordered_set<int>& compositeSet() {
  // The set is built on first use and shared by the whole program, so what one message printed in
  // full affects later ones. A caller that wants composites spelled out again has to go through
  // resetCompositeSet, which empties it. The 13 is just a starting bucket count, not a limit.
  static std::unordered_set<int> set(13);
  return set;
}

const char* structOrUnion(bool isStruct) { return isStruct ? "struct" : "union"; }

// These six additions and subtractions print under their enumerator names, so a message shows
// which of the related kinds a node holds. The other operators go through d_binop.
Doc plainBinop(binop op) {
  switch (op) {
    case PlusA: return txt("PlusA");
    case PlusPI: return txt("PlusPI");
    case IndexPI: return txt("IndexPI");
    case MinusA: return txt("MinusA");
    case MinusPI: return txt("MinusPI");
    case MinusPP: return txt("MinusPP");
    default: return d_binop(op);
  }
}

// Each constant shows its constructor along with the kind and the text it carries, or None when it
// carries no text. CEnum is the exception and shows just its name.
Doc plainConst(const constant* c) {
  switch (c->kind) {
    case constant::CInt64: {
      auto* i = cast<CInt64>(c);
      // Large enough for either format: a 64-bit value takes at most 20 characters in decimal with
      // its sign, or 16 in hexadecimal.
      char buf[32];
      // The signedness of the kind, not of the stored value, picks the format. A stored -1 prints
      // as -1 in a signed kind and as ffffffffffffffff in an unsigned one.
      if (isSigned(i->ik))
        std::snprintf(buf, sizeof buf, "%" PRId64, i->value);
      else
        std::snprintf(buf, sizeof buf, "%" PRIx64, static_cast<uint64_t>(i->value));
      return Cat() << ("Int64(" + std::string(buf) + ",") << d_ikind(i->ik)
                   << ("," + (i->text ? *i->text : std::string("None")) + ")");
    }
    case constant::CStr:
      return txt("CStr(\"" + Escape::escape_string(cast<CStr>(c)->s) + "\")");
    case constant::CWStr:
      return Cat() << "CWStr(" << d_const(c) << ")";
    case constant::CChr:
      // The cast keeps a character above 127 from reaching escape_char as a negative number: the
      // byte 0xFF arrives as 255, not -1.
      return txt("CChr('" + Escape::escape_char(static_cast<unsigned char>(cast<CChr>(c)->c)) + "')");
    case constant::CReal: {
      auto* r = cast<CReal>(c);
      // %f writes out the whole integer part, so the largest double needs 309 digits, a point and
      // six decimals. 512 bytes hold that with room to spare.
      char buf[512];
      std::snprintf(buf, sizeof buf, "%f", r->value);
      return Cat() << ("CReal(" + std::string(buf) + ", ") << d_fkind(r->fk)
                   << (", " + (r->text ? *r->text : std::string("None")) + ")");
    }
    case constant::CEnum:
      return txt(cast<CEnum>(c)->name);
  }
  // Reached only for a kind value outside the enumeration, since every case above returns.
  return nil();
}

}  // namespace

// Needed between messages that should each show their composites in full. Without it, a composite
// printed once stays in its short form.
void plainZopPrinterClass::resetCompositeSet() { compositeSet().clear(); }

// With a name the result reads as "name : type", which is not C syntax. Without one it is the bare
// type.
Doc plainZopPrinterClass::pType(std::optional<Doc> name, const typ* t) {
  if (!name) return pOnlyType(t);
  return Cat() << *name << " : " << pOnlyType(t);
}

// Writes the type as nested constructor calls, attributes last. It follows typedefs and composite
// fields into their own types, so only compositeSet stops it on a composite that refers to itself.
Doc plainZopPrinterClass::pOnlyType(const typ* t) {
  // Pointers and arrays wrap their base: their heads go out on the way down
  // and their tails on the way back, so a long chain of them costs no stack.
  if (isa<TPtr>(t) || isa<TArray>(t)) {
    Cat c;
    std::vector<const typ*> wrappers;
    // Collects the chain outermost first, opening one alignment for each level. For a pointer to
    // an array this writes "TPtr(TArray(" and leaves t at the element type.
    for (; isa<TPtr>(t) || isa<TArray>(t); t = isa<TPtr>(t) ? cast<TPtr>(t)->base : cast<TArray>(t)->base) {
      c << (isa<TPtr>(t) ? "TPtr(" : "TArray(") << align();
      wrappers.push_back(t);
    }
    // Now t is neither a pointer nor an array, so this call goes straight to the switch below.
    c << pOnlyType(t);
    // Closes the levels innermost first, the reverse of how they were opened. Each step writes
    // that level's length, if it is an array, then its attributes, and ends the alignment opened
    // for it above.
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
      c << "," << brk();
      if (auto* a = dyn_cast<TArray>(*it)) {
        if (a->len)
          c << "Some(" << align() << pExp(a->len) << unalign() << ")";
        else
          c << "None";
        c << "," << brk();
      }
      c << pAttrs((*it)->attrs) << unalign() << ")";
    }
    return c;
  }
  switch (t->kind) {
    case typ::TVoid:
      return Cat() << "TVoid(" << align() << pAttrs(t->attrs) << unalign() << ")";
    case typ::TInt:
      return Cat() << "TInt(" << align() << d_ikind(cast<TInt>(t)->ik) << "," << brk() << pAttrs(t->attrs)
                   << unalign() << ")";
    case typ::TFloat:
      return Cat() << "TFloat(" << align() << d_fkind(cast<TFloat>(t)->fk) << "," << brk() << pAttrs(t->attrs)
                   << unalign() << ")";
    case typ::TPtr:
    case typ::TArray:
      break;  // above
    case typ::TFun: {
      auto* f = cast<TFun>(t);
      Cat c;
      c << "TFun(" << align() << pOnlyType(f->ret) << "," << brk();
      // None marks a function type without an argument list. A list that is present but empty
      // prints no arguments at all, so the two can be told apart.
      if (!f->args) {
        c << "None";
      } else {
        bool first = true;
        for (const funarg& a : *f->args) {
          if (!first) c << "," << brk();
          first = false;
          c << (a.name + ": ") << pOnlyType(a.type);
        }
      }
      return c << (f->isva ? "..." : "") << "," << brk() << pAttrs(t->attrs) << unalign() << ")";
    }
    case typ::TNamed: {
      const typeinfo* ti = cast<TNamed>(t)->ti;
      // Shows the name and also the type behind it, so typedefs of typedefs unfold level by level.
      return Cat() << "TNamed(" << align() << ti->tname << "," << brk() << pOnlyType(ti->ttype) << "," << brk()
                   << pAttrs(t->attrs) << unalign() << ")";
    }
    case typ::TComp: {
      const compinfo* ci = cast<TComp>(t)->ci;
      const std::string head = std::string(structOrUnion(ci->cisstruct)) + " " + ci->cname;
      // The loop form leaves out the fields, which is what ends the recursion. A struct s whose
      // one field points back to s prints as TComp with the field shown as TPtr(TCompLoop(struct
      // s, _, ...)).
      if (compositeSet().count(ci->ckey)) return Cat() << ("TCompLoop(" + head + ", _, ") << pAttrs(ci->cattr) << ")";
      // In before the fields, so that a field referring back shows the loop form.
      compositeSet().insert(ci->ckey);
      Cat c;
      c << "TComp(" << align() << head << "," << brk();
      bool first = true;
      for (const fieldinfo* f : ci->cfields) {
        if (!first) c << "," << brk();
        first = false;
        c << (f->fname + " : ") << pOnlyType(f->ftype);
      }
      // Two attribute lists follow the fields: first those of the composite itself, then those of
      // this use of it.
      return c << "," << brk() << pAttrs(ci->cattr) << "," << brk() << pAttrs(t->attrs) << unalign() << ")";
    }
    case typ::TEnum:
      return Cat() << ("Enum(" + cast<TEnum>(t)->ei->ename + ",") << align() << pAttrs(t->attrs) << unalign() << ")";
    case typ::TBuiltin_va_list:
      return Cat() << "TBuiltin_va_list(" << pAttrs(t->attrs) << ")";
  }
  return nil();
}

// Writes an expression as nested constructor calls, so casts, lvalue wrappers and constant kinds
// stay visible.
Doc plainZopPrinterClass::pExp(const exp* e) {
  switch (e->kind) {
    case exp::Const:
      return Cat() << "Const(" << plainConst(cast<Const>(e)->c) << ")";
    case exp::Lval:
      return Cat() << "Lval(" << align() << pLval(cast<Lval>(e)->lv) << unalign() << ")";
    case exp::SizeOf:
      return Cat() << "sizeof(" << pType(std::nullopt, cast<SizeOf>(e)->t) << ")";
    case exp::SizeOfE:
      return Cat() << "sizeofE(" << pExp(cast<SizeOfE>(e)->e) << ")";
    case exp::SizeOfStr: {
      // The node holds a bare string, so it is wrapped in a local constant to let d_const print it
      // like any other string constant.
      CStr s(cast<SizeOfStr>(e)->s);
      return Cat() << "sizeofStr(" << d_const(&s) << ")";
    }
    case exp::AlignOf:
      return Cat() << "__alignof__(" << pType(std::nullopt, cast<AlignOf>(e)->t) << ")";
    case exp::AlignOfE:
      return Cat() << "__alignof__(" << pExp(cast<AlignOfE>(e)->e) << ")";
    case exp::UnOp: {
      auto* u = cast<UnOp>(e);
      return Cat() << "UnOp(" << align() << d_unop(u->op) << "," << brk() << pExp(u->e) << unalign() << ")";
    }
    case exp::BinOp: {
      // A left-deep chain of operators in one loop: the heads outermost
      // first, the innermost left operand, then the right operands from the
      // innermost out.
      Cat c;
      const exp* x = e;
      std::vector<const BinOp*> spine;
      // Walks down the left operands until one is not a binary operator and leaves x there. For (a
      // - b) - c on integers, spine holds the outer node, then the inner one, and the heads read
      // "MinusA(MinusA(".
      for (const BinOp* b; (b = dyn_cast<BinOp>(x)); x = b->e1) {
        spine.push_back(b);
        c << plainBinop(b->op) << "(" << align();
      }
      c << pExp(x);
      // Right operands go out from the innermost node, each closing one head. The example above
      // ends as MinusA(MinusA(a,b),c), with a, b and c in their own constructor forms.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) c << "," << brk() << pExp((*it)->e2) << unalign() << ")";
      return c;
    }
    case exp::Question: {
      auto* q = cast<Question>(e);
      return Cat() << "Question(" << align() << pExp(q->cond) << "," << brk() << pExp(q->e1) << "," << brk()
                   << pExp(q->e2) << unalign() << ")";
    }
    case exp::CastE: {
      auto* c = cast<CastE>(e);
      return Cat() << "CastE(" << align() << pOnlyType(c->t) << "," << brk() << pExp(c->e) << unalign() << ")";
    }
    case exp::AddrOf:
      return Cat() << "AddrOf(" << pLval(cast<AddrOf>(e)->lv) << ")";
    // The target is reached through one more pointer, which must already lead to a statement. The
    // whole statement is printed, not just its label.
    case exp::AddrOfLabel:
      return Cat() << "AddrOfLabel(" << pStmt(*cast<AddrOfLabel>(e)->target) << ")";
    case exp::StartOf:
      return Cat() << "StartOf(" << pLval(cast<StartOf>(e)->lv) << ")";
  }
  return nil();
}

// Nests each remaining offset inside the one before it, down to NoOffset, which is written out. A
// field f followed by an index gives Field(f:type,Index(index,NoOffset)).
Doc plainZopPrinterClass::d_plainoffset(const offset* o) {
  switch (o->kind) {
    case offset::NoOffset:
      return txt("NoOffset");
    case offset::Field: {
      auto* f = cast<Field>(o);
      return Cat() << "Field(" << align() << (f->fi->fname + ":") << pOnlyType(f->fi->ftype) << "," << brk()
                   << d_plainoffset(f->rest) << unalign() << ")";
    }
    case offset::Index: {
      auto* i = cast<Index>(o);
      return Cat() << "Index(" << align() << pExp(i->index) << "," << brk() << d_plainoffset(i->rest) << unalign()
                   << ")";
    }
  }
  return nil();
}

Doc plainZopPrinterClass::pInit(const init* i) {
  // The leaf expression goes through d_exp rather than this class's pExp, while the type and
  // offsets around it use the constructor form.
  if (auto* s = dyn_cast<SingleInit>(i)) return Cat() << "SI(" << d_exp(s->e) << ")";
  auto* ci = cast<CompoundInit>(i);
  Cat c;
  c << "CI(" << align() << pOnlyType(ci->t) << "," << brk();
  bool first = true;
  for (const initpart& part : ci->inits) {
    if (!first) c << "," << brk();
    first = false;
    c << d_plainoffset(part.first) << " = " << pInit(part.second);
  }
  return c << unalign() << ")";
}

// Both hosts share the tail: the Var or Mem head leaves its alignment open, and the last line adds
// the offset and closes it. The offset shows even when it is NoOffset.
Doc plainZopPrinterClass::pLval(const lval* lv) {
  Cat c;
  if (auto* v = dyn_cast<Var>(lv->host))
    c << "Var(" << align() << v->v->vname;
  else
    c << "Mem(" << align() << pExp(cast<Mem>(lv->host)->e);
  return c << "," << brk() << d_plainoffset(lv->off) << unalign() << ")";
}

Doc d_plainexp(const exp* e) { return plainZopPrinter->pExp(e); }
Doc d_plaininit(const init* i) { return plainZopPrinter->pInit(i); }
Doc d_plainlval(const lval* lv) { return plainZopPrinter->pLval(lv); }
Doc d_plaintype(const typ* t) { return plainZopPrinter->pType(std::nullopt, t); }

// Prints a signature by recursion over its base, return and argument signatures. TSBase ends the
// recursion by handing its type to d_type.
Doc d_typsig(const typsig* s) {
  switch (s->kind) {
    case typsig::TSArray: {
      auto* a = cast<TSArray>(s);
      return Cat() << "TSArray(" << align() << d_typsig(a->base) << "," << brk()
                   << (a->len ? "Some " + std::to_string(*a->len) : std::string("None")) << "," << brk()
                   << d_attrlist(a->attrs) << unalign() << ")";
    }
    case typsig::TSPtr: {
      auto* p = cast<TSPtr>(s);
      return Cat() << "TSPtr(" << align() << d_typsig(p->base) << "," << brk() << d_attrlist(p->attrs) << unalign()
                   << ")";
    }
    case typsig::TSComp: {
      auto* c = cast<TSComp>(s);
      return Cat() << "TSComp(" << align() << (std::string(structOrUnion(c->isstruct)) + " " + c->name) << ","
                   << brk() << d_attrlist(c->attrs) << unalign() << ")";
    }
    case typsig::TSFun: {
      auto* f = cast<TSFun>(s);
      Cat c;
      c << "TSFun(" << align() << d_typsig(f->ret) << "," << brk();
      bool first = true;
      for (const typsig* a : f->args) {
        if (!first) c << "," << brk();
        first = false;
        c << d_typsig(a);
      }
      return c << (std::string(",") + (f->isva ? "true" : "false") + ",") << brk() << d_attrlist(f->attrs)
               << unalign() << ")";
    }
    case typsig::TSEnum: {
      auto* e = cast<TSEnum>(s);
      return Cat() << "TSEnum(" << align() << e->name << "," << brk() << d_attrlist(e->attrs) << unalign() << ")";
    }
    case typsig::TSBase:
      return Cat() << "TSBase(" << d_type(cast<TSBase>(s)->t) << ")";
  }
  return nil();
}

// ---------------------------------------------------------------------------
// The descriptive printer

void descriptiveZopPrinterClass::startTemps() {
  // Starts a round of naming. Names given in an earlier round are dropped, so numbering begins
  // again at tmp0.
  temps.clear();
  useTemps = true;
}

// Also discards the collected descriptions, so pTemps has to be called before this.
void descriptiveZopPrinterClass::stopTemps() {
  temps.clear();
  useTemps = false;
}

// Explains the names handed out since startTemps, one to a line in order of first use. It knows
// only variables already printed, so build the main text first. With no names the result is nil
// and the heading is left out.
Doc descriptiveZopPrinterClass::pTemps() {
  if (temps.empty()) return nil();
  Cat c;
  c << "\nWhere:\n  ";
  bool first = true;
  for (const temp& t : temps) {
    if (!first) c << "\n  ";
    first = false;
    c << (t.name + " = ") << t.description;
  }
  return c;
}

// Picks one of three forms: the plain name when there is no description, the description itself
// when it is pure or temporaries are off, and otherwise a tmp name that pTemps explains later.
Doc descriptiveZopPrinterClass::pVarDescriptive(const varinfo* v) {
  if (isNil(v->vdescription)) return pVar(v);
  if (v->vdescriptionpure || !useTemps) return v->vdescription;
  // A variable met before keeps its first name, so two uses of it read as the same value and its
  // description is listed once.
  for (const temp& t : temps)
    if (t.v == v) return txt(t.name);
  // The number is the current size of the list, which only grows until the next start or stop. The
  // first variable becomes tmp0, the second tmp1, and no name repeats within a round.
  std::string name = "tmp" + std::to_string(temps.size());
  temps.push_back({v, name, v->vdescription});
  return txt(name);
}

// Steps in only where a variable is read, decays to a pointer or has its address taken. Accesses
// through memory and the other expressions go to the base printer, as does everything while enable
// is off.
Doc descriptiveZopPrinterClass::pExp(const exp* e) {
  if (!enable) return defaultZopPrinterClass::pExp(e);
  const lval* lv = nullptr;
  if (auto* l = dyn_cast<Lval>(e))
    lv = l->lv;
  else if (auto* s = dyn_cast<StartOf>(e))
    lv = s->lv;
  if (lv) {
    // The offset is added after the description, so a field or index of a described variable still
    // shows.
    if (auto* v = dyn_cast<Var>(lv->host)) return pOffset(pVarDescriptive(v->v), lv->off);
  }
  if (auto* a = dyn_cast<AddrOf>(e)) {
    if (auto* v = dyn_cast<Var>(a->lv->host)) return Cat() << "& " << pOffset(pVarDescriptive(v->v), a->lv->off);
  }
  return defaultZopPrinterClass::pExp(e);
}

Doc dd_exp(const exp* e) { return descriptiveZopPrinter->pExp(e); }
Doc dd_lval(const lval* lv) { return descriptiveZopPrinter->pLval(lv); }

}  // namespace Zop
