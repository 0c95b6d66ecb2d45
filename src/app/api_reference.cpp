// Prints the API reference of the server's routes (api/reference.h) on standard output;
// `make api-reference` writes it to docs/openapi.json.

#include <iostream>

#include "api/reference.h"

int main() {
  std::cout << brevanto::api::api_reference(brevanto::api::api_route_groups());
  return std::cout ? 0 : 1;
}
