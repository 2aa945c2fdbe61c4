#pragma once
// Type signatures: the structural form of a type in which typedef names are
// gone, structs, unions and enums are named by tag, array lengths are plain
// numbers and argument names are dropped. Two types are the same type when
// their signatures are equal (`equal(const typsig*, const typsig*)`).
//
// An array whose length does not fold to a constant (a variable-length
// array) has a signature of its own: TSBase of the array type with its
// typedefs unrolled and its length folded. It equals the signature of an
// array of the same element type and the same length expression, and
// differs from every array of constant or unknown length.

#include <functional>

#include "zop/core.h"

namespace Zop {

using attrFilter = std::function<attributes(const attributes&)>;

// The signature of t. With ignoreSign, integer kinds count as their
// unsigned versions. filter is applied to every attribute list before it
// goes into the signature (callers drop the attributes they want to ignore).
const typsig* typeSigWithAttrs(bool ignoreSign, const attrFilter& filter, const typ* t);
const typsig* typeSigWithAttrs(const attrFilter& filter, const typ* t);
// All attributes kept, signs distinguished.
const typsig* typeSig(const typ* t);
// equal(typeSig(a), typeSig(b)), without building the signatures where the
// answer is plain (the same type, or two unattributed scalar types).
bool sameTypeSig(const typ* a, const typ* b);

// s with a merged into its outer attributes; with a empty, s itself.
const typsig* typeSigAddAttrs(const attributes& a, const typsig* s);
// s with its outer attributes replaced by a.
const typsig* setTypeSigAttrs(const attributes& a, const typsig* s);
// The outer attributes of s.
attributes typeSigAttrs(const typsig* s);

// Points the printer's forward reference at typeSig.
void initTypeSig();

}  // namespace Zop
