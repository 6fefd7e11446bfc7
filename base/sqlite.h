#pragma once
// Thin RAII over SQLite: one connection, prepared statements with bound values only
// (nothing from outside is ever spliced into SQL text).

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace k7 {

struct ErroBanco : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Consulta {
 public:
  Consulta(sqlite3* db, std::string_view sql);
  Consulta(Consulta&& o) noexcept;
  Consulta& operator=(Consulta&&) = delete;
  Consulta(const Consulta&) = delete;
  ~Consulta();

  // Parameters are 1-based, as in SQLite.
  Consulta& bind(int i, std::string_view texto);
  Consulta& bind(int i, std::int64_t n);
  Consulta& bind(int i, double x);
  Consulta& bind(int i, std::span<const std::uint8_t> blob);
  Consulta& bindNulo(int i);

  // Steps once; true when a row is ready. Throws ErroBanco on failure.
  bool passo();
  // Steps to the end (statements without rows).
  void executar();
  // Clears bindings and rewinds, so the statement can be run again.
  void reiniciar();

  bool nulo(int col) const;
  std::string texto(int col) const;
  // The same without a copy: valid until the next step, reset or read of another type.
  std::string_view vista(int col) const;
  std::int64_t inteiro(int col) const;
  double real(int col) const;
  std::vector<std::uint8_t> blob(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Banco {
 public:
  // Opens (creating) the file in WAL mode. Throws ErroBanco with SQLite's message.
  explicit Banco(const std::filesystem::path& arquivo);
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  // Schema and pragmas only: statements written in the code, never built from input.
  void executarFixo(const char* sql);
  Consulta preparar(std::string_view sql) { return Consulta(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace k7
