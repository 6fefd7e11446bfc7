/*
 * Gives a test its own folder under the system's temporary folder, which is deleted with its
 * contents when the object is destroyed.
 */
#pragma once
#include <filesystem>
#include <random>
#include <string>

namespace k7::teste {

// A fresh folder under the system's temporary folder, removed with everything in it.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::random_device rd;
    caminho_ = std::filesystem::temp_directory_path() / ("k7dj-teste-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(caminho_);
  }
  ~PastaTemporaria() {
    std::error_code ec;
    // Owner rights are added back first, so a test that locked this folder still leaves it
    // removable; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(caminho_, ec);
  }
  // Not copyable, so only one object ever removes the folder.
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  const std::filesystem::path& caminho() const { return caminho_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return caminho_ / p; }

 private:
  std::filesystem::path caminho_;
};

}  // namespace k7::teste
