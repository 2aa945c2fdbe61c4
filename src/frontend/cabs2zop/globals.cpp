// The globals a file produces, kept in two lists so that every type global
// comes out before the variables and functions, and the one record of each
// struct, union and enum tag of the file.

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

// Empties just the two output lists; the tag tables and the pending tentative definition ids in
// the same context keep their contents.
void initGlobals() {
  cx().producedGlobals.clear();
  cx().producedTypeGlobals.clear();
}

void cabsPushGlobal(const global* g) { pushGlobal(g, cx().producedTypeGlobals, cx().producedGlobals); }

std::vector<const global*> popGlobals() {
  Context& c = cx();
  // The newest declaration of a tentative definition becomes its definition;
  // walk each list newest first, the other globals before the type globals.
  auto settle = [&](std::vector<const global*>& out, const std::vector<const global*>& in) {
    std::size_t start = out.size();
    out.resize(start + in.size());
    // The walk runs backwards, but each global is written to its own index, so source order is
    // kept. The test before the decrement also handles an empty list.
    for (std::size_t i = in.size(); i-- > 0;) {
      const global* g = in[i];
      if (auto d = dyn_cast<GVarDecl>(g)) {
        varinfo* vi = d->v;
        // The erase both tests and consumes the id, so one declaration per variable is promoted:
        // with declarations of x at 0 and 3, index 3 becomes the GVar and index 0 stays a
        // GVarDecl. An extern variable stops at the first test and keeps its id.
        if (vi->vstorage != Extern && c.tentativeDefinitionIds.erase(vi->vid)) {
          if (vi->vinit && vi->vinit->init)
            Errormsg::s(Zop::bug("GVarDecl %s should have empty initializer", vi->vname));
          if (!vi->vinit) vi->vinit = mk<initinfo>();
          g = mk<GVar>(vi, vi->vinit, d->loc);
        }
      }
      out[start + i] = g;
    }
  };
  std::vector<const global*> others, types;
  settle(others, c.producedGlobals);
  settle(types, c.producedTypeGlobals);
  types.insert(types.end(), others.begin(), others.end());
  return types;
}

std::optional<std::pair<const typ*, location>> lookupTypeNoError(std::string_view kind, const std::string& name) {
  const EnvTable::binding* b = cx().environment.find(kindPlusName(kind, name));
  if (!b || b->entry.kind != envEntry::TypeEntry) return std::nullopt;
  return std::make_pair(b->entry.t, b->loc);
}

std::pair<const typ*, location> lookupType(std::string_view kind, const std::string& name) {
  if (auto r = lookupTypeNoError(kind, name)) return *r;
  return Errormsg::s(Zop::error("Cannot find type %s (kind:%s)", name, kind));
}

std::pair<compinfo*, bool> createCompInfo(bool isStruct, const std::string& name) {
  // The kind is part of the key, so a struct and a union of the same name get separate records.
  std::string key = (isStruct ? "struct " : "union ") + name;
  auto& tbl = cx().compTagInfos;
  if (auto it = tbl.find(key); it != tbl.end()) return {it->second, false};
  compinfo* ci = mkCompInfo(isStruct, name, [](compinfo*) { return std::vector<fieldDesc>{}; }, {});
  tbl.emplace(key, ci);
  // True tells the caller that the record is new and still has no fields.
  return {ci, true};
}

std::pair<enuminfo*, bool> createEnumInfo(const std::string& name) {
  auto& tbl = cx().enumTagInfos;
  if (auto it = tbl.find(name); it != tbl.end()) return {it->second, false};
  enuminfo* ei = mk<enuminfo>();
  ei->ename = name;
  ei->ekind = IInt;
  tbl.emplace(name, ei);
  return {ei, true};
}

// A visible type is reused only when its attributes equal a; otherwise a new type node wraps the
// tag's shared record, so differently attributed uses still refer to one definition.
const typ* findCompType(std::string_view kind, const std::string& name, const attributes& a) {
  if (auto found = lookupTypeNoError(kind, name); found && equal(typeAttrs(found->first), a))
    return found->first;
  if (kind == "enum") {
    auto [ei, isNew] = createEnumInfo(name);
    if (isNew) cabsPushGlobal(mk<GEnumDecl>(ei, currentLoc));
    return mk<TEnum>(ei, a);
  }
  // Any kind other than "enum" or "struct" is taken as a union here.
  auto [ci, isNew] = createCompInfo(kind == "struct", name);
  // Announcing only new records gives each tag a single forward declaration from here, however
  // often it is mentioned.
  if (isNew) cabsPushGlobal(mk<GCompDecl>(ci, currentLoc));
  return mk<TComp>(ci, a);
}

}  // namespace Cabs2zop
