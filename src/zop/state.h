#pragma once
// The state the whole intermediate-language framework shares: configuration
// cells set by command-line options, the current location and global that
// the walkers keep up to date, the predefined types and constants, the
// machine-dependent cells (placeholders until the initialisation fills them
// from the machine model) and the placeholders made at start-up.
//
// Every cell is one namespace-scope variable read and written by name.
// `initState()` gives every cell its start-up value; nothing here does work
// in a global constructor.

#include <optional>
#include <string>

#include "zop/core.h"
#include "zop/machdep.h"

namespace Zop {

// How the printer spells line directives.
enum lineDirectiveStyle : uint8_t { LineAsComment, LineAsSparseComment, LineHashLine, LineHash };

// ---------------------------------------------------------------------------
// Version constants (copied from Zopversion at start-up)

extern std::string zopVersion;
extern int zopMajor, zopMinor, zopRevision;
extern std::string tavVersion;
extern int tavMajor, tavMinor, tavRevision;

// ---------------------------------------------------------------------------
// Configuration cells, set by command-line options; `initState()` puts back
// these defaults with `opts = {}`.

struct Options {
  bool lowerConstants = true;
  bool insertImplicitCasts = true;
  // The dialect: MSVC rules for sizes, attributes, builtins and printing.
  bool msvcMode = false;
  bool makeStaticGlobal = false;
  bool useLogicalOperators = false;
  bool useComputedGoto = false;
  bool useCaseRange = false;
  bool renameExternInline = false;
  // How line directives are printed; none: no directives.
  std::optional<lineDirectiveStyle> printLnStyle = LineHashLine;
  bool print_ZOP_Input = false;
  bool printZopAsIs = false;
  int lineLength = 80;
  bool warnTruncate = true;
};
extern Options opts;

// ---------------------------------------------------------------------------
// Walk state

extern location currentLoc;           // unknownLoc
extern const global* currentGlobal;   // GText "dummy"

// ---------------------------------------------------------------------------
// Machine-dependent cells (placeholders until the initialisation)

extern const typ* stringLiteralType;     // charPtrType
extern const typ* pointerSizedUIntType;  // voidType
extern const typ* pointerSizedIntType;   // voidType
extern ikind sizeofKind;                 // IUInt
extern const typ* sizeofType;            // voidType
extern ikind wcharKind;                  // IChar
extern const typ* wcharType;             // voidType
extern bool zopInitialised;              // false

// ---------------------------------------------------------------------------
// Predefined types and constants (no attributes unless stated)

extern const typ* voidType;
extern const typ* intType;
extern const typ* uintType;
extern const typ* longType;
extern const typ* ulongType;
extern const typ* charType;
extern const typ* charPtrType;
extern const typ* constCharPtrType;  // pointer to char carrying "const"
extern const typ* voidPtrType;
extern const typ* intPtrType;
extern const typ* uintPtrType;
extern const typ* doubleType;

extern const exp* zeroExp;      // CInt64 0, IInt, no text
extern const exp* oneExp;       // CInt64 1
extern const exp* minusOneExp;  // CInt64 -1

// ---------------------------------------------------------------------------
// Placeholders

extern file* dummyFile;  // "<dummy>", no globals
inline constexpr std::string_view missingFieldName = "___missing_field_name";

// Sets every cell above to its start-up value (and makes the predefined
// values); calling it again resets the state.
void initState();

}  // namespace Zop
