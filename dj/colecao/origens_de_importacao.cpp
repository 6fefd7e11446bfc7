/*
 * Chooses a reader by the file's lower-cased extension: a rekordbox XML read under today's folder
 * name with the key option, or an M3U list; any other kind is refused with a message for the DJ.
 */
#include "dj/colecao/origens_de_importacao.h"

#include <ctime>
#include <stdexcept>

#include "base/arquivos.h"
#include "base/tempo_curto.h"
#include "dj/colecao/lista_m3u.h"
#include "dj/colecao/rekordbox_xml.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Lower-casing lets ".XML" or ".M3U8" match as well.
std::string extensao(const fs::path& p) {
  std::string e = caminhoParaUtf8(p.extension());
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

bool origemDeImportacao(const fs::path& arquivo) {
  const std::string e = extensao(arquivo);
  return e == ".xml" || e == ".m3u" || e == ".m3u8";
}

std::string pastaDoRekordboxDeHoje() {
  const std::tm t = horaLocal(std::time(nullptr));
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d", &t);
  return std::string("rekordbox (") + b + ")";
}

OrigemLida lerOrigemDeImportacao(const fs::path& arquivo, bool usarTons) {
  const std::string e = extensao(arquivo);
  if (e == ".xml") {
    XmlLido x = lerArquivoXmlDoRekordbox(arquivo, {pastaDoRekordboxDeHoje(), usarTons});
    // The XML reading's list of what it could not take travels back with the package; an M3U
    // reading reports nothing.
    return {std::move(x.pacote), std::move(x.naoTomados)};
  }
  if (e == ".m3u" || e == ".m3u8") return {lerArquivoM3u(arquivo), {}};
  throw std::runtime_error(caminhoParaUtf8(arquivo.filename()) +
                           ": não sei importar este tipo de arquivo (aceito .xml do rekordbox, .m3u e .m3u8)");
}

}  // namespace k7
