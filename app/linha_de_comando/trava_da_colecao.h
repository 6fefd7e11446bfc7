#pragma once
// The collection's lock for a subcommand that writes the store: the window's lock file
// (k7dj.lock in the data folder, as the window's single-instance rule keeps it), taken for the
// subcommand's run. A window holding it means the store is the window's: the subcommand refuses.
// A window started meanwhile finds the lock held and leaves the collection alone.

#include <filesystem>
#include <optional>
#include <string>

namespace k7 {

class TravaDaColecao {
 public:
  explicit TravaDaColecao(std::filesystem::path pastaDeDados);
  ~TravaDaColecao();
  TravaDaColecao(const TravaDaColecao&) = delete;
  TravaDaColecao& operator=(const TravaDaColecao&) = delete;
  // Empty when taken; else why not, in Portuguese.
  const std::optional<std::string>& recusa() const { return recusa_; }

 private:
  std::filesystem::path arquivo_;
  std::optional<std::string> recusa_;
  bool minha_ = false;
};

}  // namespace k7
