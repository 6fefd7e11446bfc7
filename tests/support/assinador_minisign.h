#pragma once
// Makes minisign keys and signatures for tests and benchmarks, straight on OpenSSL: a fresh
// Ed25519 pair each time, so no secret key lives in the repository. Written from the format
// itself and independently of native/minisign.cpp (its own base64 and one-shot hashing), so
// the two check each other. Header-only: whoever includes it links OpenSSL through k7_native.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k7::teste {

inline std::string paraBase64(std::span<const std::uint8_t> bytes) {
  std::string r(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), bytes.data(), static_cast<int>(bytes.size()));
  r.resize(static_cast<std::size_t>(n));
  return r;
}
inline std::string paraBase64(std::string_view texto) {
  return paraBase64(std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

// Inverse of paraBase64 for well-formed input (padding included); throws otherwise.
inline std::string deBase64(std::string_view b64) {
  if (b64.size() % 4 != 0) throw std::invalid_argument("base64 de teste malformado");
  std::string r(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) throw std::invalid_argument("base64 de teste malformado");
  std::size_t tamanho = static_cast<std::size_t>(n);
  if (b64.ends_with("=="))
    tamanho -= 2;
  else if (b64.ends_with("="))
    tamanho -= 1;
  r.resize(tamanho);
  return r;
}

inline std::span<const std::uint8_t> bytesDe(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class AssinadorMinisign {
 public:
  using Id = std::array<std::uint8_t, 8>;

  AssinadorMinisign() : AssinadorMinisign(idAleatorio()) {}
  explicit AssinadorMinisign(const Id& id) : id_(id) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* k = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &k) != 1) {
      throw std::runtime_error("não consegui gerar a chave Ed25519 de teste");
    }
    chave_.reset(k);
    std::size_t n = publica_.size();
    if (EVP_PKEY_get_raw_public_key(k, publica_.data(), &n) != 1 || n != publica_.size()) {
      throw std::runtime_error("não consegui ler a chave pública de teste");
    }
  }

  const Id& id() const { return id_; }

  // The bare second line of the public key file: base64 of "Ed" || id || key.
  std::string linhaDaChave() const {
    std::vector<std::uint8_t> b{'E', 'd'};
    b.insert(b.end(), id_.begin(), id_.end());
    b.insert(b.end(), publica_.begin(), publica_.end());
    return paraBase64(b);
  }
  std::string arquivoDaChave() const {
    return "untrusted comment: minisign public key " + idEmHex() + "\n" + linhaDaChave() + "\n";
  }
  // How the settings hold a key: base64 of the whole file.
  std::string chavePublica() const { return paraBase64(arquivoDaChave()); }

  // The .minisig text for `dados`. `prehash` picks "ED" (BLAKE2b-512 of the data) over "Ed".
  std::string minisig(std::span<const std::uint8_t> dados, bool prehash = true,
                      const std::string& comentario = "timestamp:1700000000\tfile:k7dj") const {
    std::vector<std::uint8_t> mensagem(dados.begin(), dados.end());
    if (prehash) {
      std::array<std::uint8_t, 64> h{};
      unsigned int n = 0;
      std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr), &EVP_MD_free);
      if (!md || EVP_Digest(dados.data(), dados.size(), h.data(), &n, md.get(), nullptr) != 1) {
        throw std::runtime_error("BLAKE2b-512 falhou no teste");
      }
      mensagem.assign(h.begin(), h.end());
    }
    const auto sig = assinarBruto(mensagem);
    std::vector<std::uint8_t> linha{'E', static_cast<std::uint8_t>(prehash ? 'D' : 'd')};
    linha.insert(linha.end(), id_.begin(), id_.end());
    linha.insert(linha.end(), sig.begin(), sig.end());
    std::vector<std::uint8_t> global(sig.begin(), sig.end());
    global.insert(global.end(), comentario.begin(), comentario.end());
    return "untrusted comment: signature from minisign secret key\n" + paraBase64(linha) +
           "\ntrusted comment: " + comentario + "\n" + paraBase64(assinarBruto(global)) + "\n";
  }
  // How a manifest carries a signature: base64 of the .minisig text.
  std::string assinar(std::span<const std::uint8_t> dados, bool prehash = true,
                      const std::string& comentario = "timestamp:1700000000\tfile:k7dj") const {
    return paraBase64(minisig(dados, prehash, comentario));
  }
  std::string assinar(std::string_view dados, bool prehash = true) const { return assinar(bytesDe(dados), prehash); }

  // Ed25519 over exactly these bytes.
  std::array<std::uint8_t, 64> assinarBruto(std::span<const std::uint8_t> mensagem) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    std::size_t n = sig.size();
    static const std::uint8_t vazio = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, chave_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &n, mensagem.empty() ? &vazio : mensagem.data(), mensagem.size()) != 1 ||
        n != sig.size()) {
      throw std::runtime_error("Ed25519 falhou no teste");
    }
    return sig;
  }

  std::string idEmHex() const {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (auto i = id_.rbegin(); i != id_.rend(); ++i) {
      r += hex[*i >> 4];
      r += hex[*i & 15];
    }
    return r;
  }

 private:
  static Id idAleatorio() {
    Id id{};
    if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) throw std::runtime_error("RAND_bytes falhou");
    return id;
  }

  Id id_{};
  std::array<std::uint8_t, 32> publica_{};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave_{nullptr, &EVP_PKEY_free};
};

}  // namespace k7::teste
