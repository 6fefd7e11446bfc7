#pragma once
// The tags DJs' files carry (ID3v2/ID3v1, Vorbis comments, FLAC, MP4 atoms, AIFF/WAV ID3
// chunks): the texts the list and the stick show and the embedded cover picture.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

struct Etiquetas {
  // Valid UTF-8, trimmed; empty where the file has no such tag.
  std::string titulo, artista, album, genero, comentario;
  int ano = 0;
  std::vector<std::uint8_t> capa;  // the picture as embedded (JPEG or PNG); the front cover first
};

// The tags of a file given by its bytes; the format comes from the name's extension. None when
// the format has no tags this reads or they cannot be read: a damaged tag block is no error, the
// file is then known by its name.
std::optional<Etiquetas> lerEtiquetas(std::span<const std::uint8_t> bytes, std::string_view nome);
// The same from a file on the disk, reading only the parts that hold the tags. `comCapa`: also
// the picture (skipped where only the texts are wanted, as at import). `nome`: the name whose
// extension tells the format, when the file's own does not (the store's copies have none).
std::optional<Etiquetas> lerEtiquetasDoDisco(const std::filesystem::path& caminho, bool comCapa = true,
                                             std::string_view nome = {});

// Title and artist of the tags where present and not blank, else of the file name
// (tituloEArtista); album, genre and year of the tags. The record's key is left alone.
void aplicarEtiquetas(Faixa& f, const std::optional<Etiquetas>& e);

}  // namespace k7
