#pragma once
// Escapes for the text between the quotes of C character and string
// literals. Every result is printable ASCII; the quotes are the caller's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Escape {

// The escape of one byte: the named escapes for 7-13, both quotes and the
// backslash, the byte itself for the other printable characters, and a
// three-digit octal escape for everything else.
std::string escape_char(unsigned char c);
// The escapes of every byte, concatenated.
std::string escape_string(std::string_view s);
// The escape of one wide character: as escape_char below 0x100, octal below
// 0x200, \uXXXX below 0x10000 and \UXXXXXXXX below 0x100000000. Negative
// codes and codes from 0x100000000 up raise Errormsg::InvalidArgument.
std::string escape_wchar(int64_t code);
// The escapes of every code, concatenated.
std::string escape_wstring(const std::vector<int64_t>& codes);
// True when the code lies below the bound.
bool limit(int64_t bound, int64_t code);

// Appends the escape of one byte or one wide character to a buffer; the
// string escapers are built from these.
void appendChar(std::string& buf, unsigned char c);
void append(std::string& buf, int64_t code);

}  // namespace Escape
