#pragma once
// Writes parsed syntax back as C text, in source order, through the token
// output of Whitetrack (one blank before every text; no line breaks of its
// own except around pragmas, which need a line to themselves).
//
// Long chains (statement lists, else-if chains, left- or right-deep operator
// chains, big initialisers) are printed from an explicit work list, so the
// depth of the input never becomes depth of the C++ stack.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/cabs.h"
#include "frontend/whitetrack.h"

namespace Cprint {

// The dialect (MSVC or GCC) and the line-directive style are the
// intermediate language's (`Zop::opts.msvcMode`, `Zop::opts.printLnStyle`):
// the lexer, the parser and this printer read that one record.
struct Options {
  bool printComments = false;  // write node-kind comments into the output
};
extern Options opts;

void printFile(std::FILE* out, const Cabs::file& f);
void print_defs(const std::vector<const Cabs::definition*>& defs);
void print_def(const Cabs::definition* d);
void print_block(const Cabs::block& b);
void print_statement(const Cabs::statement* s);
void print_substatement(const Cabs::statement* s);
void print_expression(const Cabs::expression* e);
void print_comma_exps(const std::vector<const Cabs::expression*>& l);
void print_init_expression(const Cabs::init_expression* i);
// The operator text of a UNARY or BINARY expression, "" for any other.
const char* get_operator(const Cabs::expression* e);
void print_specifiers(const Cabs::specifier& spec);
void print_type_spec(const Cabs::typeSpecifier* ts);
void print_decl(const std::string& name, const Cabs::decl_type* d);
void print_name(const Cabs::name& n);
void print_single_name(const Cabs::single_name& sn);
void print_onlytype(const Cabs::specifier& spec, const Cabs::decl_type* d);
void print_name_group(const Cabs::name_group& g);
void print_init_name(const Cabs::init_name& in);
void print_init_name_group(const Cabs::init_name_group& g);
void print_field_group(const Cabs::field_group& g);
void print_params(const std::vector<Cabs::single_name>& params, bool variadic);
void print_attributes(const Cabs::attributes& attrs);
void print_string(const std::string& s);
void print_wstring(const std::vector<int64_t>& l);
void comprint(const char* label);
std::string comstring(const std::string& s);

// Back to the start-up settings.
void reset();

}  // namespace Cprint
