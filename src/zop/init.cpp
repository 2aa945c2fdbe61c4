// Initialisation of the machine-dependent state and the builtin table.
#include "zop/init.h"

#include <string>

#include "errormsg.h"
#include "zop/builtins.h"
#include "zop/constants.h"
#include "zop/machdep.h"
#include "zop/state.h"

namespace Zop {

namespace {

ikind findIkindSz(bool isUnsigned, int size) {
  try {
    return intKindForSize(size, isUnsigned);
  } catch (const Errormsg::NotFound&) {
    Errormsg::s(Errormsg::unimp("initZOP: cannot find the right ikind for size %d\n", size));
  }
}

ikind findIkindName(const std::string& name) {
  static const std::pair<const char*, ikind> names[] = {
      {"int", IInt},     {"unsigned int", IUInt},     {"long", ILong}, {"unsigned long", IULong},
      {"short", IShort}, {"unsigned short", IUShort}, {"char", IChar}, {"unsigned char", IUChar}};
  for (const auto& [n, k] : names)
    if (name == n) return k;
  Errormsg::s(Errormsg::unimp("initZOP: cannot find the right ikind for type %s\n", name));
}

}  // namespace

void initZOP() {
  if (zopInitialised) return;
  // The model in force: the built-in one from start-up (MSVC mode's is the
  // very same record) unless "ZOP_MACHINE" stored another.
  const Machdep::machineModel& m = Machdep::currentMachine;

  stringLiteralType = m.const_string_literals ? constCharPtrType : charPtrType;
  pointerSizedUIntType = mk<TInt>(findIkindSz(true, m.sizeof_pointer));
  pointerSizedIntType = mk<TInt>(findIkindSz(false, m.sizeof_pointer));
  sizeofKind = findIkindName(m.size_t_name);
  sizeofType = mk<TInt>(sizeofKind);
  wcharKind = findIkindName(m.wchar_t_name);
  wcharType = mk<TInt>(wcharKind);
  zopInitialised = true;

  // A model from the environment together with --MSVC gives that model and
  // the MSVC list.
  if (opts.msvcMode)
    initMsvcBuiltins();
  else
    initGccBuiltins();
}

}  // namespace Zop
