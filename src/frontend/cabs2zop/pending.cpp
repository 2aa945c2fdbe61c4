// Declarations that are not elaborated yet: each says so and stops.

#include "frontend/cabs2zop/elab.h"

namespace Cabs2zop {

using namespace Zop;

[[noreturn]] static void notYet(const char* what) {
  Errormsg::s(Zop::unimp("%s is not elaborated yet", what));
}

std::string stripUnderscore(std::string_view) { notYet("stripUnderscore"); }
attributes doAttr(const Cabs::attribute&) { notYet("an attribute"); }
attributes doAttributes(const Cabs::attributes&) { notYet("an attribute"); }
attributes cabsAddAttributes(const attributes&, const attributes&) { notYet("an attribute"); }
const typ* cabsTypeAddAttributes(const attributes&, const typ*) { notYet("an attribute"); }
specResult doSpecList(const std::string&, const Cabs::specifier&) { notYet("a specifier"); }
const typ* makeCompType(bool, const std::string&, const std::vector<Cabs::field_group>&, const attributes&) {
  notYet("a struct");
}
std::pair<const typ*, attributes> doType(attributeClass, bool, const typ*, const Cabs::decl_type*) {
  notYet("a declarator");
}
const typ* doOnlyType(const Cabs::specifier&, const Cabs::decl_type*) { notYet("a type name"); }
varinfo* makeVarInfoCabs(bool, bool, location, const specResult&, const Cabs::name&) { notYet("a declarator"); }
std::optional<varSizeArray> isVariableSizedArray(const Cabs::decl_type*) { notYet("a declarator"); }
const typ* combineTypes(combineContext, const typ*, const typ*) { notYet("a redeclaration"); }
std::pair<varinfo*, bool> makeGlobalVarinfo(bool, varinfo*) { notYet("a redeclaration"); }
const typ* conditionalConversion(const typ*, const typ*) { notYet("a conditional expression"); }
initResult doInitializer(varinfo*, const Cabs::init_expression*) { notYet("an initialiser"); }
chunk assignInit(const lval*, const Zop::init*, const typ*, chunk) { notYet("an initialiser"); }
chunk doDecl(bool, const Cabs::definition*) { notYet("a declaration"); }
void doTypedef(const Cabs::specifier&, const std::vector<Cabs::name>&) { notYet("a typedef"); }
void doOnlyTypedef(const Cabs::specifier&) { notYet("a declaration"); }
varinfo* createGlobal(const specResult&, const Cabs::init_name&) { notYet("a declaration"); }
chunk createLocal(const specResult&, const Cabs::init_name&) { notYet("a declaration"); }

}  // namespace Cabs2zop
