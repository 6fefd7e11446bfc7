// `k7dj pendrive PASTA [--playlist NOME] ARQUIVO...`: the export to a USB stick without the
// window. Each file is decoded and analysed as the collection does it, the stick is assembled
// in memory and every file goes through the same drive command the window uses, so the
// backup of an existing export.pdb and the path checks are the same.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/subcomandos.h"
#include "audio/decodificador.h"
#include "base/laco_manual.h"
#include "analysis/analise.h"
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/pendrive.h"
#include "native/pendrive.h"
#include "native/ponte.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

// How the export sends header values: every byte outside letters, digits and -_.!~*'() as %XX.
std::string codificarComponente(std::string_view s) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    const bool livre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (livre) {
      r.push_back(static_cast<char>(c));
    } else {
      r += {'%', HEX[c >> 4], HEX[c & 15]};
    }
  }
  return r;
}

std::string hojeEmUtc() {
  const auto dia = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day d{dia};
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return b;
}

std::string aparado(std::string_view s) {
  const auto espaco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
  while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Title and artist from the file name, as the collection reads them: "Artista - Título.mp3";
// without " - " the whole base name is the title.
void tituloEArtista(const std::string& arquivo, Faixa& f) {
  const std::size_t ponto = arquivo.rfind('.');
  const std::string base = ponto == std::string::npos ? arquivo : arquivo.substr(0, ponto);
  const std::size_t a = base.find(" - ");
  if (a == std::string::npos) {
    f.artista.clear();
    f.titulo = aparado(base);
    return;
  }
  const std::size_t b = base.find(" - ", a + 3);
  f.artista = aparado(base.substr(0, a));
  f.titulo = aparado(base.substr(a + 3, b == std::string::npos ? std::string::npos : b - a - 3));
}

// One file decoded and analysed into the record the export takes, as the collection's
// analysis leaves it: grid, key, energy, waveforms, the sections as hot cues and the first
// beat as the cue point.
FaixaDoPendrive analisarArquivo(const fs::path& p) {
  FaixaDoPendrive f;
  f.arquivo = caminhoParaUtf8(p.filename());
  tituloEArtista(f.arquivo, f);
  f.bytes = lerArquivoInteiro(p);
  f.file.nome = f.arquivo;
  f.file.tamanho = f.bytes->size();
  const AudioDecodificado audio = decodificarAudio(*f.bytes);
  f.duracao = audio.duracao();
  const Analise a = analisarFaixa(mixarMono(audio), audio.taxa);
  f.bpm = a.bpm;
  f.primeiroMs = a.primeiroMs;
  f.tom = a.tom;
  f.ondas = a.ondas;
  f.energia = a.energia;
  for (const Secao& s : a.secoes) {
    if (f.hotCues.size() == 8) break;
    f.hotCues.push_back({static_cast<int>(f.hotCues.size() + 1), s.ms, s.nome});
  }
  if (f.hotCues.empty()) f.hotCues.push_back({1, f.primeiroMs, "Intro"});
  f.cuesAuto = true;
  f.memoria = {{f.primeiroMs}};
  f.estado = EstadoFaixa::pronta;
  f.sampleRate = AudioDecodificado::TAXA;
  return f;
}

int exportar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string pasta, playlist;
  std::vector<std::string> arquivos;
  bool soArquivos = false;  // after "--", names that start with "--" are files too
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!soArquivos && args[i] == "--") {
      soArquivos = true;
    } else if (!soArquivos && args[i] == "--playlist") {
      if (i + 1 == args.size()) {
        err << "k7dj pendrive: falta o nome depois de --playlist\n";
        return LinhaDeComando::ERRO_DE_USO;
      }
      playlist = args[++i];
    } else if (!soArquivos && args[i].starts_with("--")) {
      err << "k7dj pendrive: opção desconhecida: " << args[i] << '\n';
      return LinhaDeComando::ERRO_DE_USO;
    } else if (pasta.empty()) {
      pasta = args[i];
    } else {
      arquivos.push_back(args[i]);
    }
  }
  if (pasta.empty() || arquivos.empty()) {
    err << "Uso: k7dj pendrive PASTA [--playlist NOME] ARQUIVO...\n";
    return LinhaDeComando::ERRO_DE_USO;
  }
  std::error_code ec;
  const fs::path raiz = fs::absolute(caminhoDoArgumento(pasta), ec);
  // A mistyped folder must not become a new folder tree: the stick's folder has to exist.
  if (ec || !fs::is_directory(raiz, ec)) {
    err << "k7dj pendrive: a pasta do pendrive não existe: " << pasta << '\n';
    return 1;
  }
  const std::string raizTexto = caminhoParaUtf8(raiz);

  std::vector<FaixaDoPendrive> faixas;
  nlohmann::json ignorados = nlohmann::json::array();
  for (const auto& a : arquivos) {
    const fs::path p = caminhoDoArgumento(a);
    try {
      faixas.push_back(analisarArquivo(p));
    } catch (const std::exception& e) {
      err << "k7dj pendrive: deixei de fora " << a << ": " << e.what() << '\n';
      ignorados.push_back({{"arquivo", a}, {"erro", e.what()}});
    }
  }
  if (faixas.empty()) {
    err << "k7dj pendrive: nenhum arquivo pôde ser analisado; nada foi gravado.\n";
    return 1;
  }

  OpcoesDoPendrive opcoes;
  opcoes.playlist = playlist.empty() ? "K7 DJ" : playlist;
  opcoes.data = hojeEmUtc();
  opcoes.aparelho = "K7 DJ";
  const MapaDoPendrive mapa = montarPendrive(std::move(faixas), opcoes);

  LacoManual laco;
  Ponte ponte(laco);
  Pendrive drive;
  drive.registrar(ponte);
  const std::size_t total = mapa.size();
  for (std::size_t k = 0; k < total; ++k) {
    const auto& arq = mapa[k];
    const Resultado r =
        ponte.invoke("pendrive_gravar", arq.bytes,
                     {{"raiz", codificarComponente(raizTexto)}, {"caminho", codificarComponente(arq.caminho)}});
    if (!r.ok()) {
      err << "Não gravei " << arq.caminho << ": " << r.erro() << '\n';
      return 1;
    }
    err << "Gravando " << k + 1 << " de " << total << " arquivos...\n";
  }

  const Resultado lido = ponte.invoke("pendrive_ler", {{"raiz", raizTexto}, {"caminho", CAMINHO_DO_PDB}});
  LeituraPdb pdb;
  try {
    if (!lido.ok()) throw std::runtime_error(lido.erro());
    if (!lido.ehBytes()) throw std::runtime_error("o comando não devolveu bytes");
    pdb = lerPdb(lido.dados());
  } catch (const std::exception& e) {
    err << "Não consegui ler o pendrive de volta: " << e.what() << '\n';
    return 1;
  }
  const std::string nome = pdb.playlists.empty() ? "" : pdb.playlists.front().name;
  err << "Pendrive pronto.\n"
      << "Lido de volta: " << pdb.faixas.size() << " faixas, playlist \"" << nome
      << "\". Ejete o pendrive antes de tirar.\n";
  out << nlohmann::json{{"pasta", raizTexto},
                        {"arquivos", total},
                        {"faixas", pdb.faixas.size()},
                        {"playlist", nome},
                        {"ignorados", ignorados}}
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
      << '\n';
  return ignorados.empty() ? 0 : 1;
}

}  // namespace

Subcomando subcomandoPendrive() {
  return {"pendrive", "analisa os arquivos e grava um pendrive para CDJ",
          "Uso: k7dj pendrive PASTA [--playlist NOME] ARQUIVO...\n\n"
          "Decodifica e analisa cada arquivo de áudio e grava na PASTA (a raiz do pendrive) o que\n"
          "o CDJ lê: PIONEER/rekordbox/export.pdb, as análises em PIONEER/USBANLZ e as músicas em\n"
          "Contents/, todas numa playlist (\"K7 DJ\" sem --playlist). Um export.pdb que já esteja\n"
          "lá fica guardado ao lado antes de ser substituído. O banco gravado é lido de volta e\n"
          "resumido em JSON; um arquivo que não pôde ser analisado fica de fora e o status é 1.\n"
          "Depois de -- todo argumento é um arquivo.\n",
          exportar};
}

}  // namespace k7
