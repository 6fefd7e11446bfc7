/*
 * Wraps one SQLite key-value table with an in-memory overlay. Reads check the overlay first.
 * Writes and deletes go to the file when they can and land in the overlay otherwise. A successful
 * file write drops the key's overlay entry, so the file's value shows again.
 */
#include "base/armazem.h"

#include <system_error>

#include "base/pastas.h"

namespace k7 {

Armazem::Armazem(const std::filesystem::path& pasta) {
  std::error_code ec;
  // A failure to create the folder leaves the store unavailable with the reason recorded, without
  // throwing.
  std::filesystem::create_directories(pasta, ec);
  if (ec) {
    motivo_ = "não consegui criar " + pasta.string() + ": " + ec.message();
    return;
  }
  try {
    auto b = std::make_unique<Banco>(pasta / ARQUIVO);
    b->executarFixo("CREATE TABLE IF NOT EXISTS kv (chave TEXT PRIMARY KEY NOT NULL, valor TEXT NOT NULL)");
    // Assigned only after the table is created, so an available store always has the kv table.
    banco_ = std::move(b);
  } catch (const ErroBanco& e) {
    motivo_ = e.what();
  }
}

Armazem Armazem::padrao() {
  return Armazem(pastaDeDados());
}

std::optional<std::string> Armazem::ler(std::string_view chave) const {
  // An overlay entry wins over the file, including an empty one, which reads as a deleted key.
  if (auto it = memoria_.find(chave); it != memoria_.end()) return it->second;
  if (!banco_) return std::nullopt;
  // A query error is swallowed, and the key then reads as absent.
  try {
    auto q = banco_->preparar("SELECT valor FROM kv WHERE chave = ?1");
    q.bind(1, chave);
    if (q.passo()) return q.texto(0);
  } catch (const ErroBanco&) {
  }
  return std::nullopt;
}

bool Armazem::gravar(std::string_view chave, std::string_view valor) {
  if (banco_) {
    try {
      auto q = banco_->preparar(
          "INSERT INTO kv (chave, valor) VALUES (?1, ?2) "
          "ON CONFLICT(chave) DO UPDATE SET valor = excluded.valor");
      q.bind(1, chave).bind(2, valor).executar();
      if (auto it = memoria_.find(chave); it != memoria_.end()) memoria_.erase(it);
      return true;
    } catch (const ErroBanco&) {
    }
  }
  memoria_.insert_or_assign(std::string(chave), std::string(valor));
  return false;
}

bool Armazem::apagar(std::string_view chave) {
  if (banco_) {
    try {
      auto q = banco_->preparar("DELETE FROM kv WHERE chave = ?1");
      q.bind(1, chave).executar();
      if (auto it = memoria_.find(chave); it != memoria_.end()) memoria_.erase(it);
      return true;
    } catch (const ErroBanco&) {
    }
  }
  // Remembered as deleted, so a value still in the file stays hidden for the rest of the run.
  memoria_.insert_or_assign(std::string(chave), std::nullopt);
  return false;
}

}  // namespace k7
