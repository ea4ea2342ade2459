// hinv: the household inventory program, and its command-line tools.
#include <cstdio>

int main(int argc, char** argv) {
  std::puts("HINV is being built.");
  return 0;
}
