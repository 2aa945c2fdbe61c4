#pragma once
// The one-time initialisation of the intermediate language from the chosen
// machine model: the string literal, pointer-sized, size_t and wchar_t types,
// char signedness, byte order, underscore names, and the builtin table.
// Called by the driver once the command line is read, and again by the
// elaboration of each file; only the first successful call does anything.

namespace Zop {

// Fails (Unimplemented, then Errormsg::Error) when the model's pointer size
// matches no integer kind, or its size_t or wchar_t spelling is not one of
// the eight accepted; zopInitialised then stays false.
void initZOP();

}  // namespace Zop
