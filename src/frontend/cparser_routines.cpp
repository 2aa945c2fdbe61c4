// The routines that the parser's productions call: declarations and the
// typedef names they make, function heads and their scopes, old-style
// parameter lists, comma lists, pointers, __builtin_offsetof and strings.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "errormsg.h"
#include "errormsg_parse.h"
#include "frontend/cabshelper.h"
#include "frontend/clexer.h"
#include "frontend/cparser.h"
#include "frontend/cprint.h"
#include "zop/state.h"

namespace Cparser {

using namespace Cabs;

std::string currentFunctionName = "<outside any function>";

namespace {
int spanStart = 0;
int spanEnd = 0;
// The counts of parenthesised expressions and labelled statements when the
// last top-level definition was added to its list: what was built since
// belongs to the next one (only semicolons and the opening of a linkage
// block come between them).
std::size_t parensAtLastDefinition = 0;
std::size_t labelsAtLastDefinition = 0;
std::size_t bodiesAtLastDefinition = 0;
// The labelled statements built since then, in the order they were built.
std::vector<const statement*> labelsSinceDefinition;

bool builtEarlier(const statement* a, const statement* b) {
  return cast<LABEL_STMT>(a)->loc.ident < cast<LABEL_STMT>(b)->loc.ident;
}
}  // namespace

void startDefinitionNotes() { labelsSinceDefinition.clear(); }

const statement* noteLabel(const statement* s) {
  labelsSinceDefinition.push_back(s);
  return s;
}

void noteParens(const definition* d) {
  bool none = parensMade == parensAtLastDefinition;
  bool noLabel = labelsMade == labelsAtLastDefinition;
  bool noBody = bodiesMade == bodiesAtLastDefinition;
  parensAtLastDefinition = parensMade;
  labelsAtLastDefinition = labelsMade;
  bodiesAtLastDefinition = bodiesMade;
  // Without statement expressions, a walk of a body meets its statements in
  // the order they start in the text: a labelled statement is built after
  // the labels inside it, but its label was read before theirs.
  if (!noLabel && noBody && d->kind == definition::FUNDEF) {
    std::stable_sort(labelsSinceDefinition.begin(), labelsSinceDefinition.end(), builtEarlier);
    const_cast<FUNDEF*>(cast<FUNDEF>(d))->labelsInOrder = arenaList<const statement*>(labelsSinceDefinition);
  }
  labelsSinceDefinition.clear();
  // Definitions that hold others (linkage blocks, transformers) are counted
  // through those.
  switch (d->kind) {
    case definition::FUNDEF:
    case definition::DECDEF:
    case definition::TYPEDEF:
    case definition::ONLYTYPEDEF:
      // Still the parser's own node: nothing shares it yet.
      if (none) const_cast<definition*>(d)->parenFree = true;
      if (noLabel) const_cast<definition*>(d)->labelFree = true;
      break;
    default:
      break;
  }
}

const statement* noteParens(const statement* s, std::size_t parensBefore) {
  // Still the parser's own node: nothing shares it yet.
  if (parensMade == parensBefore) const_cast<statement*>(s)->parenFree = true;
  return s;
}

void init() { currentFunctionName = "<outside any function>"; }

std::vector<const definition*> interpret(LexFn lex) { return runParser(lex); }

// The engine stops at the end of the definitions either way: the end of input
// is what ends them.
std::vector<const definition*> file(LexFn lex) { return runParser(lex); }

const definition* doDeclaration(const cabsloc& loc, Cabs::specifier spec,
                                std::vector<init_name> names) {
  if (Cabshelper::isTypedef(spec)) {
    std::vector<Cabs::name> plain;
    plain.reserve(names.size());
    for (init_name& n : names) {
      Lexerhack::add_type(n.nm.name);
      plain.push_back(std::move(n.nm));
    }
    return mk<Cabs::TYPEDEF>(name_group{std::move(spec), std::move(plain)}, loc);
  }
  if (names.empty()) return mk<ONLYTYPEDEF>(std::move(spec), loc);
  for (const init_name& n : names) Lexerhack::add_identifier(n.nm.name);
  return mk<DECDEF>(init_name_group{std::move(spec), std::move(names)}, loc);
}

const definition* doFunctionDef(const cabsloc& start, const cabsloc& end, Cabs::specifier spec,
                                Cabs::name name, Cabs::block body) {
  return mk<FUNDEF>(single_name{std::move(spec), std::move(name)}, std::move(body), start, end);
}

bool isJUSTBASE(const decl_type* dt) {
  while (auto p = dyn_cast<PARENDECL>(dt)) dt = p->inner;
  return isa<JUSTBASE>(dt);
}

void announceFunctionName(const Cabs::name& name) {
  announceFunctionName(name, [] { Lexerhack::push_context(); });
}

void announceFunctionName(const Cabs::name& name, const std::function<void()>& push) {
  Lexerhack::add_identifier(name.name);
  push();
  // Find the prototype of the function itself: in int (*f(int a))(char b)
  // that is the one whose result is f, so a is the parameter.
  const decl_type* dt = name.decl;
  for (;;) {
    switch (dt->kind) {
      case decl_type::PARENDECL: dt = cast<PARENDECL>(dt)->inner; continue;
      case decl_type::ARRAY: dt = cast<ARRAY>(dt)->inner; continue;
      case decl_type::PTR: dt = cast<PTR>(dt)->inner; continue;
      case decl_type::PROTO: {
        auto p = cast<PROTO>(dt);
        if (isJUSTBASE(p->result)) {
          for (const single_name& sn : p->params) Lexerhack::add_identifier(sn.nm.name);
          currentFunctionName = name.name;
          return;
        }
        dt = p->result;
        continue;
      }
      case decl_type::JUSTBASE:
        parseError("Cannot find the prototype in a function definition");
    }
  }
}

std::pair<std::vector<single_name>, bool> doOldParDecl(
    const std::vector<std::string>& names,
    const std::vector<std::pair<Cabs::specifier, std::vector<Cabs::name>>>& groups,
    bool variadic) {
  // The first declarator of each name, in group order then declarator order.
  std::unordered_map<std::string_view, std::pair<const Cabs::specifier*, const Cabs::name*>>
      first;
  for (const auto& g : groups)
    for (const Cabs::name& d : g.second) first.try_emplace(d.name, &g.first, &d);
  std::vector<single_name> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    auto it = first.find(n);
    if (it != first.end())
      out.push_back(single_name{*it->second.first, *it->second.second});
    else
      out.push_back(single_name{{mk<SpecType>(mk<Tint>())},
                                Cabs::name{n, justBase(), {}, Cabshelper::cabslocUnknown}});
  }
  return {std::move(out), variadic};
}

Params doOldParDecl(const std::vector<std::string>& names, OldParams groups) {
  std::vector<OldGroup> inOrder(groups.groups->rbegin(), groups.groups->rend());
  auto r = doOldParDecl(names, inOrder, groups.va);
  return Params{mk<std::vector<single_name>>(std::move(r.first)), r.second};
}

void checkConnective(const std::string& s) {
  if (s != "to") parseError("transformer connective must be 'to'");
}

const decl_type* addPointer(const decl_type* dt) {
  switch (dt->kind) {
    case decl_type::JUSTBASE: return mk<PTR>(attributes{}, justBase());
    case decl_type::PARENDECL: {
      auto p = cast<PARENDECL>(dt);
      return mk<PARENDECL>(p->before, addPointer(p->inner), p->after);
    }
    case decl_type::ARRAY: {
      auto a = cast<ARRAY>(dt);
      return mk<ARRAY>(addPointer(a->inner), a->attrs, a->size);
    }
    case decl_type::PTR: {
      auto p = cast<PTR>(dt);
      return mk<PTR>(p->attrs, addPointer(p->inner));
    }
    case decl_type::PROTO: {
      auto p = cast<PROTO>(dt);
      return mk<PROTO>(addPointer(p->result), p->params, p->variadic);
    }
  }
  return dt;
}

const expression* replaceBase(const expression* base, const expression* d) {
  switch (d->kind) {
    case expression::VARIABLE: return mk<MEMBEROFPTR>(base, cast<VARIABLE>(d)->name);
    case expression::MEMBEROF: {
      auto m = cast<MEMBEROF>(d);
      return mk<MEMBEROF>(replaceBase(base, m->object), m->field);
    }
    case expression::INDEX: {
      auto i = cast<INDEX>(d);
      return mk<INDEX>(replaceBase(base, i->array), i->index);
    }
    default: return d;  // the designator grammar builds nothing else
  }
}

const expression* transformOffsetOf(Cabs::specifier spec, const decl_type* dt,
                                    const expression* designator) {
  const expression* zero = mk<CONSTANT>(mk<CONS_INT>("0"));
  // The tree keeps no precedence of its own, so the cast is parenthesised:
  // printed back, (t *) 0 -> d would apply the cast to 0 -> d.
  const expression* base =
      mk<PAREN>(mk<CAST>(std::move(spec), addPointer(dt), mk<SINGLE_INIT>(zero)));
  const expression* addr = mk<UNARY>(ADDROF, replaceBase(base, designator));
  return mk<CAST>(Cabs::specifier{mk<SpecType>(mk<Tsizet>())}, justBase(), mk<SINGLE_INIT>(addr));
}

char int64_to_char(int64_t v) {
  if (v < 0 || v > 255) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "cparser:intlist_to_string: character 0x%" PRIx64 " too big",
                  static_cast<uint64_t>(v));
    parseError(buf);
  }
  return static_cast<char>(static_cast<unsigned char>(v));
}

std::string intlist_to_string(const std::vector<int64_t>& l) {
  std::string s;
  s.reserve(l.size());
  for (int64_t v : l) s.push_back(int64_to_char(v));
  return s;
}

std::string joinPieces(const std::vector<const std::vector<int64_t>*>& pieces) {
  std::size_t n = 0;
  for (auto p : pieces) n += p->size();
  std::string s;
  s.reserve(n);
  for (auto p : pieces)
    for (int64_t v : *p) s.push_back(int64_to_char(v));
  return s;
}

const std::vector<int64_t>* functionNameChars() {
  return mk<std::vector<int64_t>>(Cabshelper::explodeStringToInts(currentFunctionName));
}

bool msvcMode() { return Zop::opts.msvcMode; }

// The span is given explicitly: errors of the lexer, which also reach
// Errormsg::parse_error while a parse runs, are at the current token.
void parseError(const std::string& msg) { Errormsg::parse_error(msg, spanStart, spanEnd); }

void setErrorSpan(int start, int end) {
  spanStart = start;
  spanEnd = end;
}

std::pair<int, int> errorSpan() { return {spanStart, spanEnd}; }

}  // namespace Cparser
