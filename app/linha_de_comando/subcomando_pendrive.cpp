// `k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...`: the export
// to a USB stick without the window. `k7dj pendrive PASTA --colecao [--playlist NOME]... [--pasta
// NOME]...` takes the tracks from the stored collection instead, with its playlists and folders. Each file is decoded and analysed as the collection does it,
// the analysis files and the database are assembled in memory, and the stick is written by the
// export panel's sequence (exportar): audio copied from its file at its turn (or left when the
// stick holds it already), nothing renamed into place before every file is on the stick, the
// previous export kept in one tar archive under PIONEER/.

#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <variant>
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
#include "base/laco_manual.h"
#include "base/pastas.h"
#include "base/plural.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/da_colecao.h"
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
  bool colecao = false;
  // With --colecao: the names asked for, in order, and whether each is a folder's.
  std::vector<std::pair<bool, std::string>> nomes;
};

constexpr const char* USO =
    "Uso: k7dj pendrive PASTA [--playlist NOME] [--verificar] [--remover-antigas] ARQUIVO...\n"
    "     k7dj pendrive PASTA --colecao [--playlist NOME]... [--pasta NOME]... [--verificar] [--remover-antigas]\n";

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
      a.nomes.push_back({false, a.playlist});
    } else if (!soArquivos && args[i] == "--pasta") {
      if (i + 1 == args.size()) {
        err << "k7dj pendrive: falta o nome depois de --pasta\n";
        return std::nullopt;
      }
      a.nomes.push_back({true, args[++i]});
    } else if (!soArquivos && args[i] == "--colecao") {
      a.colecao = true;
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
  // The collection's form takes no files; the files' form names one playlist and no folder.
  const bool pastaSemColecao = !a.colecao && std::any_of(a.nomes.begin(), a.nomes.end(), [](auto& n) { return n.first; });
  if (a.pasta.empty() || a.arquivos.empty() != a.colecao || pastaSemColecao) {
    err << USO;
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

int gravarEResumir(const ArgumentosDoPendrive& a, const fs::path& raiz, PedidoDeExportacao pedido,
                   LinhaDeProgresso& progresso, nlohmann::json ignorados, std::ostream& out, std::ostream& err);
int exportarDaColecao(const ArgumentosDoPendrive& a, const fs::path& raiz, std::ostream& out, std::ostream& err);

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
  if (a->colecao) return exportarDaColecao(*a, raiz, out, err);
  if (const std::string falta = semEspacoParaOAudio(raiz, *a); !falta.empty()) {
    err << falta << '\n';
    return 1;
  }

  PedidoDeExportacao pedido;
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
  return gravarEResumir(*a, raiz, std::move(pedido), progresso, std::move(ignorados), out, err);
}

// The writing, the report on `err` and the JSON summary on `out`, the same for both forms.
int gravarEResumir(const ArgumentosDoPendrive& argumentos, const fs::path& raiz, PedidoDeExportacao pedido,
                   LinhaDeProgresso& progresso, nlohmann::json ignorados, std::ostream& out, std::ostream& err) {
  const ArgumentosDoPendrive* a = &argumentos;
  pedido.raiz = raiz;
  pedido.opcoes.data = dataDeHojeEmUtc();
  pedido.opcoes.aparelho = "K7 DJ";
  pedido.gravacao.comparar = a->verificar ? Comparacao::Conteudo : Comparacao::TamanhoEHora;
  pedido.gravacao.progresso = progressoNoTerminal(progresso);
  // The command line asks once, up front: --remover-antigas.
  pedido.removerAntigas = [a](const std::vector<std::string>&) { return a->removerAsAntigas; };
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
                        {"playlists", r.playlistsLidas},
                        {"copiaAnterior", g.copia.empty() ? nlohmann::json() : nlohmann::json(g.copia)},
                        {"msRenomeando", g.msRenomeando},
                        {"ignorados", ignorados}}
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
      << '\n';
  return ignorados.empty() && removidas.erro.empty() ? 0 : 1;
}

// The ids the names lead to, in order, or a message listing the candidates for the first name
// that leads to none or to several.
std::variant<std::vector<std::int64_t>, std::string> escolhidos(const Playlists& pl, const ArgumentosDoPendrive& a) {
  std::vector<std::int64_t> r;
  for (const auto& [pasta, nome] : a.nomes) {
    const auto achados = pl.procurar(nome, pasta);
    if (achados.size() == 1) {
      r.push_back(achados[0]);
      continue;
    }
    const char* tipo = pasta ? "pasta" : "playlist";
    std::string m = achados.empty() ? std::string("k7dj pendrive: nenhuma ") + tipo + " \"" + nome + "\" na coleção."
                                    : std::string("k7dj pendrive: ") + std::to_string(achados.size()) + " " +
                                          (pasta ? "pastas" : "playlists") + " se chamam \"" + nome +
                                          "\"; diga qual pelo caminho com \"/\".";
    // An unknown name lists every one of its kind; an ambiguous one, those that share it.
    std::vector<std::int64_t> candidatos = achados;
    if (achados.empty())
      for (const auto& n : pl.arvore())
        if (n.pasta == pasta) candidatos.push_back(n.id);
    m += candidatos.empty() ? std::string(" A coleção não tem ") + (pasta ? "pastas." : "playlists.")
                            : std::string(" Candidatas:");
    for (auto id : candidatos) m += "\n  " + pl.caminho(id);
    return m;
  }
  return r;
}

// The tracks of the chosen playlists and folders (every track without names).
std::vector<Biblioteca::Ref> faixasDe(const Biblioteca& bib, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return bib.faixas();
  std::vector<Biblioteca::Ref> r;
  std::set<const Faixa*> vistas;
  const auto descer = [&](const auto& self, std::int64_t id) -> void {
    for (auto filho : bib.playlists().filhos(id)) self(self, filho);
    for (const auto& f : bib.faixasDaPlaylist(id))
      if (vistas.insert(f.get()).second) r.push_back(f);
  };
  for (auto id : ids) descer(descer, id);
  return r;
}

int exportarDaColecao(const ArgumentosDoPendrive& a, const fs::path& raiz, std::ostream& out, std::ostream& err) {
  LacoManual laco;
  Biblioteca bib(laco, pastaDeDados());
  if (!bib.armazenamentoDisponivel()) {
    err << "k7dj pendrive: " << bib.aviso() << '\n';
    return 1;
  }
  bib.restaurar();
  const auto escolha = escolhidos(bib.playlists(), a);
  if (const auto* erro = std::get_if<std::string>(&escolha)) {
    err << *erro << '\n';
    return LinhaDeComando::ERRO_DE_USO;
  }
  const auto& ids = std::get<std::vector<std::int64_t>>(escolha);
  // The tracks not analysed yet are analysed first, and stored, as the window would; the rest
  // of the collection's queue is left for the window.
  const auto faixas = faixasDe(bib, ids);
  const auto pendentes = [&] {
    std::size_t n = 0;
    for (const auto& f : faixas) n += f->estado == EstadoFaixa::naFila || f->estado == EstadoFaixa::analisando;
    return n;
  };
  LinhaDeProgresso progresso(err, ehTerminal(err));
  if (const std::size_t total = pendentes(); total > 0) {
    for (std::size_t falta = total; falta > 0 && !bib.ocioso(); falta = pendentes()) {
      progresso.mostrar(static_cast<double>(total - falta), static_cast<double>(total),
                        "Analisando " + std::to_string(total - falta + 1) + " de " + std::to_string(total), "");
      laco.executarPendentes();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    laco.executarPendentes();
    progresso.apagar();
  }
  ExportacaoDaColecao reunidas = ids.empty() ? reunirFaixas(bib, faixas) : reunirArvore(bib, ids);
  nlohmann::json ignorados = nlohmann::json::array();
  for (const auto& d : reunidas.deixadas) ignorados.push_back({{"arquivo", d.nome}, {"erro", d.motivo}});
  if (reunidas.faixas.empty()) {
    err << "k7dj pendrive: nenhuma faixa analisada para gravar; nada foi gravado.\n";
    return 1;
  }
  PedidoDeExportacao pedido;
  try {
    for (std::size_t i = 0; i < reunidas.faixas.size(); ++i)
      if (reunidas.leitores[i]) reunidas.faixas[i].bytes = reunidas.leitores[i]();
  } catch (const std::exception& e) {
    err << "k7dj pendrive: não consegui ler uma música da coleção: " << e.what() << '\n';
    return 1;
  }
  pedido.faixas = std::move(reunidas.faixas);
  pedido.opcoes.arvore = std::move(reunidas.arvore);
  pedido.deixadas = std::move(reunidas.deixadas);
  bib.esperarGravacoes();
  return gravarEResumir(a, raiz, std::move(pedido), progresso, std::move(ignorados), out, err);
}

}  // namespace

Subcomando subcomandoPendrive() {
  return {"pendrive", "analisa os arquivos e grava um pendrive para CDJ",
          std::string(USO) +
              "\n"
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
          "Depois de -- todo argumento é um arquivo.\n\n"
          "Com --colecao as faixas vêm da coleção guardada (a da janela), sem arquivos na linha:\n"
          "sem nomes, a coleção inteira numa playlist (\"K7 DJ\"); com --playlist e --pasta (quantas\n"
          "vezes quiser), essas playlists e pastas, cada uma com o que tem dentro, na raiz do\n"
          "pendrive e na ordem dada. Um nome vale em qualquer nível quando é único; senão, use o\n"
          "caminho com \"/\" (\"Sexta/Pico\"). Nome desconhecido ou ambíguo: status 2 e a lista das\n"
          "candidatas. Faixas ainda não analisadas são analisadas antes (e guardadas na coleção);\n"
          "as que não puderam ser analisadas ou cujo arquivo sumiu ficam de fora e o status é 1.\n",
          exportarDoTerminal};
}

}  // namespace k7
