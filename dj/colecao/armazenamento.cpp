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

Armazenamento::~Armazenamento() = default;

Armazenamento::Armazenamento(const fs::path& pasta) : audio_(pasta / PASTA_DO_AUDIO), arquivo_(pasta / Armazem::ARQUIVO) {
  fs::create_directories(audio_);
  banco_ = std::make_unique<Banco>(arquivo_);
  // A committed removal must stay committed before its file goes, so every commit of this
  // connection reaches the disk (WAL with NORMAL could roll the last ones back at a power cut).
  banco_->executarFixo("PRAGMA synchronous=FULL");
  // Version 2 of "faixas": its column "ondas" holds the overviews only, the detail is in the
  // table "ondas". A row of version 1 holds waveforms this program no longer reads, so its
  // track is analysed again and rewritten in the new form.
  banco_->executarFixo(
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS v7er (tabela TEXT PRIMARY KEY NOT NULL, versao INTEGER NOT NULL);"
      "INSERT INTO v7er (tabela, versao) VALUES ('faixas', 2), ('ondas', 1) ON CONFLICT (tabela)"
      " DO UPDATE SET versao = excluded.versao WHERE versao <> excluded.versao;"
      "CREATE TABLE IF NOT EXISTS faixas (chave TEXT PRIMARY KEY NOT NULL, arquivo TEXT NOT NULL,"
      " lastModified INTEGER NOT NULL, blob TEXT NOT NULL, tamanho INTEGER NOT NULL, tipo TEXT NOT NULL,"
      " ordem REAL NOT NULL, dados TEXT NOT NULL, ondas BLOB);"
      "CREATE INDEX IF NOT EXISTS faixas_blob ON faixas (blob);"
      "CREATE TABLE IF NOT EXISTS ondas (chave TEXT PRIMARY KEY NOT NULL, detalhe BLOB NOT NULL);"
      "COMMIT;");
  varrer();
}

std::vector<Armazenamento::Linha> Armazenamento::lerTudo() {
  std::vector<Linha> r;
  auto q = banco_->preparar(
      "SELECT chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, ondas,"
      " EXISTS (SELECT 1 FROM ondas WHERE ondas.chave = faixas.chave) FROM faixas ORDER BY ordem, rowid");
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
    if (!q.nulo(8)) l.visao = q.blob(8);
    l.temDetalhe = q.inteiro(9) != 0;
    r.push_back(std::move(l));
  }
  return r;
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
    if (t.apagar) continue;
    try {
      t.hash = t.copia->hashAtual();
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
    auto por = banco_->preparar(
        "INSERT OR REPLACE INTO faixas (chave, arquivo, lastModified, blob, tamanho, tipo, ordem, dados, ondas)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    auto tirar = banco_->preparar("DELETE FROM faixas WHERE chave = ?1");
    auto porDetalhe = banco_->preparar("INSERT OR REPLACE INTO ondas (chave, detalhe) VALUES (?1, ?2)");
    auto tirarDetalhe = banco_->preparar("DELETE FROM ondas WHERE chave = ?1");
    for (std::size_t i = 0; i < lote.size(); ++i) {
      if (!pronta[i]) continue;
      const Tarefa& t = lote[i];
      antes.reiniciar();
      antes.bind(1, t.chave);
      if (antes.passo() && antes.texto(0) != t.hash) soltos.push_back(antes.texto(0));
      antes.reiniciar();
      // The detail follows its row: written with it, and gone with it or with its waveforms.
      if (t.apagar || !t.visao) {
        tirarDetalhe.reiniciar();
        tirarDetalhe.bind(1, t.chave).executar();
      } else if (auto d = t.copia->detalheEmEspera(); d && !gravados.contains(d.get())) {
        porDetalhe.reiniciar();
        porDetalhe.bind(1, t.chave).bind(2, std::span<const std::uint8_t>(*d)).executar();
        gravados.emplace(d.get(), std::pair{t.copia, std::move(d)});
      }
      if (t.apagar) {
        tirar.reiniciar();
        tirar.bind(1, t.chave).executar();
        continue;
      }
      por.reiniciar();
      por.bind(1, t.chave)
          .bind(2, t.arquivo)
          .bind(3, t.ultimaModificacao)
          .bind(4, t.hash)
          .bind(5, static_cast<std::int64_t>(t.tamanho))
          .bind(6, t.tipo)
          .bind(7, t.ordem)
          .bind(8, t.dados);
      if (t.visao)
        por.bind(9, std::span<const std::uint8_t>(*t.visao));
      else
        por.bindNulo(9);
      por.executar();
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
    if (pronta[i] && !lote[i].apagar) lote[i].copia->guardado(lote[i].hash);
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
