#pragma once
// The parsed syntax tree: one preprocessed C file exactly as it was written,
// before any name resolution or typing.
//
// Shape:
// - Every variant (definition, statement, expression, ...) is a tagged node
//   hierarchy: the base holds a `kind` whose enumerators are the constructor
//   names in their declaration order, and each constructor is a struct of the
//   same name deriving from the base. Take them apart with `isa<T>`, `cast<T>`
//   and `dyn_cast<T>`, or by switching on `kind`.
// - Nodes are allocated with `Cabs::mk<T>(...)` from an arena that lives until
//   the end of the run, and are referred to as `const T*`. A node is never
//   changed after it is built; rewriting passes build new nodes and may share
//   unchanged subtrees.
// - Records and tuples (`cabsloc`, `block`, `name`, `single_name`, ...) are
//   plain value structs; lists are std::vector in source order.
// - Names of variables, fields, tags, labels and typedefs are interned
//   (`Util::Name`): the same name is the same pointer wherever it occurs.
// - An absent optional node (a bit-field width, ...) is nullptr; this is
//   different from `NOTHING`, which is a real expression.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "name.h"
#include "nodes.h"

namespace Cabs {

// ---------------------------------------------------------------------------
// Allocation

// The parsed-syntax arena. A parsed file can be dropped once elaborated
// (the driver releases its chunks), so every node's destructor is
// registered with its chunk; nodes that must outlive any file are not made
// here.
Nodes::Arena& arena();
void* arenaAllocate(std::size_t size, std::size_t align);

template <class T, class... Args>
T* mk(Args&&... args) {
  return arena().makeReleasable<T>(std::forward<Args>(args)...);
}

// A copy of the text in the arena, for fields that keep a view of their text
// (a literal's spelling): the view stays valid for the whole run.
std::string_view arenaText(std::string_view s);

// A list that lives in the arena beside the node holding it: copied there
// once at its exact length, read-only afterwards, and without a destructor,
// so the node needs none either (a file's initialiser lists come by the
// hundred thousand, and each destructor costs a record in the arena).
template <class T>
class arenaList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  arenaList() = default;
  arenaList(const T* first, const T* last) : size_(static_cast<uint32_t>(last - first)) {
    if (size_ == 0) return;
    T* p = static_cast<T*>(arenaAllocate(sizeof(T) * size_, alignof(T)));
    std::uninitialized_copy(first, last, p);
    data_ = p;
  }
  arenaList(const std::vector<T>& v) : arenaList(v.data(), v.data() + v.size()) {}
  arenaList(std::initializer_list<T> l) : arenaList(l.begin(), l.end()) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  const T* data_ = nullptr;
  uint32_t size_ = 0;
};

// Kind tests over any of the node hierarchies below.
using Nodes::cast;
using Nodes::dyn_cast;
using Nodes::isa;

// ---------------------------------------------------------------------------
// Locations

// The name of an input file, held as the number of an interned copy that
// lives for the whole run: there is a location for nearly every token, so a
// location must stay small. Reads like a std::string_view; equal names are
// the same number. The default is the empty name.
class fileName {
 public:
  fileName() = default;
  fileName(std::string_view name);
  fileName(const char* name) : fileName(std::string_view(name)) {}
  fileName(const std::string& name) : fileName(std::string_view(name)) {}
  std::string_view view() const;
  operator std::string_view() const { return view(); }
  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return index_ == 0; }
  friend bool operator==(const fileName& a, const fileName& b) { return a.index_ == b.index_; }

 private:
  uint32_t index_ = 0;
};

// A place in the parsed input; cheap to make and copy.
struct cabsloc {
  int line = 0;
  fileName file;
  int byte = 0;
  int ident = 0;  // unique number of this location
  friend bool operator==(const cabsloc&, const cabsloc&) = default;
};

// ---------------------------------------------------------------------------
// Forward declarations

struct definition;
struct statement;
struct expression;
struct constant;
struct init_expression;
struct initwhat;
struct spec_elem;
struct typeSpecifier;
struct decl_type;
struct for_clause;

// ---------------------------------------------------------------------------
// Operators and small enumerations (no fields)

enum unary_operator : uint8_t {
  UMINUS,
  UPLUS,
  NOT,
  BNOT,
  MEMOF,
  ADDROF,
  PREINCR,
  PREDECR,
  POSTINCR,
  POSTDECR
};

enum binary_operator : uint8_t {
  ADD,
  SUB,
  MUL,
  DIV,
  MOD,
  LAND,
  LOR,
  BAND,
  BOR,
  BXOR,
  SHL,
  SHR,
  EQUAL,
  NOT_EQUAL,
  LESS,
  GREATER,
  LESS_EQUAL,
  GREATER_EQUAL,
  ASSIGN,
  ADD_ASSIGN,
  SUB_ASSIGN,
  MUL_ASSIGN,
  DIV_ASSIGN,
  MOD_ASSIGN,
  BAND_ASSIGN,
  BOR_ASSIGN,
  BXOR_ASSIGN,
  SHL_ASSIGN,
  SHR_ASSIGN
};

enum cvspec : uint8_t { CV_CONST, CV_VOLATILE, CV_RESTRICT };

enum storage : uint8_t {
  NO_STORAGE,
  AUTO_STORAGE,
  STATIC_STORAGE,
  EXTERN_STORAGE,
  REGISTER_STORAGE
};

// ---------------------------------------------------------------------------
// Records and tuples

// One attribute: its name and its arguments.
struct attribute {
  std::string name;
  std::vector<const expression*> args;
};
using attributes = std::vector<attribute>;

// A list of specifier elements in source order; may be empty.
using specifier = std::vector<const spec_elem*>;

// A declared name with its declarator, the attributes written after it and
// the location at the start of the declarator.
struct name {
  Util::Name name;
  const decl_type* decl = nullptr;
  attributes attrs;
  cabsloc loc;
};

struct single_name {
  specifier spec;
  Cabs::name nm;
};

struct name_group {
  specifier spec;
  std::vector<Cabs::name> names;
};

struct init_name {
  Cabs::name nm;
  const init_expression* init = nullptr;
};

struct init_name_group {
  specifier spec;
  std::vector<init_name> names;
};

// One member of a struct or union: the name and the bit-field width
// (nullptr when there is none).
struct field_member {
  Cabs::name nm;
  const expression* width = nullptr;
};

struct field_group {
  specifier spec;
  std::vector<field_member> members;
};

struct enum_item {
  Util::Name name;
  const expression* value = nullptr;  // NOTHING when not written
  cabsloc loc;
};

// A braced block.
struct block {
  std::vector<Util::Name> labels;  // GNU local labels
  attributes attrs;
  std::vector<const statement*> stmts;
};

// One GNU asm operand: [name] "constraint" (expression).
struct asm_operand {
  std::optional<std::string> name;
  std::string constraint;
  const expression* expr = nullptr;
};

struct asm_details {
  std::vector<asm_operand> outputs;
  std::vector<asm_operand> inputs;
  std::vector<std::string> clobbers;
};

// A parsed file: its name and its definitions in source order.
struct file {
  std::string name;
  std::vector<const definition*> defs;
};

// One element of a braced initialiser: its designator and its initialiser.
struct init_element {
  const initwhat* what = nullptr;
  const init_expression* init = nullptr;
};

// ---------------------------------------------------------------------------
// Node hierarchies. Each base is abstract in spirit: only the constructor
// structs are ever allocated.

#define CABS_NODE(Base, Ctor) \
  static constexpr Base::Kind Tag = Base::Ctor;

// --- definition ------------------------------------------------------------

// Parenthesised expressions, labelled statements and statement expressions
// built so far (see definition::parenFree and FUNDEF::labelsInOrder).
extern std::size_t parensMade;
extern std::size_t labelsMade;
extern std::size_t bodiesMade;

struct definition {
  enum Kind : uint8_t {
    FUNDEF,
    DECDEF,
    TYPEDEF,
    ONLYTYPEDEF,
    ASMDEF,
    PRAGMADEF,
    LINKAGEDEF,
    TRANSFORMER,
    EXPRTRANSFORMER
  };
  const Kind kind;
  // Set by the parser on a top-level declaration or function during whose
  // parse no parenthesised expression (no labelled statement) was built:
  // the removal of parentheses before elaboration passes it by, and knows
  // whether it holds a label without looking. A copy (which may then be
  // changed) inherits neither.
  bool parenFree = false;
  bool labelFree = false;

 protected:
  explicit definition(Kind k) : kind(k) {}
  definition(const definition& o) : kind(o.kind) {}
};

struct FUNDEF : definition {
  CABS_NODE(definition, FUNDEF)
  single_name head;
  Cabs::block body;
  cabsloc loc;     // the function head
  cabsloc endloc;  // the closing brace of the body
  // Set by the parser on a top-level function without statement
  // expressions: its labelled statements (nested functions' included) in
  // the order a walk of the body meets them, so that reserving the labels'
  // names needs no walk. Empty otherwise, and on a copy.
  arenaList<const statement*> labelsInOrder;
  FUNDEF(single_name h, Cabs::block b, cabsloc l, cabsloc e)
      : definition(Tag), head(std::move(h)), body(std::move(b)), loc(l), endloc(e) {}
};

struct DECDEF : definition {
  CABS_NODE(definition, DECDEF)
  init_name_group group;
  cabsloc loc;
  DECDEF(init_name_group g, cabsloc l) : definition(Tag), group(std::move(g)), loc(l) {}
};

struct TYPEDEF : definition {
  CABS_NODE(definition, TYPEDEF)
  name_group group;
  cabsloc loc;
  TYPEDEF(name_group g, cabsloc l) : definition(Tag), group(std::move(g)), loc(l) {}
};

struct ONLYTYPEDEF : definition {
  CABS_NODE(definition, ONLYTYPEDEF)
  specifier spec;
  cabsloc loc;
  ONLYTYPEDEF(specifier s, cabsloc l) : definition(Tag), spec(std::move(s)), loc(l) {}
};

struct ASMDEF : definition {
  CABS_NODE(definition, ASMDEF)
  std::string text;
  cabsloc loc;
  ASMDEF(std::string t, cabsloc l) : definition(Tag), text(std::move(t)), loc(l) {}
};

struct PRAGMADEF : definition {
  CABS_NODE(definition, PRAGMADEF)
  const expression* body;
  cabsloc loc;
  PRAGMADEF(const expression* e, cabsloc l) : definition(Tag), body(e), loc(l) {}
};

struct LINKAGEDEF : definition {
  CABS_NODE(definition, LINKAGEDEF)
  std::string language;
  cabsloc loc;
  std::vector<const definition*> defs;
  LINKAGEDEF(std::string lang, cabsloc l, std::vector<const definition*> d)
      : definition(Tag), language(std::move(lang)), loc(l), defs(std::move(d)) {}
};

struct TRANSFORMER : definition {
  CABS_NODE(definition, TRANSFORMER)
  const definition* pattern;
  std::vector<const definition*> replacement;
  cabsloc loc;
  TRANSFORMER(const definition* p, std::vector<const definition*> r, cabsloc l)
      : definition(Tag), pattern(p), replacement(std::move(r)), loc(l) {}
};

struct EXPRTRANSFORMER : definition {
  CABS_NODE(definition, EXPRTRANSFORMER)
  const expression* pattern;
  const expression* replacement;
  cabsloc loc;
  EXPRTRANSFORMER(const expression* p, const expression* r, cabsloc l)
      : definition(Tag), pattern(p), replacement(r), loc(l) {}
};

// --- statement -------------------------------------------------------------

struct statement {
  enum Kind : uint8_t {
    EMPTY_STMT,
    COMPUTATION,
    BLOCK_STMT,
    SEQUENCE_STMT,
    IF_STMT,
    WHILE_STMT,
    DO_WHILE_STMT,
    FOR_STMT,
    BREAK_STMT,
    CONTINUE_STMT,
    RETURN_STMT,
    SWITCH_STMT,
    CASE_STMT,
    CASE_RANGE_STMT,
    DEFAULT_STMT,
    LABEL_STMT,
    GOTO_STMT,
    COMPUTED_GOTO_STMT,
    DEFINITION_STMT,
    ASM_STMT,
    TRY_EXCEPT_STMT,
    TRY_FINALLY_STMT,
    SPAWN_STMT,
    LINKED_STMT,
    FUNDEF_STMT
  };
  const Kind kind;
  // Set by the parser on a statement of a block during whose parse no
  // parenthesised expression was built (see definition::parenFree): the
  // removal of parentheses passes it by.
  bool parenFree = false;

 protected:
  explicit statement(Kind k) : kind(k) {}
};

struct EMPTY_STMT : statement {
  CABS_NODE(statement, EMPTY_STMT)
  cabsloc loc;
  explicit EMPTY_STMT(cabsloc l) : statement(Tag), loc(l) {}
};

struct COMPUTATION : statement {
  CABS_NODE(statement, COMPUTATION)
  const expression* expr;
  cabsloc loc;
  COMPUTATION(const expression* e, cabsloc l) : statement(Tag), expr(e), loc(l) {}
};

struct BLOCK_STMT : statement {
  CABS_NODE(statement, BLOCK_STMT)
  Cabs::block blk;
  cabsloc loc;  // the opening brace
  BLOCK_STMT(Cabs::block b, cabsloc l) : statement(Tag), blk(std::move(b)), loc(l) {}
};

struct SEQUENCE_STMT : statement {
  CABS_NODE(statement, SEQUENCE_STMT)
  const statement* first;
  const statement* second;
  cabsloc loc;
  SEQUENCE_STMT(const statement* a, const statement* b, cabsloc l)
      : statement(Tag), first(a), second(b), loc(l) {}
};

struct IF_STMT : statement {
  CABS_NODE(statement, IF_STMT)
  const expression* cond;
  const statement* thenS;
  const statement* elseS;  // EMPTY_STMT when there is no else
  cabsloc loc;
  IF_STMT(const expression* c, const statement* t, const statement* e, cabsloc l)
      : statement(Tag), cond(c), thenS(t), elseS(e), loc(l) {}
};

struct WHILE_STMT : statement {
  CABS_NODE(statement, WHILE_STMT)
  const expression* cond;
  const statement* body;
  cabsloc loc;
  WHILE_STMT(const expression* c, const statement* b, cabsloc l)
      : statement(Tag), cond(c), body(b), loc(l) {}
};

struct DO_WHILE_STMT : statement {
  CABS_NODE(statement, DO_WHILE_STMT)
  const expression* cond;
  const statement* body;
  cabsloc loc;
  DO_WHILE_STMT(const expression* c, const statement* b, cabsloc l)
      : statement(Tag), cond(c), body(b), loc(l) {}
};

struct FOR_STMT : statement {
  CABS_NODE(statement, FOR_STMT)
  const for_clause* init;
  const expression* cond;  // NOTHING when absent
  const expression* step;  // NOTHING when absent
  const statement* body;
  cabsloc loc;
  FOR_STMT(const for_clause* i, const expression* c, const expression* s, const statement* b,
           cabsloc l)
      : statement(Tag), init(i), cond(c), step(s), body(b), loc(l) {}
};

struct BREAK_STMT : statement {
  CABS_NODE(statement, BREAK_STMT)
  cabsloc loc;
  explicit BREAK_STMT(cabsloc l) : statement(Tag), loc(l) {}
};

struct CONTINUE_STMT : statement {
  CABS_NODE(statement, CONTINUE_STMT)
  cabsloc loc;
  explicit CONTINUE_STMT(cabsloc l) : statement(Tag), loc(l) {}
};

struct RETURN_STMT : statement {
  CABS_NODE(statement, RETURN_STMT)
  const expression* expr;  // NOTHING for a bare return
  cabsloc loc;
  RETURN_STMT(const expression* e, cabsloc l) : statement(Tag), expr(e), loc(l) {}
};

struct SWITCH_STMT : statement {
  CABS_NODE(statement, SWITCH_STMT)
  const expression* expr;
  const statement* body;
  cabsloc loc;
  SWITCH_STMT(const expression* e, const statement* b, cabsloc l)
      : statement(Tag), expr(e), body(b), loc(l) {}
};

struct CASE_STMT : statement {
  CABS_NODE(statement, CASE_STMT)
  const expression* expr;
  const statement* stmt;
  cabsloc loc;
  CASE_STMT(const expression* e, const statement* s, cabsloc l)
      : statement(Tag), expr(e), stmt(s), loc(l) {}
};

struct CASE_RANGE_STMT : statement {
  CABS_NODE(statement, CASE_RANGE_STMT)
  const expression* low;
  const expression* high;
  const statement* stmt;
  cabsloc loc;
  CASE_RANGE_STMT(const expression* lo, const expression* hi, const statement* s, cabsloc l)
      : statement(Tag), low(lo), high(hi), stmt(s), loc(l) {}
};

struct DEFAULT_STMT : statement {
  CABS_NODE(statement, DEFAULT_STMT)
  const statement* stmt;
  cabsloc loc;
  DEFAULT_STMT(const statement* s, cabsloc l) : statement(Tag), stmt(s), loc(l) {}
};

struct LABEL_STMT : statement {
  CABS_NODE(statement, LABEL_STMT)
  Util::Name label;
  const statement* stmt;
  cabsloc loc;
  LABEL_STMT(Util::Name n, const statement* s, cabsloc l)
      : statement(Tag), label(std::move(n)), stmt(s), loc(l) {
    ++labelsMade;
  }
};

struct GOTO_STMT : statement {
  CABS_NODE(statement, GOTO_STMT)
  Util::Name label;
  cabsloc loc;
  GOTO_STMT(Util::Name n, cabsloc l) : statement(Tag), label(std::move(n)), loc(l) {}
};

struct COMPUTED_GOTO_STMT : statement {
  CABS_NODE(statement, COMPUTED_GOTO_STMT)
  const expression* expr;
  cabsloc loc;
  COMPUTED_GOTO_STMT(const expression* e, cabsloc l) : statement(Tag), expr(e), loc(l) {}
};

struct DEFINITION_STMT : statement {
  CABS_NODE(statement, DEFINITION_STMT)
  const definition* def;
  explicit DEFINITION_STMT(const definition* d) : statement(Tag), def(d) {}
};

struct ASM_STMT : statement {
  CABS_NODE(statement, ASM_STMT)
  attributes quals;                   // volatile, const
  std::vector<std::string> templ;     // template pieces
  std::optional<asm_details> details;
  cabsloc loc;
  ASM_STMT(attributes q, std::vector<std::string> t, std::optional<asm_details> d, cabsloc l)
      : statement(Tag), quals(std::move(q)), templ(std::move(t)), details(std::move(d)), loc(l) {}
};

struct TRY_EXCEPT_STMT : statement {
  CABS_NODE(statement, TRY_EXCEPT_STMT)
  Cabs::block body;
  const expression* filter;  // always a COMMA
  Cabs::block handler;
  cabsloc loc;
  TRY_EXCEPT_STMT(Cabs::block b, const expression* f, Cabs::block h, cabsloc l)
      : statement(Tag), body(std::move(b)), filter(f), handler(std::move(h)), loc(l) {}
};

struct TRY_FINALLY_STMT : statement {
  CABS_NODE(statement, TRY_FINALLY_STMT)
  Cabs::block body;
  Cabs::block finaliser;
  cabsloc loc;
  TRY_FINALLY_STMT(Cabs::block b, Cabs::block f, cabsloc l)
      : statement(Tag), body(std::move(b)), finaliser(std::move(f)), loc(l) {}
};

// tav_spawn s: run s as a new thread.
struct SPAWN_STMT : statement {
  CABS_NODE(statement, SPAWN_STMT)
  const statement* stmt;
  cabsloc loc;  // the keyword
  SPAWN_STMT(const statement* s, cabsloc l) : statement(Tag), stmt(s), loc(l) {}
};

// tav_linked (e) s: run s attached to or detached from the pool e designates.
struct LINKED_STMT : statement {
  CABS_NODE(statement, LINKED_STMT)
  const expression* sched;
  const statement* body;
  cabsloc loc;
  LINKED_STMT(const expression* e, const statement* b, cabsloc l)
      : statement(Tag), sched(e), body(b), loc(l) {}
};

struct FUNDEF_STMT : statement {
  CABS_NODE(statement, FUNDEF_STMT)
  const definition* def;  // always a FUNDEF
  explicit FUNDEF_STMT(const definition* d) : statement(Tag), def(d) {}
};

// --- for_clause ------------------------------------------------------------

struct for_clause {
  enum Kind : uint8_t { FOR_INIT_EXPR, FOR_INIT_DECL };
  const Kind kind;

 protected:
  explicit for_clause(Kind k) : kind(k) {}
};

struct FOR_INIT_EXPR : for_clause {
  CABS_NODE(for_clause, FOR_INIT_EXPR)
  const expression* expr;  // NOTHING when the part is empty
  explicit FOR_INIT_EXPR(const expression* e) : for_clause(Tag), expr(e) {}
};

struct FOR_INIT_DECL : for_clause {
  CABS_NODE(for_clause, FOR_INIT_DECL)
  const definition* def;
  explicit FOR_INIT_DECL(const definition* d) : for_clause(Tag), def(d) {}
};

// --- expression ------------------------------------------------------------

struct expression {
  enum Kind : uint8_t {
    NOTHING,
    UNARY,
    LABELADDR,
    BINARY,
    QUESTION,
    CAST,
    CALL,
    COMMA,
    CONSTANT,
    PAREN,
    VARIABLE,
    EXPR_SIZEOF,
    TYPE_SIZEOF,
    EXPR_ALIGNOF,
    TYPE_ALIGNOF,
    INDEX,
    MEMBEROF,
    MEMBEROFPTR,
    GNU_BODY,
    EXPR_PATTERN
  };
  const Kind kind;

 protected:
  explicit expression(Kind k) : kind(k) {}
};

struct NOTHING : expression {
  CABS_NODE(expression, NOTHING)
  NOTHING() : expression(Tag) {}
};
// One shared NOTHING for producers that do not need a node of their own.
const expression* nothing();

struct UNARY : expression {
  CABS_NODE(expression, UNARY)
  unary_operator op;
  const expression* operand;
  UNARY(unary_operator o, const expression* e) : expression(Tag), op(o), operand(e) {}
};

struct LABELADDR : expression {
  CABS_NODE(expression, LABELADDR)
  Util::Name label;
  explicit LABELADDR(Util::Name l) : expression(Tag), label(std::move(l)) {}
};

struct BINARY : expression {
  CABS_NODE(expression, BINARY)
  binary_operator op;
  const expression* left;
  const expression* right;
  BINARY(binary_operator o, const expression* l, const expression* r)
      : expression(Tag), op(o), left(l), right(r) {}
};

struct QUESTION : expression {
  CABS_NODE(expression, QUESTION)
  const expression* cond;
  const expression* thenE;  // NOTHING for GNU a ?: b
  const expression* elseE;
  QUESTION(const expression* c, const expression* t, const expression* e)
      : expression(Tag), cond(c), thenE(t), elseE(e) {}
};

struct CAST : expression {
  CABS_NODE(expression, CAST)
  specifier spec;         // the type name: specifier ...
  const decl_type* decl;  // ... and abstract declarator
  const init_expression* init;
  CAST(specifier s, const decl_type* d, const init_expression* i)
      : expression(Tag), spec(std::move(s)), decl(d), init(i) {}
};

struct CALL : expression {
  CABS_NODE(expression, CALL)
  const expression* func;
  std::vector<const expression*> args;
  CALL(const expression* f, std::vector<const expression*> a)
      : expression(Tag), func(f), args(std::move(a)) {}
};

struct COMMA : expression {
  CABS_NODE(expression, COMMA)
  std::vector<const expression*> exprs;
  explicit COMMA(std::vector<const expression*> l) : expression(Tag), exprs(std::move(l)) {}
};

struct CONSTANT : expression {
  CABS_NODE(expression, CONSTANT)
  const Cabs::constant* cst;
  explicit CONSTANT(const Cabs::constant* c) : expression(Tag), cst(c) {}
};

struct PAREN : expression {
  CABS_NODE(expression, PAREN)
  const expression* expr;
  explicit PAREN(const expression* e) : expression(Tag), expr(e) { ++parensMade; }
};

struct VARIABLE : expression {
  CABS_NODE(expression, VARIABLE)
  Util::Name name;
  explicit VARIABLE(Util::Name n) : expression(Tag), name(std::move(n)) {}
};

struct EXPR_SIZEOF : expression {
  CABS_NODE(expression, EXPR_SIZEOF)
  const expression* expr;
  explicit EXPR_SIZEOF(const expression* e) : expression(Tag), expr(e) {}
};

struct TYPE_SIZEOF : expression {
  CABS_NODE(expression, TYPE_SIZEOF)
  specifier spec;
  const decl_type* decl;
  TYPE_SIZEOF(specifier s, const decl_type* d) : expression(Tag), spec(std::move(s)), decl(d) {}
};

struct EXPR_ALIGNOF : expression {
  CABS_NODE(expression, EXPR_ALIGNOF)
  const expression* expr;
  explicit EXPR_ALIGNOF(const expression* e) : expression(Tag), expr(e) {}
};

struct TYPE_ALIGNOF : expression {
  CABS_NODE(expression, TYPE_ALIGNOF)
  specifier spec;
  const decl_type* decl;
  TYPE_ALIGNOF(specifier s, const decl_type* d) : expression(Tag), spec(std::move(s)), decl(d) {}
};

struct INDEX : expression {
  CABS_NODE(expression, INDEX)
  const expression* array;
  const expression* index;
  INDEX(const expression* a, const expression* i) : expression(Tag), array(a), index(i) {}
};

struct MEMBEROF : expression {
  CABS_NODE(expression, MEMBEROF)
  const expression* object;
  Util::Name field;
  MEMBEROF(const expression* e, Util::Name f) : expression(Tag), object(e), field(std::move(f)) {}
};

struct MEMBEROFPTR : expression {
  CABS_NODE(expression, MEMBEROFPTR)
  const expression* object;
  Util::Name field;
  MEMBEROFPTR(const expression* e, Util::Name f)
      : expression(Tag), object(e), field(std::move(f)) {}
};

struct GNU_BODY : expression {
  CABS_NODE(expression, GNU_BODY)
  Cabs::block blk;
  explicit GNU_BODY(Cabs::block b) : expression(Tag), blk(std::move(b)) { ++bodiesMade; }
};

struct EXPR_PATTERN : expression {
  CABS_NODE(expression, EXPR_PATTERN)
  std::string name;
  explicit EXPR_PATTERN(std::string n) : expression(Tag), name(std::move(n)) {}
};

// --- constant --------------------------------------------------------------

struct constant {
  enum Kind : uint8_t { CONS_INT, CONS_FLOAT, CONS_CHAR, CONS_WCHAR, CONS_STRING, CONS_WSTRING };
  const Kind kind;

 protected:
  explicit constant(Kind k) : kind(k) {}
};

// A number's spelling is a view, not a string of its own: large tables of
// numbers are common, and the text must then live for the whole run (the
// lexer's arena copy, a literal, or `arenaText`). Its length sits beside the
// kind, so that the node takes 16 bytes rather than a whole view's 24.
struct CONS_INT : constant {
  CABS_NODE(constant, CONS_INT)
  explicit CONS_INT(std::string_view t)
      : constant(Tag), length_(static_cast<uint32_t>(t.size())), data_(t.data()) {}
  // As lexed, suffix included.
  std::string_view text() const { return {data_, length_}; }

 private:
  uint32_t length_;
  const char* data_;
};
static_assert(sizeof(CONS_INT) == 16);

struct CONS_FLOAT : constant {
  CABS_NODE(constant, CONS_FLOAT)
  std::string_view text;
  explicit CONS_FLOAT(std::string_view t) : constant(Tag), text(t) {}
};

struct CONS_CHAR : constant {
  CABS_NODE(constant, CONS_CHAR)
  std::vector<int64_t> chars;
  explicit CONS_CHAR(std::vector<int64_t> c) : constant(Tag), chars(std::move(c)) {}
};

struct CONS_WCHAR : constant {
  CABS_NODE(constant, CONS_WCHAR)
  std::vector<int64_t> chars;
  explicit CONS_WCHAR(std::vector<int64_t> c) : constant(Tag), chars(std::move(c)) {}
};

struct CONS_STRING : constant {
  CABS_NODE(constant, CONS_STRING)
  std::string str;
  explicit CONS_STRING(std::string s) : constant(Tag), str(std::move(s)) {}
};

struct CONS_WSTRING : constant {
  CABS_NODE(constant, CONS_WSTRING)
  std::vector<int64_t> chars;
  explicit CONS_WSTRING(std::vector<int64_t> c) : constant(Tag), chars(std::move(c)) {}
};

// --- init_expression -------------------------------------------------------

struct init_expression {
  enum Kind : uint8_t { NO_INIT, SINGLE_INIT, COMPOUND_INIT };
  const Kind kind;

 protected:
  explicit init_expression(Kind k) : kind(k) {}
};

struct NO_INIT : init_expression {
  CABS_NODE(init_expression, NO_INIT)
  NO_INIT() : init_expression(Tag) {}
};
// One shared NO_INIT.
const init_expression* noInit();

struct SINGLE_INIT : init_expression {
  CABS_NODE(init_expression, SINGLE_INIT)
  const expression* expr;
  explicit SINGLE_INIT(const expression* e) : init_expression(Tag), expr(e) {}
};

struct COMPOUND_INIT : init_expression {
  CABS_NODE(init_expression, COMPOUND_INIT)
  arenaList<init_element> elems;
  explicit COMPOUND_INIT(arenaList<init_element> l) : init_expression(Tag), elems(l) {}
  explicit COMPOUND_INIT(const std::vector<init_element>& l) : init_expression(Tag), elems(l) {}
};

// --- initwhat --------------------------------------------------------------

struct initwhat {
  enum Kind : uint8_t { NEXT_INIT, FIELD_INIT, INDEX_INIT, INDEX_RANGE_INIT };
  const Kind kind;

 protected:
  explicit initwhat(Kind k) : kind(k) {}
};

struct NEXT_INIT : initwhat {
  CABS_NODE(initwhat, NEXT_INIT)
  NEXT_INIT() : initwhat(Tag) {}
};
// One shared NEXT_INIT.
const initwhat* nextInit();

struct FIELD_INIT : initwhat {
  CABS_NODE(initwhat, FIELD_INIT)
  Util::Name field;
  const initwhat* rest;
  FIELD_INIT(Util::Name f, const initwhat* r) : initwhat(Tag), field(std::move(f)), rest(r) {}
};

struct INDEX_INIT : initwhat {
  CABS_NODE(initwhat, INDEX_INIT)
  const expression* index;
  const initwhat* rest;
  INDEX_INIT(const expression* e, const initwhat* r) : initwhat(Tag), index(e), rest(r) {}
};

struct INDEX_RANGE_INIT : initwhat {
  CABS_NODE(initwhat, INDEX_RANGE_INIT)
  const expression* low;
  const expression* high;
  INDEX_RANGE_INIT(const expression* lo, const expression* hi)
      : initwhat(Tag), low(lo), high(hi) {}
};

// --- spec_elem -------------------------------------------------------------

struct spec_elem {
  enum Kind : uint8_t {
    SpecTypedef,
    SpecInline,
    SpecCV,
    SpecAttr,
    SpecStorage,
    SpecType,
    SpecPattern
  };
  const Kind kind;

 protected:
  explicit spec_elem(Kind k) : kind(k) {}
};

struct SpecTypedef : spec_elem {
  CABS_NODE(spec_elem, SpecTypedef)
  SpecTypedef() : spec_elem(Tag) {}
};

struct SpecInline : spec_elem {
  CABS_NODE(spec_elem, SpecInline)
  SpecInline() : spec_elem(Tag) {}
};

struct SpecCV : spec_elem {
  CABS_NODE(spec_elem, SpecCV)
  cvspec cv;
  explicit SpecCV(cvspec c) : spec_elem(Tag), cv(c) {}
};

struct SpecAttr : spec_elem {
  CABS_NODE(spec_elem, SpecAttr)
  attribute attr;
  explicit SpecAttr(attribute a) : spec_elem(Tag), attr(std::move(a)) {}
};

struct SpecStorage : spec_elem {
  CABS_NODE(spec_elem, SpecStorage)
  Cabs::storage sto;
  explicit SpecStorage(Cabs::storage s) : spec_elem(Tag), sto(s) {}
};

struct SpecType : spec_elem {
  CABS_NODE(spec_elem, SpecType)
  const typeSpecifier* ts;
  explicit SpecType(const typeSpecifier* t) : spec_elem(Tag), ts(t) {}
};

struct SpecPattern : spec_elem {
  CABS_NODE(spec_elem, SpecPattern)
  std::string name;
  explicit SpecPattern(std::string n) : spec_elem(Tag), name(std::move(n)) {}
};

// --- typeSpecifier ---------------------------------------------------------

struct typeSpecifier {
  enum Kind : uint8_t {
    Tvoid,
    Tchar,
    Tbool,
    Tshort,
    Tint,
    Tlong,
    Tint64,
    Tfloat,
    Tdouble,
    Tsigned,
    Tsizet,
    Tunsigned,
    Tnamed,
    Tstruct,
    Tunion,
    Tenum,
    TtypeofExpr,
    TtypeofType
  };
  const Kind kind;

 protected:
  explicit typeSpecifier(Kind k) : kind(k) {}
};

// The twelve type words carry no fields.
#define CABS_TYPE_WORD(W)               \
  struct W : typeSpecifier {            \
    CABS_NODE(typeSpecifier, W)         \
    W() : typeSpecifier(Tag) {}         \
  };
CABS_TYPE_WORD(Tvoid)
CABS_TYPE_WORD(Tchar)
CABS_TYPE_WORD(Tbool)
CABS_TYPE_WORD(Tshort)
CABS_TYPE_WORD(Tint)
CABS_TYPE_WORD(Tlong)
CABS_TYPE_WORD(Tint64)
CABS_TYPE_WORD(Tfloat)
CABS_TYPE_WORD(Tdouble)
CABS_TYPE_WORD(Tsigned)
CABS_TYPE_WORD(Tsizet)
CABS_TYPE_WORD(Tunsigned)
#undef CABS_TYPE_WORD

struct Tnamed : typeSpecifier {
  CABS_NODE(typeSpecifier, Tnamed)
  Util::Name name;
  explicit Tnamed(Util::Name n) : typeSpecifier(Tag), name(std::move(n)) {}
};

// struct or union: an absent member list is a reference to the tag, a
// present (possibly empty) one a definition.
struct Tstruct : typeSpecifier {
  CABS_NODE(typeSpecifier, Tstruct)
  Util::Name tag;  // "" when anonymous
  std::optional<std::vector<field_group>> fields;
  attributes attrs;
  Tstruct(Util::Name t, std::optional<std::vector<field_group>> f, attributes a)
      : typeSpecifier(Tag), tag(std::move(t)), fields(std::move(f)), attrs(std::move(a)) {}
};

struct Tunion : typeSpecifier {
  CABS_NODE(typeSpecifier, Tunion)
  Util::Name tag;
  std::optional<std::vector<field_group>> fields;
  attributes attrs;
  Tunion(Util::Name t, std::optional<std::vector<field_group>> f, attributes a)
      : typeSpecifier(Tag), tag(std::move(t)), fields(std::move(f)), attrs(std::move(a)) {}
};

struct Tenum : typeSpecifier {
  CABS_NODE(typeSpecifier, Tenum)
  Util::Name tag;
  std::optional<std::vector<enum_item>> items;
  attributes attrs;
  Tenum(Util::Name t, std::optional<std::vector<enum_item>> i, attributes a)
      : typeSpecifier(Tag), tag(std::move(t)), items(std::move(i)), attrs(std::move(a)) {}
};

struct TtypeofExpr : typeSpecifier {
  CABS_NODE(typeSpecifier, TtypeofExpr)
  const expression* expr;
  explicit TtypeofExpr(const expression* e) : typeSpecifier(Tag), expr(e) {}
};

struct TtypeofType : typeSpecifier {
  CABS_NODE(typeSpecifier, TtypeofType)
  specifier spec;
  const decl_type* decl;
  TtypeofType(specifier s, const decl_type* d) : typeSpecifier(Tag), spec(std::move(s)), decl(d) {}
};

// --- decl_type -------------------------------------------------------------

// The declarator around the declared name, read from the name outwards.
struct decl_type {
  enum Kind : uint8_t { JUSTBASE, PARENDECL, ARRAY, PTR, PROTO };
  const Kind kind;

 protected:
  explicit decl_type(Kind k) : kind(k) {}
};

struct JUSTBASE : decl_type {
  CABS_NODE(decl_type, JUSTBASE)
  JUSTBASE() : decl_type(Tag) {}
};
// One shared JUSTBASE.
const decl_type* justBase();

struct PARENDECL : decl_type {
  CABS_NODE(decl_type, PARENDECL)
  attributes before;
  const decl_type* inner;
  attributes after;
  PARENDECL(attributes b, const decl_type* i, attributes a)
      : decl_type(Tag), before(std::move(b)), inner(i), after(std::move(a)) {}
};

struct ARRAY : decl_type {
  CABS_NODE(decl_type, ARRAY)
  const decl_type* inner;
  attributes attrs;
  const expression* size;  // NOTHING when absent
  ARRAY(const decl_type* i, attributes a, const expression* s)
      : decl_type(Tag), inner(i), attrs(std::move(a)), size(s) {}
};

struct PTR : decl_type {
  CABS_NODE(decl_type, PTR)
  attributes attrs;
  const decl_type* inner;
  PTR(attributes a, const decl_type* i) : decl_type(Tag), attrs(std::move(a)), inner(i) {}
};

struct PROTO : decl_type {
  CABS_NODE(decl_type, PROTO)
  const decl_type* result;
  std::vector<single_name> params;
  bool variadic;
  // Written as a list of names with their declarations after it (a
  // definition of the old style), not as a prototype.
  bool oldStyle = false;
  PROTO(const decl_type* r, std::vector<single_name> p, bool v, bool old = false)
      : decl_type(Tag), result(r), params(std::move(p)), variadic(v), oldStyle(old) {}
};

#undef CABS_NODE

}  // namespace Cabs
