#pragma once
// The records and variants of the intermediate language (types.h, exp.h,
// stmt.h), with the operations that belong to the data itself: structural
// equality of the immutable values, comparison of locations and the
// location accessors.

#include "zop/base.h"
#include "zop/exp.h"
#include "zop/stmt.h"
#include "zop/types.h"

namespace Zop {

// ---------------------------------------------------------------------------
// Structural equality
//
// Two immutable values are equal when they are built from the same
// constructors with equal components. Shared records met on the way
// (varinfo, fieldinfo, compinfo, enuminfo, typeinfo, the statement of a
// label cell) compare by identity, so equality never enters the cycles that
// go through them. Identical pointers are equal at once; nullptr (an absent
// optional node) equals only nullptr.

bool equal(const typ* a, const typ* b);
bool equal(const exp* a, const exp* b);
bool equal(const lval* a, const lval* b);
bool equal(const lhost* a, const lhost* b);
bool equal(const offset* a, const offset* b);
bool equal(const constant* a, const constant* b);
bool equal(const init* a, const init* b);
bool equal(const attribute* a, const attribute* b);
bool equal(const attrparam* a, const attrparam* b);
bool equal(const typsig* a, const typsig* b);
bool equal(const attributes& a, const attributes& b);

// ---------------------------------------------------------------------------
// Locations

// Negative when a comes before b, zero when equal, positive after: by file
// name (byte-wise), then line, then byte offset. Only the sign is meaningful.
int compareLoc(const location& a, const location& b);

// The file name, ":" and the line (the byte offset is not printed); a
// printer for "%a".
Pretty::doc d_loc(const location& l);
// d_loc of the current location; for "%t".
Pretty::doc d_thisloc();

// The location of an instruction, a global and a statement kind;
// unknownLoc where the construct has none of its own.
location get_instrLoc(const instr* i);
location get_globalLoc(const global* g);
location get_stmtLoc(const stmtkind* k);

// The argument list of a function type, or the empty list when there is
// none (a function without prototype).
const std::vector<funarg>& argsToList(const std::optional<std::vector<funarg>>& args);

}  // namespace Zop
