/* A server waits on three pipes with tav_io_wait while its clients write
   at staggered times; each request is answered as it arrives. */
#include "tav.h"
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#define CLIENTS 3

static int pipes[CLIENTS][2];
/* A quarter of a second between writes: the order of the answers is the
   order of the writes even on a busy machine. */
static const int delays[CLIENTS] = {600, 100, 350};

__attribute__((cps)) void client(int id, int delay_ms) {
  char c = (char)('a' + id);
  tav_sleep(0, delay_ms * 1000, 0);
  if (write(pipes[id][1], &c, 1) != 1)
    printf("client %d: write failed\n", id);
}

__attribute__((cps)) void handler(int id) {
  char c = '?';
  if (tav_io_wait(pipes[id][0], POLLIN, 0) & POLLIN)
    if (read(pipes[id][0], &c, 1) != 1)
      c = '!';
  printf("request %c from client %d\n", c, id);
}

int main(void) {
  int i;
  for (i = 0; i < CLIENTS; i++)
    if (pipe(pipes[i]) != 0)
      return 1;
  for (i = 0; i < CLIENTS; i++)
    tav_spawn handler(i);
  for (i = 0; i < CLIENTS; i++)
    tav_spawn client(i, delays[i]);
  return 0;
}
