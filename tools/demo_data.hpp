#pragma once
// The bundled demo table: French orders with accents, amounts, dates and free-text comments, some
// of them quoted (commas, doubled quotes, line breaks). Generated from a seed, byte for byte the
// same on every machine and every run.

#include <cstdint>
#include <string>

namespace tarnix_tools {

// Size of the demo file the inspector generates when run without a file.
inline constexpr uint64_t kDemoBytes = 300'000'000;
// Seed of that file, chosen so that the first screen already shows a line break inside a quoted
// comment, doubled quotes, negative and missing amounts and a postal code with a leading zero.
inline constexpr uint64_t kDemoSeed = 249;

// Header line of the demo table (without its line feed).
inline constexpr const char* kDemoHeader =
    "id,date,client,ville,code_postal,montant,quantité,statut,commentaire";

// Returns the demo rows: the header, then whole rows until the text reaches `target_bytes` (the
// last row may pass it; at least one data row). Every row ends with LF.
std::string demo_csv_bytes(uint64_t target_bytes, uint64_t seed);

// Writes the same bytes as demo_csv_bytes to `path`, through `path` + ".tmp" renamed once complete,
// so an interrupted run never leaves a partial file under `path`. On failure removes the temporary
// file, sets `error` (when given) and returns false.
bool write_demo_csv(const std::string& path, uint64_t target_bytes, uint64_t seed,
                    std::string* error = nullptr);

}  // namespace tarnix_tools
