// Lookups of the run-time library's declarations by name. The translation
// does not define the library's types and functions: the input includes its
// header, and each stage finds what it needs there when it first needs it,
// so a file that never needs a name never has to declare it.
#include <memory>
#include <optional>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "zop/typequery.h"

namespace Tav {

namespace {

// The first global for which `match` gives an item, in file order. Only
// globals are looked at: none of the names can be declared inside a body.
template <class T>
std::optional<T> firstGlobal(Zop::file* f, const std::function<std::optional<T>(const Zop::global*)>& match) {
  for (const Zop::global* g : f->globals)
    if (auto r = match(g)) return r;
  return std::nullopt;
}

// A thunk that runs `find` on its first call and then answers what it found.
template <class T>
std::function<T()> memo(std::function<T()> find) {
  auto cell = std::make_shared<std::optional<T>>();
  return [cell, find = std::move(find)]() -> T {
    if (!*cell) *cell = find();
    return **cell;
  };
}

Zop::compinfo* compOf(const Zop::global* g, bool declsToo) {
  if (auto d = Zop::dyn_cast<Zop::GCompDef>(g)) return d->ci;
  if (declsToo)
    if (auto d = Zop::dyn_cast<Zop::GCompDecl>(g)) return d->ci;
  return nullptr;
}

}  // namespace

std::function<Zop::compinfo*()> findCompinfo(const std::string& tag, Zop::file* f) {
  return memo<Zop::compinfo*>([tag, f]() -> Zop::compinfo* {
    auto r = firstGlobal<Zop::compinfo*>(f, [&](const Zop::global* g) -> std::optional<Zop::compinfo*> {
      Zop::compinfo* ci = compOf(g, true);
      if (ci && ci->cname == tag) return ci;
      return std::nullopt;
    });
    if (!r) Errormsg::s(Errormsg::bug("compinfo not found for: %s\n", tag));
    return *r;
  });
}

std::function<Zop::fieldinfo*()> findField(const std::string& tag, const std::string& field, Zop::file* f) {
  return memo<Zop::fieldinfo*>([tag, field, f]() -> Zop::fieldinfo* {
    auto r = firstGlobal<Zop::compinfo*>(f, [&](const Zop::global* g) -> std::optional<Zop::compinfo*> {
      Zop::compinfo* ci = compOf(g, false);
      if (ci && ci->cname == tag) return ci;
      return std::nullopt;
    });
    if (!r) Errormsg::s(Errormsg::bug("compinfo not found for: %s\n", tag));
    try {
      return Zop::getCompField(*r, field);
    } catch (const Errormsg::NotFound&) {
      Errormsg::s(Errormsg::bug("fieldinfo not found for: %s in %s\n", field, tag));
    }
  });
}

std::function<const Zop::typ*()> findTypedef(const std::string& name, Zop::file* f) {
  return memo<const Zop::typ*>([name, f]() -> const Zop::typ* {
    auto r = firstGlobal<const Zop::typ*>(f, [&](const Zop::global* g) -> std::optional<const Zop::typ*> {
      auto t = Zop::dyn_cast<Zop::GType>(g);
      if (t && t->ti->tname == name) return Zop::mk<Zop::TNamed>(t->ti);
      return std::nullopt;
    });
    if (!r) Errormsg::s(Errormsg::bug("typeinfo not found for: %s\n", name));
    return *r;
  });
}

std::function<Zop::varinfo*()> findFunction(const std::string& name, Zop::file* f) {
  return memo<Zop::varinfo*>([name, f]() -> Zop::varinfo* {
    auto r = firstGlobal<Zop::varinfo*>(f, [&](const Zop::global* g) -> std::optional<Zop::varinfo*> {
      Zop::varinfo* v = nullptr;
      if (auto d = Zop::dyn_cast<Zop::GVarDecl>(g)) v = d->v;
      if (auto d = Zop::dyn_cast<Zop::GFun>(g)) v = d->fd->sfunvar;
      if (v && v->vname == name && Zop::isFunctionType(v->vtype)) return v;
      return std::nullopt;
    });
    if (!r) Errormsg::s(Errormsg::bug("function not found: %s\n", name));
    return *r;
  });
}

}  // namespace Tav
