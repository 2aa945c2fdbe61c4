/* A redeclaration produces no global: nothing is dropped, the text is
   still put in. */
int x;
extern int x;
int after;
