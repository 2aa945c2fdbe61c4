#include "frontend/cprint.h"

#include <initializer_list>

#include "escape.h"
#include "scoped.h"
#include "zop/state.h"

namespace Cprint {

Options opts;

void reset() {
  opts = {};
}

using namespace Cabs;

namespace {

// One step of printing. The work list runs the steps in order; a step may
// print texts directly or push further steps, so nothing recurses along a
// chain of statements, operands or initialiser elements.
enum class Step : uint8_t {
  Text,       // p: const char*, a literal
  Str,        // p: const std::string*, owned by the tree
  Comment,    // p: const char*, a node-kind comment label
  Expr,       // p: const expression*
  TypeName,   // p: const expression* (CAST, TYPE_SIZEOF or TYPE_ALIGNOF): its type name
  Stmt,       // p: const statement*
  SubStmt,    // p: const statement*
  Block,      // p: const block*
  Def,        // p: const definition*
  Init,       // p: const init_expression*
  InitName,   // p: const init_name*
  InitElem,   // p: const init_element*
  SingleName, // p: const single_name*
  Spec,       // p: const specifier*
  Name,       // p: const name*
  Attrs,      // p: const attributes*
  Pragma      // p: const expression*, the body of a file-level pragma
};

struct Task {
  Step step;
  const void* p;
};

inline Task text(const char* t) { return {Step::Text, t}; }
inline Task str(const std::string& s) { return {Step::Str, &s}; }
inline Task comment(const char* label) { return {Step::Comment, label}; }
inline Task expr(const expression* e) { return {Step::Expr, e}; }
inline Task typeName(const expression* e) { return {Step::TypeName, e}; }
inline Task stmt(const statement* s) { return {Step::Stmt, s}; }
inline Task sub(const statement* s) { return {Step::SubStmt, s}; }
inline Task blk(const block& b) { return {Step::Block, &b}; }
inline Task def(const definition* d) { return {Step::Def, d}; }
inline Task init(const init_expression* i) { return {Step::Init, i}; }
inline Task spec(const specifier& s) { return {Step::Spec, &s}; }
inline Task nameT(const name& n) { return {Step::Name, &n}; }
inline Task attrs(const attributes& a) { return {Step::Attrs, &a}; }

class Runner {
 public:
  void push(Task t) { work_.push_back(t); }
  void run();

 private:
  // Pushes the tasks so that they run first to last.
  void seq(std::initializer_list<Task> l) {
    for (auto it = l.end(); it != l.begin();) work_.push_back(*--it);
  }
  // Pushes the elements, made into tasks by f, separated by ",".
  template <class List, class F>
  void commaList(const List& l, F f) {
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

  std::vector<Task> work_;
};

void emit(const char* t) { Whitetrack::print(t); }
void emit(const std::string& t) { Whitetrack::print(t); }
void emit(std::string_view t) { Whitetrack::print(t); }

void print_constant(const constant* c) {
  switch (c->kind) {
    case constant::CONS_INT: emit(cast<CONS_INT>(c)->text); break;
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
  auto v = dyn_cast<VARIABLE>(c->func);
  if (!v || v->name != fn || c->args.size() != 2) return false;
  for (std::size_t i = typeArgsFrom; i < 2; ++i)
    if (!isa<TYPE_SIZEOF>(c->args[i])) return false;
  return true;
}

void Runner::doExpr(const expression* e) {
  switch (e->kind) {
    case expression::NOTHING: break;
    case expression::UNARY: {
      auto u = cast<UNARY>(e);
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
        push(text(")"));
        commaList(c->args, expr);
        seq({expr(c->func), text("(")});
      }
      break;
    }
    case expression::COMMA: commaList(cast<COMMA>(e)->exprs, expr); break;
    case expression::CONSTANT: print_constant(cast<CONSTANT>(e)->cst); break;
    case expression::PAREN: seq({text("("), expr(cast<PAREN>(e)->expr), text(")")}); break;
    case expression::VARIABLE: seq({comment("variable"), str(cast<VARIABLE>(e)->name)}); break;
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
    case expression::GNU_BODY: seq({text("("), blk(cast<GNU_BODY>(e)->blk), text(")")}); break;
    case expression::EXPR_PATTERN:
      seq({text("@expr"), text("("), str(cast<EXPR_PATTERN>(e)->name), text(")")});
      break;
  }
}

void printAsm(const ASM_STMT* a) {
  if (Zop::opts.msvcMode) {
    emit("__asm {");
    for (const std::string& t : a->templ) emit(t);
    emit("};");
    return;
  }
  emit("__asm__ ");
  print_attributes(a->quals);
  emit("(");
  for (const std::string& t : a->templ) print_string(t);
  if (a->details) {
    // GNU operand form: [name] "constraint" (expression)
    auto operands = [](const std::vector<asm_operand>& ops) {
      for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i > 0) emit(",");
        if (ops[i].name) {
          emit("[");
          emit(*ops[i].name);
          emit("]");
        }
        print_string(ops[i].constraint);
        emit("(");
        print_expression(ops[i].expr);
        emit(")");
      }
    };
    const asm_details& d = *a->details;
    emit(":");
    operands(d.outputs);
    if (!d.inputs.empty() || !d.clobbers.empty()) {
      emit(":");
      operands(d.inputs);
    }
    if (!d.clobbers.empty()) {
      emit(":");
      for (std::size_t i = 0; i < d.clobbers.size(); ++i) {
        if (i > 0) emit(",");
        print_string(d.clobbers[i]);
      }
    }
  }
  emit(");");
}

void Runner::doStmt(const statement* s) {
  switch (s->kind) {
    case statement::EMPTY_STMT: push(text(";")); break;
    case statement::COMPUTATION: seq({expr(cast<COMPUTATION>(s)->expr), text(";")}); break;
    case statement::BLOCK_STMT: push(blk(cast<BLOCK_STMT>(s)->blk)); break;
    case statement::SEQUENCE_STMT: {
      auto q = cast<SEQUENCE_STMT>(s);
      seq({stmt(q->first), stmt(q->second)});
      break;
    }
    case statement::IF_STMT: {
      auto i = cast<IF_STMT>(s);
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
      seq({str(l->label), text(":"), sub(l->stmt)});
      break;
    }
    case statement::GOTO_STMT: seq({text("goto"), str(cast<GOTO_STMT>(s)->label), text(";")}); break;
    case statement::COMPUTED_GOTO_STMT:
      seq({text("goto *"), expr(cast<COMPUTED_GOTO_STMT>(s)->expr), text(";")});
      break;
    case statement::DEFINITION_STMT: push(def(cast<DEFINITION_STMT>(s)->def)); break;
    case statement::FUNDEF_STMT: push(def(cast<FUNDEF_STMT>(s)->def)); break;
    case statement::ASM_STMT: printAsm(cast<ASM_STMT>(s)); break;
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

void Runner::doDef(const definition* d) {
  switch (d->kind) {
    case definition::FUNDEF: {
      auto f = cast<FUNDEF>(d);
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
      seq({comment("typedef"), spec(g->spec)});
      break;
    }
    case definition::ONLYTYPEDEF:
      seq({comment("onlytypedef"), spec(cast<ONLYTYPEDEF>(d)->spec), text(";")});
      break;
    case definition::ASMDEF:
      emit("__asm__");
      emit("(");
      print_string(cast<ASMDEF>(d)->text);
      emit(");");
      break;
    case definition::PRAGMADEF: push({Step::Pragma, cast<PRAGMADEF>(d)->body}); break;
    case definition::LINKAGEDEF: {
      auto l = cast<LINKAGEDEF>(d);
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

void printDesignator(const initwhat* w) {
  for (;;) {
    switch (w->kind) {
      case initwhat::NEXT_INIT: return;
      case initwhat::FIELD_INIT: {
        auto f = cast<FIELD_INIT>(w);
        emit(".");
        emit(f->field);
        w = f->rest;
        break;
      }
      case initwhat::INDEX_INIT: {
        auto i = cast<INDEX_INIT>(w);
        emit("[");
        print_expression(i->index);
        emit("]");
        w = i->rest;
        break;
      }
      case initwhat::INDEX_RANGE_INIT: {
        auto r = cast<INDEX_RANGE_INIT>(w);
        emit("[");
        print_expression(r->low);
        emit(" ... ");
        print_expression(r->high);
        emit("]");
        return;
      }
    }
  }
}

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

void Runner::run() {
  while (!work_.empty()) {
    Task t = work_.back();
    work_.pop_back();
    switch (t.step) {
      case Step::Text: emit(static_cast<const char*>(t.p)); break;
      case Step::Str: emit(*static_cast<const std::string*>(t.p)); break;
      case Step::Comment: comprint(static_cast<const char*>(t.p)); break;
      case Step::Expr: doExpr(static_cast<const expression*>(t.p)); break;
      case Step::TypeName: {
        auto e = static_cast<const expression*>(t.p);
        if (auto c = dyn_cast<CAST>(e))
          print_onlytype(c->spec, c->decl);
        else if (auto s = dyn_cast<TYPE_SIZEOF>(e))
          print_onlytype(s->spec, s->decl);
        else if (auto a = dyn_cast<TYPE_ALIGNOF>(e))
          print_onlytype(a->spec, a->decl);
        break;
      }
      case Step::Stmt: doStmt(static_cast<const statement*>(t.p)); break;
      case Step::SubStmt: {
        auto s = static_cast<const statement*>(t.p);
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
        print_name(n->nm);
        if (!isa<NO_INIT>(n->init)) seq({text("= "), init(n->init)});
        break;
      }
      case Step::InitElem: {
        auto el = static_cast<const init_element*>(t.p);
        if (!isa<NEXT_INIT>(el->what)) {
          printDesignator(el->what);
          emit(" = ");
        }
        push(init(el->init));
        break;
      }
      case Step::SingleName: print_single_name(*static_cast<const single_name*>(t.p)); break;
      case Step::Spec: print_specifiers(*static_cast<const specifier*>(t.p)); break;
      case Step::Name: print_name(*static_cast<const name*>(t.p)); break;
      case Step::Attrs: print_attributes(*static_cast<const attributes*>(t.p)); break;
      case Step::Pragma:
        // A pragma runs to the end of its line: give it a line of its own so
        // that it neither swallows nor is swallowed by the code around it.
        emit("\n#pragma ");
        seq({expr(static_cast<const expression*>(t.p)), text("\n")});
        break;
    }
  }
}

void runOne(Task t) {
  Runner r;
  r.push(t);
  r.run();
}

void print_attribute(const attribute& a) {
  emit(a.name);
  if (a.args.empty()) return;
  bool gnu = a.name == "__attribute__";
  emit("(");
  if (gnu) emit("(");
  const VARIABLE* only = a.args.size() == 1 ? dyn_cast<VARIABLE>(a.args[0]) : nullptr;
  if (only && only->name == "aconst")
    emit("const");
  else if (only && only->name == "restrict")
    emit("restrict");
  else
    print_comma_exps(a.args);
  emit(")");
  if (gnu) emit(")");
}

void print_members(const char* word, const std::string& tag,
                   const std::optional<std::vector<field_group>>& fields, const attributes& at) {
  emit(word);
  if (!fields) {
    emit(tag);
    return;
  }
  if (!at.empty()) print_attributes(at);
  emit(tag);
  if (fields->empty()) {
    emit(" { } ");
    return;
  }
  emit(" {");
  for (const field_group& g : *fields) {
    print_field_group(g);
    emit(";");
  }
  emit("} ");
}

}  // namespace

void printFile(std::FILE* out, const file& f) {
  Util::ScopedValue to(Whitetrack::state.output, out);
  print_defs(f.defs);
  std::fwrite(Whitetrack::state.finalWhite.data(), 1, Whitetrack::state.finalWhite.size(), out);
  std::fflush(out);
}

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

void print_comma_exps(const std::vector<const expression*>& l) {
  Runner r;
  for (std::size_t i = l.size(); i-- > 0;) {
    r.push(expr(l[i]));
    if (i > 0) r.push(text(","));
  }
  r.run();
}

const char* get_operator(const expression* e) {
  if (auto u = dyn_cast<UNARY>(e)) {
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

void print_specifiers(const specifier& sp) {
  comprint("specifier(");
  for (const spec_elem* e : sp) {
    switch (e->kind) {
      case spec_elem::SpecTypedef: emit("typedef"); break;
      case spec_elem::SpecInline: emit("inline"); break;
      case spec_elem::SpecCV: {
        static const char* const cv[] = {"const", "volatile", "restrict"};
        emit(cv[cast<SpecCV>(e)->cv]);
        break;
      }
      case spec_elem::SpecAttr: print_attribute(cast<SpecAttr>(e)->attr); break;
      case spec_elem::SpecStorage: {
        switch (cast<SpecStorage>(e)->sto) {
          case NO_STORAGE: emit(comstring("/*no storage*/")); break;
          case AUTO_STORAGE: emit("auto"); break;
          case STATIC_STORAGE: emit("static"); break;
          case EXTERN_STORAGE: emit("extern"); break;
          case REGISTER_STORAGE: emit("register"); break;
        }
        break;
      }
      case spec_elem::SpecType: print_type_spec(cast<SpecType>(e)->ts); break;
      case spec_elem::SpecPattern:
        emit("@specifier");
        emit("(");
        emit(cast<SpecPattern>(e)->name);
        emit(")");
        break;
    }
  }
  comprint(")");
}

void print_type_spec(const typeSpecifier* ts) {
  static const char* const words[] = {"void ", "char ",    "_Bool ",  "short ",
                                      "int ",  "long ",    "__int64 ", "float ",
                                      "double ", "signed", "size_t ", "unsigned "};
  switch (ts->kind) {
    case typeSpecifier::Tnamed:
      comprint("tnamed");
      emit(cast<Tnamed>(ts)->name);
      break;
    case typeSpecifier::Tstruct: {
      auto s = cast<Tstruct>(ts);
      print_members("struct", s->tag, s->fields, s->attrs);
      break;
    }
    case typeSpecifier::Tunion: {
      auto u = cast<Tunion>(ts);
      print_members("union", u->tag, u->fields, u->attrs);
      if (!u->fields) emit(" ");
      break;
    }
    case typeSpecifier::Tenum: {
      auto en = cast<Tenum>(ts);
      emit("enum");
      if (!en->items) {
        emit(en->tag);
        break;
      }
      if (!en->attrs.empty()) print_attributes(en->attrs);
      emit(en->tag);
      if (en->items->empty()) {
        emit(" { } ");
        break;
      }
      emit(" {");
      bool first = true;
      for (const enum_item& it : *en->items) {
        if (!first) emit(",");
        first = false;
        emit(it.name);
        if (!isa<NOTHING>(it.value)) {
          emit("= ");
          print_expression(it.value);
        }
      }
      emit("} ");
      break;
    }
    case typeSpecifier::TtypeofExpr:
      emit("__typeof__");
      emit("(");
      print_expression(cast<TtypeofExpr>(ts)->expr);
      emit(") ");
      break;
    case typeSpecifier::TtypeofType: {
      auto t = cast<TtypeofType>(ts);
      emit("__typeof__");
      emit("(");
      print_onlytype(t->spec, t->decl);
      emit(") ");
      break;
    }
    default: emit(words[ts->kind]); break;
  }
}

void print_decl(const std::string& n, const decl_type* d) {
  switch (d->kind) {
    case decl_type::JUSTBASE:
      if (n == "___missing_field_name")
        comprint("missing field name");
      else
        emit(n);
      break;
    case decl_type::PARENDECL: {
      auto p = cast<PARENDECL>(d);
      emit("(");
      print_attributes(p->before);
      print_decl(n, p->inner);
      print_attributes(p->after);
      emit(")");
      break;
    }
    case decl_type::ARRAY: {
      auto a = cast<ARRAY>(d);
      print_decl(n, a->inner);
      emit("[");
      print_attributes(a->attrs);
      if (!isa<NOTHING>(a->size)) print_expression(a->size);
      emit("]");
      break;
    }
    case decl_type::PTR: {
      auto p = cast<PTR>(d);
      emit("* ");
      print_attributes(p->attrs);
      print_decl(n, p->inner);
      break;
    }
    case decl_type::PROTO: {
      auto p = cast<PROTO>(d);
      comprint("proto(");
      print_decl(n, p->result);
      emit("(");
      print_params(p->params, p->variadic);
      emit(")");
      comprint(")");
      break;
    }
  }
}

void print_name(const name& n) {
  print_decl(n.name, n.decl);
  print_attributes(n.attrs);
}

void print_single_name(const single_name& sn) {
  print_specifiers(sn.spec);
  print_name(sn.nm);
}

void print_onlytype(const specifier& sp, const decl_type* d) {
  print_specifiers(sp);
  print_decl("", d);
}

void print_name_group(const name_group& g) {
  print_specifiers(g.spec);
  for (std::size_t i = 0; i < g.names.size(); ++i) {
    if (i > 0) emit(",");
    print_name(g.names[i]);
  }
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

void print_field_group(const field_group& g) {
  print_specifiers(g.spec);
  for (std::size_t i = 0; i < g.members.size(); ++i) {
    if (i > 0) emit(",");
    const field_member& m = g.members[i];
    if (m.width) {
      // The attributes of a bit-field follow its width: gcc takes them only
      // there.
      print_decl(m.nm.name, m.nm.decl);
      emit(" : ");
      print_expression(m.width);
      print_attributes(m.nm.attrs);
    } else {
      print_name(m.nm);
    }
  }
}

void print_params(const std::vector<single_name>& params, bool variadic) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) emit(",");
    print_single_name(params[i]);
  }
  if (variadic) {
    if (!params.empty()) emit(",");
    emit("...");
  }
}

void print_attributes(const attributes& at) {
  for (const attribute& a : at) print_attribute(a);
}

void print_string(const std::string& s) { emit("\"" + Escape::escape_string(s) + "\""); }

void print_wstring(const std::vector<int64_t>& l) {
  emit("L\"" + Escape::escape_wstring(l) + "\"");
}

void comprint(const char* label) {
  if (!opts.printComments) return;
  emit("/*");
  emit(label);
  emit("*/ ");
}

std::string comstring(const std::string& s) { return opts.printComments ? s : std::string(); }

}  // namespace Cprint
