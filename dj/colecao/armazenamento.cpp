#include "dj/colecao/armazenamento.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/armazem.h"
#include "base/arquivos.h"
#include "base/duravel.h"
#include "base/sqlite.h"

namespace k7::colecao {
namespace fs = std::filesystem;

std::string sha256(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> h{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), h.data(), &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponível");
  static const char* HEX = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < n; ++i) {
    r += HEX[h[i] >> 4];
    r += HEX[h[i] & 15];
  }
  return r;
}

bool nomeDeConteudo(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

bool temColuna(Banco& banco, std::string_view tabela, std::string_view coluna) {
  auto q = banco.preparar("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  q.bind(1, tabela).bind(2, coluna);
  return q.passo();
}

}  // namespace

Armazenamento::~Armazenamento() = default;

Armazenamento::Armazenamento(const fs::path& pasta) : audio_(pasta / PASTA_DO_AUDIO), arquivo_(pasta / Armazem::ARQUIVO) {
  fs::create_directories(audio_);
  banco_ = std::make_unique<Banco>(arquivo_);
  // A committed removal must stay committed before its file goes, so every commit of this
  // connection reaches the disk (WAL with NORMAL could roll the last ones back at a power cut).
  banco_->executarFixo("PRAGMA synchronous=FULL");
  // A record's row holds what the restore reads (a few hundred bytes); its overviews (several
  // KiB) live in "visoes". Stored in the row, they pushed the record's own columns onto overflow
  // pages that the restore walked row by row.
  banco_->executarFixo("BEGIN IMMEDIATE");
  try {
    // Rows written before music stayed in place have no path: their audio is the copy they name.
    if (temColuna(*banco_, "faixas", "chave") && !temColuna(*banco_, "faixas", "caminho"))
      banco_->executarFixo("ALTER TABLE faixas ADD COLUMN caminho TEXT NOT NULL DEFAULT ''");
    const bool comVisoes = temColuna(*banco_, "faixas", "ondas");
    if (comVisoes) {
      // The old table keeps its blobs where they are and becomes the overviews' table: copying
      // the records out is a tenth of the bytes copying the overviews would be. Its other
      // columns are no longer read.
      banco_->executarFixo(
          "ALTER TABLE faixas RENAME TO visoes;"
          "DROP INDEX IF EXISTS faixas_blob;"
          "DROP INDEX IF EXISTS faixas_ordem;"
          "DELETE FROM visoes WHERE ondas IS NULL;");
    }
    // Version 2 of "faixas": the overviews are in "visoes" and the detail in "ondas". A row of
    // version 1 holds waveforms this program no longer reads, so its track is analysed again
    // and rewritten in the new form.
    banco_->executarFixo(
        "CREATE TABLE IF NOT EXISTS v7er (tabela TEXT PRIMARY KEY NOT NULL, versao INTEGER NOT NULL);"
        "INSERT INTO v7er (tabela, versao) VALUES ('faixas', 3), ('visoes', 1), ('ondas', 1), ('playlists', 1),"
        " ('entradas', 1) ON CONFLICT (tabela)"
        " DO UPDATE SET versao = excluded.versao WHERE versao <> excluded.versao;"
        "CREATE TABLE IF NOT EXISTS faixas (chave TEXT PRIMARY KEY NOT NULL, arquivo TEXT NOT NULL,"
        " lastModified INTEGER NOT NULL, blob TEXT NOT NULL, tamanho INTEGER NOT NULL, tipo TEXT NOT NULL,"
        " ordem REAL NOT NULL, dados TEXT NOT NULL, caminho TEXT NOT NULL DEFAULT '');"
        "CREATE INDEX IF NOT EXISTS faixas_blob ON faixas (blob);"
        "CREATE TABLE IF NOT EXISTS visoes (chave TEXT PRIMARY KEY NOT NULL, ondas BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ondas (chave TEXT PRIMARY KEY NOT NULL, detalhe BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS pastas (caminho TEXT PRIMARY KEY NOT NULL);"
        "CREATE TABLE IF NOT EXISTS playlists (id INTEGER PRIMARY KEY NOT NULL, pai INTEGER NOT NULL,"
        " ordem INTEGER NOT NULL, nome TEXT NOT NULL, pasta INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS entradas (playlist INTEGER NOT NULL, posicao INTEGER NOT NULL,"
        " chave TEXT NOT NULL, tocada INTEGER, PRIMARY KEY (playlist, posicao)) WITHOUT ROWID;"
        // A removed track takes its entries with it: found by key, not by a walk of every playlist.
        "CREATE INDEX IF NOT EXISTS entradas_chave ON entradas (chave);");
    if (comVisoes)
      banco_->executarFixo(
          "INSERT INTO faixas (chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, caminho)"
          " SELECT chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, caminho FROM visoes"
          " ORDER BY rowid");
    banco_->executarFixo("COMMIT");
  } catch (...) {
    try {
      banco_->executarFixo("ROLLBACK");
    } catch (const std::exception&) {
    }
    throw;
  }
  // A table renamed from the records' keeps their columns, which must be filled.
  visoesLargas_ = temColuna(*banco_, "visoes", "arquivo");
  varrer();
}

std::int64_t Armazenamento::contar() {
  Banco banco(arquivo_);
  auto q = banco.preparar("SELECT count(*) FROM faixas");
  return q.passo() ? q.inteiro(0) : 0;
}

std::vector<Armazenamento::Linha> Armazenamento::lerTudo() {
  Banco banco(arquivo_);
  // The walk touches every row's page once: mapped, they are read in place instead of a system
  // call and a copy each. SQLite caps the size at its own limit (2 GiB on Linux); a larger store
  // reads its remainder the usual way.
  banco.executarFixo("PRAGMA mmap_size=2147418112");
  // Which records have waveforms, from two walks of the keys: a lookup per row costs a descent
  // of each index from the root. The keys sit end to end in one buffer, found by their hashes
  // in a sorted table (keys share long prefixes, so comparing the texts themselves was slow).
  struct Chaves {
    std::string texto;
    std::vector<std::size_t> fins;
    std::vector<std::pair<std::size_t, std::size_t>> porHash;  // hash, index
    std::string_view operator[](std::size_t i) const {
      const std::size_t inicio = i == 0 ? 0 : fins[i - 1];
      return std::string_view(texto).substr(inicio, fins[i] - inicio);
    }
    void ordenar() {
      porHash.reserve(fins.size());
      for (std::size_t i = 0; i < fins.size(); ++i) porHash.emplace_back(std::hash<std::string_view>{}((*this)[i]), i);
      std::sort(porHash.begin(), porHash.end());
    }
    bool contem(std::string_view chave) const {
      const std::size_t h = std::hash<std::string_view>{}(chave);
      for (auto it = std::lower_bound(porHash.begin(), porHash.end(), std::pair{h, std::size_t{0}});
           it != porHash.end() && it->first == h; ++it)
        if ((*this)[it->second] == chave) return true;
      return false;
    }
  };
  const auto chaves = [&](const char* sql) {
    Chaves r;
    auto q = banco.preparar(sql);
    while (q.passo()) {
      r.texto += q.vista(0);
      r.fins.push_back(r.texto.size());
    }
    r.ordenar();
    return r;
  };
  // Every row of "visoes" has its blob: read from the key index alone, not from a table that
  // spreads over most of the file.
  const Chaves comVisao = chaves("SELECT chave FROM visoes");
  const Chaves comDetalhe = chaves("SELECT chave FROM ondas");
  std::vector<Linha> r;
  std::vector<std::int64_t> rowids;
  // In the table's own order, sorted after: through the index on "ordem" every row would be a
  // seek into the table.
  auto q = banco.preparar(
      "SELECT chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, caminho, rowid FROM faixas");
  while (q.passo()) {
    Linha l;
    l.chave = q.texto(0);
    l.arquivo = q.texto(1);
    l.ultimaModificacao = q.inteiro(2);
    l.hash = q.texto(3);
    l.tamanho = static_cast<std::uint64_t>(q.inteiro(4));
    l.tipo = q.texto(5);
    l.ordem = q.real(6);
    l.dados = q.texto(7);
    l.caminho = q.texto(8);
    l.temVisao = comVisao.contem(l.chave);
    l.temDetalhe = comDetalhe.contem(l.chave);
    r.push_back(std::move(l));
    rowids.push_back(q.inteiro(9));
  }
  std::vector<std::size_t> ordem(r.size());
  for (std::size_t i = 0; i < ordem.size(); ++i) ordem[i] = i;
  std::sort(ordem.begin(), ordem.end(), [&](std::size_t x, std::size_t y) {
    return r[x].ordem != r[y].ordem ? r[x].ordem < r[y].ordem : rowids[x] < rowids[y];
  });
  std::vector<Linha> ordenadas;
  ordenadas.reserve(r.size());
  for (auto i : ordem) ordenadas.push_back(std::move(r[i]));
  return ordenadas;
}

std::optional<std::vector<std::uint8_t>> Armazenamento::visaoDe(const std::string& chave) {
  if (!leitura_) leitura_ = std::make_unique<Banco>(arquivo_);
  auto q = leitura_->preparar("SELECT ondas FROM visoes WHERE chave = ?1 AND ondas IS NOT NULL");
  q.bind(1, chave);
  if (!q.passo()) return std::nullopt;
  return q.blob(0);
}

std::vector<std::string> Armazenamento::lerPastas() {
  std::vector<std::string> r;
  Banco banco(arquivo_);
  auto q = banco.preparar("SELECT caminho FROM pastas ORDER BY rowid");
  while (q.passo()) r.push_back(q.texto(0));
  return r;
}

Armazenamento::PlaylistsGuardadas Armazenamento::lerPlaylists() {
  PlaylistsGuardadas r;
  Banco banco(arquivo_);
  auto q = banco.preparar("SELECT id, pai, ordem, nome, pasta FROM playlists ORDER BY pai, ordem, id");
  while (q.passo())
    r.nos.push_back({q.inteiro(0), q.inteiro(1), static_cast<int>(q.inteiro(2)), q.texto(3), q.inteiro(4) != 0});
  auto e = banco.preparar("SELECT playlist, chave, tocada FROM entradas ORDER BY playlist, posicao");
  while (e.passo()) {
    const std::int64_t id = e.inteiro(0);
    if (r.entradas.empty() || r.entradas.back().first != id) r.entradas.push_back({id, {}});
    EntradaDePlaylist x{e.texto(1), std::nullopt};
    if (!e.nulo(2)) x.tocadaEm = e.inteiro(2);
    r.entradas.back().second.push_back(std::move(x));
  }
  return r;
}

void Armazenamento::gravarPlaylists(const GravacaoDePlaylists& g) {
  if (g.arvore) {
    banco_->executarFixo("DELETE FROM playlists");
    auto por = banco_->preparar("INSERT INTO playlists (id, pai, ordem, nome, pasta) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto& n : *g.arvore) {
      por.reiniciar();
      por.bind(1, n.id)
          .bind(2, n.pai)
          .bind(3, static_cast<std::int64_t>(n.ordem))
          .bind(4, n.nome)
          .bind(5, static_cast<std::int64_t>(n.pasta))
          .executar();
    }
    banco_->executarFixo("DELETE FROM entradas WHERE playlist NOT IN (SELECT id FROM playlists WHERE pasta = 0)");
  }
  if (g.entradas.empty()) return;
  auto existe = banco_->preparar("SELECT 1 FROM playlists WHERE id = ?1 AND pasta = 0");
  auto faixa = banco_->preparar("SELECT 1 FROM faixas WHERE chave = ?1");
  auto limpar = banco_->preparar("DELETE FROM entradas WHERE playlist = ?1");
  auto por = banco_->preparar("INSERT INTO entradas (playlist, posicao, chave, tocada) VALUES (?1, ?2, ?3, ?4)");
  for (const auto& [id, v] : g.entradas) {
    limpar.reiniciar();
    limpar.bind(1, id).executar();
    existe.reiniciar();
    existe.bind(1, id);
    if (!existe.passo()) continue;
    // A key whose row never reached the store (its write failed) is left out, and the positions
    // stay dense.
    std::int64_t posicao = 0;
    for (const auto& e : v) {
      faixa.reiniciar();
      faixa.bind(1, e.chave);
      if (!faixa.passo()) continue;
      por.reiniciar();
      por.bind(1, id).bind(2, posicao++).bind(3, e.chave);
      if (e.tocadaEm)
        por.bind(4, *e.tocadaEm);
      else
        por.bindNulo(4);
      por.executar();
    }
  }
}

std::optional<std::vector<std::uint8_t>> Armazenamento::detalheDe(const std::string& chave) {
  if (!leitura_) leitura_ = std::make_unique<Banco>(arquivo_);
  auto q = leitura_->preparar("SELECT detalhe FROM ondas WHERE chave = ?1");
  q.bind(1, chave);
  if (!q.passo()) return std::nullopt;
  return q.blob(0);
}

void Armazenamento::processar(std::vector<Tarefa>& lote, const std::function<void(const std::exception&)>& falhou) {
  std::vector<bool> pronta(lote.size(), true);
  std::vector<std::string> novos;
  for (std::size_t i = 0; i < lote.size(); ++i) {
    Tarefa& t = lote[i];
    if (t.apagar || !t.pasta.empty() || t.soPlaylists()) continue;
    try {
      t.hash = t.copia->hashAtual();
      // The DJ's file is the audio: nothing to write. A copy an earlier version made stays named.
      if (!t.copiar) continue;
      std::error_code ec;
      if (t.hash.empty() || !fs::exists(audio_ / t.hash, ec)) {
        if (!t.copia->original) throw std::runtime_error("A cópia guardada de " + t.arquivo + " sumiu.");
        const auto bytes = t.copia->original();
        t.hash = sha256(bytes);
        if (!fs::exists(audio_ / t.hash, ec)) {
          if (auto ec = gravarDuravel(audio_ / t.hash, bytes, SUFIXO_TEMPORARIO))
            throw std::system_error(ec, "gravar a cópia");
          novos.push_back(t.hash);
        }
      }
    } catch (const std::exception& e) {
      pronta[i] = false;
      falhou(e);
    }
  }
  std::vector<std::string> soltos;  // files whose row went or changed
  // The details written in this transaction, each once however many tasks of the batch carry it.
  std::unordered_map<const void*, std::pair<std::shared_ptr<Copia>, Copia::Bytes>> gravados;
  try {
    if (!novos.empty())
      if (auto ec = descarregarPasta(audio_)) throw std::system_error(ec, "descarregar a pasta");
    banco_->executarFixo("BEGIN IMMEDIATE");
    auto antes = banco_->preparar("SELECT blob FROM faixas WHERE chave = ?1");
    // An upsert keeps the row's place in the table, which orders records stored at one time.
    auto por = banco_->preparar(
        "INSERT INTO faixas (chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, caminho)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (chave) DO UPDATE SET arquivo = excluded.arquivo,"
        " lastModified = excluded.lastModified, blob = excluded.blob, tamanho = excluded.tamanho,"
        " tipo = excluded.tipo, ordem = excluded.ordem, dados = excluded.dados, caminho = excluded.caminho");
    auto porVisao = banco_->preparar(
        visoesLargas_ ? "INSERT OR REPLACE INTO visoes (chave, arquivo, lastModified, blob, tamanho, tipo, ordem,"
                        " dados, ondas) VALUES (?1, '', 0, '', 0, '', 0, '', ?2)"
                      : "INSERT OR REPLACE INTO visoes (chave, ondas) VALUES (?1, ?2)");
    auto tirarVisao = banco_->preparar("DELETE FROM visoes WHERE chave = ?1");
    auto tirar = banco_->preparar("DELETE FROM faixas WHERE chave = ?1");
    auto porDetalhe = banco_->preparar("INSERT OR REPLACE INTO ondas (chave, detalhe) VALUES (?1, ?2)");
    auto tirarDetalhe = banco_->preparar("DELETE FROM ondas WHERE chave = ?1");
    auto porPasta = banco_->preparar("INSERT OR IGNORE INTO pastas (caminho) VALUES (?1)");
    auto tirarEntradas = banco_->preparar("DELETE FROM entradas WHERE chave = ?1");
    for (std::size_t i = 0; i < lote.size(); ++i) {
      if (!pronta[i]) continue;
      const Tarefa& t = lote[i];
      if (t.soPlaylists()) {
        gravarPlaylists(*t.playlists);
        continue;
      }
      if (!t.pasta.empty()) {
        porPasta.reiniciar();
        porPasta.bind(1, t.pasta).executar();
        continue;
      }
      antes.reiniciar();
      antes.bind(1, t.chave);
      if (antes.passo() && antes.texto(0) != t.hash) soltos.push_back(antes.texto(0));
      antes.reiniciar();
      // The detail follows its row: written with it, and gone with it or with its waveforms.
      if (t.apagar || (!t.visao && !t.manterVisao)) {
        tirarDetalhe.reiniciar();
        tirarDetalhe.bind(1, t.chave).executar();
      } else if (auto d = t.copia->detalheEmEspera(); d && !gravados.contains(d.get())) {
        porDetalhe.reiniciar();
        porDetalhe.bind(1, t.chave).bind(2, std::span<const std::uint8_t>(*d)).executar();
        const void* chave = d.get();  // before the move below: argument order is unspecified
        gravados.emplace(chave, std::pair{t.copia, std::move(d)});
      }
      if (t.apagar || (!t.visao && !t.manterVisao)) {
        tirarVisao.reiniciar();
        tirarVisao.bind(1, t.chave).executar();
      }
      if (t.apagar) {
        tirar.reiniciar();
        tirar.bind(1, t.chave).executar();
        // The entries go with the row; the playlists that held them are rewritten dense.
        tirarEntradas.reiniciar();
        tirarEntradas.bind(1, t.chave).executar();
        if (t.playlists) gravarPlaylists(*t.playlists);
        continue;
      }
      if (t.visao) {
        porVisao.reiniciar();
        porVisao.bind(1, t.chave).bind(2, std::span<const std::uint8_t>(*t.visao)).executar();
      }
      por.reiniciar();
      por.bind(1, t.chave)
          .bind(2, t.arquivo)
          .bind(3, t.ultimaModificacao)
          .bind(4, t.hash)
          .bind(5, static_cast<std::int64_t>(t.tamanho))
          .bind(6, t.tipo)
          .bind(7, t.ordem)
          .bind(8, t.dados)
          .bind(9, t.caminho)
          .executar();
    }
    banco_->executarFixo("COMMIT");
  } catch (const std::exception& e) {
    try {
      banco_->executarFixo("ROLLBACK");
    } catch (const std::exception&) {
    }
    falhou(e);
    for (const auto& h : novos) apagarSeSolto(h);
    return;
  }
  for (std::size_t i = 0; i < lote.size(); ++i)
    if (pronta[i] && !lote[i].apagar && lote[i].pasta.empty() && !lote[i].soPlaylists()) {
      lote[i].copia->guardado(lote[i].hash);
      if (lote[i].visao) lote[i].copia->visaoGuardada(lote[i].visao);
    }
  for (const auto& [_, g] : gravados) g.first->detalheGuardado(g.second);
  for (const auto& h : soltos) apagarSeSolto(h);
}

void Armazenamento::apagarSeSolto(const std::string& hash) {
  if (!nomeDeConteudo(hash)) return;  // a name from the table never leads out of the folder
  try {
    auto q = banco_->preparar("SELECT 1 FROM faixas WHERE blob = ?1 LIMIT 1");
    q.bind(1, hash);
    if (q.passo()) return;
  } catch (const std::exception&) {
    return;  // when in doubt keep the bytes: the next opening sweeps them
  }
  std::error_code ec;
  fs::remove(audio_ / hash, ec);
}

void Armazenamento::varrer() {
  std::unordered_set<std::string> nomeados;
  auto q = banco_->preparar("SELECT DISTINCT blob FROM faixas");
  while (q.passo()) nomeados.insert(q.texto(0));
  std::error_code ec;
  std::vector<fs::path> lixo;
  for (const auto& e : fs::directory_iterator(audio_, ec)) {
    const std::string nome = caminhoParaUtf8(e.path().filename());
    const bool temporario =
        nome.size() > 6 && nome.ends_with(SUFIXO_TEMPORARIO) && nomeDeConteudo(nome.substr(0, nome.size() - 6));
    if (temporario || (nomeDeConteudo(nome) && !nomeados.contains(nome))) lixo.push_back(e.path());
  }
  for (const auto& p : lixo) fs::remove(p, ec);
}

}  // namespace k7::colecao
