#pragma once
// A file another DJ program wrote, read into an import package by its kind: a rekordbox
// collection XML (.xml) or a play list (.m3u, .m3u8).

#include <filesystem>
#include <string>
#include <vector>

#include "dj/colecao/relatorio_importacao.h"

namespace k7 {

struct OrigemLida {
  PacoteDeImportacao pacote;
  std::vector<RelatorioDeImportacao::NaoTomado> naoTomados;
};

// Whether the file is of a kind lerOrigemDeImportacao reads (by its extension).
bool origemDeImportacao(const std::filesystem::path& arquivo);
// usarTons: "Usar os tons do XML". Throws std::runtime_error with a message for the DJ.
OrigemLida lerOrigemDeImportacao(const std::filesystem::path& arquivo, bool usarTons);
// "rekordbox (AAAA-MM-DD)" for today, the folder an XML's tree goes under.
std::string pastaDoRekordboxDeHoje();

}  // namespace k7
