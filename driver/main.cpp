// The program's entry point.
#include "engine/util/AbConst.h"

int main() {
  InitMessages();
  return 0;
}
