#include "templates/coa/catalogue.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "core/file.h"
#include "json/error.h"
#include "json/utf8.h"
#include "templates/coa/builtin.h"
#include "templates/coa/log.h"
#include "templates/coa/wire.h"

namespace brevanto::coa {
namespace {

namespace fs = std::filesystem;

using Catalogue = std::map<std::string, Template>;  // std::string orders by unsigned bytes

// The part of a file name after its last dot; a name whose only dot is its first character has
// none. Compared exactly: "x.JSON" and "x.json.bak" are no documents.
bool is_json_name(std::string_view name, std::string_view* stem = nullptr) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "json") return false;
  if (stem) *stem = name.substr(0, dot);
  return true;
}

// A later template with the same id takes the place of the earlier one.
void put(Catalogue& catalogue, Template t) {
  std::string id = t.id;
  catalogue.insert_or_assign(std::move(id), std::move(t));
}

void add_builtins(Catalogue& catalogue) {
  for (const BuiltinDocument& document : builtin_documents()) {
    std::string_view stem;
    if (!is_json_name(document.file_name, &stem) || stem == "schema") continue;
    try {
      put(catalogue, read_template(document.text));
    } catch (const json::JsonError& e) {
      log()->warn("built-in template {} parse error: {}", document.file_name, e.message);
    }
  }
}

bool inside(const fs::path& folder, const fs::path& target) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return end == folder.end();
}

// The text of one local document, or the reason it cannot be read.
std::string read_local(const fs::path& folder, const fs::directory_entry& entry) {
  std::error_code ec;
  if (entry.is_symlink(ec)) {
    std::error_code target_ec;
    const fs::path target = fs::weakly_canonical(entry.path(), target_ec);
    const fs::path home = fs::weakly_canonical(folder, ec);
    if (target_ec || ec || !inside(home, target)) {
      throw std::runtime_error("symbolic link leads out of the templates folder");
    }
  }
  const fs::file_status status = fs::status(entry.path(), ec);
  // Pipes and devices are not opened: reading one could wait forever.
  if (!ec && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    throw std::runtime_error("not a regular file");
  }
  std::string text = core::read_whole_file(entry.path(), kMaxLocalTemplateBytes);
  if (!json::is_valid_utf8(text)) throw std::runtime_error("stream did not contain valid UTF-8");
  return text;
}

void add_local(Catalogue& catalogue, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;  // no folder, or none that can be listed: the built-ins alone
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (!is_json_name(entry.path().filename().native())) continue;
    const std::string path = (folder / entry.path().filename()).string();
    std::string text;
    try {
      text = read_local(folder, entry);
    } catch (const std::exception& e) {
      log()->warn("local template {} read error: {}", path, e.what());
      continue;
    }
    try {
      put(catalogue, read_template(text));
    } catch (const json::JsonError& e) {
      log()->warn("local template {} parse error: {}", path, e.message);
    }
  }
}

}  // namespace

std::optional<fs::path> local_templates_dir(const std::string& database_path) {
  if (database_path.empty()) return std::nullopt;
  return fs::path(database_path).parent_path() / "templates";
}

std::vector<Template> load_coa_templates(const std::optional<fs::path>& local_dir) {
  Catalogue catalogue;
  add_builtins(catalogue);
  if (local_dir) add_local(catalogue, *local_dir);
  std::vector<Template> templates;
  templates.reserve(catalogue.size());
  for (auto& [id, t] : catalogue) templates.push_back(std::move(t));
  return templates;
}

const Template& find_coa_template(const std::vector<Template>& catalogue, const std::string& id) {
  for (const Template& t : catalogue) {
    if (t.id == id) return t;
  }
  throw core::DomainError::not_found("coa-template", id);
}

}  // namespace brevanto::coa
