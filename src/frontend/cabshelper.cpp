/*
 * Supplies small helpers for code that builds or inspects the Cabs syntax tree. Source positions
 * come from the error-message module's current position, are stamped with a number from the shared
 * counter in state, and can later be read back from definition and statement nodes or printed. The
 * remaining functions test specifier lists and turn characters into integer values without
 * touching that counter.
 */
#include "frontend/cabshelper.h"

#include "errormsg.h"
#include "errormsg_parse.h"

namespace Cabshelper {

State state;

// Fallback position, also returned when a node's kind matches no case. It must stay above
// missingFieldName, which copies it during initialization in definition order.
const Cabs::cabsloc cabslocUnknown{-10, "cabs loc unknown", -10, 0};

const Cabs::name missingFieldName{"___missing_field_name", Cabs::justBase(), {}, cabslocUnknown};

// Pre-increment means the caller gets the counter's new value, so the stored value is the last one
// handed out.
int getident() { return ++state.identCounter; }

// Each call uses up one ident, so two calls at the same line and byte still give locations that
// differ in their last field.
Cabs::cabsloc currentLoc() {
  auto pos = Errormsg::getPosition();
  return Cabs::cabsloc{pos.line, Cabs::fileName(pos.file), pos.byte, getident()};
}

namespace {
template <class Pred>
bool anyElem(const Cabs::specifier& spec, Pred p) {
  // Stops at the first match; an empty specifier list gives false.
  for (const Cabs::spec_elem* e : spec)
    if (p(e)) return true;
  return false;
}
bool hasStorage(const Cabs::specifier& spec, Cabs::storage st) {
  return anyElem(spec, [st](const Cabs::spec_elem* e) {
    auto s = Cabs::dyn_cast<Cabs::SpecStorage>(e);
    // The cast gives null for elements that are not storage specifiers, so s must be tested before
    // sto is read.
    return s && s->sto == st;
  });
}
}  // namespace

bool isStatic(const Cabs::specifier& spec) { return hasStorage(spec, Cabs::STATIC_STORAGE); }
bool isExtern(const Cabs::specifier& spec) { return hasStorage(spec, Cabs::EXTERN_STORAGE); }
bool isInline(const Cabs::specifier& spec) {
  return anyElem(spec, [](const Cabs::spec_elem* e) { return Cabs::isa<Cabs::SpecInline>(e); });
}
bool isTypedef(const Cabs::specifier& spec) {
  return anyElem(spec, [](const Cabs::spec_elem* e) { return Cabs::isa<Cabs::SpecTypedef>(e); });
}

Cabs::cabsloc get_definitionloc(const Cabs::definition* d) {
  using namespace Cabs;
  switch (d->kind) {
    case definition::FUNDEF: return cast<FUNDEF>(d)->loc;
    case definition::DECDEF: return cast<DECDEF>(d)->loc;
    case definition::TYPEDEF: return cast<TYPEDEF>(d)->loc;
    case definition::ONLYTYPEDEF: return cast<ONLYTYPEDEF>(d)->loc;
    case definition::ASMDEF: return cast<ASMDEF>(d)->loc;
    case definition::PRAGMADEF: return cast<PRAGMADEF>(d)->loc;
    case definition::LINKAGEDEF: return cast<LINKAGEDEF>(d)->loc;
    case definition::TRANSFORMER: return cast<TRANSFORMER>(d)->loc;
    case definition::EXPRTRANSFORMER: return cast<EXPRTRANSFORMER>(d)->loc;
  }
  return cabslocUnknown;
}

// Most statements carry their own loc, but the two that wrap a definition take the location of
// that definition.
Cabs::cabsloc get_statementloc(const Cabs::statement* s) {
  using namespace Cabs;
  switch (s->kind) {
    case statement::EMPTY_STMT: return cast<EMPTY_STMT>(s)->loc;
    case statement::COMPUTATION: return cast<COMPUTATION>(s)->loc;
    case statement::BLOCK_STMT: return cast<BLOCK_STMT>(s)->loc;
    case statement::SEQUENCE_STMT: return cast<SEQUENCE_STMT>(s)->loc;
    case statement::IF_STMT: return cast<IF_STMT>(s)->loc;
    case statement::WHILE_STMT: return cast<WHILE_STMT>(s)->loc;
    case statement::DO_WHILE_STMT: return cast<DO_WHILE_STMT>(s)->loc;
    case statement::FOR_STMT: return cast<FOR_STMT>(s)->loc;
    case statement::BREAK_STMT: return cast<BREAK_STMT>(s)->loc;
    case statement::CONTINUE_STMT: return cast<CONTINUE_STMT>(s)->loc;
    case statement::RETURN_STMT: return cast<RETURN_STMT>(s)->loc;
    case statement::SWITCH_STMT: return cast<SWITCH_STMT>(s)->loc;
    case statement::CASE_STMT: return cast<CASE_STMT>(s)->loc;
    case statement::CASE_RANGE_STMT: return cast<CASE_RANGE_STMT>(s)->loc;
    case statement::DEFAULT_STMT: return cast<DEFAULT_STMT>(s)->loc;
    case statement::LABEL_STMT: return cast<LABEL_STMT>(s)->loc;
    case statement::GOTO_STMT: return cast<GOTO_STMT>(s)->loc;
    case statement::COMPUTED_GOTO_STMT: return cast<COMPUTED_GOTO_STMT>(s)->loc;
    case statement::DEFINITION_STMT: return get_definitionloc(cast<DEFINITION_STMT>(s)->def);
    case statement::ASM_STMT: return cast<ASM_STMT>(s)->loc;
    case statement::TRY_EXCEPT_STMT: return cast<TRY_EXCEPT_STMT>(s)->loc;
    case statement::TRY_FINALLY_STMT: return cast<TRY_FINALLY_STMT>(s)->loc;
    case statement::SPAWN_STMT: return cast<SPAWN_STMT>(s)->loc;
    case statement::LINKED_STMT: return cast<LINKED_STMT>(s)->loc;
    case statement::FUNDEF_STMT: return get_definitionloc(cast<FUNDEF_STMT>(s)->def);
  }
  return cabslocUnknown;
}

std::vector<int64_t> explodeStringToInts(std::string_view s) {
  std::vector<int64_t> r;
  r.reserve(s.size());
  // Going through unsigned char keeps bytes above 127 positive where char is signed: byte 0xFF
  // becomes 255, not -1.
  for (char c : s) r.push_back(static_cast<unsigned char>(c));
  return r;
}

// Letters continue after 9 in either case, so 'f' gives 5 + 10 = 15 and 'z' gives 35. No radix is
// checked: '9' yields 9 even if the caller is reading octal.
int64_t valueOfDigit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= '0' && c <= '9') return c - '0';
  return Errormsg::s(Errormsg::bug("not a digit"));
}

Pretty::doc d_cabsloc(const Cabs::cabsloc& loc) {
  // Byte offset and ident are left out, so locations on the same line of a file print alike;
  // cabslocUnknown prints as "cabs loc unknown:-10".
  return Pretty::text(std::string(loc.file) + ":" + std::to_string(loc.line));
}

}  // namespace Cabshelper
