// `k7dj importar ARQUIVO`: a rekordbox collection XML or an M3U list into the stored collection,
// then the new tracks analysed as the window would; the report as JSON on standard output.

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/linha_de_comando/progresso_terminal.h"
#include "app/linha_de_comando/subcomandos.h"
#include "app/linha_de_comando/trava_da_colecao.h"
#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "base/pastas.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/origens_de_importacao.h"
#include "dj/exportacao/importacao_do_pendrive.h"

namespace k7 {
namespace fs = std::filesystem;
namespace {

// Both usage forms, printed after every usage error so the person sees the accepted options again;
// a folder argument takes the second form and any other path the first.
constexpr const char* USO =
    "Uso: k7dj importar [--tons] [--sem-analise] ARQUIVO\n"
    "     k7dj importar [--ligar] [--sem-analise] PASTA_DO_PENDRIVE\n";

// Defaults: analysis on, the XML's keys not taken as set by hand, and a stick's tracks left
// pointing at the stick.
struct OpcoesDeImportar {
  bool usarTons = false;
  bool analisar = true;
  bool ligar = false;  // a stick's tracks linked to the same files under the collection's folders
};

// A folder: a CDJ stick's root.
std::optional<OrigemLida> lerPasta(const fs::path& pasta, const OpcoesDeImportar&, std::ostream& err) {
  // A stick that cannot be read becomes a message and an empty result, so the caller returns 1
  // before the lock or the collection is touched.
  try {
    return lerPendriveParaImportar(pasta);
  } catch (const std::exception& e) {
    err << "k7dj importar: " << e.what() << " Nada foi importado.\n";
    return std::nullopt;
  }
}

// Order matters: parse, read the whole source, take the lock, open and restore the collection,
// import in one step, flush the writes, analyse the new tracks, then print the report; each
// failure before the import leaves the collection as it was.
int rodarImportar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  OpcoesDeImportar o;
  std::vector<std::string> arquivos;
  bool soArquivos = false;
  // The three flags are accepted with either kind of argument: --tons only reaches the file reader
  // and --ligar only the folder path, so each is silently without effect on the other kind.
  for (const auto& a : args) {
    if (!soArquivos && a == "--tons")
      o.usarTons = true;
    else if (!soArquivos && a == "--sem-analise")
      o.analisar = false;
    else if (!soArquivos && a == "--ligar")
      o.ligar = true;
    else if (!soArquivos && a == "--")
      soArquivos = true;
    else if (!soArquivos && a.starts_with("--")) {
      err << "k7dj importar: opção desconhecida: " << a << '\n' << USO;
      return LinhaDeComando::ERRO_DE_USO;
    } else
      arquivos.push_back(a);
  }
  // Exactly one path: none and two or more are both usage errors, with different messages.
  if (arquivos.size() != 1) {
    err << "k7dj importar: " << (arquivos.empty() ? "faltou o arquivo" : "um arquivo por vez") << '\n' << USO;
    return LinhaDeComando::ERRO_DE_USO;
  }
  const fs::path origem = caminhoDoArgumento(arquivos[0]);

  // Read whole before the collection is touched: a broken file imports nothing.
  std::optional<OrigemLida> lida;
  std::error_code ec;
  // With the error_code overload a missing or unreadable path yields false, so it goes down the
  // file route and the file reader reports the problem.
  const bool pendrive = fs::is_directory(origem, ec);
  if (pendrive) {
    lida = lerPasta(origem, o, err);
    if (!lida) return 1;
  } else {
    try {
      lida = lerOrigemDeImportacao(origem, o.usarTons);
    } catch (const std::exception& e) {
      err << "k7dj importar: " << e.what() << "; nada foi importado.\n";
      return 1;
    }
  }

  // The lock is taken only after the source has been read, so a slow or broken read never holds
  // it; recusa() carries the message when the collection is held elsewhere.
  TravaDaColecao trava(pastaDeDados());
  if (trava.recusa()) {
    err << "k7dj importar: " << *trava.recusa() << '\n';
    return 1;
  }
  LacoManual laco;
  Biblioteca bib(laco, pastaDeDados());
  if (!bib.armazenamentoDisponivel()) {
    err << "k7dj importar: " << bib.aviso() << '\n';
    return 1;
  }
  bib.restaurar();
  // Linking runs on the package before it is merged, against the restored collection's folders;
  // ligadas stays 0 without a stick and --ligar.
  const int ligadas = pendrive && o.ligar ? ligarAsMusicasDoComputador(lida->pacote, bib.pastas()) : 0;
  // The collection's own queue (tracks left unanalysed by the window) is the window's business.
  const auto antes = bib.progresso().total;
  auto r = bib.importarPacote(lida->pacote);
  if (!r) {
    err << "k7dj importar: a coleção não pôde ser lida; nada foi importado.\n";
    return 1;
  }
  // The reader's rejects go first, so naoTomados lists what the source lost before what the merge
  // left out.
  r->naoTomados.insert(r->naoTomados.begin(), lida->naoTomados.begin(), lida->naoTomados.end());
  bib.esperarGravacoes();
  // Pending callbacks run here on this thread so that a write failure shows up in aviso() before
  // it is checked.
  laco.executarPendentes();
  if (!bib.aviso().empty()) {
    err << "k7dj importar: " << bib.aviso() << '\n';
    return 1;
  }

  int analisadas = 0, comErro = 0;
  if (o.analisar && r->faixas > 0) {
    LinhaDeProgresso progresso(err, ehTerminal(err));
    int feitas = 0;
    // Tracks whose file is missing are not analysed: 10 imported with 2 sumidas gives a total of
    // 8.
    const int total = r->faixas - static_cast<int>(r->sumidas.size());
    // The subscription lives until the end of this block; each finished track counts once and adds
    // to analisadas or comErro by its final state.
    auto insc = bib.aoAnalisar([&](const Biblioteca::Ref& f) {
      ++feitas;
      analisadas += f->estado == EstadoFaixa::pronta;
      comErro += f->estado == EstadoFaixa::erro;
    });
    // With 3 tracks queued before and 8 new, up to 11 callbacks are awaited; an idle library ends
    // the wait early. Callbacks are delivered only by executarPendentes, and the 5 ms pause keeps
    // the loop from spinning.
    while (!bib.ocioso() && feitas < total + antes) {
      // The counter is capped at the total, so the last step reads "8 de 8" rather than "9 de 8".
      progresso.mostrar(feitas, total, "Analisando " + std::to_string(std::min(feitas + 1, total)) + " de " +
                                           std::to_string(total), "");
      laco.executarPendentes();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    laco.executarPendentes();
    progresso.apagar();
    // Waiting for writes stores the analyses before the program exits.
    bib.esperarGravacoes();
  }
  // The report is parsed back from text only to add the analysis counts; the status stays 0 even
  // when some analyses ended in error.
  nlohmann::json j = nlohmann::json::parse(relatorioEmJson(*r));
  j["analisadas"] = analisadas;
  j["comErro"] = comErro;
  if (pendrive) j["ligadas"] = ligadas;
  out << j.dump() << '\n';
  return 0;
}

}  // namespace

Subcomando subcomandoImportar() {
  return {"importar", "importa a coleção XML do rekordbox ou uma lista M3U para a coleção",
          std::string(USO) +
              "\n"
              "Lê o ARQUIVO inteiro antes de mexer na coleção (um arquivo quebrado ou hostil não\n"
              "importa nada) e grava tudo numa transação:\n"
              "  .xml   a coleção do rekordbox: faixas (o arquivo fica onde está), grade, hot cues,\n"
              "         cues de memória, loops e as playlists, numa pasta \"rekordbox (AAAA-MM-DD)\";\n"
              "  .m3u   uma lista (também .m3u8): uma playlist com o nome do arquivo.\n"
              "  PASTA  a raiz de um pendrive de CDJ (PIONEER/rekordbox/export.pdb, do rekordbox ou\n"
              "         deste programa): faixas, grade (a primeira batida 1 é o tempo forte), hot cues,\n"
              "         cues de memória, loops e playlists, numa pasta \"Pendrive (AAAA-MM-DD)\"; as\n"
              "         músicas ficam no pendrive, ou, com --ligar (\"Ligar às músicas do computador\n"
              "         quando houver\"), no arquivo de mesmo nome e tamanho nas pastas da coleção.\n"
              "         Um export.pdb ou uma análise danificada traz o que pode ser lido; o resto vai\n"
              "         para naoTomados.\n"
              "Arquivos que não estão no disco entram como \"arquivo sumiu\" (use Localizar... na\n"
              "janela); músicas que já estão na coleção ganham só o que não foi feito à mão aqui.\n"
              "--tons usa os tons do XML como tons definidos à mão. Depois as músicas novas são\n"
              "analisadas (linha de progresso num terminal), salvo com --sem-analise. O relatório\n"
              "sai em JSON: faixas, hotCues, cuesDeMemoria, loops, playlists, pastas, sumidas,\n"
              "mescladas, naoTomados (onde e motivo), analisadas e comErro.\n"
              "Com a janela do K7 DJ aberta nesta coleção, recusa (status 1): importe pela janela.\n",
          rodarImportar};
}

}  // namespace k7
