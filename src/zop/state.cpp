/*
 * Defines the framework's shared cells and fills them in a single function. Until initState() has
 * run, the predefined type and constant pointers are null, so it must come before any code that
 * uses them. It works in dependency order: options and counters first, then basic types, the
 * pointers built on them, and last the cells that alias those types.
 */
#include "zop/state.h"

#include "zop/zopversion.h"

namespace Zop {

std::string zopVersion;
int zopMajor, zopMinor, zopRevision;
std::string tavVersion;
int tavMajor, tavMinor, tavRevision;

Options opts;

location currentLoc;
const global* currentGlobal;

const typ* stringLiteralType;
const typ* pointerSizedUIntType;
const typ* pointerSizedIntType;
ikind sizeofKind;
const typ* sizeofType;
ikind wcharKind;
const typ* wcharType;
bool zopInitialised;

const typ* voidType;
const typ* intType;
const typ* uintType;
const typ* longType;
const typ* ulongType;
const typ* charType;
const typ* charPtrType;
const typ* constCharPtrType;
const typ* voidPtrType;
const typ* intPtrType;
const typ* uintPtrType;
const typ* doubleType;

const exp* zeroExp;
const exp* oneExp;
const exp* minusOneExp;

file* dummyFile;

// Reads the cell at the time of the call, so the caller must have stored the wanted location
// first.
Pretty::doc d_thisloc() { return d_loc(currentLoc); }

void initState() {
  zopVersion = std::string(Zopversion::zopVersion);
  zopMajor = Zopversion::zopMajor;
  zopMinor = Zopversion::zopMinor;
  zopRevision = Zopversion::zopRevision;
  tavVersion = std::string(Zopversion::tavVersion);
  tavMajor = Zopversion::tavMajor;
  tavMinor = Zopversion::tavMinor;
  tavRevision = Zopversion::tavRevision;

  // Restores the member defaults, such as lineLength 80, so options set before this call are lost.
  opts = {};
  threadMarksMade = {};
  labelAddressesMade = 0;

  currentLoc = unknownLoc;
  currentGlobal = mk<GText>("dummy");

  // Each value is built after the values it contains.
  voidType = mk<TVoid>();
  intType = mk<TInt>(IInt);
  uintType = mk<TInt>(IUInt);
  longType = mk<TInt>(ILong);
  ulongType = mk<TInt>(IULong);
  charType = mk<TInt>(IChar);
  charPtrType = mk<TPtr>(charType);
  // The attribute sits on the char, so the pointee is const and the pointer is not.
  constCharPtrType = mk<TPtr>(mk<TInt>(IChar, attributes{mk<attribute>("const")}));
  voidPtrType = mk<TPtr>(voidType);
  intPtrType = mk<TPtr>(intType);
  uintPtrType = mk<TPtr>(uintType);
  doubleType = mk<TFloat>(FDouble);

  zeroExp = mk<Const>(mk<CInt64>(0, IInt));
  oneExp = mk<Const>(mk<CInt64>(1, IInt));
  minusOneExp = mk<Const>(mk<CInt64>(-1, IInt));

  // Copies the pointer built above; assigned earlier, it would be null on a first run.
  stringLiteralType = charPtrType;
  pointerSizedUIntType = voidType;
  pointerSizedIntType = voidType;
  sizeofKind = IUInt;
  sizeofType = voidType;
  wcharKind = IChar;
  wcharType = voidType;
  zopInitialised = false;

  dummyFile = mk<file>();
  dummyFile->fileName = "<dummy>";
}

}  // namespace Zop
