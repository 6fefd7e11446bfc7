#pragma once
// The user's persistent store: one SQLite file in the data folder. Holds the key-value
// table (learned controller map, Spotify state) and, later, the collection's tables.
// When the file cannot be opened the store says so and keeps everything in memory for
// this run, so the program still works, only without memory across starts.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.h"

namespace k7 {

class Armazem {
 public:
  static constexpr const char* ARQUIVO = "k7dj.sqlite";

  // Opens <pasta>/k7dj.sqlite, creating the folder. Never throws.
  explicit Armazem(const std::filesystem::path& pasta);
  // The store of the user's data folder (pastaDeDados()).
  static Armazem padrao();

  bool disponivel() const { return banco_ != nullptr; }
  // Why the store is unavailable (empty when it is available).
  const std::string& motivo() const { return motivo_; }

  std::optional<std::string> ler(std::string_view chave) const;
  // Returns false when the value could only be kept in memory.
  bool gravar(std::string_view chave, std::string_view valor);
  bool apagar(std::string_view chave);

  // The open database for tables of other subsystems; nullptr when unavailable.
  Banco* banco() { return banco_.get(); }

 private:
  std::unique_ptr<Banco> banco_;
  std::string motivo_;
  // Values that could not reach the file (store unavailable or a failed write); they win
  // over the file for the rest of the run. An empty optional marks a key deleted in memory.
  std::map<std::string, std::optional<std::string>, std::less<>> memoria_;
};

}  // namespace k7
