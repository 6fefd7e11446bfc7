/*
 * Reads a CDJ stick's export.pdb and the ANLZ files it points at into tracks with grids and cues,
 * plus the playlist tree. Whatever has to be dropped or degraded becomes a sentence in `problemas`
 * instead of a failure. `lerPendrive` throws only when the database is missing or unreadable. It
 * skips repeated track ids and builds each track with `faixaDe`, which resolves the audio inside
 * the root and reads the .DAT and its .EXT sibling. It then builds the tree with `arvoreDe`, which
 * keeps only entries whose track id was read.
 */
#include "dj/exportacao/leitura_do_pendrive.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "base/arquivos.h"
#include "base/plural.h"
#include "dj/exportacao/anlz.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "dj/exportacao/pdb.h"
#include "native/pendrive.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// Slots A to H are numbered 1 to 8; any higher slot is dropped.
constexpr int HOT_CUES = 8;

std::string nomeDe(const std::map<std::uint32_t, std::string>& m, std::uint32_t id) {
  const auto it = m.find(id);
  return it == m.end() ? std::string() : it->second;
}

// The analysis file beside the DAT: the same name with another extension.
std::string comExtensao(const std::string& dat, std::string_view ext) {
  const auto ponto = dat.rfind('.');
  // "ANLZ0000.DAT" with "EXT" gives "ANLZ0000.EXT"; a name with no dot gives an empty string.
  return ponto == std::string::npos ? std::string() : dat.substr(0, ponto + 1) + std::string(ext);
}

// The ANLZ file at a path of the stick; none (with the reason in `porque`) when it is missing,
// outside the stick or not an ANLZ file.
std::optional<LeituraAnlz> anlz(const fs::path& raiz, const std::string& caminho, std::string& porque) {
  try {
    return lerAnlz(lerDoPendrive(raiz, caminho));
  } catch (const ErroDeLeitura& e) {
    // A read error whose file was not found leaves `porque` empty; `faixaDe` then reports the DAT
    // as "não existe" and says nothing of a missing EXT.
    porque = e.encontrado() ? e.what() : "";
    return std::nullopt;
  } catch (const std::exception& e) {
    porque = e.what();
    return std::nullopt;
  }
}

// The grid from the beats: the first beat numbered 1 is the downbeat, with the tempo it carries.
std::optional<GradeDoPendrive> gradeDe(const LeituraAnlz& a) {
  if (a.batidas.empty()) return std::nullopt;
  auto um = std::find_if(a.batidas.begin(), a.batidas.end(), [](const auto& b) { return b.numero == 1; });
  // With no beat numbered 1, the first beat is taken as the downbeat.
  if (um == a.batidas.end()) um = a.batidas.begin();
  // A tempo of 0 would give a 0 BPM grid, so the track gets no grid.
  if (um->tempo == 0) return std::nullopt;
  GradeDoPendrive g;
  // The tempo is in hundredths: 12800 gives 128.00 BPM.
  g.bpm = um->tempo / 100.0;
  g.primeiroMs = um->ms;
  // The grid is variable when any beat's tempo differs from the downbeat's; `faixaDe` reports
  // this.
  g.variavel = std::any_of(a.batidas.begin(), a.batidas.end(), [&](const auto& b) { return b.tempo != um->tempo; });
  return g;
}

void juntarCues(std::vector<CueDoPendrive>& destino, const std::vector<LeituraAnlz::Cue>& lidas, bool quentes,
                int& foraDoLugar) {
  for (const auto& c : lidas) {
    CueDoPendrive d;
    // Memory lists always yield slot 0, whatever their own field holds.
    d.hot = quentes ? static_cast<int>(c.hot) : 0;
    if (d.hot > HOT_CUES) {
      ++foraDoLugar;
      continue;
    }
    d.ms = c.ms;
    // An end is kept only for a loop that ends after its start; 0xFFFFFFFF counts as no end.
    if (c.loop && c.fimMs > c.ms && c.fimMs != 0xFFFFFFFF) d.fimMs = c.fimMs;
    d.nome = c.nome;
    // A cue with colour code 0 and RGB all zero gets no colour.
    if (c.codigoDeCor != 0 || c.rgb != std::array<std::uint8_t, 3>{}) d.cor = c.rgb;
    destino.push_back(std::move(d));
  }
}

// The cues of a track: the EXT's extended lists (names and colours) when it has them, the DAT's
// plain ones otherwise. A hot cue slot taken twice keeps its first cue.
std::vector<CueDoPendrive> cuesDe(const LeituraAnlz* dat, const LeituraAnlz* ext, int& foraDoLugar) {
  const auto temPco2 = [](const LeituraAnlz& a) {
    return std::any_of(a.secoes.begin(), a.secoes.end(), [](const auto& s) { return s.tag == "PCO2"; });
  };
  std::vector<CueDoPendrive> r;
  // A PCO2 section means the EXT holds the extended lists, which carry names and colours.
  if (ext && temPco2(*ext)) {
    juntarCues(r, ext->hotCues2, true, foraDoLugar);
    juntarCues(r, ext->memoria2, false, foraDoLugar);
  } else if (const LeituraAnlz* a = dat ? dat : ext) {
    juntarCues(r, a->hotCues, true, foraDoLugar);
    juntarCues(r, a->memoria, false, foraDoLugar);
  }
  std::stable_sort(r.begin(), r.end(), [](const CueDoPendrive& a, const CueDoPendrive& b) {
    // Memory cues sort as slot 9, after every hot cue; within a slot the earliest cue comes first
    // (ties keep read order), so a slot taken twice keeps its earliest cue.
    const int ka = a.hot == 0 ? HOT_CUES + 1 : a.hot, kb = b.hot == 0 ? HOT_CUES + 1 : b.hot;
    return ka != kb ? ka < kb : a.ms < b.ms;
  });
  const auto repetida = std::unique(r.begin(), r.end(), [](const CueDoPendrive& a, const CueDoPendrive& b) {
    // Memory cues have slot 0 and never compare equal here, so all of them are kept.
    return a.hot != 0 && a.hot == b.hot;
  });
  // Duplicates removed here are counted with the out-of-range slots, so both go into one report.
  foraDoLugar += static_cast<int>(r.end() - repetida);
  r.erase(repetida, r.end());
  return r;
}

FaixaDoPendriveLida faixaDe(const fs::path& raiz, const std::string& raizUtf8, const LeituraPdb& pdb,
                            const FaixaLida& f, std::vector<std::string>& problemas) {
  FaixaDoPendriveLida t;
  t.id = f.id;
  t.titulo = f.title;
  t.artista = nomeDe(pdb.artistas, f.artistId);
  t.album = nomeDe(pdb.albuns, f.albumId);
  t.genero = nomeDe(pdb.generos, f.genreId);
  t.ano = f.year;
  t.bpm = f.bpm;
  t.duracao = f.duration;
  t.caminhoNoPendrive = f.filePath;
  // With no file name in the row, the last part of the file path is used.
  t.nomeDoArquivo = f.filename.empty() ? caminhoParaUtf8(caminhoDeUtf8(f.filePath).filename()) : f.filename;
  // An empty title falls back to the file name without its extension.
  if (t.titulo.empty()) t.titulo = caminhoParaUtf8(caminhoDeUtf8(t.nomeDoArquivo).stem());
  t.tamanho = f.fileSize;
  // The track is named in messages by its title in quotes, or by its id when it has no title.
  const std::string quem = "\"" + (t.titulo.empty() ? std::to_string(f.id) : t.titulo) + "\"";

  // `caminhoAlvo` resolves the path under the root; an error means the path leaves the stick.
  const AlvoOuErro alvo = caminhoAlvo(raizUtf8, f.filePath);
  if (f.filePath.empty() || !alvo.erro.empty()) {
    problemas.push_back("A faixa " + quem + " aponta para um arquivo fora do pendrive (" + f.filePath +
                        "): ficou de fora.");
  } else {
    t.audio = alvo.alvo;
    std::error_code ec;
    t.audioPresente = fs::is_regular_file(t.audio, ec);
    // When the file is on the stick, its real size replaces the database's; otherwise the
    // database's size stays.
    if (t.audioPresente) t.tamanho = fs::file_size(t.audio, ec);
  }

  // With no analysis path the track has no grid and no cues, so nothing more is read.
  if (f.analyzePath.empty()) {
    problemas.push_back("A faixa " + quem + " não tem arquivo de análise: entrou sem grade e sem cues.");
    return t;
  }
  std::string porqueDat, porqueExt;
  const auto dat = anlz(raiz, f.analyzePath, porqueDat);
  const auto ext = anlz(raiz, comExtensao(f.analyzePath, "EXT"), porqueExt);
  // A missing DAT is always reported; an unreadable EXT is reported only when the DAT was read and
  // the EXT exists.
  if (!dat)
    problemas.push_back("A análise " + f.analyzePath + " da faixa " + quem + " não pôde ser lida (" +
                        (porqueDat.empty() ? "não existe" : porqueDat) + ")" +
                        (ext ? "; os cues vieram do .EXT." : ": entrou sem grade e sem cues."));
  else if (!ext && !porqueExt.empty())
    problemas.push_back("A análise .EXT da faixa " + quem + " não pôde ser lida (" + porqueExt +
                        "): os cues entraram sem nomes nem cores.");
  // Only the DAT gives the grid; cues read from the EXT never bring one.
  if (dat) t.grade = gradeDe(*dat);
  if (t.grade && t.grade->variavel) {
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "%.2f", t.grade->bpm);
    problemas.push_back("A faixa " + quem + " tem grade de tempo variável: só o primeiro tempo (" + bpm +
                        " BPM) foi usado.");
  }
  int foraDoLugar = 0;
  t.cues = cuesDe(dat ? &*dat : nullptr, ext ? &*ext : nullptr, foraDoLugar);
  if (foraDoLugar > 0)
    problemas.push_back("A faixa " + quem + " tem " +
                        contagem(foraDoLugar, "hot cue repetido ou fora de A a H", "hot cues repetidos ou fora de A a H") +
                        ", deixado de fora.");
  return t;
}

// The playlist tree from its rows: children in their sort order, entries in theirs. A node whose
// parent is not there goes to the root; nodes only reachable through a loop of parents are left
// out and told.
std::vector<NoDoPendriveLido> arvoreDe(const LeituraPdb& pdb, const std::set<std::uint32_t>& faixas,
                                       std::vector<std::string>& problemas) {
  std::map<std::uint32_t, const PlaylistLida*> porId;
  for (const auto& p : pdb.playlists) porId.emplace(p.id, &p);
  std::map<std::uint32_t, std::vector<const PlaylistLida*>> filhos;
  for (const auto& [id, p] : porId) {
    // A parent of 0, a parent with no row, or a parent that is the node itself sends the node to
    // the root (key 0).
    const std::uint32_t pai = p->parentId != 0 && porId.count(p->parentId) && p->parentId != id ? p->parentId : 0;
    filhos[pai].push_back(p);
  }
  for (auto& [pai, v] : filhos)
    std::stable_sort(v.begin(), v.end(), [](const auto* a, const auto* b) { return a->sort < b->sort; });
  std::map<std::uint32_t, std::vector<ItemPdb>> itens;
  for (const auto& e : pdb.itens) itens[e.playlistId].push_back(e);
  int semFaixa = 0;
  std::set<std::uint32_t> vistos;
  auto montar = [&](auto&& eu, std::uint32_t pai) -> std::vector<NoDoPendriveLido> {
    std::vector<NoDoPendriveLido> r;
    const auto it = filhos.find(pai);
    if (it == filhos.end()) return r;
    for (const PlaylistLida* p : it->second) {
      // `vistos` visits each playlist at most once. Nodes whose parents form a loop, such as A
      // under B and B under A, are never reached from 0.
      if (!vistos.insert(p->id).second) continue;
      NoDoPendriveLido n{p->id, p->name, p->folder, {}, {}};
      if (p->folder) {
        n.filhos = eu(eu, p->id);
      } else if (auto e = itens.find(p->id); e != itens.end()) {
        std::stable_sort(e->second.begin(), e->second.end(),
                         [](const ItemPdb& a, const ItemPdb& b) { return a.index < b.index; });
        for (const ItemPdb& i : e->second) {
          // Entries pointing at ids not read (missing or repeated rows) are counted and left out.
          if (faixas.count(i.trackId))
            n.faixas.push_back(i.trackId);
          else
            ++semFaixa;
        }
      }
      r.push_back(std::move(n));
    }
    return r;
  };
  auto arvore = montar(montar, 0);
  // Every playlist not visited from the root was cut off by a loop of parents.
  if (const std::size_t fora = porId.size() - vistos.size(); fora > 0)
    problemas.push_back(contagem(fora, "playlist ficou de fora: está", "playlists ficaram de fora: estão") +
                        " num laço de pastas.");
  if (semFaixa > 0)
    problemas.push_back(contagem(semFaixa, "entrada de playlist aponta", "entradas de playlist apontam") +
                        " para uma faixa que o export.pdb não tem.");
  return arvore;
}

}  // namespace

LeituraDoPendrive lerPendrive(const fs::path& pasta) {
  // The path checks need an absolute root, and the collection absolute paths.
  std::error_code ec;
  const fs::path raiz = fs::absolute(pasta, ec).lexically_normal();
  std::vector<std::uint8_t> bytes;
  try {
    bytes = lerDoPendrive(raiz, CAMINHO_DO_PDB);
  } catch (const std::exception&) {
    throw std::runtime_error("Não achei um export de CDJ em " + caminhoParaUtf8(pasta) +
                             ": falta PIONEER/rekordbox/export.pdb.");
  }
  LeituraPdb pdb;
  try {
    // The partial reading collects damaged parts in `pdb.problemas` instead of throwing, and those
    // become the first problems reported.
    pdb = lerPdbParcial(bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Não consegui ler o export.pdb do pendrive: ") + e.what() + ".");
  }
  LeituraDoPendrive r;
  r.problemas = std::move(pdb.problemas);
  const std::string raizUtf8 = caminhoParaUtf8(raiz);
  std::set<std::uint32_t> ids;
  int repetidas = 0;
  r.faixas.reserve(pdb.faixas.size());
  for (const FaixaLida& f : pdb.faixas) {
    // The first row with an id wins. `ids` also holds tracks whose audio left the stick, so their
    // playlist entries stay here; the package drops them later.
    if (!ids.insert(f.id).second) {
      ++repetidas;
      continue;
    }
    r.faixas.push_back(faixaDe(raiz, raizUtf8, pdb, f, r.problemas));
  }
  if (repetidas > 0)
    r.problemas.push_back(contagem(repetidas, "linha de faixa repete", "linhas de faixa repetem") +
                          " um id já lido e ficou de fora.");
  r.arvore = arvoreDe(pdb, ids, r.problemas);
  return r;
}

}  // namespace k7
