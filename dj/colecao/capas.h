#pragma once
// Cover pictures as the list, the player's display and the stick use them: square JPEGs of
// 240 × 240 and 80 × 80 made from the picture a file embeds, kept once per distinct picture.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace k7 {

inline constexpr int LADO_DA_CAPA = 240;
inline constexpr int LADO_DA_MINIATURA = 80;

struct CapaReduzida {
  std::vector<std::uint8_t> grande;   // 240 × 240 JPEG
  std::vector<std::uint8_t> pequena;  // 80 × 80 JPEG
};

// Decodes a JPEG or PNG picture, keeps its centred square and encodes both sizes. Throws
// std::runtime_error on a picture it cannot read.
CapaReduzida reduzirCapa(std::span<const std::uint8_t> imagem);

// Width and height of a JPEG or PNG picture; none when it cannot be decoded.
struct Dimensoes {
  int largura = 0, altura = 0;
};
std::optional<Dimensoes> dimensoesDaImagem(std::span<const std::uint8_t> imagem);

// The covers of the store: "<hash>.jpg" (240) and "<hash>_p.jpg" (80) in one folder, the hash
// being the SHA-256 of the picture as embedded, so a picture many files share is kept once.
class PastaDeCapas {
 public:
  explicit PastaDeCapas(std::filesystem::path pasta) : pasta_(std::move(pasta)) {}
  PastaDeCapas(const PastaDeCapas&) = delete;
  PastaDeCapas& operator=(const PastaDeCapas&) = delete;
  // Reduces and writes the picture unless it is there already; returns its hash. Any thread;
  // throws on a picture that cannot be read or a disk that refuses the files.
  std::string guardar(std::span<const std::uint8_t> imagem) const;
  // The stored JPEG of that size; none when the hash is not a stored cover.
  std::optional<std::vector<std::uint8_t>> ler(const std::string& hash, bool pequena) const;
  // Removes the covers no record names any more, and what an interrupted write left. Only
  // names this folder gives are touched. Call it while no cover is being stored.
  void varrer(const std::unordered_set<std::string>& emUso) const;

 private:
  std::filesystem::path pasta_;
  // The analysis workers store the covers of one album at the same moment: one writes, the
  // others then find the files there.
  mutable std::mutex m_;
};

}  // namespace k7
