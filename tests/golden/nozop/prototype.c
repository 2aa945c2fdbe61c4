/* A prototype of a new function: its declaration is the one replaced. */
int first(void);
int second(int, char *);
int third(void) { return first(); }
