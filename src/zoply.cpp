// Entry point of the zoply executable; the driver lives in the core library.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fputs("Usage: zoply [options] source-files\n", stderr);
    return 0;
  }
  std::fputs("No arguments for ZOP\n", stderr);
  return 0;
}
