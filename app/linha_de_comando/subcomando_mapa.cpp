/*
 * Converts a controller mapping, from Mixxx's XML or from this program's own format, into this
 * program's JSON map. The arguments give one input and optionally one output; an output that
 * resolves to the input is refused before anything is read. The input is size-checked and read
 * whole, converted by importarMapa, and the panel's notice plus each left-out binding go to the
 * error stream. The JSON then goes to standard output or is written atomically to the -o file.
 * Read and write failures are thrown as runtime_error rather than returned as a status.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/linha_de_comando/subcomandos.h"
#include "base/arquivos.h"
#include "base/duravel.h"
#include "dj/controladora/mapas.h"
#include "dj/controladora/textos_do_painel.h"

namespace k7 {

namespace {

// No controller map comes near this; a larger file is something else picked by mistake.
constexpr std::uintmax_t MAIOR_MAPA = 64u << 20;

// The size is checked before any byte is read, so an oversized file costs nothing; nome is the
// argument as typed and appears only in messages. An empty file yields an empty string.
std::string lerArquivo(const std::filesystem::path& p, const std::string& nome) {
  std::error_code ec;
  const auto tamanho = std::filesystem::file_size(p, ec);
  if (ec) throw std::runtime_error("não consegui ler " + nome + ": " + ec.message());
  if (tamanho > MAIOR_MAPA) throw std::runtime_error(nome + " é grande demais para um mapa de controladora");
  std::ifstream in(p, std::ios::binary);
  std::string texto{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !in.is_open()) throw std::runtime_error("não consegui ler " + nome);
  return texto;
}

// The same file under any name: a link, "./x" or a different case on a folder that ignores it.
bool mesmoArquivo(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // equivalent fails when the output does not exist yet, so the comparison falls back to
  // weakly_canonical paths, which also work for a file not yet created.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

int rodar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> arquivo, saida;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--saida") {
      // -o must be followed by a value and may appear once; that value is taken as is, even when
      // it begins with '-'.
      if (i + 1 == args.size() || saida) {
        err << "k7dj mapa: -o pede um arquivo de saída, uma vez\n";
        return LinhaDeComando::ERRO_DE_USO;
      }
      saida = args[++i];
    } else if (!args[i].empty() && args[i].front() == '-') {
      err << "k7dj mapa: opção desconhecida: " << args[i] << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    } else if (arquivo) {
      err << "k7dj mapa: argumento inesperado: " << args[i] << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    } else {
      arquivo = args[i];
    }
  }
  if (!arquivo) {
    err << "Uso: k7dj mapa ARQUIVO [-o SAIDA.k7map.json]\n";
    return LinhaDeComando::ERRO_DE_USO;
  }

  const std::filesystem::path entrada = caminhoDoArgumento(*arquivo);
  if (saida && mesmoArquivo(entrada, caminhoDoArgumento(*saida))) {
    err << "k7dj mapa: a saída é o próprio arquivo de entrada; escolha outro nome para não perder o original\n";
    return LinhaDeComando::ERRO_DE_USO;
  }
  const std::string texto = lerArquivo(entrada, *arquivo);
  const MapaImportado r = importarMapa(caminhoParaUtf8(entrada.filename()), texto);
  // dump(1) indents by one space; the trailing newline is added so the file and the terminal
  // output end cleanly.
  const std::string json = mapaParaJson(r.mapa).dump(1) + "\n";

  // The same notice the controller panel shows, then what stayed out, one per line.
  err << avisoDeImportado(r) << '\n';
  for (const auto& f : r.fora) err << "  fora: " << f << '\n';

  if (!saida) {
    out << json;
    return 0;
  }
  // Written beside and renamed over: a full disk or a kill leaves the previous file whole.
  const std::filesystem::path destino = caminhoDoArgumento(*saida);
  // gravarAtomico returns an error code that is non-zero on failure; it is turned into an
  // exception carrying the system's message.
  if (auto ec = gravarAtomico(destino, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())))
    throw std::runtime_error("não consegui gravar " + *saida + ": " + mensagemDoSistema(ec));
  return 0;
}

}  // namespace

Subcomando subcomandoMapa() {
  return {"mapa", "converte um mapa do Mixxx (.midi.xml) ou do K7 DJ em mapa do K7 DJ (JSON)",
          "Uso: k7dj mapa ARQUIVO [-o SAIDA.k7map.json]\n\n"
          "Lê um mapeamento do Mixxx (.midi.xml) ou um mapa do K7 DJ e mostra o mapa\n"
          "resultante em JSON (v7er-mapa/1), como o painel da controladora o salva; com -o,\n"
          "grava em SAIDA. As ligações que ficaram de fora vão para a saída de erro.\n",
          rodar};
}

}  // namespace k7
