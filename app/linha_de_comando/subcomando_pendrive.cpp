// `k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...`: the export
// to a USB stick without the window. Each file is decoded and analysed as the collection does it,
// the analysis files and the database are assembled in memory, and the stick is written by the
// export panel's sequence (exportar): audio copied from its file at its turn (or left when the
// stick holds it already), nothing renamed into place before every file is on the stick, the
// previous export kept in one tar archive under PIONEER/.

#include <chrono>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/linha_de_comando/progresso_terminal.h"
#include "app/linha_de_comando/subcomandos.h"
#include "audio/decodificador.h"
#include "analysis/analise.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/capas.h"
#include "dj/colecao/etiquetas.h"
#include "dj/exportacao/gravacao_no_pendrive.h"
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "native/pendrive.h"
#include "base/plural.h"
#include "dj/exportacao/exportar.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;


// One file decoded and analysed into the record the export takes, as the collection's
// analysis leaves it: grid, key, energy, waveforms, the sections as hot cues and the first
// beat as the cue point. The audio stays in its file; the export copies it at its turn.
FaixaDoPendrive analisarArquivo(const fs::path& p) {
  FaixaDoPendrive f;
  f.arquivo = caminhoParaUtf8(p.filename());
  // Tags and cover as the collection reads them; the file name where the tags say nothing.
  const auto etiquetas = lerEtiquetasDoDisco(p);
  aplicarEtiquetas(f, etiquetas);
  if (etiquetas && !etiquetas->capa.empty()) {
    try {
      CapaReduzida c = reduzirCapa(etiquetas->capa);
      f.capaJpeg = FaixaDoPendrive::Capa{std::move(c.pequena), std::move(c.grande)};
    } catch (const std::exception&) {
      // A picture that cannot be read leaves the track without a cover, as in the collection.
    }
  }
  std::error_code ec;
  const std::uint64_t tamanho = fs::is_regular_file(p, ec) ? fs::file_size(p, ec) : 0;
  MonoDecodificado audio = decodificarMonoDoArquivo(p);
  f.origem = OrigemDoAudio{p, tamanho, {}};
  f.audio.nome = f.arquivo;
  f.audio.tamanho = static_cast<double>(tamanho);
  f.duracao = audio.duracao();
  const Analise a = analisarFaixa(audio.amostras, audio.taxa);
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

struct ArgumentosDoPendrive {
  std::string pasta, playlist;
  std::vector<std::string> arquivos;
  bool verificar = false, removerAsAntigas = false;
};

// The arguments, or a usage error already told on `err`.
std::optional<ArgumentosDoPendrive> lerArgumentos(const std::vector<std::string>& args, std::ostream& err) {
  ArgumentosDoPendrive a;
  bool soArquivos = false;  // after "--", names that start with "--" are files too
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!soArquivos && args[i] == "--") {
      soArquivos = true;
    } else if (!soArquivos && args[i] == "--playlist") {
      if (i + 1 == args.size()) {
        err << "k7dj pendrive: falta o nome depois de --playlist\n";
        return std::nullopt;
      }
      a.playlist = args[++i];
    } else if (!soArquivos && args[i] == "--verificar") {
      a.verificar = true;
    } else if (!soArquivos && args[i] == "--remover-antigas") {
      a.removerAsAntigas = true;
    } else if (!soArquivos && args[i].starts_with("--")) {
      err << "k7dj pendrive: opção desconhecida: " << args[i] << '\n';
      return std::nullopt;
    } else if (a.pasta.empty()) {
      a.pasta = args[i];
    } else {
      a.arquivos.push_back(args[i]);
    }
  }
  if (a.pasta.empty() || a.arquivos.empty()) {
    err << "Uso: k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...\n";
    return std::nullopt;
  }
  return a;
}

// A stick too small is found before minutes of analysis, with nothing written: the audio alone
// must fit (the exact count, with the analysis files, comes again before writing). A file the
// stick already holds where this export puts it needs no room. Empty when it fits.
std::string semEspacoParaOAudio(const fs::path& raiz, const ArgumentosDoPendrive& a) {
  const std::string raizTexto = caminhoParaUtf8(raiz);
  std::vector<std::uint64_t> tamanhos;
  for (const auto& arquivo : a.arquivos) {
    const fs::path p = caminhoDoArgumento(arquivo);
    std::error_code ec;
    const auto t = fs::file_size(p, ec);
    if (ec || t > MAIOR_ARQUIVO_DE_AUDIO) continue;
    const std::string nome = caminhoParaUtf8(p.filename());
    const std::string artista = tituloEArtista(nome).artista;
    const AlvoOuErro alvo = caminhoAlvo(
        raizTexto, "/Contents/" + limpar(artista.empty() ? "Sem artista" : artista) + "/" + limparNomeDeArquivo(nome));
    if (!a.verificar && alvo.erro.empty() && mesmoTamanhoEHora(alvo.alvo, p, t)) continue;
    tamanhos.push_back(t);
  }
  return faltaDeEspaco(raiz, tamanhos, [](const fs::path& p) { return espacoLivre(p); });
}

// The terminal's view of the writing: the progress line, and one message per file written.
std::function<void(const ProgressoDaGravacao&)> progressoNoTerminal(LinhaDeProgresso& progresso) {
  return [&progresso](const ProgressoDaGravacao& p) {
    using Fase = ProgressoDaGravacao::Fase;
    const std::string deTotal = std::to_string(p.feitos) + " de " + std::to_string(p.total);
    if (p.fase == Fase::Conferindo) {
      progresso.mostrar(static_cast<double>(p.bytesFeitos), static_cast<double>(p.bytesTotal),
                        "Conferindo " + deTotal + " · " + textoDaVelocidade(p), p.caminho);
    } else if (p.fase == Fase::Gravando) {
      progresso.mensagem("Gravando " + std::to_string(p.feitos) + " de " + contagem(p.total, "arquivo", "arquivos") +
                         "... (" + textoDaVelocidade(p) + ")");
      // By bytes: one audio file weighs as much as hundreds of analysis files.
      progresso.mostrar(static_cast<double>(p.bytesFeitos), static_cast<double>(p.bytesTotal),
                        "Gravando " + deTotal + " · " + textoDaVelocidade(p), p.caminho);
    } else if (p.fase == Fase::Guardando) {
      progresso.mostrar(0, 0, "Guardando o export anterior", "");
    }
  };
}

int exportarDoTerminal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<ArgumentosDoPendrive> a = lerArgumentos(args, err);
  if (!a) return LinhaDeComando::ERRO_DE_USO;
  std::error_code ec;
  const fs::path raiz = fs::absolute(caminhoDoArgumento(a->pasta), ec);
  // A mistyped folder must not become a new folder tree: the stick's folder has to exist.
  if (ec || !fs::is_directory(raiz, ec)) {
    err << "k7dj pendrive: a pasta do pendrive não existe: " << a->pasta << '\n';
    return 1;
  }
  if (const std::string falta = semEspacoParaOAudio(raiz, *a); !falta.empty()) {
    err << falta << '\n';
    return 1;
  }

  PedidoDeExportacao pedido;
  pedido.raiz = raiz;
  LinhaDeProgresso progresso(err, ehTerminal(err));
  nlohmann::json ignorados = nlohmann::json::array();
  for (std::size_t i = 0; i < a->arquivos.size(); ++i) {
    const fs::path p = caminhoDoArgumento(a->arquivos[i]);
    progresso.mostrar(static_cast<double>(i), static_cast<double>(a->arquivos.size()),
                      "Analisando " + std::to_string(i + 1) + " de " + std::to_string(a->arquivos.size()),
                      caminhoParaUtf8(p.filename()));
    try {
      pedido.faixas.push_back(analisarArquivo(p));
    } catch (const std::exception& e) {
      progresso.mensagem("k7dj pendrive: deixei de fora " + a->arquivos[i] + ": " + e.what());
      ignorados.push_back({{"arquivo", a->arquivos[i]}, {"erro", e.what()}});
    }
  }
  progresso.apagar();
  if (pedido.faixas.empty()) {
    err << "k7dj pendrive: nenhum arquivo pôde ser analisado; nada foi gravado.\n";
    return 1;
  }
  pedido.opcoes.playlist = a->playlist.empty() ? "K7 DJ" : a->playlist;
  pedido.opcoes.data = dataDeHojeEmUtc();
  pedido.opcoes.aparelho = "K7 DJ";
  pedido.gravacao.comparar = a->verificar ? Comparacao::Conteudo : Comparacao::TamanhoEHora;
  pedido.gravacao.progresso = progressoNoTerminal(progresso);
  // The command line asks once, up front: --remover-antigas.
  pedido.removerAntigas = [&a](const std::vector<std::string>&) { return a->removerAsAntigas; };
  const ResultadoDaExportacao r = exportar(std::move(pedido));
  progresso.apagar();
  if (!r.ok()) {
    err << r.erro << '\n';
    return 1;
  }
  for (const auto& frase : frasesDoRelatorio(r)) err << frase << '\n';
  const ResultadoDaRemocao removidas = r.remocao.value_or(ResultadoDaRemocao{});
  if (!r.gravacao.antigas.empty()) {
    err << avisoDeAntigas(r.gravacao.antigas.size());
    if (r.remocao)
      err << " Removidas do pendrive: " << removidas.removidas << ".\n";
    else
      err << " Elas continuam no pendrive; --remover-antigas as remove.\n";
    if (!removidas.erro.empty()) err << removidas.erro << '\n';
  }
  const ResultadoDaGravacao& g = r.gravacao;
  out << nlohmann::json{{"pasta", caminhoParaUtf8(raiz)},
                        {"arquivos", r.arquivos},
                        {"gravados", g.arquivosGravados},
                        {"bytesGravados", g.bytesGravados},
                        {"jaEstavam", g.musicasQueJaEstavam},
                        {"diferentes", g.musicasDiferentes},
                        {"relatorio", relatorioDaGravacao(g)},
                        {"antigas", g.antigas},
                        {"removidas", removidas.removidas},
                        {"faixas", r.faixasLidas},
                        {"playlist", r.playlistLida},
                        {"copiaAnterior", g.copia.empty() ? nlohmann::json() : nlohmann::json(g.copia)},
                        {"msRenomeando", g.msRenomeando},
                        {"ignorados", ignorados}}
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
      << '\n';
  return ignorados.empty() && removidas.erro.empty() ? 0 : 1;
}

}  // namespace

Subcomando subcomandoPendrive() {
  return {"pendrive", "analisa os arquivos e grava um pendrive para CDJ",
          "Uso: k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...\n\n"
          "Decodifica e analisa cada arquivo de áudio e grava na PASTA (a raiz do pendrive) o que\n"
          "o CDJ lê: PIONEER/rekordbox/export.pdb, as análises em PIONEER/USBANLZ e as músicas em\n"
          "Contents/, todas numa playlist (\"K7 DJ\" sem --playlist). Nada substitui o export que\n"
          "já esteja lá antes de tudo estar gravado; ele fica guardado em PIONEER/.antes-v7er-*.tar\n"
          "(as três últimas cópias; para voltar a ele, extraia o arquivo dentro de PIONEER/). Uma\n"
          "música que já está no pendrive com o mesmo tamanho e a mesma hora não é gravada de novo;\n"
          "--verificar compara o conteúdo (SHA-256) em vez disso.\n"
          "Músicas do export anterior que não estão neste são listadas e ficam no pendrive;\n"
          "--remover-antigas as remove (só elas). O banco gravado é lido de volta e resumido em\n"
          "JSON; um arquivo que não pôde ser analisado fica de fora e o status é 1.\n"
          "Depois de -- todo argumento é um arquivo.\n",
          exportarDoTerminal};
}

}  // namespace k7
