/* Spawns whose arguments are elements of local arrays, the everyday
   `int fds[2]; pipe(fds); tav_spawn reader(fds[0]);`: each value is taken
   as the spawn starts, from main and from a cps function, in a loop too. */
#include "tav.h"
#include <stdio.h>
#include <poll.h>
#include <unistd.h>

struct C {
  int id;
};

__attribute__((cps)) void show(int v) {
  tav_yield();
  printf("got %d\n", v);
}

__attribute__((cps)) void reader(int fd) {
  char c;
  while ((tav_io_wait(fd, POLLIN) & (POLLIN | POLLHUP)) && read(fd, &c, 1) == 1) printf("read %c\n", c);
  close(fd);
}

__attribute__((cps)) void t(void) {
  int p[2] = {1, 2};
  int vals[3] = {4, 5, 6};
  struct C cs[2] = {{7}, {8}};
  for (int i = 0; i < 2; i++) tav_spawn show(vals[i]);
  tav_spawn show(p[0]);
  tav_spawn show(cs[1].id);
}

int main(void) {
  int q[2] = {3, 9};
  int fds[2];
  if (pipe(fds) != 0) return 1;
  tav_spawn reader(fds[0]);
  tav_spawn show(q[1]);
  tav_spawn t();
  if (write(fds[1], "ab", 2) != 2) return 1;
  close(fds[1]);
  return 0;
}
