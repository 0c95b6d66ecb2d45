#pragma once
// Figures derived from the books (the number of bookings with open anomalies, say), kept by key
// with the books generation they were counted under. The generation moves at every write to a
// table of the books: the bookings and their lines, the chart, the VAT codes and filings, the
// anomaly dismissals. Every connection of the storage counts its changes to those tables,
// triggers and cascades included, whichever road writes them. Read the generation before
// reading the books, and keep the figure under it; a figure kept under an older generation is
// the last count, which a caller may answer while a recount runs in the background:
//
//   const std::uint64_t generation = storage::books_generation(storage);
//   const auto kept = storage::last_books_figure(storage, key);
//   if (kept && kept->generation == generation) return kept->figure;
//   const std::int64_t figure = ...;  // read from the books
//   storage::keep_books_figure(storage, key, figure, generation);

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {

std::uint64_t books_generation(const SqliteStorage& storage);

struct KeptFigure {
  std::int64_t figure;
  std::uint64_t generation;  // the books generation it was counted under
};
// The figure last kept under the key, however the books changed since.
std::optional<KeptFigure> last_books_figure(const SqliteStorage& storage, const std::string& key);
// Not kept when this thread's connection holds uncommitted changes to the books, nor over a
// figure of a later generation.
void keep_books_figure(const SqliteStorage& storage, std::string key, std::int64_t figure, std::uint64_t generation);

// Any value derived from the books (a check's findings, a list) kept the same way, read back
// as the type it was kept as; a value is answered only under the generation it was read in.
//
//   if (auto kept = storage::kept_books_value<Findings>(storage, key, generation)) return *kept;
std::any kept_books_any(const SqliteStorage& storage, const std::string& key, std::uint64_t generation);
void keep_books_any(const SqliteStorage& storage, std::string key, std::any value, std::uint64_t generation);

template <class T>
std::shared_ptr<const T> kept_books_value(const SqliteStorage& storage, const std::string& key,
                                          std::uint64_t generation) {
  const std::any kept = kept_books_any(storage, key, generation);
  const auto* value = std::any_cast<std::shared_ptr<const T>>(&kept);
  return value != nullptr ? *value : nullptr;
}

template <class T>
void keep_books_value(const SqliteStorage& storage, std::string key, T value, std::uint64_t generation) {
  keep_books_any(storage, std::move(key), std::make_shared<const T>(std::move(value)), generation);
}

// Runs recount on the storage's own background thread, after the recounts asked for before,
// unless a recount of the key waits already; the storage it is handed lives as long as the
// call. A recount's reads share one connection of the pool, whose page cache is emptied when it
// ends; the thread hands the memory a recount freed back to the system and logs a recount that
// throws. The storage stops the thread when it goes, after the recount under way.
void recount_books_figure(const SqliteStorage& storage, std::string key,
                          std::function<void(const SqliteStorage&)> recount);
// Returns when no recount waits or runs.
void wait_for_recounts(const SqliteStorage& storage);

}  // namespace brevanto::storage
