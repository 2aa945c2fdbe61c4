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
  if (opts.envMachine)
    Machdep::currentMachine = *opts.envMachine;
  else if (opts.msvcMode)
    Machdep::currentMachine = Machdep::msvcMachine;
  else
    Machdep::currentMachine = Machdep::gccMachine;
  const Machdep::machineModel& m = Machdep::currentMachine;

  stringLiteralType = m.const_string_literals ? constCharPtrType : charPtrType;
  pointerSizedUIntType = mk<TInt>(findIkindSz(true, m.sizeof_pointer));
  pointerSizedIntType = mk<TInt>(findIkindSz(false, m.sizeof_pointer));
  sizeofKind = findIkindName(m.size_t_name);
  sizeofType = mk<TInt>(sizeofKind);
  wcharKind = findIkindName(m.wchar_t_name);
  wcharType = mk<TInt>(wcharKind);
  charIsUnsigned = m.char_is_unsigned;
  littleEndian = m.little_endian;
  underscoreName = m.underscore_name;
  zopInitialised = true;

  // opts.msvcMode is read again here: a model from the environment together with
  // --MSVC gives that model and the MSVC list.
  if (opts.msvcMode)
    initMsvcBuiltins();
  else
    initGccBuiltins();
}

}  // namespace Zop
