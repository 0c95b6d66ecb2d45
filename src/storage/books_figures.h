#pragma once
// Figures derived from the books (the number of bookings with open anomalies, say), kept by key
// until the next write to a table of the books: the bookings and their lines, the chart, the
// VAT codes and filings, the anomaly dismissals. Every connection of the storage counts its
// changes to those tables, triggers and cascades included, whichever road writes them. Read the
// generation before reading the books, and keep the figure under it:
//
//   const std::uint64_t generation = storage::books_generation(storage);
//   if (auto kept = storage::find_books_figure(storage, key, generation)) return *kept;
//   const std::int64_t figure = ...;  // read from the books
//   storage::keep_books_figure(storage, key, figure, generation);

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {

std::uint64_t books_generation(const SqliteStorage& storage);
// The figure kept under the key when it was kept under exactly this generation.
std::optional<std::int64_t> find_books_figure(const SqliteStorage& storage, const std::string& key,
                                              std::uint64_t generation);
// Not kept when this thread's connection holds uncommitted changes to the books.
void keep_books_figure(const SqliteStorage& storage, std::string key, std::int64_t figure, std::uint64_t generation);

}  // namespace brevanto::storage
