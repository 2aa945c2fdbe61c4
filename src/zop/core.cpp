/*
 * Holds the storage of the intermediate language's nodes, compares them by structure and finds
 * their source locations. One arena is released as a whole, and a counter of the releases goes
 * with it, while interned strings live outside the arena and survive. The equal overloads call one
 * another down a tree: types lead to attributes and array lengths, expressions to lvalues,
 * constants and types. Those that take pointers settle identity, null and differing kinds first,
 * so that the casts that follow are valid on both sides. The location functions pick the stored
 * position by kind.
 */
#include "zop/core.h"

#include <deque>
#include <unordered_set>

namespace Zop {

// ---------------------------------------------------------------------------
// Allocation

Arena& arena() {
  // Never destroyed, so that everything allocated stays reachable until the
  // run releases it.
  static Arena* a = new Arena();
  return *a;
}

// Goes up by one with each release, so a count remembered before a release no longer matches
// afterwards. Code that keeps a node in a static needs such a test.
std::uint64_t nodeReleases = 0;

// Every pointer into the arena dangles after this call, whoever holds it. Views from internString
// stay valid, since their strings are not in the arena.
void releaseNodes() {
  arena().releaseAll();
  ++nodeReleases;
}

// Equal texts give views of the same characters, so a result outlives the argument it was made
// from. Neither container is ever destroyed or emptied: each distinct text is stored once and kept
// until the process ends.
std::string_view internString(std::string_view s) {
  // The views in the set point into the strings of the deque, which never move.
  static auto* names = new std::unordered_set<std::string_view>();
  // A deque does not move its elements when it grows at the end. In a vector, growth would move
  // short strings held inside the string object and leave the views in the set dangling.
  static auto* storage = new std::deque<std::string>();
  auto it = names->find(s);
  if (it != names->end()) return *it;
  std::string_view v = storage->emplace_back(s);
  // The set gets the view of the stored copy, not the caller's s, whose characters may be gone by
  // the next lookup.
  names->insert(v);
  return v;
}

// An absent text becomes nullptr, while an empty one becomes a pointer to an empty string;
// equalOpt keeps the two apart.
const std::string* keepConstText(std::optional<std::string> t) {
  if (!t) return nullptr;
  return mk<std::string>(std::move(*t));
}

// The end of an offset path has no contents, so one node serves all callers between two releases.
const offset* noOffset() {
  static const offset* n = nullptr;
  static std::uint64_t seen = 0;
  // The test on seen stands first so that it runs on every call, the first one included. A node
  // made before a release must not be handed out after it.
  if (stale(seen) || !n) n = mk<NoOffset>();
  return n;
}

// Each call makes a new cell, so several cells may hold the same statement; comparing labels
// therefore has to look inside the cells.
stmtcell* newStmtCell(stmt* s) { return mk<stmtcell>(s); }

// ---------------------------------------------------------------------------
// Structural equality

namespace {

// Two null pointers match through the identity test; a null and a text do not, even when the text
// is empty.
bool equalOpt(const std::string* a, const std::string* b) { return a == b || (a && b && *a == *b); }

bool equalOpt(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a == b;
}

bool equalParams(const std::vector<const attrparam*>& a, const std::vector<const attrparam*>& b) {
  // The sizes must agree before the loop, which uses the index of a on b as well. Order counts:
  // the same parameters in another order are unequal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!equal(a[i], b[i])) return false;
  return true;
}

// An absent list (no prototype) differs from a present but empty one, so the types of "int f()"
// and "int f(void)" are unequal when the first has no list.
bool equalArgs(const std::optional<std::vector<funarg>>& a, const std::optional<std::vector<funarg>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const funarg& x = (*a)[i];
    const funarg& y = (*b)[i];
    // Parameter names take part: "int (int a)" and "int (int b)" are unequal though their
    // parameter types agree.
    if (x.name != y.name || !equal(x.type, y.type) || !equal(x.attrs, y.attrs)) return false;
  }
  return true;
}

}  // namespace

bool equal(const attributes& a, const attributes& b) {
  // Attributes are compared position by position, so two lists with the same members in a
  // different order are unequal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!equal(a[i], b[i])) return false;
  return true;
}

bool equal(const attribute* a, const attribute* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->name == b->name && equalParams(a->params, b->params);
}

bool equal(const typ* a, const typ* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  // Attributes are checked here for all kinds at once, which is why the cases below leave them
  // out; a const int is unequal to a plain int by this line.
  if (!equal(a->attrs, b->attrs)) return false;
  switch (a->kind) {
    case typ::TVoid:
    case typ::TBuiltin_va_list:
      return true;
    case typ::TInt:
      return cast<TInt>(a)->ik == cast<TInt>(b)->ik;
    case typ::TFloat:
      return cast<TFloat>(a)->fk == cast<TFloat>(b)->fk;
    case typ::TPtr:
      return equal(cast<TPtr>(a)->base, cast<TPtr>(b)->base);
    case typ::TArray: {
      auto x = cast<TArray>(a), y = cast<TArray>(b);
      // Lengths are compared as expressions and not evaluated: an array of length 2+2 is unequal
      // to one of length 4.
      return equal(x->base, y->base) && equal(x->len, y->len);
    }
    case typ::TFun: {
      auto x = cast<TFun>(a), y = cast<TFun>(b);
      return x->isva == y->isva && equal(x->ret, y->ret) && equalArgs(x->args, y->args);
    }
    case typ::TNamed:
      // A typedef name is not looked through. It equals only a use of the same typeinfo, and never
      // the type it stands for, whose kind already differs unless that is a typedef too.
      return cast<TNamed>(a)->ti == cast<TNamed>(b)->ti;
    case typ::TComp:
      return cast<TComp>(a)->ci == cast<TComp>(b)->ci;
    case typ::TEnum:
      return cast<TEnum>(a)->ei == cast<TEnum>(b)->ei;
  }
  return false;
}

bool equal(const attrparam* a, const attrparam* b) {
  if (a == b) return true;
  // Different kinds are unequal even if they would denote the same value; no parameter is
  // evaluated or simplified.
  if (!a || !b || a->kind != b->kind) return false;
  switch (a->kind) {
    case attrparam::AInt:
      return cast<AInt>(a)->value == cast<AInt>(b)->value;
    case attrparam::AStr:
      return cast<AStr>(a)->s == cast<AStr>(b)->s;
    case attrparam::ACons: {
      auto x = cast<ACons>(a), y = cast<ACons>(b);
      return x->name == y->name && equalParams(x->args, y->args);
    }
    case attrparam::ASizeOf:
      return equal(cast<ASizeOf>(a)->t, cast<ASizeOf>(b)->t);
    case attrparam::ASizeOfE:
      return equal(cast<ASizeOfE>(a)->a, cast<ASizeOfE>(b)->a);
    case attrparam::ASizeOfS:
      return equal(cast<ASizeOfS>(a)->sig, cast<ASizeOfS>(b)->sig);
    case attrparam::AAlignOf:
      return equal(cast<AAlignOf>(a)->t, cast<AAlignOf>(b)->t);
    case attrparam::AAlignOfE:
      return equal(cast<AAlignOfE>(a)->a, cast<AAlignOfE>(b)->a);
    case attrparam::AAlignOfS:
      return equal(cast<AAlignOfS>(a)->sig, cast<AAlignOfS>(b)->sig);
    case attrparam::AUnOp: {
      auto x = cast<AUnOp>(a), y = cast<AUnOp>(b);
      return x->op == y->op && equal(x->a, y->a);
    }
    case attrparam::ABinOp: {
      auto x = cast<ABinOp>(a), y = cast<ABinOp>(b);
      return x->op == y->op && equal(x->a1, y->a1) && equal(x->a2, y->a2);
    }
    case attrparam::ADot: {
      auto x = cast<ADot>(a), y = cast<ADot>(b);
      return x->field == y->field && equal(x->a, y->a);
    }
    case attrparam::AStar:
      return equal(cast<AStar>(a)->a, cast<AStar>(b)->a);
    case attrparam::AAddrOf:
      return equal(cast<AAddrOf>(a)->a, cast<AAddrOf>(b)->a);
    case attrparam::AIndex: {
      auto x = cast<AIndex>(a), y = cast<AIndex>(b);
      return equal(x->a, y->a) && equal(x->index, y->index);
    }
    case attrparam::AQuestion: {
      auto x = cast<AQuestion>(a), y = cast<AQuestion>(b);
      return equal(x->cond, y->cond) && equal(x->a1, y->a1) && equal(x->a2, y->a2);
    }
  }
  return false;
}

// Signatures are looser than types: structs, unions and enums are matched by name here, where typ
// compares the records themselves. Two distinct records of one name can thus have equal
// signatures.
bool equal(const typsig* a, const typsig* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  switch (a->kind) {
    case typsig::TSArray: {
      auto x = cast<TSArray>(a), y = cast<TSArray>(b);
      return x->len == y->len && equal(x->attrs, y->attrs) && equal(x->base, y->base);
    }
    case typsig::TSPtr: {
      auto x = cast<TSPtr>(a), y = cast<TSPtr>(b);
      return equal(x->attrs, y->attrs) && equal(x->base, y->base);
    }
    case typsig::TSComp: {
      auto x = cast<TSComp>(a), y = cast<TSComp>(b);
      // The struct flag is needed beside the name, or a struct and a union of the same name would
      // be equal.
      return x->isstruct == y->isstruct && x->name == y->name && equal(x->attrs, y->attrs);
    }
    case typsig::TSFun: {
      auto x = cast<TSFun>(a), y = cast<TSFun>(b);
      // Equal argument counts are a precondition of the loop below, which indexes both lists.
      if (x->isva != y->isva || x->args.size() != y->args.size()) return false;
      if (!equal(x->attrs, y->attrs) || !equal(x->ret, y->ret)) return false;
      for (std::size_t i = 0; i < x->args.size(); ++i)
        if (!equal(x->args[i], y->args[i])) return false;
      return true;
    }
    case typsig::TSEnum: {
      auto x = cast<TSEnum>(a), y = cast<TSEnum>(b);
      return x->name == y->name && equal(x->attrs, y->attrs);
    }
    case typsig::TSBase:
      return equal(cast<TSBase>(a)->t, cast<TSBase>(b)->t);
  }
  return false;
}

bool equal(const constant* a, const constant* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  switch (a->kind) {
    case constant::CInt64: {
      auto x = cast<CInt64>(a), y = cast<CInt64>(b);
      // The source text counts as well as the value: 16 and 0x10 of the same integer kind are
      // unequal if each keeps its spelling.
      return x->value == y->value && x->ik == y->ik && equalOpt(x->text, y->text);
    }
    case constant::CStr:
      return cast<CStr>(a)->s == cast<CStr>(b)->s;
    case constant::CWStr:
      return cast<CWStr>(a)->chars == cast<CWStr>(b)->chars;
    case constant::CChr:
      return cast<CChr>(a)->c == cast<CChr>(b)->c;
    case constant::CReal: {
      auto x = cast<CReal>(a), y = cast<CReal>(b);
      return x->value == y->value && x->fk == y->fk && equalOpt(x->text, y->text);
    }
    case constant::CEnum: {
      auto x = cast<CEnum>(a), y = cast<CEnum>(b);
      // An item is known by its enum record and its name, so items of two enums are unequal even
      // with the same name and value.
      return x->ei == y->ei && x->name == y->name && equal(x->value, y->value);
    }
  }
  return false;
}

bool equal(const lhost* a, const lhost* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  // Variables match by record, so two locals both named "i" in different functions are different
  // hosts. Whatever is not a Var is taken to be a Mem below.
  if (a->kind == lhost::Var) return cast<Var>(a)->v == cast<Var>(b)->v;
  return equal(cast<Mem>(a)->e, cast<Mem>(b)->e);
}

bool equal(const offset* a, const offset* b) {
  // Offsets are paths: walk them with a loop.
  while (a != b) {
    // One path may end in nullptr while the other goes on; this test catches it before either side
    // is read.
    if (!a || !b || a->kind != b->kind) return false;
    switch (a->kind) {
      case offset::NoOffset:
        return true;
      case offset::Field: {
        auto x = cast<Field>(a), y = cast<Field>(b);
        // Fields are compared by record, so fields of the same name in two structs do not match.
        if (x->fi != y->fi) return false;
        a = x->rest;
        b = y->rest;
        break;
      }
      case offset::Index: {
        auto x = cast<Index>(a), y = cast<Index>(b);
        // Only the index expression recurses; the rest of the path goes on in the loop.
        if (!equal(x->index, y->index)) return false;
        a = x->rest;
        b = y->rest;
        break;
      }
    }
  }
  // Reached when both sides arrive at the same node, at the start or at a shared tail, or when
  // both are null. Nothing after that point can differ.
  return true;
}

bool equal(const lval* a, const lval* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return equal(a->host, b->host) && equal(a->off, b->off);
}

bool equal(const exp* a, const exp* b) {
  // The operand that may start a long chain (the left one of a binary
  // operator, the one of a cast or unary operator) is compared last, in the
  // loop: a left-deep chain of any length costs no stack.
  for (;;) {
    // Runs again for every operand the loop steps down to, so a shared subtree ends the comparison
    // without being walked.
    if (a == b) return true;
    if (!a || !b || a->kind != b->kind) return false;
    switch (a->kind) {
      case exp::Const:
        return equal(cast<Const>(a)->c, cast<Const>(b)->c);
      case exp::Lval:
        return equal(cast<Lval>(a)->lv, cast<Lval>(b)->lv);
      case exp::SizeOf:
        return equal(cast<SizeOf>(a)->t, cast<SizeOf>(b)->t);
      case exp::SizeOfE:
        a = cast<SizeOfE>(a)->e;
        b = cast<SizeOfE>(b)->e;
        continue;
      case exp::SizeOfStr:
        return cast<SizeOfStr>(a)->s == cast<SizeOfStr>(b)->s;
      case exp::AlignOf:
        return equal(cast<AlignOf>(a)->t, cast<AlignOf>(b)->t);
      case exp::AlignOfE:
        a = cast<AlignOfE>(a)->e;
        b = cast<AlignOfE>(b)->e;
        continue;
      case exp::UnOp: {
        auto x = cast<UnOp>(a), y = cast<UnOp>(b);
        // The result type is part of the node: the same operator on equal operands is unequal when
        // the types differ.
        if (x->op != y->op || !equal(x->t, y->t)) return false;
        a = x->e;
        b = y->e;
        continue;
      }
      case exp::BinOp: {
        auto x = cast<BinOp>(a), y = cast<BinOp>(b);
        // For a+b+c, built as (a+b)+c, this compares c by recursion and the loop then takes a+b,
        // comparing b and moving on to a. A chain leaning to the right recurses once per level
        // instead.
        if (x->op != y->op || !equal(x->t, y->t) || !equal(x->e2, y->e2)) return false;
        a = x->e1;
        b = y->e1;
        continue;
      }
      case exp::Question: {
        auto x = cast<Question>(a), y = cast<Question>(b);
        // The condition and the first branch recurse; the second branch continues in the loop, so
        // a long chain of the form a ? b : c ? d : e stays flat.
        if (!equal(x->cond, y->cond) || !equal(x->e1, y->e1) || !equal(x->t, y->t)) return false;
        a = x->e2;
        b = y->e2;
        continue;
      }
      case exp::CastE: {
        auto x = cast<CastE>(a), y = cast<CastE>(b);
        if (!equal(x->t, y->t)) return false;
        a = x->e;
        b = y->e;
        continue;
      }
      case exp::AddrOf:
        return equal(cast<AddrOf>(a)->lv, cast<AddrOf>(b)->lv);
      case exp::AddrOfLabel: {
        // The same target statement, whether or not the cells are the same.
        auto x = cast<AddrOfLabel>(a), y = cast<AddrOfLabel>(b);
        // Both cells are read unless they are the same one, so the targets of the two must not be
        // null.
        return x->target == y->target || *x->target == *y->target;
      }
      case exp::StartOf:
        return equal(cast<StartOf>(a)->lv, cast<StartOf>(b)->lv);
    }
    return false;
  }
}

bool equal(const init* a, const init* b) {
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind) return false;
  // Anything but a SingleInit is treated as a CompoundInit below, so a third kind of init would
  // need its own case here.
  if (a->kind == init::SingleInit) return equal(cast<SingleInit>(a)->e, cast<SingleInit>(b)->e);
  auto x = cast<CompoundInit>(a), y = cast<CompoundInit>(b);
  // Entries are compared in stored order, each as an offset and its initialiser; the same fields
  // set in another order are unequal.
  if (x->inits.size() != y->inits.size() || !equal(x->t, y->t)) return false;
  for (std::size_t i = 0; i < x->inits.size(); ++i)
    if (!equal(x->inits[i].first, y->inits[i].first) || !equal(x->inits[i].second, y->inits[i].second))
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// Locations

int compareLoc(const location& a, const location& b) {
  int c = a.file.compare(b.file);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.line != b.line) return a.line - b.line;
  return a.byte - b.byte;
}

Pretty::doc d_loc(const location& l) {
  return Pretty::text(l.file) + Pretty::text(":") + Pretty::num(l.line);
}

location get_instrLoc(const instr* i) {
  switch (i->kind) {
    case instr::Assign:
      return cast<Assign>(i)->loc;
    case instr::Call:
      return cast<Call>(i)->loc;
    case instr::Asm:
      return cast<Asm>(i)->loc;
  }
  return unknownLoc;
}

location get_globalLoc(const global* g) {
  switch (g->kind) {
    case global::GType:
      return cast<GType>(g)->loc;
    case global::GCompDef:
      return cast<GCompDef>(g)->loc;
    case global::GCompDecl:
      return cast<GCompDecl>(g)->loc;
    case global::GEnumDef:
      return cast<GEnumDef>(g)->loc;
    case global::GEnumDecl:
      return cast<GEnumDecl>(g)->loc;
    case global::GVarDecl:
      return cast<GVarDecl>(g)->loc;
    case global::GVar:
      return cast<GVar>(g)->loc;
    case global::GFun:
      return cast<GFun>(g)->loc;
    case global::GAsm:
      return cast<GAsm>(g)->loc;
    case global::GPragma:
      return cast<GPragma>(g)->loc;
    case global::GText:
      // Literal text carries no location, so callers must be ready for unknownLoc even with a
      // valid global.
      return unknownLoc;
  }
  return unknownLoc;
}

location get_stmtLoc(const stmtkind* k) {
  // A block's location is that of its first statement: descend with a loop.
  for (;;) {
    switch (k->kind) {
      case stmtkind::Instr: {
        auto i = cast<Instr>(k);
        // The first instruction stands for the whole list; the test for an empty list must come
        // before front().
        return i->instrs.empty() ? unknownLoc : get_instrLoc(i->instrs.front());
      }
      case stmtkind::Return:
        return cast<Return>(k)->loc;
      case stmtkind::Goto:
        return cast<Goto>(k)->loc;
      case stmtkind::ComputedGoto:
        return cast<ComputedGoto>(k)->loc;
      case stmtkind::Break:
        return cast<Break>(k)->loc;
      case stmtkind::Continue:
        return cast<Continue>(k)->loc;
      case stmtkind::If:
        return cast<If>(k)->loc;
      case stmtkind::Switch:
        return cast<Switch>(k)->loc;
      case stmtkind::Loop:
        return cast<Loop>(k)->loc;
      case stmtkind::Block: {
        const block* b = cast<Block>(k)->b;
        // An empty block ends the search, even when it is the first statement of an outer block:
        // for { {} x = 1; } the result is unknownLoc, not the location of the assignment.
        if (b->bstmts.empty()) return unknownLoc;
        k = b->bstmts.front()->skind;
        // Leaves only the switch; the enclosing loop then looks at the kind just stored in k.
        break;
      }
      case stmtkind::TryFinally:
        return cast<TryFinally>(k)->loc;
      case stmtkind::TryExcept:
        return cast<TryExcept>(k)->loc;
      case stmtkind::TavSpawn:
        return cast<TavSpawn>(k)->loc;
      case stmtkind::TavFun:
        return cast<TavFun>(k)->loc;
    }
  }
}

// Returns a reference into args when a list is present, so the result must not outlive the
// optional passed in. An absent list and an empty one look alike afterwards; a caller that must
// tell them apart has to test args itself.
const std::vector<funarg>& argsToList(const std::optional<std::vector<funarg>>& args) {
  static const std::vector<funarg>* none = new std::vector<funarg>();
  return args ? *args : *none;
}

}  // namespace Zop
