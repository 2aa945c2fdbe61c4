// Entry point of the zoply executable; the driver lives in the core library.
#include "initall.h"
#include "main.h"

int main(int argc, char** argv) {
  initAll();
  Main::run(argc, argv);
}
