/*
 * Reads minisign public keys and signatures, given as file text or as its base64, into fixed byte
 * layouts, and verifies them with OpenSSL's Ed25519. Both `verificar` overloads follow the same
 * path: `lerAssinatura` parses, `conferirChave` compares key ids, the prehashed form first digests
 * the content with `Blake2b`, and `conferirAssinaturas` checks the file signature and then the
 * global one. Every refusal or OpenSSL failure leaves as ErroAssinatura, and OpenSSL's error queue
 * is cleared on those paths.
 */
#include "native/minisign.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/ascii.h"

namespace k7 {
namespace {

// Only a text that starts with this prefix is taken as file text; any other input must decode
// wholly as base64.
constexpr std::string_view COMENTARIO = "untrusted comment:";
constexpr std::string_view COMENTARIO_CONFIAVEL = "trusted comment: ";
constexpr std::size_t TAMANHO_ASSINATURA = 64;
// Read buffer for the file overload, 1 MiB.
constexpr std::size_t PEDACO = 1 << 20;

// Strict base64: standard alphabet, padding required, nothing else inside, and unused bits
// zero, so one signature has exactly one spelling.
std::optional<std::vector<std::uint8_t>> deBase64(std::string_view s) {
  // Unpadded input is refused here, so "QQ" fails while "QQ==" goes on.
  if (s.empty() || s.size() % 4 != 0) return std::nullopt;
  const auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Counts at most two '=' at the end; an '=' anywhere else fails `valor` and the whole decode.
  std::size_t enchimento = 0;
  if (s.back() == '=') ++enchimento;
  if (s.size() >= 2 && s[s.size() - 2] == '=') ++enchimento;
  std::vector<std::uint8_t> r;
  r.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool ultimo = i + 4 == s.size();
    // Padding is allowed only in the last block; "QQ==" gives `validos` 2 there.
    const std::size_t validos = ultimo ? 4 - enchimento : 4;
    std::uint32_t bloco = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int v = 0;
      if (j < validos) {
        v = valor(s[i + j]);
        if (v < 0) return std::nullopt;
      } else if (s[i + j] != '=') {
        return std::nullopt;
      }
      // Padded positions add zero bits, so the block is always 24 bits wide.
      bloco = (bloco << 6) | static_cast<std::uint32_t>(v);
    }
    r.push_back(static_cast<std::uint8_t>(bloco >> 16));
    if (validos >= 3) r.push_back(static_cast<std::uint8_t>(bloco >> 8));
    if (validos == 4) r.push_back(static_cast<std::uint8_t>(bloco));
    // Bits left over in a short block must be zero. "QQ==" builds 0x400000 and yields the one byte
    // 0x40; "QR==" builds 0x411000, whose low 16 bits are nonzero, so it is refused.
    if (validos == 3 && (bloco & 0xFF) != 0) return std::nullopt;
    if (validos == 2 && (bloco & 0xFFFF) != 0) return std::nullopt;
  }
  return r;
}

// Lines of a key or signature file; a CR before the LF (a file that passed through Windows)
// is dropped, and so is the final newline.
std::vector<std::string_view> linhas(std::string_view texto) {
  std::vector<std::string_view> r;
  while (!texto.empty()) {
    // Blank lines in the middle stay as empty entries and change the count that callers check. A
    // trailing newline adds none, because the loop stops once the text is empty. "a\r\nb\n" gives
    // ["a", "b"].
    const auto fim = texto.find('\n');
    std::string_view linha = texto.substr(0, fim);
    if (linha.ends_with('\r')) linha.remove_suffix(1);
    r.push_back(linha);
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }
  return r;
}

// The text of a key or signature file, given either as the text itself or as its base64.
std::optional<std::string> textoDoArquivo(std::string_view entrada) {
  if (entrada.starts_with(COMENTARIO)) return std::string(entrada);
  auto bytes = deBase64(entrada);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

struct Assinatura {
  std::array<std::uint8_t, 2> algoritmo{};
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, TAMANHO_ASSINATURA> assinatura{};
  std::string comentario;  // trusted comment, without its prefix
  std::array<std::uint8_t, TAMANHO_ASSINATURA> global{};
};

Assinatura lerAssinatura(std::string_view entrada) {
  const auto texto = textoDoArquivo(aparar(entrada));
  if (!texto) throw ErroAssinatura("assinatura malformada: não é base64 válido");
  const auto ls = linhas(*texto);
  // Exactly four lines are accepted: untrusted comment, signature, trusted comment and global
  // signature.
  if (ls.size() != 4 || !ls[0].starts_with(COMENTARIO) || !ls[2].starts_with(COMENTARIO_CONFIAVEL)) {
    throw ErroAssinatura("assinatura malformada: as linhas não seguem o formato do minisign");
  }
  const auto corpo = deBase64(ls[1]);
  const auto global = deBase64(ls[3]);
  Assinatura a;
  // The body must be 2 + 8 + 64 = 74 bytes and the global signature 64 bytes.
  if (!corpo || corpo->size() != a.algoritmo.size() + a.id.size() + a.assinatura.size() || !global ||
      global->size() != a.global.size()) {
    throw ErroAssinatura("assinatura malformada: tamanho inesperado");
  }
  auto p = corpo->begin();
  std::copy_n(p, 2, a.algoritmo.begin());
  std::copy_n(p + 2, 8, a.id.begin());
  std::copy_n(p + 10, TAMANHO_ASSINATURA, a.assinatura.begin());
  std::copy(global->begin(), global->end(), a.global.begin());
  a.comentario = std::string(ls[2].substr(COMENTARIO_CONFIAVEL.size()));
  // Only "Ed" and "ED" are accepted, so `prehash` needs to look at just the second byte.
  if (a.algoritmo != std::array<std::uint8_t, 2>{'E', 'd'} && a.algoritmo != std::array<std::uint8_t, 2>{'E', 'D'}) {
    throw ErroAssinatura("assinatura com algoritmo desconhecido");
  }
  return a;
}

struct LiberaChave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaContexto {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct LiberaAlgoritmo {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};

[[noreturn]] void falhaInterna() {
  ERR_clear_error();
  throw ErroAssinatura("não foi possível verificar a assinatura: falha interna do OpenSSL");
}

// Returns false for a signature that does not match; throws for a key OpenSSL refuses or for an
// internal failure.
bool ed25519(const ChaveMinisign& chave, std::span<const std::uint8_t> mensagem,
             const std::array<std::uint8_t, TAMANHO_ASSINATURA>& assinatura) {
  std::unique_ptr<EVP_PKEY, LiberaChave> k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, chave.chave.data(), chave.chave.size()));
  if (!k) {
    ERR_clear_error();
    throw ErroAssinatura("chave pública inválida");
  }
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) falhaInterna();
  // An empty span may carry a null pointer, so a valid pointer is passed with length 0.
  static const std::uint8_t vazio = 0;
  const int r = EVP_DigestVerify(ctx.get(), assinatura.data(), assinatura.size(),
                                 mensagem.empty() ? &vazio : mensagem.data(), mensagem.size());
  ERR_clear_error();  // a refused signature leaves an entry in OpenSSL's error queue
  return r == 1;
}

class Blake2b {
 public:
  // The digest is fetched by name from OpenSSL's providers; if it is unavailable, construction
  // throws.
  Blake2b() : md_(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr)), ctx_(EVP_MD_CTX_new()) {
    if (!md_ || !ctx_ || EVP_DigestInit_ex2(ctx_.get(), md_.get(), nullptr) != 1) falhaInterna();
  }
  void acrescentar(const void* dados, std::size_t n) {
    if (EVP_DigestUpdate(ctx_.get(), dados, n) != 1) falhaInterna();
  }
  std::array<std::uint8_t, 64> resumo() {
    std::array<std::uint8_t, 64> r{};
    unsigned int n = 0;
    // Anything other than a 64-byte digest is treated as an internal failure.
    if (EVP_DigestFinal_ex(ctx_.get(), r.data(), &n) != 1 || n != r.size()) falhaInterna();
    return r;
  }

 private:
  std::unique_ptr<EVP_MD, LiberaAlgoritmo> md_;
  std::unique_ptr<EVP_MD_CTX, LiberaContexto> ctx_;
};

bool prehash(const Assinatura& a) {
  return a.algoritmo[1] == 'D';
}

void conferirChave(const ChaveMinisign& chave, const Assinatura& a) {
  // Ids are compared as stored bytes. The message shows both in the hex form minisign prints.
  if (a.id != chave.id) {
    ChaveMinisign dela;
    dela.id = a.id;
    throw ErroAssinatura("a assinatura é de outra chave (" + idDaChave(dela) + ", esperada " + idDaChave(chave) + ")");
  }
}

// The file signature is checked first: a wrong file is the likelier fault and the clearer
// message. The trusted comment is signed together with the file signature.
void conferirAssinaturas(const ChaveMinisign& chave, const Assinatura& a, std::span<const std::uint8_t> mensagem) {
  if (!ed25519(chave, mensagem, a.assinatura)) throw ErroAssinatura("assinatura não confere");
  // The global message is the 64 signature bytes followed by the comment bytes, so a 10-byte
  // comment makes 74 bytes.
  std::vector<std::uint8_t> global(a.assinatura.begin(), a.assinatura.end());
  global.insert(global.end(), a.comentario.begin(), a.comentario.end());
  if (!ed25519(chave, global, a.global)) {
    throw ErroAssinatura("o comentário confiável da assinatura não confere");
  }
}

}  // namespace

ChaveMinisign lerChavePublica(std::string_view entrada) {
  entrada = aparar(entrada);
  std::optional<std::vector<std::uint8_t>> bruta;
  // The bare key line decodes straight to the 42 bytes of the key; anything else must be a
  // whole file (its text or its base64). The checks below apply to both.
  if (!entrada.starts_with(COMENTARIO)) {
    // 42 bytes is 2 algorithm bytes, 8 of id and 32 of key, which is 56 base64 characters. A line
    // that decodes to another size falls through and is tried as a whole file.
    if (auto b = deBase64(entrada); b && b->size() == 42) bruta = std::move(b);
  }
  if (!bruta) {
    const auto texto = textoDoArquivo(entrada);
    if (!texto) throw ErroAssinatura("chave pública inválida: não é base64 válido");
    const auto ls = linhas(*texto);
    if (ls.size() != 2 || !ls[0].starts_with(COMENTARIO)) {
      throw ErroAssinatura("chave pública inválida: as linhas não seguem o formato do minisign");
    }
    bruta = deBase64(ls[1]);
    if (!bruta) throw ErroAssinatura("chave pública inválida: não é base64 válido");
  }
  // This applies to the file path too, where the second line can decode to any length.
  if (bruta->size() != 42) throw ErroAssinatura("chave pública inválida: tamanho inesperado");
  if ((*bruta)[0] != 'E' || (*bruta)[1] != 'd') throw ErroAssinatura("chave pública inválida: algoritmo desconhecido");
  ChaveMinisign c;
  std::copy_n(bruta->begin() + 2, 8, c.id.begin());
  std::copy_n(bruta->begin() + 10, 32, c.chave.begin());
  return c;
}

std::string idDaChave(const ChaveMinisign& chave) {
  std::string r;
  // Walking the bytes in reverse prints the little-endian number most significant first: id bytes
  // 01 02 … 08 print as "0807060504030201".
  for (auto i = chave.id.rbegin(); i != chave.id.rend(); ++i) {
    char par[3];
    std::snprintf(par, sizeof par, "%02X", static_cast<unsigned>(*i));
    r += par;
  }
  return r;
}

void verificar(const ChaveMinisign& chave, std::span<const std::uint8_t> dados, std::string_view assinatura) {
  const Assinatura a = lerAssinatura(assinatura);
  conferirChave(chave, a);
  // For "ED" only the 64-byte BLAKE2b digest is signed, so the data is hashed once and the digest
  // is checked in its place.
  if (prehash(a)) {
    Blake2b h;
    h.acrescentar(dados.data(), dados.size());
    const auto resumo = h.resumo();
    conferirAssinaturas(chave, a, resumo);
  } else {
    conferirAssinaturas(chave, a, dados);
  }
}

void verificar(const ChaveMinisign& chave, const std::filesystem::path& arquivo, std::string_view assinatura) {
  const Assinatura a = lerAssinatura(assinatura);
  // The key id is checked before the file is opened, so a signature made by another key fails
  // without reading anything.
  conferirChave(chave, a);
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw ErroAssinatura("não foi possível ler o arquivo " + arquivo.string());
  const auto falhaLeitura = [&] { return ErroAssinatura("não foi possível ler o arquivo " + arquivo.string()); };
  // Reads the file in pieces, handing each to `usar`.
  const auto lerEmPedacos = [&](auto&& usar) {
    std::vector<char> pedaco(PEDACO);
    // The last short read sets eof and fail, and `gcount` still hands over its tail. When the size
    // is an exact multiple of PEDACO, one more call with n = 0 happens, and both consumers ignore
    // it.
    while (in) {
      in.read(pedaco.data(), static_cast<std::streamsize>(pedaco.size()));
      usar(pedaco.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Only `bad` marks a real read error; eof and fail are the normal end of the loop.
    if (in.bad()) throw falhaLeitura();
  };
  if (prehash(a)) {
    Blake2b h;
    lerEmPedacos([&](const char* p, std::size_t n) { h.acrescentar(p, n); });
    const auto resumo = h.resumo();
    conferirAssinaturas(chave, a, resumo);
  } else {
    // The plain form signs the message itself, and Ed25519 needs all of it at once.
    std::vector<std::uint8_t> tudo;
    std::error_code ec;
    // The size serves only to reserve memory; if it cannot be read, the vector simply grows as it
    // goes.
    if (const auto tamanho = std::filesystem::file_size(arquivo, ec); !ec) tudo.reserve(tamanho);
    lerEmPedacos([&](const char* p, std::size_t n) { tudo.insert(tudo.end(), p, p + n); });
    conferirAssinaturas(chave, a, tudo);
  }
}

}  // namespace k7
