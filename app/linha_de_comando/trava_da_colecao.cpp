/*
 * Guards the data folder with the file "k7dj.lock", created exclusively and holding the process
 * id, "k7dj" and the machine name, one per line. The constructor tries twice. A lock left by a
 * process that is gone, or with an unreadable id, is removed and taken over on the second try. A
 * lock held by a live process, or written on another machine, sets the refusal text instead. The
 * destructor deletes the file only when this object created it.
 */
#include "app/linha_de_comando/trava_da_colecao.h"

#include <cerrno>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace k7 {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int idDoProcesso() { return _getpid(); }
bool vivo(long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process that cannot be opened counts as not running.
  if (!h) return false;
  DWORD codigo = 0;
  const bool ativo = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
  CloseHandle(h);
  return ativo;
}
std::string nomeDaMaquina() {
  char b[256];
  DWORD n = sizeof b;
  return GetComputerNameA(b, &n) ? std::string(b, n) : std::string();
}
#else
int idDoProcesso() { return static_cast<int>(getpid()); }
// Signal 0 only checks whether the process exists; EPERM means it exists under another user. Ids
// of 0 or less are rejected because kill would then target process groups.
bool vivo(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }
std::string nomeDaMaquina() {
  char b[256] = {};
  // The buffer starts zeroed and gethostname gets one byte less, so the string stays terminated
  // even if the name is cut short.
  return gethostname(b, sizeof b - 1) == 0 ? std::string(b) : std::string();
}
#endif

// The lock's lines as the window's lock file writes them: process id, program, machine.
std::string conteudo() {
  return std::to_string(idDoProcesso()) + "\nk7dj\n" + nomeDaMaquina() + "\n";
}

// Fails when the file already exists, since the create is exclusive (O_EXCL or CREATE_NEW).
bool criarExclusivo(const fs::path& p) {
#ifdef _WIN32
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string s = conteudo();
  DWORD escritos = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &escritos, nullptr);
  CloseHandle(h);
  return true;
#else
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const std::string s = conteudo();
  const bool ok = ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  ::close(fd);
  return ok;
#endif
}

}  // namespace

TravaDaColecao::TravaDaColecao(fs::path pasta) : arquivo_(pasta / "k7dj.lock") {
  std::error_code ec;
  fs::create_directories(pasta, ec);
  // If both tries fail, neither minha_ nor recusa_ is set.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    if (criarExclusivo(arquivo_)) {
      minha_ = true;
      return;
    }
    std::ifstream in(arquivo_);
    std::string pid, programa, maquina;
    std::getline(in, pid);
    std::getline(in, programa);
    std::getline(in, maquina);
    long n = 0;
    try {
      // An id that does not parse leaves n at 0, and the lock is then treated as stale.
      n = std::stol(pid);
    } catch (const std::exception&) {
    }
    // A process on another machine cannot be checked, so its lock counts as held;
    // "1234\nk7dj\noutra\n" from another host is refused.
    if (n > 0 && (maquina != nomeDaMaquina() || vivo(n))) {
      recusa_ = "o K7 DJ está aberto com esta coleção; feche a janela e tente de novo (ou importe pela janela).";
      return;
    }
    // Left by a program that is gone (or unreadable): taken over, as the window does.
    fs::remove(arquivo_, ec);
  }
  // No lock can be made there: the store cannot be written either, and the caller finds out.
}

TravaDaColecao::~TravaDaColecao() {
  std::error_code ec;
  // A lock held by someone else is never deleted.
  if (minha_) fs::remove(arquivo_, ec);
}

}  // namespace k7
