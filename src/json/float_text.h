#pragma once
// Text of a double in the shortest form that reads back to the same value: plain
// notation with at least one fraction digit ("3.0", "0.001", "1000000.0") while the
// decimal exponent stays within 16 digits, else scientific ("1e20", "1.5e-7").
// Non-finite values give "NaN", "inf" and "-inf" (the writer puts null instead).

#include <string>

namespace brevanto::json {

std::string format_f64(double value);

}  // namespace brevanto::json
