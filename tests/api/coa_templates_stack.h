#pragma once
// The booking stack (journals_stack.h) with what the chart-of-accounts template tests need:
// the local templates folder beside the database, and two callers that must not apply a
// template: kees, Klant of "acme" and "default" (linked to both), and the API key
// "apikey-ada-0001" of ada (Api group of "acme"), bound to "acme".

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {

inline const HeaderList kAdaKey = {{"Authorization", "Bearer apikey-ada-0001"}};

class CoaTemplatesStack : public JournalsStack {
 protected:
  CoaTemplatesStack() {
    const auto& s = db.storage;
    testing::add_user(s, "kees");
    add_session(s, "s-kees", "kees");
    for (const char* company : {"acme", "default"}) {
      join_group(s, "kees", company, "Klant");
      link_company(s, "kees", company);
    }
    add_api_key(s, "key-ada", "apikey-ada-0001", "ada", "acme");
  }

  std::filesystem::path local_dir() const {
    return std::filesystem::path(db.storage.path()).parent_path() / "templates";
  }
  // Writes a file into the local folder, which it makes when missing.
  void put_local(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(local_dir());
    std::ofstream(local_dir() / name, std::ios::binary) << text;
  }

  HttpResponse apply(const Json& body, const HeaderList& headers = as("boss"),
                     const std::string& query = "company_id=default") const {
    return send("POST", "/api/v1/coa-templates/apply?" + query, body, headers);
  }
  std::int64_t rows(const std::string& table, const std::string& company) const {
    return count("SELECT COUNT(*) FROM " + table + " WHERE company_id = '" + company + "'");
  }
};

// A template document with the given id; accounts and journals as JSON arrays.
inline std::string local_template(const std::string& id, const std::string& accounts = "[]",
                                  const std::string& journals = "[]") {
  return R"({"schema_version":"1.0","id":")" + id + R"(","name":{"nl":"Lokaal )" + id +
         R"("},"description":{"nl":"Eigen template"},"country":"NL","accounts":)" + accounts +
         R"(,"journals":)" + journals + "}";
}

}  // namespace brevanto::testing
