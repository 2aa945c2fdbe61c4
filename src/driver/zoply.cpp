// Entry point of the zoply executable; the driver lives in the core library.
#include "driver/initall.h"
#include "driver/main.h"

int main(int argc, char** argv) {
  initAll();
  Main::run(argc, argv);
}
