#pragma once
// The DJ's audio files as the collection sees them: which ones it takes, their identity, their
// media type, and title and artist read from the name.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dj/faixa.h"

namespace k7 {

// The identity of a file: name, size and last-modified time joined by "|".
std::string chave(const ArquivoDeAudio& arquivo);

// A file of the DJ's disk: name, size, time and media type now, the bytes read on demand. The
// file is only ever opened for reading. Throws std::runtime_error when it cannot be examined.
ArquivoDeAudio arquivoDoDisco(const std::filesystem::path& caminho);

// The whole file, for the decoder; "Não consegui abrir <nome>." or "Não consegui ler <nome>.".
std::vector<std::uint8_t> lerAudioDoDisco(const std::filesystem::path& caminho);

// Title and artist from a file name: "Artista - Título.mp3"; without " - " the whole base name
// is the title.
struct TituloEArtista {
  std::string titulo;
  std::string artista;
};
TituloEArtista tituloEArtista(std::string_view nomeDoArquivo);

// Whether the collection takes a file of this name (by its extension, in any case).
bool extensaoDeAudio(std::string_view nome);
// The media type of a file name's extension; empty when it is not audio the collection takes.
std::string tipoDaExtensao(std::string_view nome);

}  // namespace k7
