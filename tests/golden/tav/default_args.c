/* The blocking primitives called with their arguments left out are completed
   to the three-argument forms; a timed wait becomes a sleep. */
typedef struct tav_condvar tav_condvar;
__attribute__((cps)) int tav_sleep(int sec, int usec, tav_condvar *c);
__attribute__((cps)) int tav_io_wait(int fd, int events, tav_condvar *c);
__attribute__((cps)) void tav_wait(tav_condvar *c);
int (*other)(int, ...);

__attribute__((cps)) int worker(tav_condvar *c, int fd) {
  int r;
  r = tav_sleep(1);
  tav_sleep(1, 500);
  tav_sleep(2, 5, c);
  tav_wait(c, 3);
  tav_wait(c, 3, 50);
  tav_wait(c);
  r += tav_io_wait(fd, 1);
  r += tav_io_wait(fd, 1, c);
  other(1);
  return r;
}
