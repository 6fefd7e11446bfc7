#pragma once
// Verification of minisign signatures (Ed25519), the format the maker signs updates with.
// Both the plain form ("Ed": Ed25519 over the file itself) and the prehashed form ("ED":
// Ed25519 over the BLAKE2b-512 digest of the file) are accepted. Besides the signature of the
// file, the global signature over the trusted comment is always checked, so a signature
// whose comment was edited is refused like one whose file was.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace k7 {

// Any reason a key or signature is refused; the message is a finished Portuguese phrase.
class ErroAssinatura : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChaveMinisign {
  std::array<std::uint8_t, 8> id{};      // as stored: little-endian
  std::array<std::uint8_t, 32> chave{};  // raw Ed25519 public key
};

// Accepts, in this order of likelihood: the base64 of the two-line public key file (how the
// settings store it), the key file's text itself, or its bare second line (56 characters).
ChaveMinisign lerChavePublica(std::string_view texto);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string idDaChave(const ChaveMinisign& chave);

// `assinatura` is the base64 of the .minisig file (or that file's text itself). Throws
// ErroAssinatura unless the signature is well formed, made by `chave`, matches the content and
// carries an intact trusted comment. The file is read in pieces for the prehashed form.
void verificar(const ChaveMinisign& chave, const std::filesystem::path& arquivo, std::string_view assinatura);
void verificar(const ChaveMinisign& chave, std::span<const std::uint8_t> dados, std::string_view assinatura);

}  // namespace k7
