#include "native/pendrive.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/arquivos.h"
#include "base/utf8.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A header counts only when every byte is visible ASCII or a tab.
const std::string* cabecalhoVisivel(const Chamada& c, std::string_view nome) {
  const std::string* v = c.cabecalho(nome);
  if (!v) return nullptr;
  for (unsigned char ch : *v)
    if (ch != '\t' && (ch < 32 || ch > 126)) return nullptr;
  return v;
}

const std::string INVALIDO = "caminho inválido";

bool dentro(const fs::path& raiz, const fs::path& p) {
  auto r = raiz.begin(), re = raiz.end();
  auto q = p.begin(), qe = p.end();
  // A trailing separator leaves an empty last element; it does not count.
  if (r != re && std::prev(re)->empty()) --re;
  for (; r != re; ++r, ++q)
    if (q == qe || *r != *q) return false;
  return true;
}

std::error_code erroAtual() {
  return {errno, std::generic_category()};
}

struct FechaArquivo {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Arquivo = std::unique_ptr<std::FILE, FechaArquivo>;

std::FILE* abrir(const fs::path& p, const char* modo) {
#ifdef _WIN32
  std::wstring m(modo, modo + std::char_traits<char>::length(modo));
  return _wfopen(p.c_str(), m.c_str());
#else
  return std::fopen(p.c_str(), modo);
#endif
}

}  // namespace

std::string decodificarPercentual(std::string_view v) {
  std::string bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      const int a = hex(v[i + 1]), b = hex(v[i + 2]);
      if (a >= 0 && b >= 0) {
        bytes.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    bytes.push_back(v[i]);
  }
  return utf8Reparado(bytes);
}

std::string mensagemDoSistema(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

AlvoOuErro caminhoAlvo(std::string_view raiz, std::string_view caminho) {
  if (caminho.find("..") != std::string_view::npos) return {{}, INVALIDO};
  while (!caminho.empty() && caminho.front() == '/') caminho.remove_prefix(1);
  // What the join would take as a new root: a leading backslash or a drive letter.
  if (!caminho.empty() && caminho.front() == '\\') return {{}, INVALIDO};
  if (caminho.size() >= 2 && caminho[1] == ':' &&
      ((caminho[0] >= 'A' && caminho[0] <= 'Z') || (caminho[0] >= 'a' && caminho[0] <= 'z')))
    return {{}, INVALIDO};
  const fs::path r = caminhoDeUtf8(raiz);
  const fs::path rel = caminhoDeUtf8(caminho);
  // A root that is not absolute would make the target depend on the working folder.
  if (!r.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {{}, INVALIDO};
  const fs::path alvo = r / rel;
  if (!dentro(r.lexically_normal(), alvo.lexically_normal())) return {{}, INVALIDO};
  // Links already on the disk must not lead the write elsewhere.
  std::error_code e1, e2;
  const fs::path rc = fs::weakly_canonical(r, e1);
  const fs::path ac = fs::weakly_canonical(alvo, e2);
  if (!e1 && !e2 && !dentro(rc, ac)) return {{}, INVALIDO};
  return {alvo, {}};
}

std::int64_t Pendrive::segundosDesde1970() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

Resultado Pendrive::gravar(const Chamada& c) const {
  const std::string* raiz = cabecalhoVisivel(c, "raiz");
  if (!raiz) return Resultado::falha("falta a raiz");
  const std::string* caminho = cabecalhoVisivel(c, "caminho");
  if (!caminho) return Resultado::falha("falta o caminho");
  const auto [alvo, erro] = caminhoAlvo(decodificarPercentual(*raiz), decodificarPercentual(*caminho));
  if (!erro.empty()) return Resultado::falha(erro);
  if (!c.corpo) return Resultado::falha("corpo precisa ser bytes");

  std::error_code ec;
  if (alvo.has_parent_path()) {
    fs::create_directories(alvo.parent_path(), ec);
    if (ec) return Resultado::falha(mensagemDoSistema(ec));
  }
  if (alvo.filename() == "export.pdb" && fs::exists(fs::symlink_status(alvo, ec))) {
    fs::path copia = alvo;
    copia.replace_filename("export.pdb.antes-v7er-" + std::to_string(std::max<std::int64_t>(0, segundosAgora())));
    fs::copy_file(alvo, copia, fs::copy_options::overwrite_existing, ec);
    if (ec) return Resultado::falha(mensagemDoSistema(ec));
  }
  errno = 0;
  Arquivo f(abrir(alvo, "wb"));
  if (!f) return Resultado::falha(mensagemDoSistema(erroAtual()));
  const Bytes& b = *c.corpo;
  if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f.get()) != b.size())
    return Resultado::falha(mensagemDoSistema(erroAtual()));
  // Errors of the last buffered write only show when the file is closed.
  if (std::fclose(f.release()) != 0) return Resultado::falha(mensagemDoSistema(erroAtual()));
  return Resultado::json();
}

Resultado Pendrive::ler(const Chamada& c) const {
  const std::string* raiz = c.textoArg("raiz");
  if (!raiz) return Resultado::falha("argumento `raiz` ausente ou inválido no comando pendrive_ler");
  const std::string* caminho = c.textoArg("caminho");
  if (!caminho) return Resultado::falha("argumento `caminho` ausente ou inválido no comando pendrive_ler");
  const auto [alvo, erro] = caminhoAlvo(*raiz, *caminho);
  if (!erro.empty()) return Resultado::falha(erro);

  errno = 0;
  Arquivo f(abrir(alvo, "rb"));
  if (!f) return Resultado::falha(mensagemDoSistema(erroAtual()));
  Bytes b;
  char buf[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    b.insert(b.end(), buf, buf + n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return Resultado::falha(mensagemDoSistema(erroAtual()));
      break;
    }
  }
  return Resultado::bytes(std::move(b));
}

void Pendrive::registrar(Ponte& ponte) const {
  ponte.registrar("pendrive_gravar", [this](const Chamada& c) { return gravar(c); });
  ponte.registrar("pendrive_ler", [this](const Chamada& c) { return ler(c); });
}

}  // namespace k7
