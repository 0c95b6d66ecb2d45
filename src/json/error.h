#pragma once
// Failures of the wire readers. The API frame answers a Syntax failure with 400
// ("Failed to parse the request body as JSON: ") and a Data failure with 422
// ("Failed to deserialize the JSON body into the target type: "); a query string
// failure with 400 ("Failed to deserialize query string: ").

#include <exception>
#include <string>
#include <utility>

namespace brevanto::json {

class JsonError : public std::exception {
 public:
  enum class Category {
    Syntax,  // the text is no well-formed JSON (or nests too deep)
    Data,    // well-formed JSON that the record's member rules refuse
  };

  JsonError(Category category, std::string message)
      : category(category), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  Category category;
  // Complete text: path prefix ("lines[1].amount: "), the reason and " at line L column C".
  std::string message;
};

class QueryError : public std::exception {
 public:
  explicit QueryError(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;  // "missing field `id`", "invalid digit found in string", ...
};

}  // namespace brevanto::json
