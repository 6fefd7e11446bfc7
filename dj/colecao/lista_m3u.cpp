/*
 * Turns the bytes of an M3U list into an import package holding one playlist node whose entries
 * index the package's tracks, one track per line that names a local file. Lines are split on "\n",
 * an #EXTINF comment leaves a pending title for the next file line, and streams are skipped.
 * lerArquivoM3u checks the size before reading the whole file and hands the bytes to lerM3u.
 */
#include "dj/colecao/lista_m3u.h"

#include <stdexcept>

#include "base/arquivos.h"
#include "base/duravel.h"
#include "base/utf8.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/rekordbox_xml.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Far more than a list of a hundred thousand tracks.
constexpr std::uintmax_t MAIOR_M3U = 64u << 20;

// Each byte of 0x80 and above becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
std::string deLatin1(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 8);
  for (unsigned char c : s) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      r += static_cast<char>(0xC0 | c >> 6);
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

// A trailing "\r" goes too, so lists with CRLF line ends read like LF ones.
std::string_view aparado(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Checks the text rather than the platform: "/x", "\x", "C:\x" and "C:/x" all count, so a list
// made on another system keeps its absolute paths.
bool absolutoEmAlgumSistema(std::string_view s) {
  return s.starts_with('/') || s.starts_with('\\') ||
         (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && (s[2] == '\\' || s[2] == '/'));
}

}  // namespace

PacoteDeImportacao lerM3u(std::string_view bytes, const fs::path& arquivo) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string ext = caminhoParaUtf8(arquivo.extension());
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An .m3u8 is taken as UTF-8 whatever its bytes; any other extension is decoded as Latin-1 only
  // when the bytes are not valid UTF-8.
  const std::string texto = ext == ".m3u8" || utf8Valido(bytes) ? utf8Reparado(bytes) : deLatin1(bytes);
  const fs::path pasta = arquivo.parent_path();

  PacoteDeImportacao p;
  NoAImportar lista;
  lista.nome = caminhoParaUtf8(arquivo.stem());
  std::string titulo;  // of the next file, from #EXTINF
  std::size_t i = 0;
  // "<=" lets a last line without "\n" be read; a final "\n" then yields an empty line that is
  // skipped.
  while (i <= texto.size()) {
    std::size_t fim = texto.find('\n', i);
    if (fim == std::string::npos) fim = texto.size();
    const std::string_view linha = aparado(std::string_view(texto).substr(i, fim - i));
    i = fim + 1;
    if (linha.empty()) continue;
    if (linha.starts_with('#')) {
      // "#EXTINF:duration,Artist - Title"
      if (linha.starts_with("#EXTINF:"))
        if (const auto v = linha.find(','); v != std::string_view::npos) titulo = std::string(aparado(linha.substr(v + 1)));
      continue;
    }
    fs::path c;
    if (linha.starts_with("file:")) {
      c = caminhoDaLocation(linha);
    } else if (linha.find("://") != std::string_view::npos) {
      // Dropping the title keeps it from naming the next file.
      titulo.clear();
      continue;  // a stream, not a file
    } else {
      std::string s(linha);
#ifndef _WIN32
      // A list made on Windows: its separators are "\".
      std::replace(s.begin(), s.end(), '\\', '/');
#endif
      c = caminhoDeUtf8(s);
      // The test looks at the line before its backslashes were replaced, so "C:\x" stays unjoined
      // on every platform.
      if (!absolutoEmAlgumSistema(linha)) c = pasta / c;
    }
    if (c.empty()) continue;
    FaixaAImportar f;
    f.caminho = c.lexically_normal();
    if (!titulo.empty()) {
      // "Artist - Title" as in a file name (the rule takes an extension off first).
      const auto ta = tituloEArtista(titulo + ".x");
      f.titulo = ta.titulo;
      f.artista = ta.artista;
    }
    titulo.clear();
    // The playlist stores the track's index in p.faixas, taken before the push.
    lista.faixas.push_back(static_cast<int>(p.faixas.size()));
    p.faixas.push_back(std::move(f));
  }
  p.nos.push_back(std::move(lista));
  return p;
}

PacoteDeImportacao lerArquivoM3u(const fs::path& arquivo) {
  std::error_code ec;
  const auto tamanho = fs::file_size(arquivo, ec);
  const std::string nome = caminhoParaUtf8(arquivo.filename());
  if (ec) throw std::runtime_error("Não consegui abrir " + nome + ": " + mensagemDoSistema(ec));
  // The size is checked before lerArquivoInteiro, so an oversized file is never loaded.
  if (tamanho > MAIOR_M3U) throw std::runtime_error(nome + " é grande demais para uma lista");
  const auto bytes = lerArquivoInteiro(arquivo);
  return lerM3u(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), arquivo);
}

}  // namespace k7
