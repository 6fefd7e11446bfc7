/*
 * Writes a stick layout so that a failure part way leaves the stick's files as they were.
 * gravarPendrive checks every target path, clears leftovers of interrupted runs and checks free
 * space. It then writes each file under a temporary name and copies the previous export's database
 * and analysis files into a fresh backup folder. Last, it renames the temporaries into place. A
 * failure before the renames deletes the temporaries. A failed rename restores targets already
 * renamed from the backup, or removes them if nothing was there before. Older finished backups
 * beyond the configured count are then deleted.
 */
#include "dj/exportacao/gravacao.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "base/arquivos.h"
#include "dj/exportacao/pdb.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Rounds a size up to whole allocation blocks. With 4096-byte blocks, 1 byte needs 4096 and 8193
// needs 12288; a block of 0 leaves n unchanged.
std::uint64_t arredondado(std::uint64_t n, std::uint64_t bloco) {
  if (bloco == 0) return n;
  return (n + bloco - 1) / bloco * bloco;
}

std::string erroDeGravacao(std::string_view caminho, const std::string& erro) {
  return "Não gravei " + std::string(caminho) + ": " + erro;
}

// What an interrupted export left behind: temporary files beside their targets and a backup
// folder that was never finished. They hold nothing the stick's reader looks at.
void limparRestos(const fs::path& raiz) {
  std::vector<fs::path> restos;
  // Only these two top folders are searched, so the rest of the stick is never walked.
  for (const char* topo : {"PIONEER", "Contents"}) {
    std::error_code ec;
    const fs::path p = raiz / topo;
    if (!fs::is_directory(fs::symlink_status(p, ec))) continue;
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), fim;
         !ec && it != fim; it.increment(ec)) {
      if (caminhoParaUtf8(it->path().filename()).ends_with(SUFIXO_PARCIAL)) {
        restos.push_back(it->path());
        // A leftover folder is removed whole by remove_all below, so there is no need to descend
        // into it.
        if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      }
    }
  }
  // Removal waits until the walk ends, so nothing is deleted under the running iterator.
  for (const auto& r : restos) {
    std::error_code ec;
    fs::remove_all(r, ec);
  }
}

// "2026-12-14T025300Z": sorts as the time it names.
std::string dataEHoraUtc(std::chrono::system_clock::time_point t) {
  // The time is cut to whole seconds, then split into the civil day and the time of day on the
  // system clock.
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

struct CopiaExistente {
  fs::path pasta;
  std::string quando;
  long n = 0;
};

// Lists finished backup folders. After the prefix, a name must end in a dash and a positive
// number; the text before that dash is kept as the timestamp. Partial folders and other names are
// skipped.
std::vector<CopiaExistente> copiasExistentes(const fs::path& pioneer) {
  std::vector<CopiaExistente> r;
  std::error_code ec;
  for (fs::directory_iterator it(pioneer, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = caminhoParaUtf8(it->path().filename());
    if (!nome.starts_with(PREFIXO_DA_COPIA) || nome.ends_with(SUFIXO_PARCIAL)) continue;
    const std::string resto = nome.substr(PREFIXO_DA_COPIA.size());
    const std::size_t traco = resto.rfind('-');
    if (traco == std::string::npos) continue;
    char* fimDoNumero = nullptr;
    const long n = std::strtol(resto.c_str() + traco + 1, &fimDoNumero, 10);
    // strtol must use up every character after the dash: "-3" is taken, "-3x" is not, and a bare
    // "-" parses as 0 and is rejected.
    if (*fimDoNumero != '\0' || n <= 0) continue;
    r.push_back({it->path(), resto.substr(0, traco), n});
  }
  // Newest first.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    // Timestamps compare as strings because their fixed-width form sorts as time. Within one
    // second, the higher counter is the newer.
    return a.quando != b.quando ? a.quando > b.quando : a.n > b.n;
  });
  return r;
}

// Copies under the temporary name, then confirms it. If confirming fails, the temporary is deleted
// and the error returned.
std::error_code copiarDuravel(const fs::path& de, const fs::path& para) {
  std::error_code ec;
  const auto tamanho = fs::file_size(de, ec);
  if (ec) return ec;
  if ((ec = copiarParcial(para, de, tamanho))) return ec;
  if ((ec = confirmarParcial(para))) {
    std::error_code ignorado;
    fs::remove(caminhoParcial(para), ignorado);
  }
  return ec;
}

// The previous export: its database and, when it can be read, the analysis files its tracks
// point at, as paths from the root ("/PIONEER/..."). A database that cannot be read is kept
// alone; what it referenced cannot be known.
std::vector<std::string> arquivosDoExportAnterior(const fs::path& raiz) {
  std::vector<std::string> r;
  std::error_code ec;
  // The leading '/' is dropped so the path joins under the root; an absolute right-hand side would
  // replace the root.
  const fs::path pdb = raiz / fs::path(std::string(CAMINHO_DO_PDB).substr(1));
  if (!fs::is_regular_file(pdb, ec)) return r;
  r.emplace_back(CAMINHO_DO_PDB);
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(pdb, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  LeituraPdb lido;
  try {
    lido = lerPdb(bytes);
  } catch (const std::exception&) {
    return r;
  }
  const std::string raizUtf8 = caminhoParaUtf8(raiz);
  std::set<std::string> vistos;
  for (const auto& f : lido.faixas) {
    const std::string& dat = f.analyzePath;
    // The database comes from the stick: only analysis files inside PIONEER are ours to copy.
    if (!dat.starts_with("/PIONEER/") || !dat.ends_with(".DAT")) continue;
    // Dropping ".DAT" leaves the base shared by the three sibling analysis files.
    const std::string base = dat.substr(0, dat.size() - 4);
    for (const char* ext : {".DAT", ".EXT", ".2EX"}) {
      const std::string c = base + ext;
      // Tracks can point at the same analysis files, so each path is listed once.
      if (vistos.count(c)) continue;
      // caminhoAlvo applies the same path checks as the writes. A path it rejects, or a file not
      // on the stick, stays out of the backup.
      const AlvoOuErro alvo = caminhoAlvo(raizUtf8, c);
      if (!alvo.erro.empty() || !fs::is_regular_file(alvo.alvo, ec)) continue;
      vistos.insert(c);
      r.push_back(c);
    }
  }
  return r;
}

std::uint64_t tamanhoDe(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  // A size that cannot be read counts as 0 in the space check.
  return ec ? 0 : n;
}

// One file of the map with its checked path on disk. existia decides the rollback: restore what
// was there, or remove a file that was new.
struct Alvo {
  const ArquivoDoPendrive* arquivo;
  fs::path caminho;
  bool existia = false;
};

}  // namespace

// With no free-space function, or when it reports nothing, the check passes. Otherwise sizes are
// rounded to the device's block and summed, and a shortfall is shown in MB rounded up, so 1 byte
// short reads as 1 MB.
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

ResultadoDaGravacao gravarPendrive(const fs::path& raiz, const MapaDoPendrive& mapa, const OpcoesDaGravacao& opcoes) {
  ResultadoDaGravacao resultado;
  const auto falhar = [&](std::string erro) {
    resultado.erro = std::move(erro);
    return resultado;
  };
  std::error_code ec;
  if (!fs::is_directory(raiz, ec)) return falhar("A pasta do pendrive não existe: " + caminhoParaUtf8(raiz));
  const std::string raizUtf8 = caminhoParaUtf8(raiz);

  // Every path is checked before anything is written.
  std::vector<Alvo> alvos;
  alvos.reserve(mapa.size());
  for (const auto& a : mapa) {
    // Every target is resolved and checked up front, so a bad path fails before any byte is
    // written.
    AlvoOuErro r = caminhoAlvo(raizUtf8, a.caminho);
    if (!r.erro.empty()) return falhar(erroDeGravacao(a.caminho, r.erro));
    const auto estado = fs::symlink_status(r.alvo, ec);
    // A folder where a file goes would only fail at the rename, with half the stick renamed.
    if (fs::is_directory(estado))
      return falhar(erroDeGravacao(a.caminho, mensagemDoSistema(std::make_error_code(std::errc::is_a_directory))));
    alvos.push_back({&a, std::move(r.alvo), fs::exists(estado)});
  }

  // Leftovers are cleared only once every path has passed, and before the space check, so the room
  // they took counts as free.
  limparRestos(raiz);

  // Room for every new file beside the old ones (they are freed only by the renames), and for
  // the backup of the previous export.
  const std::vector<std::string> anteriores = arquivosDoExportAnterior(raiz);
  std::vector<std::uint64_t> tamanhos;
  std::uint64_t bytesTotal = 0;
  for (const auto& a : mapa) {
    tamanhos.push_back(a.tamanho());
    bytesTotal += a.tamanho();
  }
  // Each previous file counts again for its backup copy. The database, first in the list, counts a
  // third time for its copy beside itself.
  for (const auto& c : anteriores) tamanhos.push_back(tamanhoDe(raiz / caminhoDeUtf8(c.substr(1))));
  if (!anteriores.empty()) tamanhos.push_back(tamanhoDe(raiz / caminhoDeUtf8(anteriores.front().substr(1))));
  if (std::string falta = faltaDeEspaco(raiz, tamanhos, opcoes.espacoLivre); !falta.empty()) return falhar(falta);

  // 1. Every file under its temporary name, in the map's order; flushed to the device one by
  // one, or all at once before anything is renamed where the system can.
  const bool umaVez = descarregarTudoDeUmaVez();
  std::size_t escritos = 0;
  // Deletes the temporaries of the first escritos targets, the only ones written so far.
  const auto desfazer = [&] {
    for (std::size_t i = 0; i < escritos; ++i) {
      std::error_code ignorado;
      fs::remove(caminhoParcial(alvos[i].caminho), ignorado);
    }
  };
  ProgressoDaGravacao p;
  p.total = mapa.size();
  p.bytesTotal = bytesTotal;
  for (auto& alvo : alvos) {
    if (opcoes.parar.stop_requested()) {
      desfazer();
      return falhar("Gravação interrompida; o pendrive ficou como estava.");
    }
    const ArquivoDoPendrive& a = *alvo.arquivo;
    // An error from create_directories reaches the check below and skips the write.
    if (alvo.caminho.has_parent_path()) fs::create_directories(alvo.caminho.parent_path(), ec);
    if (!ec) ec = a.origem ? copiarParcial(alvo.caminho, a.origem->caminho, a.origem->tamanho, !umaVez)
                           : gravarParcial(alvo.caminho, a.bytes, !umaVez);
    if (ec) {
      desfazer();
      return falhar(erroDeGravacao(a.caminho, mensagemDoSistema(ec)));
    }
    ++escritos;
    p.feitos = escritos;
    p.caminho = a.caminho;
    p.bytesFeitos += a.tamanho();
    if (opcoes.progresso) opcoes.progresso(p);
  }
  if (umaVez) {
    if ((ec = descarregarSistemaDeArquivos(raiz))) {
      desfazer();
      return falhar("Não consegui terminar de gravar no pendrive: " + mensagemDoSistema(ec) +
                    "; o pendrive ficou como estava.");
    }
  }
  // A stop requested during the final flush is honoured here, before the backup starts and while
  // no target has been renamed.
  if (opcoes.parar.stop_requested()) {
    desfazer();
    return falhar("Gravação interrompida; o pendrive ficou como estava.");
  }

  // 2. The previous export, kept where a later backup cannot overwrite it.
  const fs::path pioneer = raiz / "PIONEER";
  fs::path copia;
  if (!anteriores.empty()) {
    p.fase = ProgressoDaGravacao::Fase::Guardando;
    if (opcoes.progresso) opcoes.progresso(p);
    const auto agora = opcoes.agora();
    const std::string quando = dataEHoraUtc(agora);
    fs::path pronta, parcial;
    // The backup is named by the UTC second and the first counter free both as a finished and as a
    // partial folder, so two exports in one second get -1 and -2.
    for (long n = 1;; ++n) {
      pronta = pioneer / (std::string(PREFIXO_DA_COPIA) + quando + "-" + std::to_string(n));
      parcial = caminhoParcial(pronta);
      if (!fs::exists(pronta, ec) && !fs::exists(parcial, ec)) break;
    }
    for (const auto& c : anteriores) {
      // Each file's path after "/PIONEER/" is recreated inside the partial folder.
      const fs::path para = parcial / caminhoDeUtf8(c.substr(std::string_view("/PIONEER/").size()));
      fs::create_directories(para.parent_path(), ec);
      if (!ec) ec = copiarDuravel(raiz / caminhoDeUtf8(c.substr(1)), para);
      if (ec) break;
    }
    // The single copy beside the database, named by the second, as before.
    if (!ec) {
      const auto s = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
      const fs::path pdb = raiz / caminhoDeUtf8(std::string(CAMINHO_DO_PDB).substr(1));
      fs::path lado = pdb;
      lado.replace_filename("export.pdb.antes-v7er-" + std::to_string(std::max<std::int64_t>(0, s)));
      ec = copiarDuravel(pdb, lado);
    }
    // The partial folder is flushed, renamed to its final name and its parent flushed.
    // copiasExistentes ignores partial names, so a backup is counted only once this sequence
    // succeeds.
    if (!ec) ec = descarregarPasta(parcial);
    if (!ec) fs::rename(parcial, pronta, ec);
    if (!ec) ec = descarregarPasta(pioneer);
    // A failed backup discards the partial folder and every temporary; no target has been renamed
    // at this point.
    if (ec) {
      std::error_code ignorado;
      fs::remove_all(parcial, ignorado);
      desfazer();
      return falhar("Não consegui guardar o export anterior: " + mensagemDoSistema(ec) +
                    "; o pendrive ficou como estava.");
    }
    copia = pronta;
  }

  // 3. The renames, the database last.
  p.fase = ProgressoDaGravacao::Fase::Confirmando;
  if (opcoes.progresso) opcoes.progresso(p);
  const auto inicio = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < alvos.size(); ++i) {
    ec = confirmarParcial(alvos[i].caminho);
    if (!ec) continue;
    // Put back what was renamed already: from the backup where it has a copy, removed where
    // there was nothing before.
    const std::string erro = erroDeGravacao(alvos[i].arquivo->caminho, mensagemDoSistema(ec));
    for (std::size_t j = 0; j < i; ++j) {
      std::error_code ignorado;
      const std::string& c = alvos[j].arquivo->caminho;
      // substr(9) drops the nine characters of "/PIONEER/", matching where step 2 stored each copy
      // under the backup folder.
      const fs::path guardado =
          copia.empty() || !c.starts_with("/PIONEER/") ? fs::path() : copia / caminhoDeUtf8(c.substr(9));
      if (!guardado.empty() && fs::is_regular_file(guardado, ignorado))
        copiarDuravel(guardado, alvos[j].caminho);
      else if (!alvos[j].existia)
        fs::remove(alvos[j].caminho, ignorado);
    }
    // The failed target and those after it were never renamed, so only their temporaries are
    // deleted.
    for (std::size_t j = i; j < alvos.size(); ++j) {
      std::error_code ignorado;
      fs::remove(caminhoParcial(alvos[j].caminho), ignorado);
    }
    return falhar(erro);
  }
  resultado.msRenomeando = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
  std::set<fs::path> pastas;
  for (const auto& a : alvos) pastas.insert(a.caminho.parent_path());
  // Each folder holding a target is flushed once, so the renames reach the device; errors here do
  // not change the result.
  for (const auto& pasta : pastas) descarregarPasta(pasta);

  if (!copia.empty()) {
    // The relative path uses generic separators; its char8_t text is copied byte for byte into the
    // string.
    const auto relativa = copia.lexically_relative(raiz).generic_u8string();
    resultado.copia.assign(relativa.begin(), relativa.end());
    const auto copias = copiasExistentes(pioneer);
    // copiasExistentes lists backups newest first, so everything from index copiasGuardadas on is
    // older than the ones kept and is deleted.
    for (std::size_t i = opcoes.copiasGuardadas; i < copias.size(); ++i) {
      std::error_code ignorado;
      fs::remove_all(copias[i].pasta, ignorado);
    }
  }
  return resultado;
}

}  // namespace k7
