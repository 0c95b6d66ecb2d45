#include <iostream>

#include "core/version.h"

int main() {
  std::cout << "Brevanto v" << brevanto::kVersion << '\n';
  return 0;
}
