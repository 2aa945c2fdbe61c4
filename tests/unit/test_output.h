#pragma once
// What a piece of code writes on a stdio stream, as a string: the stream is
// a memory stream handed to the code and closed after it.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TestOutput {

template <class F>
std::string written(F&& f) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  f(out);
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

}  // namespace TestOutput
