// Safe functions: ordinary functions the programmer declares not to keep,
// after they return, a pointer passed to them (the pragma "tav_no_retain"
// listing their names, or the attribute of that name on the function).
// Passing the address of a cps function's local to one does not force the
// local into the heap.
#include <string>

#include "errormsg.h"
#include "passes/tav/internal.h"
#include "zop/attrs.h"
#include "zop/print.h"

namespace Tav {


void add_safe(const std::string& name) { run().tables.safeSet.insert(name); }

bool is_safe(const Zop::varinfo* v) {
  return Zop::hasAttribute("tav_no_retain", v->vattr) || run().tables.safeSet.count(v->vname) != 0;
}

namespace {

// A name goes into a C comment: a "*/" inside it would end the comment
// early and let the rest of the name through as code.
std::string commentSafe(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') out += '\\';
  }
  return out;
}

class initSafeFunctions : public mynopZopVisitor {
 public:
  Zop::visitAction<Zop::globalList> vglob(const Zop::global* g) override {
    auto p = Zop::dyn_cast<Zop::GPragma>(g);
    if (!p || p->attr->name != "tav_no_retain") return Zop::SkipChildren;
    std::string names;
    for (const Zop::attrparam* a : p->attr->params) {
      auto s = Zop::dyn_cast<Zop::AStr>(a);
      if (!s) Errormsg::s(Errormsg::error("wrong parameter in tav_no_retain: %a", Zop::d_attrparam(a)));
      add_safe(s->s);
      if (!names.empty()) names += ", ";
      names += commentSafe(s->s);
    }
    return Zop::ChangeTo(Zop::globalList{Zop::mk<Zop::GText>("/* safe functions: " + names + "*/")});
  }
};

}  // namespace

void stageSafeFunctions(Zop::file* f) {
  initSafeFunctions v;
  Zop::visitZopFile(v, f);
}

}  // namespace Tav
