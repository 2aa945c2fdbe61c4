/*
 * Prints the syntax tree back as C source text. Each print function puts its node on the work list
 * of a Runner, whose loop takes one step at a time; a step either emits text or replaces itself by
 * smaller steps, so nesting depth costs memory in the list and not call stack. Tasks hold bare
 * pointers into the tree, which therefore has to stay alive and unchanged until run() returns.
 * Text leaves through the emit overloads into Whitetrack, whose output stream printFile sets.
 * Precedence is not worked out here: parentheses in expressions come from the tree's own nodes.
 */
#include "frontend/cprint.h"

#include <initializer_list>

#include "escape.h"
#include "scoped.h"
#include "zop/state.h"

namespace Cprint {

Options opts;

// Puts the options back to the defaults given by the member initialisers of Options, dropping
// whatever a caller had set.
void reset() {
  opts = {};
}

using namespace Cabs;

namespace {

// One step of printing. The work list runs the steps in order; a step may
// print texts directly or add further steps, so nothing recurses: neither
// along a chain of statements, operands or initialiser elements nor into
// nested declarators, members, type names or attribute arguments.
enum class Step : uint8_t {
  Text,       // p: const char*, a literal
  Str,        // p: const std::string*, owned by the tree
  CStr,       // p: const std::string*, printed as a C string literal
  Comment,    // p: const char*, a node-kind comment label
  Expr,       // p: const expression*
  TypeName,   // p: const expression* (CAST, TYPE_SIZEOF or TYPE_ALIGNOF): its type name
  Stmt,       // p: const statement*
  // A statement standing as the body of a loop, branch, label or case. It differs from Stmt only
  // in that run() may put braces around it.
  SubStmt,    // p: const statement*
  Block,      // p: const block*
  Def,        // p: const definition*
  Init,       // p: const init_expression*
  InitName,   // p: const init_name*
  InitElem,   // p: const init_element*
  SingleName, // p: const single_name*
  Spec,       // p: const specifier*
  TypeSpec,   // p: const typeSpecifier*
  // The name travels beside the type because the declarator is printed from the outside in and the
  // name is only reached at its innermost node, JUSTBASE.
  Decl,       // p: const decl_type*, q: const std::string*, the declared name
  Name,       // p: const name*
  FieldGroup, // p: const field_group*
  Attrs,      // p: const attributes*
  Attr,       // p: const attribute*
  Asm,        // p: const ASM_STMT*
  Pragma      // p: const expression*, the body of a file-level pragma
};

// The step decides which type p is cast back to in run(), so a task built with the wrong pairing
// is not caught by the compiler. Building tasks through the helpers below keeps the two in
// agreement.
struct Task {
  Step step;
  const void* p;
  // Used by Decl alone; the other steps leave it null.
  const void* q = nullptr;
};

// The name of an abstract declarator (type names, typeof).
const std::string noName;

inline Task text(const char* t) { return {Step::Text, t}; }
// Stores the address of the string and not a copy. The argument must be an object that outlives
// the run, such as a member of the tree or noName; a temporary would be gone by the time the step
// is carried out.
inline Task str(const std::string& s) { return {Step::Str, &s}; }
inline Task cstr(const std::string& s) { return {Step::CStr, &s}; }
inline Task comment(const char* label) { return {Step::Comment, label}; }
inline Task expr(const expression* e) { return {Step::Expr, e}; }
inline Task typeName(const expression* e) { return {Step::TypeName, e}; }
inline Task stmt(const statement* s) { return {Step::Stmt, s}; }
inline Task sub(const statement* s) { return {Step::SubStmt, s}; }
inline Task blk(const block& b) { return {Step::Block, &b}; }
inline Task def(const definition* d) { return {Step::Def, d}; }
inline Task init(const init_expression* i) { return {Step::Init, i}; }
inline Task spec(const specifier& s) { return {Step::Spec, &s}; }
inline Task typeSpec(const typeSpecifier* ts) { return {Step::TypeSpec, ts}; }
// The type goes into p and the name into q, the reverse of the argument order.
inline Task decl(const std::string& n, const decl_type* d) { return {Step::Decl, d, &n}; }
inline Task nameT(const name& n) { return {Step::Name, &n}; }
inline Task singleName(const single_name& sn) { return {Step::SingleName, &sn}; }
inline Task attrs(const attributes& a) { return {Step::Attrs, &a}; }

// Callers push the starting tasks and then call run() once. Inside the steps there are two ways to
// schedule more work: push, seq and commaList place tasks straight on the stack, while add queues
// them in reading order.
class Runner {
 public:
  // The list is a stack, so the task pushed last is printed first. Code that calls this directly
  // has to push its pieces back to front.
  void push(Task t) { work_.push_back(t); }
  // Adds a step after the ones added before it by the same step (see run).
  void add(Task t) { next_.push_back(t); }
  void run();

 private:
  // Pushes the tasks so that they run first to last.
  void seq(std::initializer_list<Task> l) {
    // Walks the list from its end so that the first task ends up on top. For a + b the pushes are
    // b, "+", a, and the pops then give a, "+", b.
    for (auto it = l.end(); it != l.begin();) work_.push_back(*--it);
  }
  // Pushes the elements, made into tasks by f, separated by ",".
  template <class List, class F>
  void commaList(const List& l, F f) {
    // Runs backwards for the same reason as seq. The comma is pushed after its right-hand element
    // and so is printed before it; element 0 gets none. With three elements the pushes are c "," b
    // "," a, printed as a,b,c, and an empty list pushes nothing. Since f gets the element itself,
    // a callback must take it by reference for its address to stay valid.
    for (std::size_t i = l.size(); i-- > 0;) {
      work_.push_back(f(l[i]));
      if (i > 0) work_.push_back(text(","));
    }
  }
  void doExpr(const expression* e);
  void doStmt(const statement* s);
  void doDef(const definition* d);
  void doInit(const init_expression* i);
  void doBlock(const block& b);
  void doSpec(const specifier& sp);
  void doTypeSpec(const typeSpecifier* ts);
  void doMembers(const char* word, const std::string& tag,
                 const std::optional<std::vector<field_group>>& fields, const attributes& at);
  void doDecl(const std::string& n, const decl_type* d);
  void doFieldGroup(const field_group& g);
  void doAttr(const attribute& a);
  void doAsm(const ASM_STMT* a);
  void addDesignator(const initwhat* w);
  void addOperands(const std::vector<asm_operand>& ops);

  // The back of the vector is the next step to run.
  std::vector<Task> work_;
  // The steps a step added in order with `add`, moved to the work list (so
  // that they run first to last) when the step is done.
  std::vector<Task> next_;
};

// The printing code sends its text through these overloads, so that Whitetrack sees the tokens in
// order. The one exception is the closing white space that printFile writes itself.
void emit(const char* t) { Whitetrack::print(t); }
void emit(const std::string& t) { Whitetrack::print(t); }
void emit(std::string_view t) { Whitetrack::print(t); }

// Integer and floating constants are written from the text their nodes supply. Character constants
// get their quotes here and wide ones the L prefix as well, whereas strings get theirs in
// print_string and print_wstring.
void print_constant(const constant* c) {
  switch (c->kind) {
    case constant::CONS_INT: emit(cast<CONS_INT>(c)->text()); break;
    case constant::CONS_FLOAT: emit(cast<CONS_FLOAT>(c)->text); break;
    case constant::CONS_CHAR:
      emit("'" + Escape::escape_wstring(cast<CONS_CHAR>(c)->chars) + "'");
      break;
    case constant::CONS_WCHAR:
      emit("L'" + Escape::escape_wstring(cast<CONS_WCHAR>(c)->chars) + "'");
      break;
    case constant::CONS_STRING: print_string(cast<CONS_STRING>(c)->str); break;
    case constant::CONS_WSTRING: print_wstring(cast<CONS_WSTRING>(c)->chars); break;
  }
}

// The second argument of __builtin_va_arg and both of
// __builtin_types_compatible_p stand for types: they are printed as type
// names, not as sizeof expressions, so that the output reads back.
bool isTypeArgCall(const CALL* c, const char* fn, std::size_t typeArgsFrom) {
  // The callee has to be a plain variable of that name with exactly two arguments, which also
  // makes the indexing below valid. Arguments from typeArgsFrom on must be TYPE_SIZEOF nodes: a
  // start of 1 tests only the second, a start of 0 tests both. If any test fails, the call is
  // printed like an ordinary one.
  auto v = dyn_cast<VARIABLE>(c->func);
  if (!v || v->name != fn || c->args.size() != 2) return false;
  for (std::size_t i = typeArgsFrom; i < 2; ++i)
    if (!isa<TYPE_SIZEOF>(c->args[i])) return false;
  return true;
}
// Replaces an expression by the steps for its parts. No parentheses are added for precedence: a
// product whose left operand is a sum prints as a + b * c unless the sum sits in a PAREN node.
// Code that builds expressions must supply those nodes itself, as transformOffsetOf does around
// its cast.
void Runner::doExpr(const expression* e) {
  switch (e->kind) {
    case expression::NOTHING: break;
    case expression::UNARY: {
      auto u = cast<UNARY>(e);
      // Prefix and postfix forms share their spelling in get_operator, so the operator kind alone
      // decides on which side of the operand it is written.
      if (u->op == POSTINCR || u->op == POSTDECR)
        seq({expr(u->operand), text(get_operator(e))});
      else
        seq({text(get_operator(e)), expr(u->operand)});
      break;
    }
    case expression::LABELADDR: seq({text("&&"), str(cast<LABELADDR>(e)->label)}); break;
    case expression::BINARY: {
      auto b = cast<BINARY>(e);
      seq({expr(b->left), text(get_operator(e)), expr(b->right)});
      break;
    }
    case expression::QUESTION: {
      auto q = cast<QUESTION>(e);
      seq({expr(q->cond), text("? "), expr(q->thenE), text(": "), expr(q->elseE)});
      break;
    }
    case expression::CAST: {
      auto c = cast<CAST>(e);
      // The initialiser kind tells a cast from a compound literal: SINGLE_INIT gives (type)
      // followed by an expression, COMPOUND_INIT gives (type) followed by a braced list.
      switch (c->init->kind) {
        case init_expression::SINGLE_INIT:
          seq({text("("), typeName(e), text(")"), expr(cast<SINGLE_INIT>(c->init)->expr)});
          break;
        case init_expression::COMPOUND_INIT:
          seq({text("("), typeName(e), text(")"), init(c->init)});
          break;
        case init_expression::NO_INIT:
          seq({text("("), typeName(e), text(")"), text("<NO_INIT in cast. Should never arise>")});
          break;
      }
      break;
    }
    case expression::CALL: {
      auto c = cast<CALL>(e);
      if (isTypeArgCall(c, "__builtin_va_arg", 1)) {
        seq({comment("variable"), text("__builtin_va_arg"), text("("), expr(c->args[0]), text(","),
             typeName(c->args[1]), text(")")});
      } else if (isTypeArgCall(c, "__builtin_types_compatible_p", 0)) {
        seq({comment("variable"), text("__builtin_types_compatible_p"), text("("),
             typeName(c->args[0]), text(","), typeName(c->args[1]), text(")")});
      } else {
        // Pushed back to front: the closing parenthesis lies at the bottom, the arguments above
        // it, and the callee with the opening parenthesis on top. With no arguments this leaves
        // f().
        push(text(")"));
        commaList(c->args, expr);
        seq({expr(c->func), text("(")});
      }
      break;
    }
    // The list carries no parentheses of its own; where they are needed, as around a comma
    // expression used as an argument, a PAREN node has to enclose it.
    case expression::COMMA: commaList(cast<COMMA>(e)->exprs, expr); break;
    case expression::CONSTANT: print_constant(cast<CONSTANT>(e)->cst); break;
    case expression::PAREN: seq({text("("), expr(cast<PAREN>(e)->expr), text(")")}); break;
    case expression::VARIABLE: seq({comment("variable"), str(cast<VARIABLE>(e)->name)}); break;
    // The operand is printed as it stands, so sizeof (x) gets its parentheses from a PAREN node.
    // The type form below has no such node and writes them itself.
    case expression::EXPR_SIZEOF: seq({text("sizeof"), expr(cast<EXPR_SIZEOF>(e)->expr)}); break;
    case expression::TYPE_SIZEOF: seq({text("sizeof"), text("("), typeName(e), text(")")}); break;
    case expression::EXPR_ALIGNOF: {
      // An operand in parentheses of its own gets no second pair, or every
      // round trip through the parser would add one.
      auto a = cast<EXPR_ALIGNOF>(e);
      if (isa<PAREN>(a->expr))
        seq({text("__alignof__"), expr(a->expr)});
      else
        seq({text("__alignof__"), text("("), expr(a->expr), text(")")});
      break;
    }
    case expression::TYPE_ALIGNOF:
      seq({text("__alignof__"), text("("), typeName(e), text(")")});
      break;
    case expression::INDEX: {
      auto i = cast<INDEX>(e);
      seq({expr(i->array), text("["), expr(i->index), text("]")});
      break;
    }
    case expression::MEMBEROF: {
      auto m = cast<MEMBEROF>(e);
      seq({expr(m->object), text("."), str(m->field)});
      break;
    }
    case expression::MEMBEROFPTR: {
      auto m = cast<MEMBEROFPTR>(e);
      seq({expr(m->object), text("->"), str(m->field)});
      break;
    }
    // The block brings its own braces, which together with these parentheses gives the GNU
    // statement expression ({ ... }).
    case expression::GNU_BODY: seq({text("("), blk(cast<GNU_BODY>(e)->blk), text(")")}); break;
    case expression::EXPR_PATTERN:
      seq({text("@expr"), text("("), str(cast<EXPR_PATTERN>(e)->name), text(")")});
      break;
  }
}

// Schedules the text of one statement. Nested bodies go through sub() and not stmt(), which is
// what puts braces where a bare statement would change the meaning; a new statement kind with a
// body should do the same.
void Runner::doStmt(const statement* s) {
  switch (s->kind) {
    case statement::EMPTY_STMT: push(text(";")); break;
    case statement::COMPUTATION: seq({expr(cast<COMPUTATION>(s)->expr), text(";")}); break;
    case statement::BLOCK_STMT: push(blk(cast<BLOCK_STMT>(s)->blk)); break;
    case statement::SEQUENCE_STMT: {
      auto q = cast<SEQUENCE_STMT>(s);
      // Both halves go on the work list, so a long chain of sequences is unrolled by run() without
      // a nested call for each link.
      seq({stmt(q->first), stmt(q->second)});
      break;
    }
    case statement::IF_STMT: {
      auto i = cast<IF_STMT>(s);
      // An empty else branch stands for no else at all, so a source that wrote "else ;" is printed
      // without it. The meaning is the same, and the braces sub() puts around a nested if keep an
      // outer else from attaching to it.
      if (isa<EMPTY_STMT>(i->elseS))
        seq({text("if"), text("("), expr(i->cond), text(")"), sub(i->thenS)});
      else
        seq({text("if"), text("("), expr(i->cond), text(")"), sub(i->thenS), text("else"),
             sub(i->elseS)});
      break;
    }
    case statement::WHILE_STMT: {
      auto w = cast<WHILE_STMT>(s);
      seq({text("while"), text("("), expr(w->cond), text(")"), sub(w->body)});
      break;
    }
    case statement::DO_WHILE_STMT: {
      auto d = cast<DO_WHILE_STMT>(s);
      seq({text("do"), sub(d->body), text("while"), text("("), expr(d->cond), text(");")});
      break;
    }
    case statement::FOR_STMT: {
      auto f = cast<FOR_STMT>(s);
      // With an expression, the semicolon after the initialiser is written here. A declaration
      // prints its own closing semicolon in doDef, so the other branch must not add a second one.
      if (auto fe = dyn_cast<FOR_INIT_EXPR>(f->init))
        seq({text("for"), text("("), expr(fe->expr), text(";"), expr(f->cond), text(";"),
             expr(f->step), text(")"), sub(f->body)});
      else
        seq({text("for"), text("("), def(cast<FOR_INIT_DECL>(f->init)->def), expr(f->cond),
             text(";"), expr(f->step), text(")"), sub(f->body)});
      break;
    }
    case statement::BREAK_STMT: push(text("break;")); break;
    case statement::CONTINUE_STMT: push(text("continue;")); break;
    case statement::RETURN_STMT: {
      auto r = cast<RETURN_STMT>(s);
      if (isa<NOTHING>(r->expr))
        seq({text("return"), text(";")});
      else
        seq({text("return"), text(" "), expr(r->expr), text(";")});
      break;
    }
    case statement::SWITCH_STMT: {
      auto w = cast<SWITCH_STMT>(s);
      seq({text("switch"), text("("), expr(w->expr), text(")"), sub(w->body)});
      break;
    }
    case statement::CASE_STMT: {
      auto c = cast<CASE_STMT>(s);
      seq({text("case "), expr(c->expr), text(":"), sub(c->stmt)});
      break;
    }
    case statement::CASE_RANGE_STMT: {
      auto c = cast<CASE_RANGE_STMT>(s);
      seq({text("case "), expr(c->low), text(" ... "), expr(c->high), text(":"), sub(c->stmt)});
      break;
    }
    case statement::DEFAULT_STMT: seq({text("default :"), sub(cast<DEFAULT_STMT>(s)->stmt)}); break;
    case statement::LABEL_STMT: {
      auto l = cast<LABEL_STMT>(s);
      // The labelled statement also goes through sub(), so a label on an if gives L: { if ... }.
      seq({str(l->label), text(":"), sub(l->stmt)});
      break;
    }
    case statement::GOTO_STMT: seq({text("goto"), str(cast<GOTO_STMT>(s)->label), text(";")}); break;
    case statement::COMPUTED_GOTO_STMT:
      seq({text("goto *"), expr(cast<COMPUTED_GOTO_STMT>(s)->expr), text(";")});
      break;
    case statement::DEFINITION_STMT: push(def(cast<DEFINITION_STMT>(s)->def)); break;
    case statement::FUNDEF_STMT: push(def(cast<FUNDEF_STMT>(s)->def)); break;
    case statement::ASM_STMT: push({Step::Asm, s}); break;
    case statement::TRY_EXCEPT_STMT: {
      auto t = cast<TRY_EXCEPT_STMT>(s);
      seq({text("__try "), blk(t->body), text("__except"), text("("), expr(t->filter), text(")"),
           blk(t->handler)});
      break;
    }
    case statement::TRY_FINALLY_STMT: {
      auto t = cast<TRY_FINALLY_STMT>(s);
      seq({text("__try "), blk(t->body), text("__finally "), blk(t->finaliser)});
      break;
    }
    case statement::SPAWN_STMT: seq({text("tav_spawn"), sub(cast<SPAWN_STMT>(s)->stmt)}); break;
    case statement::LINKED_STMT: {
      // Written the way the front end reads it back: tav_linked ( e ) s
      auto l = cast<LINKED_STMT>(s);
      seq({text("tav_linked"), text("("), expr(l->sched), text(")"), sub(l->body)});
      break;
    }
  }
}

// Everything is pushed in reverse, so read this from the bottom up: opening brace, __label__
// declarations with their semicolon, attributes, statements in order, closing brace. The local
// labels have to come first because GNU C accepts them only at the start of a block.
void Runner::doBlock(const block& b) {
  push(text("}"));
  for (std::size_t i = b.stmts.size(); i-- > 0;) push(stmt(b.stmts[i]));
  if (!b.attrs.empty()) push(attrs(b.attrs));
  if (!b.labels.empty()) {
    push(text(";"));
    commaList(b.labels, [](const std::string& l) { return str(l); });
    push(text("__label__ "));
  }
  push(text("{"));
}

// Schedules a definition. The branches that list names or nested definitions push the end of the
// text first and the beginning last.
void Runner::doDef(const definition* d) {
  switch (d->kind) {
    case definition::FUNDEF: {
      auto f = cast<FUNDEF>(d);
      // The "fundef" word is a label that appears only when comments are switched on; likewise for
      // decdef, typedef and onlytypedef below.
      seq({comment("fundef"), {Step::SingleName, &f->head}, blk(f->body)});
      break;
    }
    case definition::DECDEF: {
      auto g = &cast<DECDEF>(d)->group;
      push(text(";"));
      commaList(g->names, [](const init_name& n) { return Task{Step::InitName, &n}; });
      seq({comment("decdef"), spec(g->spec)});
      break;
    }
    case definition::TYPEDEF: {
      auto g = &cast<TYPEDEF>(d)->group;
      push(text(";"));
      commaList(g->names, [](const name& n) { return nameT(n); });
      // The typedef keyword itself comes from the SpecTypedef element inside the specifier. The
      // "typedef" here is just a comment label, so a TYPEDEF node whose specifier lacks that
      // element would print as an ordinary declaration.
      seq({comment("typedef"), spec(g->spec)});
      break;
    }
    case definition::ONLYTYPEDEF:
      seq({comment("onlytypedef"), spec(cast<ONLYTYPEDEF>(d)->spec), text(";")});
      break;
    case definition::ASMDEF:
      seq({text("__asm__"), text("("), cstr(cast<ASMDEF>(d)->text), text(");")});
      break;
    case definition::PRAGMADEF: push({Step::Pragma, cast<PRAGMADEF>(d)->body}); break;
    case definition::LINKAGEDEF: {
      auto l = cast<LINKAGEDEF>(d);
      // Written at once and not scheduled. That keeps the order right, since this step is running
      // in its turn and the tasks pushed below are printed only after it returns.
      emit("extern ");
      print_string(l->language);
      push(text("}"));
      for (std::size_t i = l->defs.size(); i-- > 0;) push(def(l->defs[i]));
      push(text("{"));
      break;
    }
    case definition::TRANSFORMER: {
      auto t = cast<TRANSFORMER>(d);
      push(text("}"));
      for (std::size_t i = t->replacement.size(); i-- > 0;) push(def(t->replacement[i]));
      seq({text("@transform {"), def(t->pattern), text("}"), text("to {")});
      break;
    }
    case definition::EXPRTRANSFORMER: {
      auto t = cast<EXPRTRANSFORMER>(d);
      seq({text("@transformExpr { "), expr(t->pattern), text(" } to { "), expr(t->replacement),
           text(" }")});
      break;
    }
  }
}

// Prints the initialiser alone; the "= " before it belongs to the InitName and InitElem steps.
// NO_INIT prints nothing, and a compound initialiser without elements becomes {}.
void Runner::doInit(const init_expression* i) {
  switch (i->kind) {
    case init_expression::NO_INIT: break;
    case init_expression::SINGLE_INIT: push(expr(cast<SINGLE_INIT>(i)->expr)); break;
    case init_expression::COMPOUND_INIT: {
      const auto& elems = cast<COMPOUND_INIT>(i)->elems;
      push(text("}"));
      commaList(elems, [](const init_element& el) { return Task{Step::InitElem, &el}; });
      push(text("{"));
      break;
    }
  }
}

// Schedules an asm statement with add, in reading order. In MSVC mode the template strings are
// written raw between braces and operands are left out; in GNU mode each one is quoted and escaped
// as a C string.
void Runner::doAsm(const ASM_STMT* a) {
  if (Zop::opts.msvcMode) {
    add(text("__asm {"));
    for (const std::string& t : a->templ) add(str(t));
    add(text("};"));
    return;
  }
  add(text("__asm__ "));
  add(attrs(a->quals));
  add(text("("));
  for (const std::string& t : a->templ) add(cstr(t));
  if (a->details) {
    const asm_details& d = *a->details;
    // The sections are told apart only by counting colons. The output colon is written whenever
    // details exist, and the input colon also when just clobbers follow. With no outputs, no
    // inputs and the clobber "memory" this gives : : : "memory"; dropping an empty section would
    // turn the clobber into an operand.
    add(text(":"));
    addOperands(d.outputs);
    if (!d.inputs.empty() || !d.clobbers.empty()) {
      add(text(":"));
      addOperands(d.inputs);
    }
    if (!d.clobbers.empty()) {
      add(text(":"));
      for (std::size_t i = 0; i < d.clobbers.size(); ++i) {
        if (i > 0) add(text(","));
        add(cstr(d.clobbers[i]));
      }
    }
  }
  add(text(");"));
}

// GNU operand form: [name] "constraint" (expression)
void Runner::addOperands(const std::vector<asm_operand>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i > 0) add(text(","));
    if (ops[i].name) {
      add(text("["));
      add(str(*ops[i].name));
      add(text("]"));
    }
    add(cstr(ops[i].constraint));
    add(text("("));
    add(expr(ops[i].expr));
    add(text(")"));
  }
}

// Follows the chain of designators outermost first and adds each link, so a field a, then index 2,
// then NEXT_INIT comes out as .a[2]. NEXT_INIT marks the end of the chain, and a range also ends
// it. The " = " is added by the caller.
void Runner::addDesignator(const initwhat* w) {
  for (;;) {
    switch (w->kind) {
      case initwhat::NEXT_INIT: return;
      case initwhat::FIELD_INIT: {
        auto f = cast<FIELD_INIT>(w);
        add(text("."));
        add(str(f->field));
        w = f->rest;
        break;
      }
      case initwhat::INDEX_INIT: {
        auto i = cast<INDEX_INIT>(w);
        add(text("["));
        add(expr(i->index));
        add(text("]"));
        w = i->rest;
        break;
      }
      case initwhat::INDEX_RANGE_INIT: {
        auto r = cast<INDEX_RANGE_INIT>(w);
        add(text("["));
        add(expr(r->low));
        add(text(" ... "));
        add(expr(r->high));
        add(text("]"));
        return;
      }
    }
  }
}

void Runner::doSpec(const specifier& sp) {
  add(comment("specifier("));
  for (const spec_elem* e : sp) {
    switch (e->kind) {
      case spec_elem::SpecTypedef: add(text("typedef")); break;
      case spec_elem::SpecInline: add(text("inline")); break;
      case spec_elem::SpecCV: {
        // Indexed by the enumerator's value, so the order of the words has to follow the order of
        // the qualifier enumeration.
        static const char* const cv[] = {"const", "volatile", "restrict"};
        add(text(cv[cast<SpecCV>(e)->cv]));
        break;
      }
      case spec_elem::SpecAttr: add({Step::Attr, &cast<SpecAttr>(e)->attr}); break;
      case spec_elem::SpecStorage: {
        switch (cast<SpecStorage>(e)->sto) {
          // This label does not go through comprint, so it has to test the option itself; with
          // comments off it becomes an empty text.
          case NO_STORAGE: add(text(opts.printComments ? "/*no storage*/" : "")); break;
          case AUTO_STORAGE: add(text("auto")); break;
          case STATIC_STORAGE: add(text("static")); break;
          case EXTERN_STORAGE: add(text("extern")); break;
          case REGISTER_STORAGE: add(text("register")); break;
        }
        break;
      }
      case spec_elem::SpecType: add(typeSpec(cast<SpecType>(e)->ts)); break;
      case spec_elem::SpecPattern:
        add(text("@specifier"));
        add(text("("));
        add(str(cast<SpecPattern>(e)->name));
        add(text(")"));
        break;
    }
  }
  add(comment(")"));
}

// Shared by struct and union. Absent fields and an empty list mean different things: no value is a
// mere reference such as struct s, while an empty vector is a definition with an empty body,
// struct s { }.
void Runner::doMembers(const char* word, const std::string& tag,
                       const std::optional<std::vector<field_group>>& fields, const attributes& at) {
  add(text(word));
  if (!fields) {
    add(str(tag));
    return;
  }
  if (!at.empty()) add(attrs(at));
  add(str(tag));
  if (fields->empty()) {
    add(text(" { } "));
    return;
  }
  add(text(" {"));
  for (const field_group& g : *fields) {
    add({Step::FieldGroup, &g});
    add(text(";"));
  }
  add(text("} "));
}

void Runner::doTypeSpec(const typeSpecifier* ts) {
  // The default case below indexes this by the node's kind. The simple type kinds therefore have
  // to be numbered from zero in this order, and a kind inserted among them needs its word at the
  // same place.
  static const char* const words[] = {"void ", "char ",    "_Bool ",  "short ",
                                      "int ",  "long ",    "__int64 ", "float ",
                                      "double ", "signed", "size_t ", "unsigned "};
  switch (ts->kind) {
    case typeSpecifier::Tnamed:
      add(comment("tnamed"));
      add(str(cast<Tnamed>(ts)->name));
      break;
    case typeSpecifier::Tstruct: {
      auto s = cast<Tstruct>(ts);
      doMembers("struct", s->tag, s->fields, s->attrs);
      break;
    }
    case typeSpecifier::Tunion: {
      auto u = cast<Tunion>(ts);
      doMembers("union", u->tag, u->fields, u->attrs);
      if (!u->fields) add(text(" "));
      break;
    }
    case typeSpecifier::Tenum: {
      auto en = cast<Tenum>(ts);
      add(text("enum"));
      // As with structures, absent items mean a reference to the enum and an empty list means a
      // definition with nothing in it.
      if (!en->items) {
        add(str(en->tag));
        break;
      }
      if (!en->attrs.empty()) add(attrs(en->attrs));
      add(str(en->tag));
      if (en->items->empty()) {
        add(text(" { } "));
        break;
      }
      add(text(" {"));
      bool first = true;
      for (const enum_item& it : *en->items) {
        if (!first) add(text(","));
        first = false;
        add(str(it.name));
        // NOTHING marks an enumerator without an explicit value, which is then printed as the bare
        // name.
        if (!isa<NOTHING>(it.value)) {
          add(text("= "));
          add(expr(it.value));
        }
      }
      add(text("} "));
      break;
    }
    case typeSpecifier::TtypeofExpr:
      add(text("__typeof__"));
      add(text("("));
      add(expr(cast<TtypeofExpr>(ts)->expr));
      add(text(") "));
      break;
    case typeSpecifier::TtypeofType: {
      auto t = cast<TtypeofType>(ts);
      add(text("__typeof__"));
      add(text("("));
      add(spec(t->spec));
      add(decl(noName, t->decl));
      add(text(") "));
      break;
    }
    default: add(text(words[ts->kind])); break;
  }
}

// Rebuilds C's inside-out declarator syntax by handing the name down to the innermost node while
// each level writes its part before or after it. For (*t[3])(int) the nodes are PROTO, PARENDECL,
// PTR, ARRAY, JUSTBASE: the first schedules its result and then (int), the next writes the
// parentheses, then come the star, and t followed by [3]. Parentheses are written only for
// PARENDECL, so a tree lacking one where C needs it would declare another type.
void Runner::doDecl(const std::string& n, const decl_type* d) {
  switch (d->kind) {
    case decl_type::JUSTBASE:
      // This reserved name stands for a member declared without one. It must not reach the output
      // as an identifier, so at most a comment is printed.
      if (n == "___missing_field_name")
        add(comment("missing field name"));
      else
        add(str(n));
      break;
    case decl_type::PARENDECL: {
      auto p = cast<PARENDECL>(d);
      add(text("("));
      add(attrs(p->before));
      add(decl(n, p->inner));
      add(attrs(p->after));
      add(text(")"));
      break;
    }
    case decl_type::ARRAY: {
      auto a = cast<ARRAY>(d);
      add(decl(n, a->inner));
      add(text("["));
      add(attrs(a->attrs));
      // A size of NOTHING is an array of unspecified length and gives empty brackets.
      if (!isa<NOTHING>(a->size)) add(expr(a->size));
      add(text("]"));
      break;
    }
    case decl_type::PTR: {
      auto p = cast<PTR>(d);
      add(text("* "));
      add(attrs(p->attrs));
      add(decl(n, p->inner));
      break;
    }
    case decl_type::PROTO: {
      auto p = cast<PROTO>(d);
      add(comment("proto("));
      add(decl(n, p->result));
      add(text("("));
      for (std::size_t i = 0; i < p->params.size(); ++i) {
        if (i > 0) add(text(","));
        add(singleName(p->params[i]));
      }
      if (p->variadic) {
        // The comma is needed only when a parameter comes before the dots; without parameters the
        // list is just (...).
        if (!p->params.empty()) add(text(","));
        add(text("..."));
      }
      add(text(")"));
      add(comment(")"));
      break;
    }
  }
}

void Runner::doFieldGroup(const field_group& g) {
  add(spec(g.spec));
  for (std::size_t i = 0; i < g.members.size(); ++i) {
    if (i > 0) add(text(","));
    const field_member& m = g.members[i];
    // A null width means an ordinary member. The Name step prints the declarator and then its
    // attributes, so the two branches differ only in where the attributes go.
    if (m.width) {
      // The attributes of a bit-field follow its width: gcc takes them only
      // there.
      add(decl(m.nm.name, m.nm.decl));
      add(text(" : "));
      add(expr(m.width));
      add(attrs(m.nm.attrs));
    } else {
      add(nameT(m.nm));
    }
  }
}

// Prints one attribute, with doubled parentheses for the GNU __attribute__ form and single ones
// for other names. No arguments, or a single argument of a special name, are handled before the
// general list.
void Runner::doAttr(const attribute& a) {
  bool gnu = a.name == "__attribute__";
  // Null unless there is exactly one argument and it is a plain variable, so the tests on special
  // names below apply to that case alone.
  const VARIABLE* only = a.args.size() == 1 ? dyn_cast<VARIABLE>(a.args[0]) : nullptr;
  // A $-word stands for this attribute by itself; written inside
  // __attribute__ it would not read back, as a $-word is no identifier.
  if (gnu && only && !only->name.empty() && only->name[0] == '$') {
    add(str(only->name));
    return;
  }
  add(str(a.name));
  // An empty GNU list keeps its parentheses: the bare word does not parse.
  if (a.args.empty()) {
    if (gnu) add(text("(())"));
    return;
  }
  add(text("("));
  if (gnu) add(text("("));
  // In the tree the name aconst stands for the keyword const, which is no identifier, so it is
  // turned back here: the GNU form comes out as __attribute__((const)). Writing these two words as
  // plain text also keeps the "variable" label away from them.
  if (only && only->name == "aconst") {
    add(text("const"));
  } else if (only && only->name == "restrict") {
    add(text("restrict"));
  } else {
    for (std::size_t i = 0; i < a.args.size(); ++i) {
      if (i > 0) add(text(","));
      add(expr(a.args[i]));
    }
  }
  add(text(")"));
  if (gnu) add(text(")"));
}

// The loop that drives all printing. It ends when the stack is empty, at which point next_ is
// empty too.
void Runner::run() {
  while (!work_.empty()) {
    // Copied before the pop, since the step may push tasks and so overwrite the slot or move the
    // vector's storage.
    Task t = work_.back();
    work_.pop_back();
    switch (t.step) {
      case Step::Text: emit(static_cast<const char*>(t.p)); break;
      case Step::Str: emit(*static_cast<const std::string*>(t.p)); break;
      case Step::CStr: print_string(*static_cast<const std::string*>(t.p)); break;
      case Step::Comment: comprint(static_cast<const char*>(t.p)); break;
      case Step::Expr: doExpr(static_cast<const expression*>(t.p)); break;
      case Step::TypeName: {
        auto e = static_cast<const expression*>(t.p);
        // Three expression classes carry a type as a specifier and a declarator but have no common
        // base for it here, so each is tried in turn. The empty name makes the declarator
        // abstract.
        if (auto c = dyn_cast<CAST>(e))
          seq({spec(c->spec), decl(noName, c->decl)});
        else if (auto s = dyn_cast<TYPE_SIZEOF>(e))
          seq({spec(s->spec), decl(noName, s->decl)});
        else if (auto a = dyn_cast<TYPE_ALIGNOF>(e))
          seq({spec(a->spec), decl(noName, a->decl)});
        break;
      }
      case Step::Stmt: doStmt(static_cast<const statement*>(t.p)); break;
      case Step::SubStmt: {
        auto s = static_cast<const statement*>(t.p);
        // A sequence is several statements, and without braces only the first would belong to the
        // loop or branch. An inner if needs them for the sake of else: in an if (a) holding if (b)
        // x; with an else y; of its own, the else would otherwise be read as part of the inner if.
        // A do-while is enclosed as well.
        if (isa<IF_STMT>(s) || isa<DO_WHILE_STMT>(s) || isa<SEQUENCE_STMT>(s))
          seq({text("{"), stmt(s), text("}")});
        else
          doStmt(s);
        break;
      }
      case Step::Block: doBlock(*static_cast<const block*>(t.p)); break;
      case Step::Def: doDef(static_cast<const definition*>(t.p)); break;
      case Step::Init: doInit(static_cast<const init_expression*>(t.p)); break;
      case Step::InitName: {
        auto n = static_cast<const init_name*>(t.p);
        add(nameT(n->nm));
        if (!isa<NO_INIT>(n->init)) {
          add(text("= "));
          add(init(n->init));
        }
        break;
      }
      case Step::InitElem: {
        auto el = static_cast<const init_element*>(t.p);
        // NEXT_INIT means the element is positional, so neither a designator nor an equals sign is
        // written.
        if (!isa<NEXT_INIT>(el->what)) {
          addDesignator(el->what);
          add(text(" = "));
        }
        add(init(el->init));
        break;
      }
      case Step::SingleName: {
        auto sn = static_cast<const single_name*>(t.p);
        seq({spec(sn->spec), nameT(sn->nm)});
        break;
      }
      case Step::Spec: doSpec(*static_cast<const specifier*>(t.p)); break;
      case Step::TypeSpec: doTypeSpec(static_cast<const typeSpecifier*>(t.p)); break;
      case Step::Decl:
        doDecl(*static_cast<const std::string*>(t.q), static_cast<const decl_type*>(t.p));
        break;
      case Step::Name: {
        auto n = static_cast<const name*>(t.p);
        seq({decl(n->name, n->decl), attrs(n->attrs)});
        break;
      }
      case Step::FieldGroup: doFieldGroup(*static_cast<const field_group*>(t.p)); break;
      case Step::Attrs: {
        const auto& at = *static_cast<const attributes*>(t.p);
        // Attributes are separate tasks with no comma between them; an empty list leaves nothing
        // behind, which is why callers can schedule it without a test.
        for (std::size_t i = at.size(); i-- > 0;) push({Step::Attr, &at[i]});
        break;
      }
      case Step::Attr: doAttr(*static_cast<const attribute*>(t.p)); break;
      case Step::Asm: doAsm(static_cast<const ASM_STMT*>(t.p)); break;
      case Step::Pragma:
        // A pragma runs to the end of its line: give it a line of its own so
        // that it neither swallows nor is swallowed by the code around it.
        emit("\n#pragma ");
        seq({expr(static_cast<const expression*>(t.p)), text("\n")});
        break;
    }
    // Moves the added tasks over in reverse, so that the first one added is on top and runs next.
    // They lie above whatever the same step pushed: if a step used both ways, its added tasks
    // would print first. Clearing next_ keeps them from being scheduled again after the following
    // step.
    for (std::size_t i = next_.size(); i-- > 0;) work_.push_back(next_[i]);
    next_.clear();
  }
}

void runOne(Task t) {
  Runner r;
  r.push(t);
  r.run();
}

}  // namespace

// Sends the output to the given stream while this function runs. The white space Whitetrack holds
// for the end of the file is written after the last definition and directly to the stream, and the
// flush hands everything to the system before returning. The file stays open, as closing it is
// left to the caller.
void printFile(std::FILE* out, const file& f) {
  Util::ScopedValue to(Whitetrack::state.output, out);
  print_defs(f.defs);
  std::fwrite(Whitetrack::state.finalWhite.data(), 1, Whitetrack::state.finalWhite.size(), out);
  std::fflush(out);
}

// Uses one Runner for the whole list. The definitions are pushed last to first, so they are
// printed in the order of the vector.
void print_defs(const std::vector<const definition*>& defs) {
  Runner r;
  for (std::size_t i = defs.size(); i-- > 0;) r.push(def(defs[i]));
  r.run();
}

void print_def(const definition* d) { runOne(def(d)); }
void print_block(const block& b) { runOne(blk(b)); }
void print_statement(const statement* s) { runOne(stmt(s)); }
void print_substatement(const statement* s) { runOne(sub(s)); }
void print_expression(const expression* e) { runOne(expr(e)); }
void print_init_expression(const init_expression* i) { runOne(init(i)); }

// Does the work of Runner's private commaList from outside: elements back to front, each comma
// pushed after the element it precedes.
void print_comma_exps(const std::vector<const expression*>& l) {
  Runner r;
  for (std::size_t i = l.size(); i-- > 0;) {
    r.push(expr(l[i]));
    if (i > 0) r.push(text(","));
  }
  r.run();
}

// Returns the spelling of a unary or binary operator and an empty string for other expressions.
// The result points to static storage, so it can be kept in a Text task.
const char* get_operator(const expression* e) {
  if (auto u = dyn_cast<UNARY>(e)) {
    // Indexed by the operator's enumerator, so the order must match the enumeration. The spellings
    // ++ and -- occur twice, for the prefix and the postfix forms.
    static const char* const ops[] = {"-", "+", "!", "~", "*", "&", "++", "--", "++", "--"};
    return ops[u->op];
  }
  if (auto b = dyn_cast<BINARY>(e)) {
    static const char* const ops[] = {"+",  "-",  "*",  "/",  "%",  "&&", "||", "&",
                                      "|",  "^",  "<<", ">>", "==", "!=", "<",  ">",
                                      "<=", ">=", "=",  "+=", "-=", "*=", "/=", "%=",
                                      "&=", "|=", "^=", "<<=", ">>="};
    return ops[b->op];
  }
  return "";
}

void print_specifiers(const specifier& sp) { runOne(spec(sp)); }
void print_type_spec(const typeSpecifier* ts) { runOne(typeSpec(ts)); }
void print_decl(const std::string& n, const decl_type* d) { runOne(decl(n, d)); }
void print_name(const name& n) { runOne(nameT(n)); }
void print_single_name(const single_name& sn) { runOne(singleName(sn)); }

// Prints a type without a declared name, as in a cast. The specifier is pushed last because it has
// to be printed first.
void print_onlytype(const specifier& sp, const decl_type* d) {
  Runner r;
  r.push(decl(noName, d));
  r.push(spec(sp));
  r.run();
}

// The specifier is written once and applies to all names of the group. No semicolon follows,
// unlike the same group printed by doDef as a whole definition.
void print_name_group(const name_group& g) {
  Runner r;
  for (std::size_t i = g.names.size(); i-- > 0;) {
    r.push(nameT(g.names[i]));
    if (i > 0) r.push(text(","));
  }
  r.push(spec(g.spec));
  r.run();
}

void print_init_name(const init_name& in) { runOne({Step::InitName, &in}); }

void print_init_name_group(const init_name_group& g) {
  Runner r;
  for (std::size_t i = g.names.size(); i-- > 0;) {
    r.push({Step::InitName, &g.names[i]});
    if (i > 0) r.push(text(","));
  }
  r.push(spec(g.spec));
  r.run();
}

void print_field_group(const field_group& g) { runOne({Step::FieldGroup, &g}); }

void print_params(const std::vector<single_name>& params, bool variadic) {
  Runner r;
  // The dots come last in the text and are therefore pushed first. Two parameters and variadic
  // give a,b,... while no parameters give the dots alone; the enclosing parentheses are left to
  // the caller.
  if (variadic) {
    r.push(text("..."));
    if (!params.empty()) r.push(text(","));
  }
  for (std::size_t i = params.size(); i-- > 0;) {
    r.push(singleName(params[i]));
    if (i > 0) r.push(text(","));
  }
  r.run();
}

void print_attributes(const attributes& at) { runOne(attrs(at)); }

// Escapes the content and adds the quotes. It prints at once, so within a step it comes before
// anything that step schedules.
void print_string(const std::string& s) { emit("\"" + Escape::escape_string(s) + "\""); }

void print_wstring(const std::vector<int64_t>& l) {
  emit("L\"" + Escape::escape_wstring(l) + "\"");
}

// Writes a label as a C comment, or nothing when comments are off. The option is read when the
// step runs and not when the task is made.
void comprint(const char* label) {
  if (!opts.printComments) return;
  emit("/*");
  emit(label);
  emit("*/ ");
}

// The counterpart of comprint for callers that build strings: it returns the text unchanged,
// without comment marks, or an empty string when comments are off.
std::string comstring(const std::string& s) { return opts.printComments ? s : std::string(); }

}  // namespace Cprint
