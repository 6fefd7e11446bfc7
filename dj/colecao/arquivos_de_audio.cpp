/*
 * The collection's view of audio files on disk: names are accepted or refused by extension,
 * extensions map to media types, a file's identity comes from its name, size and modification
 * time, and title and artist are split from its name. arquivoDoDisco measures the file now and
 * leaves the bytes to a reader that opens it only when called.
 */
#include "dj/colecao/arquivos_de_audio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "base/arquivos.h"
#include "base/ascii.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> EXTENSOES = {"mp3", "wav", "aif", "aiff", "m4a", "aac", "flac", "ogg"};

std::string aparadoStr(std::string_view s) {
  return std::string(aparar(s));
}

}  // namespace

namespace {

// Lower-cased text after the last dot: "Set.Final.MP3" gives "mp3"; a name without a dot gives
// empty, which matches no entry of EXTENSOES.
std::string extensao(std::string_view nome) {
  const auto ponto = nome.rfind('.');
  return ponto == std::string_view::npos ? std::string() : minusculasAscii(std::string(nome.substr(ponto + 1)));
}

}  // namespace

bool extensaoDeAudio(std::string_view nome) {
  const auto e = extensao(nome);
  return std::find(EXTENSOES.begin(), EXTENSOES.end(), e) != EXTENSOES.end();
}

std::string tipoDaExtensao(std::string_view nome) {
  const auto e = extensao(nome);
  if (e == "mp3") return "audio/mpeg";
  if (e == "wav") return "audio/wav";
  if (e == "aif" || e == "aiff") return "audio/aiff";
  if (e == "m4a") return "audio/mp4";
  if (e == "aac") return "audio/aac";
  if (e == "flac") return "audio/flac";
  if (e == "ogg") return "audio/ogg";
  return "";
}

std::vector<std::uint8_t> lerAudioDoDisco(const fs::path& caminho) {
  try {
    return lerArquivoInteiro(caminho);
  } catch (const ErroDeLeitura& e) {
    const std::string nome = caminhoParaUtf8(caminho.filename());
    // encontrado() chooses between the read message and the open message; only the file name is
    // shown.
    throw std::runtime_error((e.encontrado() ? "Não consegui ler " : "Não consegui abrir ") + nome + ".");
  }
}

std::string chave(const ArquivoDeAudio& a) {
  // For example "a.mp3|5|7": a change of size or time gives another key, so the same file edited
  // counts as new.
  return a.nome + "|" + std::to_string(a.tamanho) + "|" + std::to_string(a.ultimaModificacao);
}

ArquivoDeAudio arquivoDoDisco(const fs::path& caminho) {
  std::error_code ec;
  const auto tamanho = fs::file_size(caminho, ec);
  if (ec) throw std::runtime_error("Não consegui abrir " + caminhoParaUtf8(caminho.filename()) + ": " + ec.message());
  const auto quando = fs::last_write_time(caminho, ec);
  if (ec) throw std::runtime_error("Não consegui abrir " + caminhoParaUtf8(caminho.filename()) + ": " + ec.message());
  // Converted to the system clock so the count is milliseconds since the system epoch.
  const auto sistema = std::chrono::file_clock::to_sys(quando);
  ArquivoDeAudio a;
  a.nome = caminhoParaUtf8(caminho.filename());
  a.tamanho = tamanho;
  a.ultimaModificacao = std::chrono::duration_cast<std::chrono::milliseconds>(sistema.time_since_epoch()).count();
  a.tipo = tipoDaExtensao(a.nome);
  a.caminho = caminho;
  // The path is captured by value; every call reads the whole file again.
  a.ler = [caminho] { return lerAudioDoDisco(caminho); };
  return a;
}

// "A - B - C.mp3" gives base "A - B - C", artist "A", title "B"; whatever follows the second " - "
// is dropped.
TituloEArtista tituloEArtista(std::string_view nome) {
  const auto ponto = nome.rfind('.');
  const std::string_view base = ponto == std::string_view::npos ? nome : nome.substr(0, ponto);
  constexpr std::string_view SEP = " - ";
  const auto p1 = base.find(SEP);
  if (p1 == std::string_view::npos) return {aparadoStr(base), ""};
  const auto resto = base.substr(p1 + SEP.size());
  const auto p2 = resto.find(SEP);
  return {aparadoStr(p2 == std::string_view::npos ? resto : resto.substr(0, p2)), aparadoStr(base.substr(0, p1))};
}

}  // namespace k7
