// `k7dj analisar ARQUIVO...`: the collection's analysis of each file, one JSON line per file,
// so a batch can be checked or compared with other tools without opening the window.

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/linha_de_comando/progresso_terminal.h"
#include "app/linha_de_comando/subcomandos.h"
#include "audio/decodificador.h"
#include "base/arquivos.h"
#include "base/utf8.h"
#include "dj/colecao/etiquetas.h"
#include "analysis/analise.h"
#include "analysis/registros_json.h"

namespace k7 {
namespace {

double msDesde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

nlohmann::json analisarArquivo(const std::string& caminho, bool comOndas) {
  nlohmann::json j = {{"arquivo", utf8Reparado(caminho)}};
  try {
    auto t = std::chrono::steady_clock::now();
    // Read as a stream and decoded straight to the mono mix: memory is one float per sample.
    MonoDecodificado audio = decodificarMonoDoArquivo(caminhoDoArgumento(caminho));
    const double msDecodificar = msDesde(t);
    t = std::chrono::steady_clock::now();
    Analise a = analisarFaixa(audio.amostras, audio.taxa);
    const double msAnalisar = msDesde(t);
    // Title and artist as the collection takes them: the tags, else the file name.
    Faixa f;
    f.arquivo = caminhoParaUtf8(caminhoDoArgumento(caminho).filename());
    aplicarEtiquetas(f, lerEtiquetasDoDisco(caminhoDoArgumento(caminho), false));
    j["titulo"] = f.titulo;
    j["artista"] = f.artista;
    j["album"] = f.album;
    j["duracao"] = audio.duracao();
    j["bpm"] = a.bpm;
    j["primeiroMs"] = a.primeiroMs;
    j["confianca"] = a.confianca;
    j["tom"] = a.tom;
    j["energia"] = a.energia;
    j["secoes"] = a.secoes;
    if (comOndas) j["ondas"] = a.ondas;
    j["tempos"] = {{"decodificarMs", msDecodificar}, {"analisarMs", msAnalisar}};
    if (std::string aviso = avisoDeCorte(audio.duracao(), audio.duracaoDeclarada); !aviso.empty()) j["aviso"] = aviso;
  } catch (const std::exception& e) {
    j["erro"] = utf8Reparado(e.what());
  }
  return j;
}

int rodarAnalisar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool comOndas = false, soArquivos = false;
  std::vector<std::string> arquivos;
  for (const auto& a : args) {
    if (!soArquivos && a == "--ondas") {
      comOndas = true;
    } else if (!soArquivos && a == "--") {
      soArquivos = true;
    } else if (!soArquivos && a.starts_with("--")) {
      err << "k7dj analisar: opção desconhecida: " << a << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    } else {
      arquivos.push_back(a);
    }
  }
  if (arquivos.empty()) {
    err << "k7dj analisar: faltou o arquivo\n";
    return LinhaDeComando::ERRO_DE_USO;
  }
  int status = 0;
  LinhaDeProgresso progresso(err, ehTerminal(err));
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    const auto& arquivo = arquivos[i];
    progresso.mostrar(static_cast<double>(i), static_cast<double>(arquivos.size()),
                      "Analisando " + std::to_string(i + 1) + " de " + std::to_string(arquivos.size()),
                      caminhoDoArgumento(arquivo).filename().string());
    const nlohmann::json j = analisarArquivo(arquivo, comOndas);
    if (j.contains("erro")) status = 1;
    progresso.apagar();
    // One line per file as soon as it is done, so a long batch can be followed.
    out << j.dump() << std::endl;
  }
  return status;
}

}  // namespace

Subcomando subcomandoAnalisar() {
  return {"analisar", "analisa arquivos de áudio (tempo, tom, energia, seções), uma linha JSON por arquivo",
          "Uso: k7dj analisar [--ondas] ARQUIVO...\n\n"
          "Decodifica cada arquivo a 44 100 Hz, mistura em mono e faz a análise da coleção:\n"
          "titulo, artista e album (das etiquetas do arquivo, ou do nome), bpm, primeiroMs,\n"
          "confianca, tom, energia e secoes, com a duração e o tempo gasto.\n"
          "Com --ondas inclui as formas de onda do CDJ. Um arquivo que falha sai com \"erro\"\n"
          "e os outros seguem; o status é 1 quando algum falhou. Um arquivo cortado que ainda\n"
          "toca em parte ganha \"aviso\". Num terminal, uma linha de progresso vai para a saída\n"
          "de erro.\n",
          rodarAnalisar};
}

}  // namespace k7
