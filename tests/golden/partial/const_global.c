/* With a four-byte int N is 8, so main sets table[7] and returns 8. */
const int N = sizeof(int) * 2;
int table[8];
int main(void) {
  int i = N - 1;
  table[i] = N;
  return table[7];
}
