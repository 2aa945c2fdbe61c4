// Structural equality of parsed syntax, for the patcher's matching: the same
// constructors with equal fields all the way down, locations included.
//
// Matching compares a small pattern with pieces of the source, so these
// walks recurse; a walk stops at the first difference and never goes
// deeper than the pattern does.

#include "frontend/patch.h"

namespace Patch {

using namespace Cabs;

namespace {

// Compares two lists position by position with the supplied predicate, stopping at the first pair
// that fails. Order and repeats therefore matter: a reordered list is a different list, and two
// empty lists are equal.
template <class L, class F>
bool eqList(const L& a, const L& b, F&& f) {
  // The size test comes first because the loop indexes b with a's bounds. It also rejects a list
  // that is only a prefix of the other: arguments {x, y} against {x} give 2 != 1, so false before
  // any element is read.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!f(a[i], b[i])) return false;
  return true;
}

// Specifiers are matched in written order, with no normalising. For "const int" against "int
// const" the elements at index 0 are a SpecCV and a SpecType, so the kinds differ and the result
// is false.
bool equalSpec(const specifier& a, const specifier& b) { return eqList(a, b, equalSpecElem); }

bool equalAttr(const attribute& a, const attribute& b) {
  return a.name == b.name && eqList(a.args, b.args, equalExpr);
}

// The location is part of a name's identity here, so two declarations of the same identifier with
// the same type still differ when their locations do. The string and location are tested before
// the recursive walks over declarator and attributes, which keeps the usual mismatch cheap.
bool equalName(const Cabs::name& a, const Cabs::name& b) {
  return a.name == b.name && a.loc == b.loc && equalDeclType(a.decl, b.decl) && equalAttrs(a.attrs, b.attrs);
}

bool equalSingleName(const single_name& a, const single_name& b) {
  return equalSpec(a.spec, b.spec) && equalName(a.nm, b.nm);
}

// For expressions that may be null. equalExpr dereferences two differing pointers, so null has to
// be settled first: when either side is null, a == b is true only if both are. One null and one
// present expression are thus unequal.
bool equalOptExpr(const expression* a, const expression* b) {
  if (!a || !b) return a == b;
  return equalExpr(a, b);
}

// Member widths go through equalOptExpr because a member may have none. A member with width 3 and
// one with a null width differ even when their names are equal.
bool equalFieldGroup(const field_group& a, const field_group& b) {
  return equalSpec(a.spec, b.spec) && eqList(a.members, b.members, [](const field_member& x, const field_member& y) {
           return equalName(x.nm, y.nm) && equalOptExpr(x.width, y.width);
         });
}

// The value goes straight to equalExpr, so it must not be null on just one side. Like names,
// enumerators also carry their location into the comparison.
bool equalEnumItem(const enum_item& a, const enum_item& b) {
  return a.name == b.name && a.loc == b.loc && equalExpr(a.value, b.value);
}

// A missing field list equals only another missing one. It stays distinct from a list that is
// present but empty, so the two optionals must be tested before they are dereferenced.
bool equalFields(const std::optional<std::vector<field_group>>& a,
                 const std::optional<std::vector<field_group>>& b) {
  if (!a || !b) return !a && !b;
  return eqList(*a, *b, equalFieldGroup);
}

}  // namespace

// Identical pointers are equal at once, which also covers two nulls. Beyond that shortcut both
// pointers are dereferenced, so neither may be null. The other pointer comparisons below that open
// with a == b keep the same rule.
bool equalTypeSpec(const typeSpecifier* a, const typeSpecifier* b) {
  if (a == b) return true;
  // This test must precede the casts: the switch looks only at a's kind, yet b is cast to the same
  // type. It also keeps a struct and a union with the same tag unequal.
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case typeSpecifier::Tnamed: return cast<Tnamed>(a)->name == cast<Tnamed>(b)->name;
    case typeSpecifier::Tstruct: {
      auto x = cast<Tstruct>(a), y = cast<Tstruct>(b);
      return x->tag == y->tag && equalFields(x->fields, y->fields) && equalAttrs(x->attrs, y->attrs);
    }
    case typeSpecifier::Tunion: {
      auto x = cast<Tunion>(a), y = cast<Tunion>(b);
      return x->tag == y->tag && equalFields(x->fields, y->fields) && equalAttrs(x->attrs, y->attrs);
    }
    case typeSpecifier::Tenum: {
      auto x = cast<Tenum>(a), y = cast<Tenum>(b);
      if (x->tag != y->tag || !equalAttrs(x->attrs, y->attrs)) return false;
      // As with struct fields, an enum without an item list equals only another without one; an
      // empty list is not the same as none.
      if (!x->items || !y->items) return !x->items && !y->items;
      return equalEnumItems(*x->items, *y->items);
    }
    case typeSpecifier::TtypeofExpr: return equalExpr(cast<TtypeofExpr>(a)->expr, cast<TtypeofExpr>(b)->expr);
    case typeSpecifier::TtypeofType: {
      auto x = cast<TtypeofType>(a), y = cast<TtypeofType>(b);
      return equalSpec(x->spec, y->spec) && equalDeclType(x->decl, y->decl);
    }
    // Kinds that reach this point are settled by the kind test alone. A new kind that carries
    // fields needs its own case above, because here two such nodes would compare equal whatever
    // their fields held.
    default: return true;  // the type words
  }
}

bool equalEnumItems(const std::vector<enum_item>& a, const std::vector<enum_item>& b) {
  return eqList(a, b, equalEnumItem);
}

namespace {

// Number constants are compared by their text and not by a computed value, so two constants that
// denote the same number but have different texts are unequal. Character and string constants
// compare their stored contents, and a wide constant never equals a narrow one, since their kinds
// differ.
bool equalConstant(const constant* a, const constant* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case constant::CONS_INT: return cast<CONS_INT>(a)->text() == cast<CONS_INT>(b)->text();
    case constant::CONS_FLOAT: return cast<CONS_FLOAT>(a)->text == cast<CONS_FLOAT>(b)->text;
    case constant::CONS_CHAR: return cast<CONS_CHAR>(a)->chars == cast<CONS_CHAR>(b)->chars;
    case constant::CONS_WCHAR: return cast<CONS_WCHAR>(a)->chars == cast<CONS_WCHAR>(b)->chars;
    case constant::CONS_STRING: return cast<CONS_STRING>(a)->str == cast<CONS_STRING>(b)->str;
    case constant::CONS_WSTRING: return cast<CONS_WSTRING>(a)->chars == cast<CONS_WSTRING>(b)->chars;
  }
  // The switch has no default, so this is reached only for a kind without a case. Such a kind is
  // treated as unequal, unless the two pointers are identical.
  return false;
}

bool equalInit(const init_expression* a, const init_expression* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case init_expression::NO_INIT: return true;
    case init_expression::SINGLE_INIT: return equalExpr(cast<SINGLE_INIT>(a)->expr, cast<SINGLE_INIT>(b)->expr);
    case init_expression::COMPOUND_INIT:
      // Elements are paired by position, each with its designator and its initialiser, so the same
      // designated elements written in another order do not compare equal. Nested compound
      // initialisers recurse through equalInit.
      return eqList(cast<COMPOUND_INIT>(a)->elems, cast<COMPOUND_INIT>(b)->elems,
                    [](const init_element& x, const init_element& y) {
                      return equalInitWhat(x.what, y.what) && equalInit(x.init, y.init);
                    });
  }
  return false;
}

bool equalStmt(const statement* a, const statement* b);
// Declared ahead because equalForClause and equalStmt call it before its body. The recursion is
// mutual: a function definition leads through equalBlock back to equalStmt.
bool equalDef(const definition* a, const definition* b);

bool equalAsmOperand(const asm_operand& a, const asm_operand& b) {
  return a.name == b.name && a.constraint == b.constraint && equalExpr(a.expr, b.expr);
}

// There is no identity shortcut here, so both clauses must be non-null even when they are the same
// object. Any kind other than FOR_INIT_EXPR is taken to be FOR_INIT_DECL; a third kind would need
// its own branch.
bool equalForClause(const for_clause* a, const for_clause* b) {
  if (a->kind != b->kind) return false;
  if (a->kind == for_clause::FOR_INIT_EXPR)
    return equalExpr(cast<FOR_INIT_EXPR>(a)->expr, cast<FOR_INIT_EXPR>(b)->expr);
  return equalDef(cast<FOR_INIT_DECL>(a)->def, cast<FOR_INIT_DECL>(b)->def);
}

// Locations are compared before the children, so a statement repeated elsewhere in the source is
// rejected without walking its body. Child expressions and statements are passed on without null
// checks, so an omitted part must be represented by a node on both sides, or be null on both.
bool equalStmt(const statement* a, const statement* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case statement::EMPTY_STMT: return cast<EMPTY_STMT>(a)->loc == cast<EMPTY_STMT>(b)->loc;
    case statement::BREAK_STMT: return cast<BREAK_STMT>(a)->loc == cast<BREAK_STMT>(b)->loc;
    case statement::CONTINUE_STMT: return cast<CONTINUE_STMT>(a)->loc == cast<CONTINUE_STMT>(b)->loc;
    case statement::COMPUTATION: {
      auto x = cast<COMPUTATION>(a), y = cast<COMPUTATION>(b);
      return x->loc == y->loc && equalExpr(x->expr, y->expr);
    }
    case statement::BLOCK_STMT: {
      auto x = cast<BLOCK_STMT>(a), y = cast<BLOCK_STMT>(b);
      return x->loc == y->loc && equalBlock(x->blk, y->blk);
    }
    case statement::SEQUENCE_STMT: {
      auto x = cast<SEQUENCE_STMT>(a), y = cast<SEQUENCE_STMT>(b);
      return x->loc == y->loc && equalStmt(x->first, y->first) && equalStmt(x->second, y->second);
    }
    case statement::IF_STMT: {
      auto x = cast<IF_STMT>(a), y = cast<IF_STMT>(b);
      return x->loc == y->loc && equalExpr(x->cond, y->cond) && equalStmt(x->thenS, y->thenS) &&
             equalStmt(x->elseS, y->elseS);
    }
    case statement::WHILE_STMT: {
      auto x = cast<WHILE_STMT>(a), y = cast<WHILE_STMT>(b);
      return x->loc == y->loc && equalExpr(x->cond, y->cond) && equalStmt(x->body, y->body);
    }
    case statement::DO_WHILE_STMT: {
      auto x = cast<DO_WHILE_STMT>(a), y = cast<DO_WHILE_STMT>(b);
      return x->loc == y->loc && equalExpr(x->cond, y->cond) && equalStmt(x->body, y->body);
    }
    case statement::FOR_STMT: {
      auto x = cast<FOR_STMT>(a), y = cast<FOR_STMT>(b);
      return x->loc == y->loc && equalForClause(x->init, y->init) && equalExpr(x->cond, y->cond) &&
             equalExpr(x->step, y->step) && equalStmt(x->body, y->body);
    }
    case statement::RETURN_STMT: {
      auto x = cast<RETURN_STMT>(a), y = cast<RETURN_STMT>(b);
      return x->loc == y->loc && equalExpr(x->expr, y->expr);
    }
    case statement::SWITCH_STMT: {
      auto x = cast<SWITCH_STMT>(a), y = cast<SWITCH_STMT>(b);
      return x->loc == y->loc && equalExpr(x->expr, y->expr) && equalStmt(x->body, y->body);
    }
    case statement::CASE_STMT: {
      auto x = cast<CASE_STMT>(a), y = cast<CASE_STMT>(b);
      return x->loc == y->loc && equalExpr(x->expr, y->expr) && equalStmt(x->stmt, y->stmt);
    }
    case statement::CASE_RANGE_STMT: {
      auto x = cast<CASE_RANGE_STMT>(a), y = cast<CASE_RANGE_STMT>(b);
      return x->loc == y->loc && equalExpr(x->low, y->low) && equalExpr(x->high, y->high) &&
             equalStmt(x->stmt, y->stmt);
    }
    case statement::DEFAULT_STMT: {
      auto x = cast<DEFAULT_STMT>(a), y = cast<DEFAULT_STMT>(b);
      return x->loc == y->loc && equalStmt(x->stmt, y->stmt);
    }
    case statement::LABEL_STMT: {
      auto x = cast<LABEL_STMT>(a), y = cast<LABEL_STMT>(b);
      return x->loc == y->loc && x->label == y->label && equalStmt(x->stmt, y->stmt);
    }
    case statement::GOTO_STMT: {
      auto x = cast<GOTO_STMT>(a), y = cast<GOTO_STMT>(b);
      return x->loc == y->loc && x->label == y->label;
    }
    case statement::COMPUTED_GOTO_STMT: {
      auto x = cast<COMPUTED_GOTO_STMT>(a), y = cast<COMPUTED_GOTO_STMT>(b);
      return x->loc == y->loc && equalExpr(x->expr, y->expr);
    }
    // No location is compared in this case, as equalDef checks the definition's own. FUNDEF_STMT
    // below works the same way.
    case statement::DEFINITION_STMT: return equalDef(cast<DEFINITION_STMT>(a)->def, cast<DEFINITION_STMT>(b)->def);
    case statement::ASM_STMT: {
      auto x = cast<ASM_STMT>(a), y = cast<ASM_STMT>(b);
      if (!(x->loc == y->loc) || !equalAttrs(x->quals, y->quals) || x->templ != y->templ) return false;
      // Operands and clobbers live in an optional part. It must be present on both sides before it
      // is read; when both lack it, the qualifiers and template already compared decide the
      // result.
      if (!x->details || !y->details) return !x->details && !y->details;
      return eqList(x->details->outputs, y->details->outputs, equalAsmOperand) &&
             eqList(x->details->inputs, y->details->inputs, equalAsmOperand) &&
             x->details->clobbers == y->details->clobbers;
    }
    case statement::TRY_EXCEPT_STMT: {
      auto x = cast<TRY_EXCEPT_STMT>(a), y = cast<TRY_EXCEPT_STMT>(b);
      return x->loc == y->loc && equalBlock(x->body, y->body) && equalExpr(x->filter, y->filter) &&
             equalBlock(x->handler, y->handler);
    }
    case statement::TRY_FINALLY_STMT: {
      auto x = cast<TRY_FINALLY_STMT>(a), y = cast<TRY_FINALLY_STMT>(b);
      return x->loc == y->loc && equalBlock(x->body, y->body) && equalBlock(x->finaliser, y->finaliser);
    }
    case statement::SPAWN_STMT: {
      auto x = cast<SPAWN_STMT>(a), y = cast<SPAWN_STMT>(b);
      return x->loc == y->loc && equalStmt(x->stmt, y->stmt);
    }
    case statement::LINKED_STMT: {
      auto x = cast<LINKED_STMT>(a), y = cast<LINKED_STMT>(b);
      return x->loc == y->loc && equalExpr(x->sched, y->sched) && equalStmt(x->body, y->body);
    }
    case statement::FUNDEF_STMT: return equalDef(cast<FUNDEF_STMT>(a)->def, cast<FUNDEF_STMT>(b)->def);
  }
  return false;
}

// Every case starts with the definition's location, so textually identical definitions at
// different locations are unequal. A function must also agree on its end location, not just its
// start.
bool equalDef(const definition* a, const definition* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case definition::FUNDEF: {
      auto x = cast<FUNDEF>(a), y = cast<FUNDEF>(b);
      return x->loc == y->loc && x->endloc == y->endloc && equalSingleName(x->head, y->head) &&
             equalBlock(x->body, y->body);
    }
    case definition::DECDEF: {
      auto x = cast<DECDEF>(a), y = cast<DECDEF>(b);
      // The shared specifiers are compared once for the group, then the declarators in order with
      // their initialisers. Declaring the same names in another order, or splitting them over two
      // declarations, gives a different group.
      return x->loc == y->loc && equalSpec(x->group.spec, y->group.spec) &&
             eqList(x->group.names, y->group.names, [](const init_name& m, const init_name& n) {
               return equalName(m.nm, n.nm) && equalInit(m.init, n.init);
             });
    }
    case definition::TYPEDEF: {
      auto x = cast<TYPEDEF>(a), y = cast<TYPEDEF>(b);
      return x->loc == y->loc && equalSpec(x->group.spec, y->group.spec) &&
             eqList(x->group.names, y->group.names, equalName);
    }
    case definition::ONLYTYPEDEF: {
      auto x = cast<ONLYTYPEDEF>(a), y = cast<ONLYTYPEDEF>(b);
      return x->loc == y->loc && equalSpec(x->spec, y->spec);
    }
    case definition::ASMDEF: {
      auto x = cast<ASMDEF>(a), y = cast<ASMDEF>(b);
      return x->loc == y->loc && x->text == y->text;
    }
    case definition::PRAGMADEF: {
      auto x = cast<PRAGMADEF>(a), y = cast<PRAGMADEF>(b);
      return x->loc == y->loc && equalExpr(x->body, y->body);
    }
    case definition::LINKAGEDEF: {
      auto x = cast<LINKAGEDEF>(a), y = cast<LINKAGEDEF>(b);
      return x->loc == y->loc && x->language == y->language && eqList(x->defs, y->defs, equalDef);
    }
    // Patch rules are compared as plain syntax, pattern with pattern and replacement with
    // replacement. Nothing is matched or bound here, and the number and order of replacement
    // definitions count.
    case definition::TRANSFORMER: {
      auto x = cast<TRANSFORMER>(a), y = cast<TRANSFORMER>(b);
      return x->loc == y->loc && equalDef(x->pattern, y->pattern) && eqList(x->replacement, y->replacement, equalDef);
    }
    case definition::EXPRTRANSFORMER: {
      auto x = cast<EXPRTRANSFORMER>(a), y = cast<EXPRTRANSFORMER>(b);
      return x->loc == y->loc && equalExpr(x->pattern, y->pattern) && equalExpr(x->replacement, y->replacement);
    }
  }
  return false;
}

}  // namespace

bool equalAttrs(const attributes& a, const attributes& b) { return eqList(a, b, equalAttr); }

// Labels, attributes and statements must each agree in order. Because equalStmt compares
// locations, two non-empty blocks with the same text at different places generally differ, while
// two blocks without statements, labels or attributes are equal anywhere.
bool equalBlock(const block& a, const block& b) {
  return a.labels == b.labels && equalAttrs(a.attrs, b.attrs) && eqList(a.stmts, b.stmts, equalStmt);
}

bool equalSpecElem(const spec_elem* a, const spec_elem* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case spec_elem::SpecTypedef:
    case spec_elem::SpecInline: return true;
    case spec_elem::SpecCV: return cast<SpecCV>(a)->cv == cast<SpecCV>(b)->cv;
    case spec_elem::SpecAttr: return equalAttr(cast<SpecAttr>(a)->attr, cast<SpecAttr>(b)->attr);
    case spec_elem::SpecStorage: return cast<SpecStorage>(a)->sto == cast<SpecStorage>(b)->sto;
    case spec_elem::SpecType: return equalTypeSpec(cast<SpecType>(a)->ts, cast<SpecType>(b)->ts);
    // A pattern variable is an ordinary element here: it equals only another with the same name
    // and does not bind. Binding is the work of the unify functions, so a pattern that still has
    // to bind must go through those.
    case spec_elem::SpecPattern: return cast<SpecPattern>(a)->name == cast<SpecPattern>(b)->name;
  }
  return false;
}

// Walks the declarator inward one layer at a time, so layers must agree in kind and order. A PTR
// around a JUSTBASE against a bare JUSTBASE fails at the first kind test. A PARENDECL is a layer
// too, so added parentheses make a difference.
bool equalDeclType(const decl_type* a, const decl_type* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case decl_type::JUSTBASE: return true;
    case decl_type::PARENDECL: {
      auto x = cast<PARENDECL>(a), y = cast<PARENDECL>(b);
      return equalAttrs(x->before, y->before) && equalDeclType(x->inner, y->inner) && equalAttrs(x->after, y->after);
    }
    case decl_type::ARRAY: {
      auto x = cast<ARRAY>(a), y = cast<ARRAY>(b);
      return equalDeclType(x->inner, y->inner) && equalAttrs(x->attrs, y->attrs) && equalExpr(x->size, y->size);
    }
    case decl_type::PTR: {
      auto x = cast<PTR>(a), y = cast<PTR>(b);
      return equalAttrs(x->attrs, y->attrs) && equalDeclType(x->inner, y->inner);
    }
    case decl_type::PROTO: {
      auto x = cast<PROTO>(a), y = cast<PROTO>(b);
      // Parameters are compared with their names and locations through equalSingleName, not by
      // type alone. Prototypes that differ only in a parameter's name are therefore unequal.
      return x->variadic == y->variadic && equalDeclType(x->result, y->result) &&
             eqList(x->params, y->params, equalSingleName);
    }
  }
  return false;
}

// A designator is a chain linked by rest. With chains that end in NEXT_INIT, ".a" against ".a.b"
// agrees on field a, then meets NEXT_INIT against FIELD_INIT and returns false.
bool equalInitWhat(const initwhat* a, const initwhat* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case initwhat::NEXT_INIT: return true;
    case initwhat::FIELD_INIT: {
      auto x = cast<FIELD_INIT>(a), y = cast<FIELD_INIT>(b);
      return x->field == y->field && equalInitWhat(x->rest, y->rest);
    }
    case initwhat::INDEX_INIT: {
      auto x = cast<INDEX_INIT>(a), y = cast<INDEX_INIT>(b);
      return equalExpr(x->index, y->index) && equalInitWhat(x->rest, y->rest);
    }
    case initwhat::INDEX_RANGE_INIT: {
      auto x = cast<INDEX_RANGE_INIT>(a), y = cast<INDEX_RANGE_INIT>(b);
      // A range is compared by its two bounds alone; unlike the field and index cases, no rest is
      // followed.
      return equalExpr(x->low, y->low) && equalExpr(x->high, y->high);
    }
  }
  return false;
}

// No case compares a location of the expression itself, so the same expression text at two places
// can be equal. Locations still count inside nested parts that hold them, such as a statement body
// or a named parameter in a type. The comparison is syntactic: no value is computed, and a PAREN
// equals only another PAREN.
bool equalExpr(const expression* a, const expression* b) {
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case expression::NOTHING: return true;
    case expression::UNARY: {
      auto x = cast<UNARY>(a), y = cast<UNARY>(b);
      return x->op == y->op && equalExpr(x->operand, y->operand);
    }
    case expression::LABELADDR: return cast<LABELADDR>(a)->label == cast<LABELADDR>(b)->label;
    case expression::BINARY: {
      auto x = cast<BINARY>(a), y = cast<BINARY>(b);
      // Operands are compared in place, without regard to commutativity. For a + b against b + a
      // the operators agree, then the left operands are VARIABLE nodes named a and b, so the
      // result is false.
      return x->op == y->op && equalExpr(x->left, y->left) && equalExpr(x->right, y->right);
    }
    case expression::QUESTION: {
      auto x = cast<QUESTION>(a), y = cast<QUESTION>(b);
      return equalExpr(x->cond, y->cond) && equalExpr(x->thenE, y->thenE) && equalExpr(x->elseE, y->elseE);
    }
    case expression::CAST: {
      auto x = cast<CAST>(a), y = cast<CAST>(b);
      // The operand of a cast is an initialiser, not an expression, so it goes through equalInit.
      // A cast of a single expression and one of a compound initialiser differ by the
      // initialiser's kind, even for the same type.
      return equalSpec(x->spec, y->spec) && equalDeclType(x->decl, y->decl) && equalInit(x->init, y->init);
    }
    case expression::CALL: {
      auto x = cast<CALL>(a), y = cast<CALL>(b);
      return equalExpr(x->func, y->func) && eqList(x->args, y->args, equalExpr);
    }
    case expression::COMMA: return eqList(cast<COMMA>(a)->exprs, cast<COMMA>(b)->exprs, equalExpr);
    case expression::CONSTANT: return equalConstant(cast<CONSTANT>(a)->cst, cast<CONSTANT>(b)->cst);
    case expression::PAREN: return equalExpr(cast<PAREN>(a)->expr, cast<PAREN>(b)->expr);
    case expression::VARIABLE: return cast<VARIABLE>(a)->name == cast<VARIABLE>(b)->name;
    case expression::EXPR_SIZEOF: return equalExpr(cast<EXPR_SIZEOF>(a)->expr, cast<EXPR_SIZEOF>(b)->expr);
    case expression::TYPE_SIZEOF: {
      auto x = cast<TYPE_SIZEOF>(a), y = cast<TYPE_SIZEOF>(b);
      return equalSpec(x->spec, y->spec) && equalDeclType(x->decl, y->decl);
    }
    case expression::EXPR_ALIGNOF: return equalExpr(cast<EXPR_ALIGNOF>(a)->expr, cast<EXPR_ALIGNOF>(b)->expr);
    case expression::TYPE_ALIGNOF: {
      auto x = cast<TYPE_ALIGNOF>(a), y = cast<TYPE_ALIGNOF>(b);
      return equalSpec(x->spec, y->spec) && equalDeclType(x->decl, y->decl);
    }
    case expression::INDEX: {
      auto x = cast<INDEX>(a), y = cast<INDEX>(b);
      return equalExpr(x->array, y->array) && equalExpr(x->index, y->index);
    }
    case expression::MEMBEROF: {
      auto x = cast<MEMBEROF>(a), y = cast<MEMBEROF>(b);
      return x->field == y->field && equalExpr(x->object, y->object);
    }
    case expression::MEMBEROFPTR: {
      auto x = cast<MEMBEROFPTR>(a), y = cast<MEMBEROFPTR>(b);
      return x->field == y->field && equalExpr(x->object, y->object);
    }
    case expression::GNU_BODY: return equalBlock(cast<GNU_BODY>(a)->blk, cast<GNU_BODY>(b)->blk);
    case expression::EXPR_PATTERN: return cast<EXPR_PATTERN>(a)->name == cast<EXPR_PATTERN>(b)->name;
  }
  return false;
}

}  // namespace Patch
