// Entry point of the zoply executable; the driver lives in the core library.
#include "driver/initall.h"
#include "driver/main.h"

#ifdef ZOPLY_WITH_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef ZOPLY_WITH_MIMALLOC
  // Pages freed during elaboration go back to the system at once rather than
  // after a delay: the peak stays below the C library allocator's.
  mi_option_set(mi_option_decommit_delay, 0);
#endif
  initAll();
  Main::run(argc, argv);
}
