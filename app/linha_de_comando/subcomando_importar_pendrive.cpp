// `k7dj importar PASTA_DO_PENDRIVE [--ligar]`: a CDJ stick (rekordbox's or this program's export)
// into the stored collection, then the new tracks analysed as the window would, with the
// progress line on a terminal; the report in JSON on standard output.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "app/linha_de_comando/progresso_terminal.h"
#include "app/linha_de_comando/subcomandos.h"
#include "base/laco_manual.h"
#include "base/pastas.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/importacao_do_pendrive.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// One folder with an optional --ligar; there is no "--" terminator, so a folder name beginning
// with "--" cannot be given.
constexpr const char* USO = "Uso: k7dj importar PASTA_DO_PENDRIVE [--ligar]\n";

}  // namespace

// Unlike the file import, this reads the stick through importarPendrive after the collection is
// opened and restored, then waits for the whole analysis queue before printing the report.
int importarPendriveDoTerminal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<fs::path> pasta;
  bool ligar = false;
  for (const auto& a : args) {
    if (a == "--ligar") {
      ligar = true;
    } else if (a.starts_with("--")) {
      err << "k7dj importar: opção desconhecida: " << a << '\n' << USO;
      return LinhaDeComando::ERRO_DE_USO;
    } else if (pasta) {
      err << "k7dj importar: um pendrive por vez\n" << USO;
      return LinhaDeComando::ERRO_DE_USO;
    } else {
      pasta = caminhoDoArgumento(a);
    }
  }
  if (!pasta) {
    err << "k7dj importar: faltou a pasta do pendrive\n" << USO;
    return LinhaDeComando::ERRO_DE_USO;
  }
  LacoManual laco;
  Biblioteca bib(laco, pastaDeDados());
  if (!bib.armazenamentoDisponivel()) {
    err << "k7dj importar: " << bib.aviso() << '\n';
    return 1;
  }
  bib.restaurar();
  // The import and its storage happen inside importarPendrive; a failed result carries its message
  // in erro and nothing else is reported.
  const ImportacaoDoPendrive r = importarPendrive(bib, {*pasta, ligar, {}});
  if (!r.ok()) {
    err << "k7dj importar: " << r.erro << '\n';
    return 1;
  }
  // The new tracks analysed and stored before the program ends, as the window would.
  LinhaDeProgresso progresso(err, ehTerminal(err));
  // The wait covers every queued track, including any left over from before this import. std::max
  // keeps the bar's total at least 1 when progresso() reports zero, and each pass runs pending
  // callbacks, then sleeps 5 ms.
  while (!bib.ocioso()) {
    const auto p = bib.progresso();
    progresso.mostrar(p.feitas, std::max(p.total, 1),
                      "Analisando " + std::to_string(p.feitas + 1) + " de " + std::to_string(p.total), "");
    laco.executarPendentes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last drain picks up callbacks queued by the final analyses, then the writes are awaited so
  // everything is stored before the program exits.
  laco.executarPendentes();
  progresso.apagar();
  bib.esperarGravacoes();
  nlohmann::json j = nlohmann::json::parse(relatorioEmJson(r.relatorio));
  // ligadas counts the tracks pointed at same-named, same-sized files in the collection's folders,
  // and is 0 without --ligar.
  j["ligadas"] = r.ligadas;
  out << j.dump() << '\n';
  return 0;
}

Subcomando subcomandoImportarPendrive() {
  return {"importar", "traz um pendrive de CDJ para a coleção (faixas, grades, cues, playlists)",
          std::string(USO) +
              "\n"
              "Lê PIONEER/rekordbox/export.pdb e as análises de cada faixa na PASTA (a raiz de um\n"
              "pendrive gravado pelo rekordbox ou por este programa): as faixas, a grade (a primeira\n"
              "batida 1 é o tempo forte), os hot cues, os cues de memória e os loops, tomados como\n"
              "feitos à mão, e as playlists e pastas dentro de uma pasta \"Pendrive (AAAA-MM-DD)\".\n"
              "As músicas ficam referenciadas no pendrive; com --ligar (\"Ligar às músicas do\n"
              "computador quando houver\"), um arquivo de mesmo nome e tamanho nas pastas da coleção\n"
              "é usado no lugar. Uma faixa cuja música não está lá entra como sumida. As faixas novas\n"
              "são analisadas (ondas, tom, energia) mantendo a grade e os cues do pendrive.\n"
              "Um export.pdb ou uma análise danificada traz o que pode ser lido; o resto vai para\n"
              "\"naoTomados\" no relatório em JSON.\n",
          importarPendriveDoTerminal};
}

}  // namespace k7
