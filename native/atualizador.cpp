/*
 * Fetches a release manifest over HTTP and, when it offers a newer version, downloads, verifies
 * and installs that build of the running program, then restarts it. verificar reads the manifest
 * through the shared ClienteHttp and checks its fields. An entry keyed by plataforma() replaces
 * the top-level url and signature. baixarEInstalar parses the key, downloads next to the
 * destination into a file the ArquivoTemporario guard deletes, checks the signature, and only then
 * calls instalar. Callers use verificar, then baixarEInstalar on executavelAtual(), then relancar.
 */
#include "native/atualizador.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "base/aleatorio.h"
#include "native/minisign.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <unistd.h>
#else
#include <unistd.h>
#endif

namespace k7 {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Each pair of macros gives adjacent string literals that plataforma() joins at compile time, e.g.
// "linux" "-" "x86_64" becomes "linux-x86_64".
#define K7_SISTEMA "windows"
#elif defined(__APPLE__)
#define K7_SISTEMA "darwin"
#else
#define K7_SISTEMA "linux"
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define K7_ARQUITETURA "x86_64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define K7_ARQUITETURA "aarch64"
#else
#define K7_ARQUITETURA "desconhecida"
#endif

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t TAMANHO_MAXIMO_MANIFESTO = 1 << 20;

// Every manifest problem goes through this one function, so each such message starts with the same
// prefix.
[[noreturn]] void malformado(const std::string& motivo) {
  throw ErroAtualizacao("o manifesto de atualização é inválido: " + motivo);
}

// "v1.2.3" -> {"1","2","3"}, each without leading zeros so that numbers of any length compare
// by length and then digit by digit, with no overflow.
std::vector<std::string> partesDaVersao(std::string_view v) {
  // Kept whole for the error message, because v is shortened as parsing proceeds.
  const std::string original(v);
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  std::vector<std::string> partes;
  while (true) {
    const auto ponto = v.find('.');
    std::string_view p = v.substr(0, ponto);
    // An empty part rejects "1..2", "1.", ".1" and "". Any character other than a digit, including
    // a sign or a space, also rejects the version.
    if (p.empty() || p.find_first_not_of("0123456789") != std::string_view::npos) {
      malformado("a versão \"" + original + "\" não é uma sequência de números separados por pontos");
    }
    while (p.size() > 1 && p.front() == '0') p.remove_prefix(1);
    partes.emplace_back(p);
    if (ponto == std::string_view::npos) break;
    v.remove_prefix(ponto + 1);
  }
  return partes;
}

// Missing parts count as zero: 0.1.1 and 0.1.1.0 are the same version.
int compararVersoes(std::string_view a, std::string_view b) {
  const auto pa = partesDaVersao(a);
  const auto pb = partesDaVersao(b);
  // Example: "0.1.2" against "0.1.10". The first two parts match, then "2" is shorter than "10",
  // so the result is -1.
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::string_view x = i < pa.size() ? std::string_view(pa[i]) : "0";
    const std::string_view y = i < pb.size() ? std::string_view(pb[i]) : "0";
    // With leading zeros removed, a longer digit string is always the larger number.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    // At equal length, character order is numeric order, e.g. "12" < "19".
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Absent or null gives nullopt, and any other type that is not a string throws. onde is the dotted
// prefix shown in the message, e.g. "platforms.linux-x86_64.".
std::optional<std::string> textoOpcional(const nlohmann::json& obj, const char* campo, const std::string& onde) {
  const auto i = obj.find(campo);
  if (i == obj.end() || i->is_null()) return std::nullopt;
  if (!i->is_string()) malformado("o campo \"" + onde + campo + "\" precisa ser texto");
  return i->get<std::string>();
}

// Removes the downloaded file unless it was moved into place.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(fs::path caminho) : caminho_(std::move(caminho)) {}
  // Errors are ignored because a destructor must not throw. After a successful rename the path no
  // longer exists, so nothing is removed.
  ~ArquivoTemporario() {
    std::error_code ec;
    fs::remove(caminho_, ec);
  }
  // Not copyable, so only one object ever removes the path.
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;
  const fs::path& caminho() const { return caminho_; }

 private:
  fs::path caminho_;
};

// Both branches rely on rename, so novo and destino must be on the same file system; the download
// is placed beside destino for this reason.
void instalar(const fs::path& novo, const fs::path& destino) {
  std::error_code ec;
#ifdef _WIN32
  // A running .exe cannot be replaced but can be renamed: it moves aside and is removed by
  // the next update.
  fs::path antigo = destino;
  antigo += ".antigo";
  // Clears the leftover from an earlier update so that the rename below does not collide; a
  // failure here is ignored.
  fs::remove(antigo, ec);
  ec.clear();
  const bool existia = fs::exists(destino, ec);
  if (existia) {
    fs::rename(destino, antigo, ec);
    if (ec) throw ErroAtualizacao("não foi possível substituir " + destino.string() + ": " + ec.message());
  }
  fs::rename(novo, destino, ec);
  if (ec) {
    std::error_code volta;
    // If the new file could not take its place, the old program is moved back; an error from that
    // rollback is not reported.
    if (existia) fs::rename(antigo, destino, volta);
    throw ErroAtualizacao("não foi possível substituir " + destino.string() + ": " + ec.message());
  }
#else
  // Permissions are set outright to 0755 before the rename, so the program is executable the
  // moment it appears at destino.
  fs::permissions(novo,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  if (ec) throw ErroAtualizacao("não foi possível tornar a atualização executável: " + ec.message());
  // Same folder, so this is an atomic replace: there is never a moment without a program.
  fs::rename(novo, destino, ec);
  if (ec) throw ErroAtualizacao("não foi possível substituir " + destino.string() + ": " + ec.message());
#endif
}

}  // namespace

// http is held by reference and must outlive this object.
Atualizador::Atualizador(Ajustes ajustes, ClienteHttp& http) : ajustes_(std::move(ajustes)), http_(http) {}

std::string_view Atualizador::plataforma() {
  return K7_SISTEMA "-" K7_ARQUITETURA;
}

std::optional<Atualizacao> Atualizador::verificar() {
  Requisicao req;
  req.url = ajustes_.enderecoAtualizacao;
  req.cabecalhos = {{"Accept", "application/json"}};
  // A larger body makes executar throw ErroHttp, which the catch below turns into ErroAtualizacao.
  req.tamanhoMaximo = TAMANHO_MAXIMO_MANIFESTO;
  Resposta resp;
  try {
    resp = http_.executar(req);
  } catch (const ErroHttp& e) {
    throw ErroAtualizacao(std::string("não foi possível consultar o servidor de atualização: ") + e.what());
  }
  if (resp.status != 200) {
    throw ErroAtualizacao("o servidor de atualização respondeu com o código " + std::to_string(resp.status));
  }

  // Parsing without exceptions returns a discarded value on bad JSON, which is then reported
  // through malformado.
  const auto j = nlohmann::json::parse(resp.corpo.begin(), resp.corpo.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) malformado("não é um objeto JSON");
  const auto versao = textoOpcional(j, "version", "");
  if (!versao) malformado("falta o campo \"version\"");

  Atualizacao a;
  a.versao = *versao;
  a.notas = textoOpcional(j, "notes", "").value_or("");
  (void)textoOpcional(j, "pub_date", "");
  auto url = textoOpcional(j, "url", "");
  auto assinatura = textoOpcional(j, "signature", "");
  // A matching platform entry must carry both url and signature. Entries for other platforms are
  // never inspected.
  if (const auto p = j.find("platforms"); p != j.end() && !p->is_null()) {
    if (!p->is_object()) malformado("o campo \"platforms\" precisa ser um objeto");
    const std::string nome(plataforma());
    if (const auto e = p->find(nome); e != p->end()) {
      if (!e->is_object()) malformado("o campo \"platforms." + nome + "\" precisa ser um objeto");
      const std::string onde = "platforms." + nome + ".";
      url = textoOpcional(*e, "url", onde);
      assinatura = textoOpcional(*e, "signature", onde);
      if (!url || !assinatura) malformado("faltam \"url\" e \"signature\" em \"platforms." + nome + "\"");
    }
  }

  // The version is compared only after all validation, so a malformed manifest throws even when it
  // offers nothing newer.
  if (compararVersoes(a.versao, config::VERSAO) <= 0) return std::nullopt;
  // Empty strings count as missing.
  if (!url || url->empty() || !assinatura || assinatura->empty()) {
    throw ErroAtualizacao("a versão " + a.versao + " não tem pacote para esta plataforma (" +
                          std::string(plataforma()) + ")");
  }
  a.url = std::move(*url);
  a.assinatura = std::move(*assinatura);
  return a;
}

void Atualizador::baixarEInstalar(const Atualizacao& atualizacao, const fs::path& destino) {
  ChaveMinisign chave;
  try {
    // The key is parsed before any download, so a bad setting fails without network traffic.
    chave = lerChavePublica(ajustes_.chaveAtualizacao);
  } catch (const ErroAssinatura& e) {
    throw ErroAtualizacao(std::string("a chave de atualização configurada é inválida: ") + e.what());
  }

  // Declared before the download, so every later exit deletes the file, including a failed
  // signature check or a failed instalar.
  ArquivoTemporario novo(vizinhoTemporario(destino, "novo"));
  try {
    http_.baixarPara(atualizacao.url, novo.caminho());
  } catch (const ErroHttp& e) {
    throw ErroAtualizacao(std::string("não foi possível baixar a atualização: ") + e.what());
  }
  try {
    // The k7:: qualifier is needed because the unqualified name would resolve to the member
    // Atualizador::verificar.
    k7::verificar(chave, novo.caminho(), atualizacao.assinatura);
  } catch (const ErroAssinatura& e) {
    throw ErroAtualizacao(std::string("a atualização não tem uma assinatura válida: ") + e.what());
  }
  instalar(novo.caminho(), destino);
}

fs::path Atualizador::executavelAtual() {
#ifdef _WIN32
  std::wstring caminho(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    if (n == 0) throw ErroAtualizacao("não foi possível descobrir o caminho do programa");
    // A count equal to the buffer size may mean the path was cut short, so the buffer doubles and
    // the call repeats.
    if (n < caminho.size()) {
      caminho.resize(n);
      return fs::path(caminho);
    }
    caminho.resize(caminho.size() * 2);
  }
#elif defined(__APPLE__)
  uint32_t tamanho = 0;
  // This first call, with no buffer, only stores the required size in tamanho.
  _NSGetExecutablePath(nullptr, &tamanho);
  std::string caminho(tamanho, '\0');
  if (_NSGetExecutablePath(caminho.data(), &tamanho) != 0) {
    throw ErroAtualizacao("não foi possível descobrir o caminho do programa");
  }
  // Cuts the string at its first null so that no trailing null characters remain in the path.
  caminho.resize(std::char_traits<char>::length(caminho.c_str()));
  // Resolves symbolic links and dot segments, so the path names the real file that instalar
  // replaces.
  return fs::weakly_canonical(caminho);
#else
  std::error_code ec;
  std::string caminho = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw ErroAtualizacao("não foi possível descobrir o caminho do programa");
  // Once an update has replaced the file, the kernel names the running image "… (deleted)";
  // the path without that mark is where the new build now is.
  constexpr std::string_view apagado = " (deleted)";
  if (caminho.ends_with(apagado)) caminho.resize(caminho.size() - apagado.size());
  return caminho;
#endif
}

// On success this never returns. On POSIX execv replaces the process image; on Windows a new
// process starts and this one exits with status 0.
void Atualizador::relancar(char** argv) {
  const fs::path exe = executavelAtual();
#ifdef _WIN32
  (void)argv;
  // The process's own command line is the original argv, already quoted the Windows way.
  std::wstring linha = GetCommandLineW();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    throw ErroAtualizacao("não foi possível reiniciar o programa");
  }
  // Both handles are closed at once because this process never waits on the child.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::exit(0);
#else
  ::execv(exe.c_str(), argv);
  // execv returns only on failure.
  throw ErroAtualizacao("não foi possível reiniciar o programa (" + exe.string() + ")");
#endif
}

}  // namespace k7
