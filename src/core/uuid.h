#pragma once

#include <string>

namespace brevanto::core {

// A random (version 4) UUID: 36 lower-case characters in groups 8-4-4-4-12.
std::string new_uuid();
// The same without hyphens: 32 lower-case hexadecimal characters.
std::string new_uuid_simple();

}  // namespace brevanto::core
