/* Only the global of the last declarator is replaced; the text shows both. */
int x;
int y = 1, z = 2;
int w;
