/*
 * Wraps SQLite. Banco opens one connection in WAL mode, and Consulta prepares a statement on it,
 * binds parameters, steps through rows and reads columns. Every failed call throws ErroBanco with
 * the connection's message.
 */
#include "base/sqlite.h"

#include <sqlite3.h>

namespace k7 {
namespace {
[[noreturn]] void falhar(sqlite3* db, const char* onde) {
  // Without a connection there is no message to ask SQLite for, so a fixed one is used.
  throw ErroBanco(std::string(onde) + ": " + (db ? sqlite3_errmsg(db) : "sem conexão"));
}
}  // namespace

Consulta::Consulta(sqlite3* db, std::string_view sql) : db_(db) {
  // Only the first statement in sql is compiled; the tail pointer is discarded.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
    falhar(db_, "preparar");
}
Consulta::Consulta(Consulta&& o) noexcept : db_(o.db_), st_(o.st_) {
  // The moved-from object keeps db_, but its null statement makes its finalize do nothing.
  o.st_ = nullptr;
}
Consulta::~Consulta() {
  sqlite3_finalize(st_);
}

Consulta& Consulta::bind(int i, std::string_view t) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so t need not outlive the call.
  if (sqlite3_bind_text(st_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    falhar(db_, "bind");
  return *this;
}
Consulta& Consulta::bind(int i, std::int64_t n) {
  if (sqlite3_bind_int64(st_, i, n) != SQLITE_OK) falhar(db_, "bind");
  return *this;
}
Consulta& Consulta::bind(int i, double x) {
  if (sqlite3_bind_double(st_, i, x) != SQLITE_OK) falhar(db_, "bind");
  return *this;
}
Consulta& Consulta::bind(int i, std::span<const std::uint8_t> b) {
  // A zero-length blob must stay a blob, not NULL: pass a non-null pointer.
  static const std::uint8_t vazio = 0;
  if (sqlite3_bind_blob64(st_, i, b.empty() ? &vazio : b.data(), b.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    falhar(db_, "bind");
  return *this;
}
Consulta& Consulta::bindNulo(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK) falhar(db_, "bind");
  return *this;
}

bool Consulta::passo() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other result code throws, including busy after the timeout.
  falhar(db_, "executar");
}
void Consulta::executar() {
  while (passo()) {
  }
}
void Consulta::reiniciar() {
  // reset rewinds the statement for another run, and clear_bindings turns every parameter back to
  // NULL, so a reused statement never keeps an old value.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Consulta::nulo(int c) const {
  return sqlite3_column_type(st_, c) == SQLITE_NULL;
}
std::string Consulta::texto(int c) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
  // The length comes from column_bytes, read after column_text, so embedded zero bytes are kept.
  // NULL yields an empty string.
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string();
}
std::string_view Consulta::vista(int c) const {
  // The view points into SQLite's own buffer. It is valid only until the next step, reset or
  // conversion of that column.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, c))) : std::string_view();
}
std::int64_t Consulta::inteiro(int c) const {
  return sqlite3_column_int64(st_, c);
}
double Consulta::real(int c) const {
  return sqlite3_column_double(st_, c);
}
std::vector<std::uint8_t> Consulta::blob(int c) const {
  auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, c));
  return p ? std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(st_, c)) : std::vector<std::uint8_t>{};
}

Banco::Banco(const std::filesystem::path& arquivo) {
  // FULLMUTEX serialises use of the connection across threads.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(arquivo.string().c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "sem memória";
    sqlite3_close(db_);
    db_ = nullptr;
    throw ErroBanco("abrir " + arquivo.string() + ": " + msg);
  }
  // A locked database is retried for up to 2 s before a call fails with busy.
  sqlite3_busy_timeout(db_, 2000);
  try {
    // Reading the journal mode back also proves the file is a database: a damaged or
    // foreign file fails here, not at the first read.
    Consulta wal(db_, "PRAGMA journal_mode=WAL");
    if (!wal.passo()) falhar(db_, "journal_mode");
    // NORMAL in WAL mode flushes at checkpoints rather than on every commit.
    executarFixo("PRAGMA synchronous=NORMAL");
  } catch (...) {
    // The constructor threw, so the destructor never runs; the connection is closed here instead.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Banco::~Banco() {
  sqlite3_close(db_);
}

void Banco::executarFixo(const char* sql) {
  char* erro = nullptr;
  // sqlite3_exec runs every statement in sql. Its message is copied and freed before throwing.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
    std::string msg = erro ? erro : "erro";
    sqlite3_free(erro);
    throw ErroBanco(msg);
  }
}

}  // namespace k7
