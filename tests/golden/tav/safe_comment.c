/* Safe-function pragmas become comments wherever they stand; a name that
   holds the end of a comment must not end the comment early. */
int f(int *p);
int g(int *p);
#pragma tav_no_retain("f", "g")
#pragma tav_no_retain
#pragma tav_no_retain("evil*/ int injected; /*")
#pragma pack(4)
int use(void) { int x = 0; return f(&x) + g(&x); }
#pragma tav_no_retain("late")
