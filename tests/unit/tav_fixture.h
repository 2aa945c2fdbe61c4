#pragma once
// Tests of the thread translation's stages: a C text elaborated into a whole
// file (as the driver does), one stage run on it directly, and the result
// printed or taken apart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elab_fixture.h"
#include "passes/tav/internal.h"
#include "passes/tav/tav.h"
#include "frontend/cabs2zop.h"
#include "zop/print.h"

namespace TavTest {

class TavFixture : public ElabTest::ElabFixture {
 protected:
  // The elaborated file of a C text.
  Zop::file* elab(const std::string& src) {
    Cabs::file p{"t.c", parse(src)};
    return Cabs2zop::convFile(p);
  }

  static Zop::fundec* fun(Zop::file* f, const std::string& name) {
    Zop::fundec* found = nullptr;
    for (const Zop::global* g : f->globals)
      if (auto d = Zop::dyn_cast<Zop::GFun>(g); d && d->fd->sfunvar->vname == name) found = d->fd;
    if (!found) ADD_FAILURE() << "no function " << name;
    return found;
  }

  // Every statement of a function in visit order (nested functions too).
  static std::vector<Zop::stmt*> statements(Zop::fundec* fd) {
    struct Collect : Tav::mynopZopVisitor {
      std::vector<Zop::stmt*> all;
      Zop::visitAction<Zop::stmt*> vstmt(Zop::stmt* s) override {
        all.push_back(s);
        return Zop::DoChildren;
      }
    } c;
    Zop::visitZopFunction(c, fd);
    return c.all;
  }

  // The first statement of kind K of a function (in visit order).
  template <class K>
  static Zop::stmt* first(Zop::fundec* fd, int skip = 0) {
    for (Zop::stmt* s : statements(fd))
      if (Zop::isa<K>(s->skind) && skip-- == 0) return s;
    ADD_FAILURE() << "no such statement";
    return nullptr;
  }

  static std::string show(const Zop::stmt* s) { return squeeze(Pretty::sprint(1000, Zop::dn_stmt(s))); }
  static std::string show(const Zop::global* g) { return squeeze(Pretty::sprint(1000, Zop::dn_global(g))); }
};

}  // namespace TavTest
