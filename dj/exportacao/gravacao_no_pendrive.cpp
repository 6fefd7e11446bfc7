#include "dj/exportacao/gravacao_no_pendrive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/arquivos.h"
#include "base/duravel.h"
#include "base/plural.h"
#include "base/ascii.h"
#include "base/tempo_curto.h"
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/tar.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

std::uint64_t arredondado(std::uint64_t n, std::uint64_t bloco) {
  if (bloco == 0) return n;
  return (n + bloco - 1) / bloco * bloco;
}

std::string erroDeGravacao(std::string_view caminho, const std::string& erro) {
  return "Não gravei " + std::string(caminho) + ": " + erro;
}

// What an interrupted export left behind: temporary files beside their targets and a backup
// that was never finished. They hold nothing the stick's reader looks at.
void limparRestos(const fs::path& raiz) {
  std::vector<fs::path> restos;
  for (const char* topo : {"PIONEER", "Contents"}) {
    std::error_code ec;
    const fs::path p = raiz / topo;
    if (!fs::is_directory(fs::symlink_status(p, ec))) continue;
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), fim;
         !ec && it != fim; it.increment(ec)) {
      if (caminhoParaUtf8(it->path().filename()).ends_with(SUFIXO_PARCIAL)) {
        restos.push_back(it->path());
        if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      }
    }
  }
  for (const auto& r : restos) {
    std::error_code ec;
    fs::remove_all(r, ec);
  }
}

// "2026-12-14T025300Z": sorts as the time it names.
std::string dataEHoraUtc(std::chrono::system_clock::time_point t) {
  const auto segundos = std::chrono::floor<std::chrono::seconds>(t);
  const auto dia = std::chrono::floor<std::chrono::days>(segundos);
  const std::chrono::year_month_day d{dia};
  const std::chrono::hh_mm_ss h{segundos - dia};
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02d%02d%02dZ", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(h.hours().count()),
                static_cast<int>(h.minutes().count()), static_cast<int>(h.seconds().count()));
  return b;
}

// A backup's archive; sticks written before it was one hold folders of the same name without
// the extension, which count and go the same way.
constexpr std::string_view EXTENSAO_DA_COPIA = ".tar";

struct CopiaExistente {
  fs::path caminho;
  std::string quando;
  long n = 0;
};

// The time and number a backup's name carries ("<prefix><when>-<n>", ".tar" or not); none for
// any other name.
std::optional<CopiaExistente> nomeDeCopia(std::string nome) {
  if (!nome.starts_with(PREFIXO_DA_COPIA)) return std::nullopt;
  if (nome.ends_with(EXTENSAO_DA_COPIA)) nome.resize(nome.size() - EXTENSAO_DA_COPIA.size());
  const std::string resto = nome.substr(PREFIXO_DA_COPIA.size());
  const std::size_t traco = resto.rfind('-');
  if (traco == std::string::npos) return std::nullopt;
  const std::string numero = resto.substr(traco + 1);
  if (numero.empty() || numero.size() >= 9 || !std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const long n = std::stol(numero);
  if (n <= 0) return std::nullopt;
  return CopiaExistente{{}, resto.substr(0, traco), n};
}

std::vector<CopiaExistente> copiasExistentes(const fs::path& pioneer) {
  std::vector<CopiaExistente> r;
  std::error_code ec;
  for (fs::directory_iterator it(pioneer, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = caminhoParaUtf8(it->path().filename());
    if (nome.ends_with(SUFIXO_PARCIAL)) continue;
    if (auto c = nomeDeCopia(nome)) {
      c->caminho = it->path();
      r.push_back(std::move(*c));
    }
  }
  // Newest first.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    return a.quando != b.quando ? a.quando > b.quando : a.n > b.n;
  });
  return r;
}

// Where each file sits inside a backup archive, by chaveDeCaminho of its path from the root.
struct NoArquivo {
  std::uint64_t inicio = 0;
  std::uint64_t tamanho = 0;
};
using IndiceDaCopia = std::map<std::string, NoArquivo>;

std::string chaveDeCaminho(std::string_view caminho);

// A file's name inside the backup archive: its path from PIONEER/.
std::string_view nomeNaCopia(std::string_view caminho) {
  return caminho.substr(std::string_view("/PIONEER/").size());
}

// The previous export's files (paths from the root, "/PIONEER/...") in one archive at `tar`,
// under their paths from PIONEER/, so extracting it into PIONEER/ puts that export back.
std::error_code gravarCopia(const fs::path& raiz, const std::vector<std::string>& arquivos, const fs::path& tar,
                            std::int64_t segundos, bool descarregar, IndiceDaCopia& indice) {
  return gravarParcialEmPartes(
      tar,
      [&](const EscreverParte& escrever) -> std::error_code {
        std::uint64_t pos = 0;
        const std::vector<std::uint8_t> zeros(FIM_DO_TAR, 0);
        for (const auto& c : arquivos) {
          std::vector<std::uint8_t> bytes;
          try {
            bytes = lerArquivoInteiro(raiz / caminhoDeUtf8(c.substr(1)));
          } catch (const ErroDeLeitura& e) {
            return std::make_error_code(e.encontrado() ? std::errc::io_error : std::errc::no_such_file_or_directory);
          }
          const auto cabecalho = cabecalhoTar(nomeNaCopia(c), bytes.size(), segundos);
          if (auto ec = escrever(cabecalho)) return ec;
          pos += cabecalho.size();
          if (auto ec = escrever(bytes)) return ec;
          indice[chaveDeCaminho(c)] = {pos, bytes.size()};
          pos += bytes.size();
          const std::size_t enchimento = enchimentoTar(bytes.size());
          if (auto ec = escrever(std::span(zeros).first(enchimento))) return ec;
          pos += enchimento;
        }
        return escrever(zeros);
      },
      descarregar);
}

// The archive's size for these files, end included.
std::uint64_t tamanhoDaCopia(const fs::path& raiz, const std::vector<std::string>& arquivos) {
  std::uint64_t total = FIM_DO_TAR;
  for (const auto& c : arquivos) {
    std::error_code ec;
    std::uint64_t t = fs::file_size(raiz / caminhoDeUtf8(c.substr(1)), ec);
    if (ec) t = 0;
    total += cabecalhoTar(nomeNaCopia(c), t, 0).size() + t + enchimentoTar(t);
  }
  return total;
}

// One file of a backup archive put back at `para`, durably.
std::error_code restaurarDaCopia(const fs::path& tar, const NoArquivo& no, const fs::path& para) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(no.tamanho));
  errno = 0;
  std::ifstream in(tar, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(no.inicio));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::error_code(errno ? errno : EIO, std::generic_category());
  return gravarAtomico(para, bytes);
}

// The database on the stick, read; none when there is none or it cannot be read.
std::optional<LeituraPdb> pdbDoPendrive(const fs::path& raiz, bool& existe) {
  std::error_code ec;
  const fs::path pdb = raiz / fs::path(std::string(CAMINHO_DO_PDB).substr(1));
  existe = fs::is_regular_file(pdb, ec);
  if (!existe) return std::nullopt;
  try {
    return lerPdb(lerArquivoInteiro(pdb));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An audio path a database on the stick names, when it is one this program may remove: under
// Contents/ and, once links are followed, still inside the root.
std::optional<fs::path> audioRemovivel(const std::string& raizUtf8, const std::string& caminho) {
  if (!caminho.starts_with("/Contents/")) return std::nullopt;
  AlvoOuErro alvo = caminhoAlvo(raizUtf8, caminho);
  if (!alvo.erro.empty()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(alvo.alvo, ec))) return std::nullopt;
  return std::move(alvo.alvo);
}

struct ExportAnterior {
  // Its database and, when it can be read, the analysis files its tracks point at, as paths from
  // the root ("/PIONEER/..."). A database that cannot be read is kept alone; what it referenced
  // cannot be known.
  std::vector<std::string> arquivos;
  std::vector<std::string> audios;  // the audio paths its tracks name, as written there
};

ExportAnterior exportAnterior(const fs::path& raiz) {
  ExportAnterior r;
  bool existe = false;
  const std::optional<LeituraPdb> pdb = pdbDoPendrive(raiz, existe);
  if (!existe) return r;
  r.arquivos.emplace_back(CAMINHO_DO_PDB);
  if (!pdb) return r;
  const LeituraPdb& lido = *pdb;
  for (const auto& f : lido.faixas) r.audios.push_back(f.filePath);
  const std::string raizUtf8 = caminhoParaUtf8(raiz);
  std::error_code ec;
  std::set<std::string> vistos;
  for (const auto& f : lido.faixas) {
    const std::string& dat = f.analyzePath;
    // The database comes from the stick: only analysis files inside PIONEER are ours to copy.
    if (!dat.starts_with("/PIONEER/") || !dat.ends_with(".DAT")) continue;
    const std::string base = dat.substr(0, dat.size() - 4);
    for (const char* ext : {".DAT", ".EXT", ".2EX"}) {
      const std::string c = base + ext;
      if (vistos.count(c)) continue;
      const AlvoOuErro alvo = caminhoAlvo(raizUtf8, c);
      if (!alvo.erro.empty() || !fs::is_regular_file(alvo.alvo, ec)) continue;
      vistos.insert(c);
      r.arquivos.push_back(c);
    }
  }
  return r;
}

// FAT folds case, so two paths that differ only in it name one file.
std::string chaveDeCaminho(std::string_view caminho) {
  return minusculasAscii(std::string(caminho));
}

// Whether `p` is the same file as one of `outros` (a file system that folds more than ASCII case
// makes different spellings one file).
bool mesmoArquivoQueAlgum(const fs::path& p, const std::vector<fs::path>& outros) {
  for (const auto& o : outros) {
    std::error_code ec;
    if (fs::equivalent(p, o, ec) && !ec) return true;
  }
  return false;
}

// The audio paths of the previous export that this map does not write, and that are still there.
std::vector<std::string> antigasDoExport(const fs::path& raiz, const std::vector<std::string>& anteriores,
                                         const MapaDoPendrive& mapa) {
  std::set<std::string> novos;
  std::map<std::string, std::vector<fs::path>> novosPorPasta;
  const std::string raizUtf8 = caminhoParaUtf8(raiz);
  for (const auto& a : mapa) {
    novos.insert(chaveDeCaminho(a.caminho));
    if (!a.caminho.starts_with("/Contents/")) continue;
    const AlvoOuErro alvo = caminhoAlvo(raizUtf8, a.caminho);
    if (alvo.erro.empty()) novosPorPasta[chaveDeCaminho(caminhoParaUtf8(alvo.alvo.parent_path()))].push_back(alvo.alvo);
  }
  std::vector<std::string> r;
  std::set<std::string> vistos;
  for (const auto& c : anteriores) {
    const std::string chave = chaveDeCaminho(c);
    if (novos.count(chave) || !vistos.insert(chave).second) continue;
    const std::optional<fs::path> alvo = audioRemovivel(raizUtf8, c);
    if (!alvo) continue;
    const auto irmaos = novosPorPasta.find(chaveDeCaminho(caminhoParaUtf8(alvo->parent_path())));
    if (irmaos != novosPorPasta.end() && mesmoArquivoQueAlgum(*alvo, irmaos->second)) continue;
    r.push_back(c);
  }
  return r;
}

// Removes `pasta` and the folders above it that are left empty, up to `limite`, which stays;
// then makes the last folder's entries durable.
void removerPastasVazias(fs::path pasta, const fs::path& limite) {
  for (;;) {
    const fs::path rel = pasta.lexically_relative(limite);
    if (rel.empty() || rel == "." || *rel.begin() == "..") break;
    std::error_code e;
    if (!fs::is_empty(pasta, e) || e || !fs::remove(pasta, e) || e) break;
    pasta = pasta.parent_path();
  }
  (void)descarregarPasta(pasta);
}

double segundosEntre(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// "12,0" below 100, "1534" above: a size or a speed in MB as the progress and the report show it.
std::string mb(double bytes) {
  const double v = bytes / 1e6;
  char b[40];
  if (v < 100)
    std::snprintf(b, sizeof b, "%.1f", v);
  else
    std::snprintf(b, sizeof b, "%.0f", v);
  std::string r = b;
  for (char& c : r)
    if (c == '.') c = ',';
  return r;
}

std::uint64_t tamanhoDe(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct Alvo {
  const ArquivoDoPendrive* arquivo;
  fs::path caminho;
  bool existia = false;
};

// Whether the file holds exactly these bytes (a different size says no without reading).
bool mesmosBytes(const fs::path& arquivo, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(arquivo, ec)) || fs::file_size(arquivo, ec) != bytes.size() || ec)
    return false;
  std::ifstream in(arquivo, std::ios::binary);
  std::vector<char> lido(bytes.size());
  if (!in.read(lido.data(), static_cast<std::streamsize>(lido.size()))) return bytes.empty();
  return std::memcmp(lido.data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

std::string faltaDeEspaco(const fs::path& raiz, std::span<const std::uint64_t> tamanhos,
                          const FuncaoDeEspacoLivre& espaco) {
  const std::optional<EspacoLivre> livre = espaco ? espaco(raiz) : std::nullopt;
  if (!livre) return {};
  std::uint64_t preciso = 0;
  for (auto t : tamanhos) preciso += arredondado(t, livre->bloco);
  if (preciso <= livre->livres) return {};
  const std::uint64_t falta = preciso - livre->livres;
  return "Não cabe no pendrive: faltam " + std::to_string((falta + 999999) / 1000000) + " MB.";
}

void MedidorDeVelocidade::medir(double segundos, std::uint64_t bytes) {
  amostras_.push_back({segundos, bytes});
  // Keep one sample at or beyond the window's start as the reference point.
  std::size_t primeira = 0;
  while (primeira + 1 < amostras_.size() && amostras_[primeira + 1].segundos <= segundos - janela_) ++primeira;
  amostras_.erase(amostras_.begin(), amostras_.begin() + static_cast<std::ptrdiff_t>(primeira));
}

std::optional<double> MedidorDeVelocidade::bytesPorSegundo() const {
  if (amostras_.size() < 2) return std::nullopt;
  const Amostra& a = amostras_.front();
  const Amostra& b = amostras_.back();
  const double dt = b.segundos - a.segundos;
  // Under a quarter of a second says more about the clock than about the stick.
  if (dt < 0.25 || b.bytes <= a.bytes) return std::nullopt;
  return static_cast<double>(b.bytes - a.bytes) / dt;
}

std::optional<double> MedidorDeVelocidade::segundosRestantes(std::uint64_t total) const {
  const auto v = bytesPorSegundo();
  if (!v) return std::nullopt;
  const std::uint64_t feitos = amostras_.back().bytes;
  return feitos >= total ? 0.0 : static_cast<double>(total - feitos) / *v;
}

std::string textoDaVelocidade(const ProgressoDaGravacao& p) {
  std::string r = mb(static_cast<double>(p.bytesFeitos)) + " de " + mb(static_cast<double>(p.bytesTotal)) + " MB";
  if (p.bytesPorSegundo) r += " · " + mb(*p.bytesPorSegundo) + " MB/s";
  if (p.segundosRestantes) r += " · faltam " + tempoCurto(*p.segundosRestantes);
  return r;
}

std::string relatorioDaGravacao(const ResultadoDaGravacao& r) {
  return std::string(formaPara(r.arquivosGravados, "Gravado ", "Gravados ")) +
         contagem(r.arquivosGravados, "arquivo", "arquivos") + " (" + mb(static_cast<double>(r.bytesGravados)) + " MB); " +
         contagem(r.musicasQueJaEstavam, "música já estava", "músicas já estavam") + " no pendrive.";
}

std::string avisoDeAntigas(std::size_t n) {
  return contagem(n, "música do export anterior não está", "músicas do export anterior não estão") + " neste.";
}

namespace {

constexpr const char* INTERROMPIDA = "Gravação interrompida; o pendrive ficou como estava.";

// The database's own copy beside it, named by the second: "export.pdb.antes-v7er-<seconds>".
constexpr std::string_view PREFIXO_DA_COPIA_DO_PDB = "export.pdb.antes-v7er-";

// One export's writing, phase by phase. Each phase answers a finished message when it fails,
// having put back what it changed; the stick is left as it was up to the renames, and the
// renames themselves are undone from the backup.
class Gravacao {
 public:
  Gravacao(const fs::path& raiz, const MapaDoPendrive& mapa, const OpcoesDaGravacao& opcoes)
      : raiz_(raiz), raizUtf8_(caminhoParaUtf8(raiz)), mapa_(mapa), opcoes_(opcoes) {}

  ResultadoDaGravacao gravar() {
    std::string erro = prepararAlvos();
    if (erro.empty()) erro = separarOQueJaEsta();
    if (erro.empty()) erro = conferirEspaco();
    if (erro.empty()) erro = gravarTemporarios();
    if (erro.empty()) erro = guardarAnterior();
    if (erro.empty()) erro = confirmar();
    if (!erro.empty()) {
      resultado_.erro = std::move(erro);
      return resultado_;
    }
    arrumarDepois();
    return resultado_;
  }

 private:
  // Every path checked before anything is written; what an interrupted export left, cleared.
  std::string prepararAlvos() {
    std::error_code ec;
    if (!fs::is_directory(raiz_, ec)) return "A pasta do pendrive não existe: " + raizUtf8_;
    todos_.reserve(mapa_.size());
    for (const auto& a : mapa_) {
      AlvoOuErro r = caminhoAlvo(raizUtf8_, a.caminho);
      if (!r.erro.empty()) return erroDeGravacao(a.caminho, r.erro);
      const auto estado = fs::symlink_status(r.alvo, ec);
      // A folder where a file goes would only fail at the rename, with half the stick renamed.
      if (fs::is_directory(estado))
        return erroDeGravacao(a.caminho, mensagemDoSistema(std::make_error_code(std::errc::is_a_directory)));
      todos_.push_back({&a, std::move(r.alvo), fs::exists(estado)});
    }
    limparRestos(raiz_);
    return {};
  }

  // The files the stick already holds are left out: audio by size and time or by content (only
  // a file copied from a source can be recognised: bytes held in memory have no time to compare),
  // analysis and artwork files by their bytes. The database is always written.
  std::string separarOQueJaEsta() {
    std::set<const Alvo*> jaEstao;
    std::vector<const Alvo*> aConferir;
    for (const auto& alvo : todos_) {
      const auto& origem = alvo.arquivo->origem;
      if (!origem || !alvo.existia) continue;
      if (opcoes_.comparar == Comparacao::TamanhoEHora) {
        if (mesmoTamanhoEHora(alvo.caminho, origem->caminho, origem->tamanho)) jaEstao.insert(&alvo);
      } else {
        std::error_code e;
        // A different size is a different file without reading it.
        if (fs::is_regular_file(fs::symlink_status(alvo.caminho, e)) && fs::file_size(alvo.caminho, e) == origem->tamanho && !e)
          aConferir.push_back(&alvo);
        else
          ++resultado_.musicasDiferentes;
      }
    }
    if (std::string erro = conferirConteudo(aConferir, jaEstao); !erro.empty()) return erro;
    std::set<const Alvo*> iguais;
    for (const auto& alvo : todos_) {
      const ArquivoDoPendrive& a = *alvo.arquivo;
      if (a.origem || !alvo.existia || a.caminho == CAMINHO_DO_PDB || a.caminho.starts_with("/Contents/")) continue;
      if (mesmosBytes(alvo.caminho, a.bytes)) iguais.insert(&alvo);
    }
    alvos_.reserve(todos_.size());
    for (auto& alvo : todos_) {
      if (jaEstao.count(&alvo))
        ++resultado_.musicasQueJaEstavam;
      else if (!iguais.count(&alvo))
        alvos_.push_back(alvo);
    }
    return {};
  }

  // --verificar: the stick's audio files of the right size, read and compared with their source.
  std::string conferirConteudo(const std::vector<const Alvo*>& aConferir, std::set<const Alvo*>& jaEstao) {
    if (aConferir.empty()) return {};
    p_.fase = ProgressoDaGravacao::Fase::Conferindo;
    p_.total = aConferir.size();
    for (const Alvo* a : aConferir) p_.bytesTotal += a->arquivo->origem->tamanho;
    comecarFase();
    for (const Alvo* a : aConferir) {
      if (opcoes_.parar.stop_requested()) return INTERROMPIDA;
      const OrigemDoAudio& origem = *a->arquivo->origem;
      const std::uint64_t antes = p_.bytesFeitos;
      std::error_code e;
      const std::string noPendrive = sha256DoArquivo(a->caminho, e);
      // A stick file that cannot be read is written again; a source that cannot be is an error
      // the copy will report with its name.
      std::string esperado = origem.sha256;
      if (esperado.empty() && !e) esperado = sha256DoArquivo(origem.caminho, e);
      if (!e && !esperado.empty() && noPendrive == esperado)
        jaEstao.insert(a);
      else
        ++resultado_.musicasDiferentes;
      p_.feitos++;
      p_.caminho = a->arquivo->caminho;
      p_.bytesFeitos = antes + origem.tamanho;
      medir();
    }
    return {};
  }

  // Room for every new file beside the old ones (they are freed only by the renames), for the
  // backup archive of the previous export and for the database's copy beside it.
  std::string conferirEspaco() {
    anterior_ = exportAnterior(raiz_);
    std::vector<std::uint64_t> tamanhos;
    for (const auto& a : alvos_) {
      tamanhos.push_back(a.arquivo->tamanho());
      bytesTotal_ += a.arquivo->tamanho();
    }
    const auto& anteriores = anterior_.arquivos;
    if (!anteriores.empty()) {
      tamanhos.push_back(tamanhoDaCopia(raiz_, anteriores));
      tamanhos.push_back(tamanhoDe(raiz_ / caminhoDeUtf8(anteriores.front().substr(1))));
    }
    return faltaDeEspaco(raiz_, tamanhos, opcoes_.espacoLivre);
  }

  // Every file under its temporary name, in the map's order; flushed to the device one by one,
  // or all at once before anything is renamed where the system can.
  std::string gravarTemporarios() {
    p_ = ProgressoDaGravacao{};
    p_.total = alvos_.size();
    p_.bytesTotal = bytesTotal_;
    comecarFase();
    for (auto& alvo : alvos_) {
      if (opcoes_.parar.stop_requested()) {
        desfazerTemporarios(0);
        return INTERROMPIDA;
      }
      const ArquivoDoPendrive& a = *alvo.arquivo;
      std::error_code ec;
      if (alvo.caminho.has_parent_path()) fs::create_directories(alvo.caminho.parent_path(), ec);
      if (!ec)
        ec = a.origem ? copiarParcial(alvo.caminho, a.origem->caminho, a.origem->tamanho, !umaVez_)
                      : gravarParcial(alvo.caminho, a.bytes, !umaVez_);
      if (ec) {
        desfazerTemporarios(0);
        return erroDeGravacao(a.caminho, mensagemDoSistema(ec));
      }
      ++escritos_;
      p_.feitos = escritos_;
      p_.caminho = a.caminho;
      p_.bytesFeitos += a.tamanho();
      medir();
    }
    return {};
  }

  // The previous export in one tar archive under a fresh name, where a later backup cannot
  // overwrite it, and the database's own copy beside it.
  std::string guardarAnterior() {
    const auto& anteriores = anterior_.arquivos;
    if (anteriores.empty()) return {};
    p_.fase = ProgressoDaGravacao::Fase::Guardando;
    if (opcoes_.progresso) opcoes_.progresso(p_);
    const auto agora = opcoes_.agora();
    const fs::path pronta = pioneer() / nomeDaCopiaNova(dataEHoraUtc(agora));
    segundos_ = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    std::error_code ec = gravarCopia(raiz_, anteriores, pronta, segundos_, !umaVez_, indice_);
    // One flush for the archive and every file written above, before the archive is named.
    if (!ec && umaVez_) ec = descarregarSistemaDeArquivos(raiz_);
    if (!ec) ec = copiarDuravel(pdb(), copiaDoPdb());
    if (!ec) ec = confirmarParcial(pronta);
    if (!ec) ec = descarregarPasta(pioneer());
    if (ec) {
      std::error_code ignorado;
      fs::remove(caminhoParcial(pronta), ignorado);
      fs::remove(pronta, ignorado);  // a fresh name: no older backup is ever under it
      desfazerTemporarios(0);
      return "Não consegui guardar o export anterior: " + mensagemDoSistema(ec) + "; o pendrive ficou como estava.";
    }
    copia_ = pronta;
    return {};
  }

  // Numbered after every backup of the same second still there: a lower free number would sort
  // before them, and keeping the newest would throw this one away at once.
  std::string nomeDaCopiaNova(const std::string& quando) {
    long maior = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pioneer(), ec)) {
      std::string nome = caminhoParaUtf8(e.path().filename());
      if (nome.ends_with(SUFIXO_PARCIAL)) nome.resize(nome.size() - SUFIXO_PARCIAL.size());
      if (const auto c = nomeDeCopia(std::move(nome)); c && c->quando == quando) maior = std::max(maior, c->n);
    }
    return std::string(PREFIXO_DA_COPIA) + quando + "-" + std::to_string(maior + 1) + std::string(EXTENSAO_DA_COPIA);
  }

  // The renames, the database last: the only moment an interruption leaves a mixed stick.
  std::string confirmar() {
    p_.fase = ProgressoDaGravacao::Fase::Confirmando;
    if (opcoes_.progresso) opcoes_.progresso(p_);
    // Without a previous export the backup's flush did not run; an audio file the stick holds in
    // another version is still replaced by a rename.
    if (umaVez_ && copia_.empty()) {
      if (auto ec = descarregarSistemaDeArquivos(raiz_)) {
        desfazerTemporarios(0);
        return "Não consegui levar os arquivos até o pendrive: " + mensagemDoSistema(ec) + "; o pendrive ficou como estava.";
      }
    }
    const auto primeiroNome = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < alvos_.size(); ++i) {
      if (auto ec = confirmarParcial(alvos_[i].caminho)) {
        const std::string erro = erroDeGravacao(alvos_[i].arquivo->caminho, mensagemDoSistema(ec));
        restaurar(i);
        return erro;
      }
    }
    resultado_.msRenomeando =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - primeiroNome).count();
    // What is left to flush is the folders' entries; a failure here is the device's to retry.
    if (umaVez_) {
      (void)descarregarSistemaDeArquivos(raiz_);
    } else {
      std::set<fs::path> pastas;
      for (const auto& a : alvos_) pastas.insert(a.caminho.parent_path());
      for (const auto& pasta : pastas) (void)descarregarPasta(pasta);
    }
    return {};
  }

  // A rename failed at `falhou`: what was renamed before it is put back (from the backup where
  // it has a copy, removed where there was nothing before) and the temporaries left go.
  void restaurar(std::size_t falhou) {
    for (std::size_t j = 0; j < falhou; ++j) {
      std::error_code ignorado;
      const auto guardado = indice_.find(chaveDeCaminho(alvos_[j].arquivo->caminho));
      if (!copia_.empty() && guardado != indice_.end())
        (void)restaurarDaCopia(copia_, guardado->second, alvos_[j].caminho);
      else if (!alvos_[j].existia)
        fs::remove(alvos_[j].caminho, ignorado);
    }
    desfazerTemporarios(falhou);
  }

  // Removes the temporaries written, from `desde` on.
  void desfazerTemporarios(std::size_t desde) {
    for (std::size_t i = desde; i < escritos_; ++i) {
      std::error_code ignorado;
      fs::remove(caminhoParcial(alvos_[i].caminho), ignorado);
    }
  }

  // After the renames: the previous export's analysis files this one did not replace describe
  // tracks no database lists any more (the backup holds them), older backups beyond the kept
  // ones and older copies of the database beside it go; the result is filled in.
  void arrumarDepois() {
    if (!copia_.empty()) removerAnalisesSoltas();
    resultado_.arquivosGravados = alvos_.size();
    resultado_.bytesGravados = bytesTotal_;
    resultado_.antigas = antigasDoExport(raiz_, anterior_.audios, mapa_);
    if (copia_.empty()) return;
    const auto relativa = copia_.lexically_relative(raiz_).generic_u8string();
    resultado_.copia.assign(relativa.begin(), relativa.end());
    const auto copias = copiasExistentes(pioneer());
    for (std::size_t i = opcoes_.copiasGuardadas; i < copias.size(); ++i) {
      std::error_code ignorado;
      fs::remove_all(copias[i].caminho, ignorado);
    }
    removerCopiasAntigasDoPdb();
  }

  void removerAnalisesSoltas() {
    std::set<std::string> novos;
    for (const auto& a : mapa_) novos.insert(chaveDeCaminho(a.caminho));
    const fs::path usbanlz = raiz_ / "PIONEER/USBANLZ";
    std::set<fs::path> pastasTocadas;
    for (const auto& c : anterior_.arquivos) {
      if (!c.starts_with("/PIONEER/USBANLZ/") || novos.count(chaveDeCaminho(c))) continue;
      const AlvoOuErro alvo = caminhoAlvo(raizUtf8_, c);
      std::error_code e;
      if (!alvo.erro.empty() || !fs::is_regular_file(fs::symlink_status(alvo.alvo, e))) continue;
      if (fs::remove(alvo.alvo, e)) pastasTocadas.insert(alvo.alvo.parent_path());
    }
    for (const auto& pasta : pastasTocadas) removerPastasVazias(pasta, usbanlz);
  }

  // The backup archives hold every earlier database; beside the database only the newest copy
  // stays, so re-exports do not pile copies up there.
  void removerCopiasAntigasDoPdb() {
    const fs::path nova = copiaDoPdb();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pdb().parent_path(), ec)) {
      const std::string nome = caminhoParaUtf8(e.path().filename());
      if (!nome.starts_with(PREFIXO_DA_COPIA_DO_PDB) || e.path() == nova) continue;
      std::error_code ignorado;
      if (e.is_regular_file(ignorado)) fs::remove(e.path(), ignorado);
    }
  }

  fs::path pioneer() const { return raiz_ / "PIONEER"; }
  fs::path pdb() const { return raiz_ / caminhoDeUtf8(std::string(CAMINHO_DO_PDB).substr(1)); }
  fs::path copiaDoPdb() const {
    return pdb().parent_path() / (std::string(PREFIXO_DA_COPIA_DO_PDB) + std::to_string(std::max<std::int64_t>(0, segundos_)));
  }

  // The clock is read once as a phase starts and once after each file.
  void comecarFase() {
    medidor_ = MedidorDeVelocidade{};
    inicio_ = opcoes_.relogio();
    medidor_.medir(0, p_.bytesFeitos);
  }
  void medir() {
    medidor_.medir(segundosEntre(inicio_, opcoes_.relogio()), p_.bytesFeitos);
    p_.bytesPorSegundo = medidor_.bytesPorSegundo();
    p_.segundosRestantes = medidor_.segundosRestantes(p_.bytesTotal);
    if (opcoes_.progresso) opcoes_.progresso(p_);
  }

  const fs::path& raiz_;
  const std::string raizUtf8_;
  const MapaDoPendrive& mapa_;
  const OpcoesDaGravacao& opcoes_;
  const bool umaVez_ = descarregarTudoDeUmaVez();
  ResultadoDaGravacao resultado_;
  std::vector<Alvo> todos_;
  std::vector<Alvo> alvos_;  // the files to write, in the map's order
  ExportAnterior anterior_;
  std::uint64_t bytesTotal_ = 0;
  std::size_t escritos_ = 0;
  fs::path copia_;  // the backup archive, once made
  IndiceDaCopia indice_;
  std::int64_t segundos_ = 0;  // the backup's time
  ProgressoDaGravacao p_;
  MedidorDeVelocidade medidor_;
  std::chrono::steady_clock::time_point inicio_;
};

}  // namespace

ResultadoDaGravacao gravarPendrive(const fs::path& raiz, const MapaDoPendrive& mapa, const OpcoesDaGravacao& opcoes) {
  return Gravacao(raiz, mapa, opcoes).gravar();
}

}  // namespace k7

namespace k7 {

ResultadoDaRemocao removerAntigas(const fs::path& raiz, const std::vector<std::string>& antigas) {
  ResultadoDaRemocao r;
  if (antigas.empty()) return r;
  bool existe = false;
  const std::optional<LeituraPdb> pdb = pdbDoPendrive(raiz, existe);
  if (!pdb) {
    r.erro = "Não removi nada: não consegui ler o export.pdb do pendrive.";
    return r;
  }
  const std::string raizUtf8 = caminhoParaUtf8(raiz);
  // What the present database lists stays, whatever the list handed in says.
  std::set<std::string> listados;
  std::map<std::string, std::vector<fs::path>> listadosPorPasta;
  for (const auto& f : pdb->faixas) {
    listados.insert(chaveDeCaminho(f.filePath));
    const AlvoOuErro alvo = caminhoAlvo(raizUtf8, f.filePath);
    if (alvo.erro.empty())
      listadosPorPasta[chaveDeCaminho(caminhoParaUtf8(alvo.alvo.parent_path()))].push_back(alvo.alvo);
  }
  const fs::path contents = raiz / "Contents";
  for (const auto& c : antigas) {
    if (listados.count(chaveDeCaminho(c))) continue;
    const std::optional<fs::path> alvo = audioRemovivel(raizUtf8, c);
    if (!alvo) continue;
    const auto irmaos = listadosPorPasta.find(chaveDeCaminho(caminhoParaUtf8(alvo->parent_path())));
    if (irmaos != listadosPorPasta.end() && mesmoArquivoQueAlgum(*alvo, irmaos->second)) continue;
    std::error_code ec;
    if (!fs::remove(*alvo, ec) || ec) {
      if (r.erro.empty()) r.erro = "Não removi " + c + ": " + mensagemDoSistema(ec);
      continue;
    }
    ++r.removidas;
    // The artist folders the removal emptied; Contents itself stays.
    removerPastasVazias(alvo->parent_path(), contents);
  }
  return r;
}

}  // namespace k7
