#pragma once
// The catalogue of chart-of-accounts templates: the built-in documents joined with the JSON
// files an administrator puts in the folder "templates" beside the database. It is built
// afresh for every request, so a file added, changed or removed counts from the next one on;
// nothing is cached and the folder is never written.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "templates/coa/model.h"

namespace brevanto::coa {

// A local document larger than this is passed over with a read warning.
inline constexpr std::size_t kMaxLocalTemplateBytes = 4u << 20;

// The folder "templates" in the directory of the database file; none for an empty path.
// Does not look at the disk.
std::optional<std::filesystem::path> local_templates_dir(const std::string& database_path);

// Every template by id, in ascending byte order of the ids. Built-ins come first (the schema
// document passed over), then the local folder's files ending exactly in ".json", in the order
// the file system lists them: a later template with the same id replaces the earlier one, so
// a local file overrides a built-in. Sub-folders are not entered, and a symbolic link that
// leads out of the folder is not followed. Never fails: a document that cannot be read or is
// no template is logged as a warning and left out.
std::vector<Template> load_coa_templates(const std::optional<std::filesystem::path>& local_dir);

// The template whose id equals id exactly; NotFound ("coa-template", id) otherwise.
const Template& find_coa_template(const std::vector<Template>& catalogue, const std::string& id);

}  // namespace brevanto::coa
