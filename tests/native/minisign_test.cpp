/*
 * Tests minisign public key parsing (lerChavePublica, idDaChave) and signature checking with
 * verificar, both over bytes in memory and over a file. Signatures come from the test signer
 * AssinadorMinisign and from fixed output of the minisign tool, in both the prehashed and the
 * legacy form. The helpers split a .minisig text into lines, change one line and join the lines
 * back. That way each refusal case breaks exactly one part, and the check is that the error text
 * names that part. Many inputs are also passed through paraBase64, so both the plain and the
 * base64-wrapped spellings are checked.
 */
#include "native/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native/configuracao.h"
#include "support/arquivos_de_teste.h"
#include "support/assinador_minisign.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

using teste::AssinadorMinisign;
using teste::bytesDe;
using teste::deBase64;
using teste::paraBase64;

// Made once with the minisign 0.11 command-line tool (secret key discarded), so that the
// format is checked against the reference signer and not only against our own test signer.
constexpr std::string_view CHAVE_DA_FERRAMENTA =
    "untrusted comment: minisign public key C00560258BED009D\n"
    "RWSdAO2LJWAFwAGMcXec6lTvVDcmvx2aXUFNroQFsMQuWi/JealXAC9J\n";
// The exact bytes that the tool signatures below were made over.
constexpr std::string_view CONTEUDO_DA_FERRAMENTA = "K7 DJ pacote de teste\n";
constexpr std::string_view ASSINATURA_DA_FERRAMENTA_ED =  // minisign -S (prehashed)
    "untrusted comment: signature from minisign secret key\n"
    "RUSdAO2LJWAFwATWXx2UdVMdASk0W6OYDmR0ZQdFZwbkQXWt3oAawDGPmRoeXwXhuO271gK9soezV7fund9E/hSsBegY8cGhbgc=\n"
    "trusted comment: timestamp:1700000000\tfile:pacote.bin\thashed\n"
    "qUgHOiXYX5haiMJ/ZzJtiFm0OWL9vJhwlx9qO3MVq1wllnlN+NivSsKPVXL47IbukB1Mr4cdlwEqzfD+MiUjAg==\n";
constexpr std::string_view ASSINATURA_DA_FERRAMENTA_LEGADA =  // minisign -S -l
    "untrusted comment: signature from minisign secret key\n"
    "RWSdAO2LJWAFwBbtn5CE/AIKbMVn2yPROsnU42fCSeBbkK8xVHQw+y2L9EVbY697UVeJVdLHpJAiZALDLKhi2o/pXX41NZ8kSgM=\n"
    "trusted comment: timestamp:1700000000\tfile:pacote.bin\n"
    "X78eeAfVkXSdmX8TNTxZ/v640a6XsUn19pnpSalo3Tm5YXX8EiRTKPDdNSOna3i/jTO78O7rBZ13Qe6tFhn0DA==\n";

// Splits on '\n' and drops the separators. "a\n\nb\n" gives "a", "", "b"; a trailing newline adds
// no empty line; empty text gives no lines; a last line without a newline is still kept.
std::vector<std::string> linhasDe(const std::string& texto) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < texto.size()) {
    const auto f = texto.find('\n', i);
    r.push_back(texto.substr(i, f - i));
    i = f == std::string::npos ? texto.size() : f + 1;
  }
  return r;
}

// Ends every line with '\n', so juntar(linhasDe(t)) == t for any text that ends in a newline.
std::string juntar(const std::vector<std::string>& ls) {
  std::string r;
  for (const auto& l : ls) r += l + "\n";
  return r;
}

// Decodes a base64 line, flips one byte, encodes it again.
std::string inverterByte(const std::string& linhaBase64, std::size_t posicao) {
  std::string b = deBase64(linhaBase64);
  // at() throws out_of_range if posicao is past the decoded bytes, so the caller must pick a
  // position inside the decoded field.
  b.at(posicao) = static_cast<char>(b.at(posicao) ^ 0x01);
  return paraBase64(b);
}

// Same bytes, other spelling: sets an unused low bit of the last character before the padding.
std::string naoCanonico(std::string b64) {
  static const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto i = b64.find_last_not_of('=');
  // The next letter in the alphabet has a 6-bit value one higher. For '/', which is last, find
  // gives 63 and at(64) throws.
  b64[i] = alfabeto.at(alfabeto.find(b64[i]) + 1);
  return b64;
}

std::string conteudo(std::size_t n) {
  std::string s(n, '\0');
  // Gives fixed, repeatable bytes. The modulo keeps each value below 251: i=0 gives 7, i=1 gives
  // 138, i=2 gives 269 % 251 = 18.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

TEST(MinisignChave, ChavePadraoEmbutidaTemOIdDoComentario) {
  const ChaveMinisign c = lerChavePublica(config::CHAVE_ATUALIZACAO_PADRAO);
  EXPECT_EQ(idDaChave(c), "6A22BFB7FFFCFF50");
  // The id bytes are stored in the reverse order of the hex text: idDaChave prints id[7] (0x6A)
  // first and id[0] (0x50) last.
  const std::array<std::uint8_t, 8> esperado{0x50, 0xFF, 0xFC, 0xFF, 0xB7, 0xBF, 0x22, 0x6A};
  EXPECT_EQ(c.id, esperado);
}

TEST(MinisignChave, AsTresFormasDaMesmaChaveDaoOMesmoResultado) {
  const AssinadorMinisign a;
  const ChaveMinisign doBase64 = lerChavePublica(a.chavePublica());
  ASSERT_EQ(a.chavePublica().size(), 152u);
  EXPECT_EQ(idDaChave(doBase64), a.idEmHex());
  // The third spelling adds spaces in front and a newline at the end, so whitespace around the
  // base64 must be ignored.
  for (const std::string& forma : {a.arquivoDaChave(), a.linhaDaChave(), "  " + a.chavePublica() + "\n"}) {
    const ChaveMinisign c = lerChavePublica(forma);
    EXPECT_EQ(c.id, doBase64.id) << forma;
    EXPECT_EQ(c.chave, doBase64.chave) << forma;
  }
  EXPECT_NO_THROW(verificar(doBase64, bytesDe("abc"), a.assinar("abc")));
}

TEST(MinisignChave, ChavesMalformadasSaoRecusadas) {
  const AssinadorMinisign a;
  const std::string linha = a.linhaDaChave();
  std::string bruta = deBase64(linha);
  std::string outroAlgoritmo = bruta;
  outroAlgoritmo[1] = 'D';  // "ED" is a signature algorithm, never a key's
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"vazia", ""},
      {"lixo", "isto não é uma chave"},
      {"base64 sem enchimento", a.chavePublica().substr(0, 151)},
      {"espaço dentro do base64", a.chavePublica().insert(40, " ")},
      {"base64 não canônico", naoCanonico(a.chavePublica())},
      {"arquivo só com a linha da chave", paraBase64(linha + "\n")},
      {"arquivo com três linhas", paraBase64(a.arquivoDaChave() + "extra\n")},
      {"primeira linha sem comentário", paraBase64("minisign public key\n" + linha + "\n")},
      {"algoritmo desconhecido", paraBase64(outroAlgoritmo)},
      {"chave curta", paraBase64(bruta.substr(0, 41))},
      {"chave longa", paraBase64(bruta + "x")},
  };
  for (const auto& [nome, texto] : casos) {
    try {
      lerChavePublica(texto);
      ADD_FAILURE() << nome << ": aceita";
    } catch (const ErroAssinatura& e) {
      // Every malformed key must fail with the same prefix, whatever part is wrong.
      EXPECT_NE(std::string(e.what()).find("chave pública inválida"), std::string::npos) << nome << ": " << e.what();
    }
  }
}

TEST(MinisignVerificacao, AssinaturasDaFerramentaMinisignConferem) {
  const ChaveMinisign c = lerChavePublica(CHAVE_DA_FERRAMENTA);
  EXPECT_EQ(idDaChave(c), "C00560258BED009D");
  const auto dados = bytesDe(CONTEUDO_DA_FERRAMENTA);
  EXPECT_NO_THROW(verificar(c, dados, ASSINATURA_DA_FERRAMENTA_ED));
  EXPECT_NO_THROW(verificar(c, dados, paraBase64(ASSINATURA_DA_FERRAMENTA_LEGADA)));
  // One added '!' in the content must break both the prehashed and the legacy signature.
  EXPECT_THROW(verificar(c, bytesDe("K7 DJ pacote de teste!"), ASSINATURA_DA_FERRAMENTA_ED), ErroAssinatura);
  EXPECT_THROW(verificar(c, bytesDe("K7 DJ pacote de teste!"), ASSINATURA_DA_FERRAMENTA_LEGADA), ErroAssinatura);
}

TEST(MinisignVerificacao, AsDuasFormasConferemEmMemoriaENoArquivo) {
  const AssinadorMinisign a;
  const ChaveMinisign c = lerChavePublica(a.chavePublica());
  teste::PastaTemporaria pasta;
  // Empty, small, and just past the 1 MiB piece the file is streamed in.
  for (const std::size_t tamanho : {std::size_t{0}, std::size_t{1000}, std::size_t{(1 << 20) + 3}}) {
    const std::string dados = conteudo(tamanho);
    const auto arquivo = pasta / ("pacote-" + std::to_string(tamanho));
    // prehash true signs in the ED form and false in the Ed form, as the trace label shows.
    for (const bool prehash : {true, false}) {
      SCOPED_TRACE(std::to_string(tamanho) + (prehash ? " ED" : " Ed"));
      // The file is rewritten on every pass, because the previous pass left a tampered copy in it.
      teste::escrever(arquivo, dados);
      const std::string sig = a.assinar(bytesDe(dados), prehash);
      EXPECT_NO_THROW(verificar(c, bytesDe(dados), sig));
      EXPECT_NO_THROW(verificar(c, arquivo, sig));
      if (tamanho > 0) {
        std::string mexido = dados;
        // Flips the top bit of the last byte. For the largest size this byte lies past the first 1
        // MiB piece, so the streamed tail must also be read.
        mexido[tamanho - 1] = static_cast<char>(mexido[tamanho - 1] ^ 0x80);
        teste::escrever(arquivo, mexido);
        EXPECT_THROW(verificar(c, arquivo, sig), ErroAssinatura);
        EXPECT_THROW(verificar(c, bytesDe(mexido), sig), ErroAssinatura);
      }
    }
  }
}

TEST(MinisignVerificacao, TextoDoArquivoEQuebrasDeLinhaDoWindowsSaoAceitos) {
  const AssinadorMinisign a;
  const ChaveMinisign c = lerChavePublica(a.chavePublica());
  const std::string texto = a.minisig(bytesDe("pacote"));
  std::string crlf;
  // Rebuilds the same signature text with CRLF line ends before wrapping it in base64.
  for (const auto& l : linhasDe(texto)) crlf += l + "\r\n";
  EXPECT_NO_THROW(verificar(c, bytesDe("pacote"), texto));
  EXPECT_NO_THROW(verificar(c, bytesDe("pacote"), paraBase64(crlf)));
}

// mensagem is a piece of text that the ErroAssinatura message must contain for the case to pass.
struct CasoDeRecusa {
  std::string nome;
  std::function<std::string(const std::string& minisig)> alterar;  // gets and returns the .minisig text
  std::string mensagem;
};

TEST(MinisignVerificacao, AssinaturasAlteradasOuAlheiasSaoRecusadas) {
  const AssinadorMinisign a;
  const AssinadorMinisign outra;
  const AssinadorMinisign mesmoId(a.id());  // another key that claims the same id
  const ChaveMinisign c = lerChavePublica(a.chavePublica());
  const std::string dados = "pacote do K7 DJ";

  // naLinha(i, f) returns an alteration that replaces only line i: 0 is the untrusted comment, 1
  // the signature, 2 the trusted comment and 3 the global signature.
  const auto naLinha = [](std::size_t i, std::function<std::string(const std::string&)> f) {
    return [i, f](const std::string& minisig) {
      auto ls = linhasDe(minisig);
      ls.at(i) = f(ls.at(i));
      return juntar(ls);
    };
  };
  // Rewrites the second byte of the algorithm name ("Ed"/"ED") in the signature line.
  const auto comAlgoritmo = [&](char segundo) {
    return naLinha(1, [segundo](const std::string& l) {
      std::string b = deBase64(l);
      b[1] = segundo;
      return paraBase64(b);
    });
  };
  // Byte 40 lies past the 2 algorithm bytes and 8 id bytes, inside the signature itself. A key
  // with the same id but other key bytes must fail as "não confere", not as "outra chave", so the
  // id alone never lets a signature through.
  const std::vector<CasoDeRecusa> casos = {
      {"byte da assinatura do arquivo", naLinha(1, [](const std::string& l) { return inverterByte(l, 40); }),
       "assinatura não confere"},
      {"comentário confiável trocado",
       naLinha(2, [](const std::string&) { return std::string("trusted comment: timestamp:1800000000\tfile:k7dj"); }),
       "comentário confiável"},
      {"byte da assinatura global", naLinha(3, [](const std::string& l) { return inverterByte(l, 5); }),
       "comentário confiável"},
      {"outra chave", [&](const std::string&) { return outra.minisig(bytesDe(dados)); }, "outra chave"},
      {"outra chave com o mesmo id", [&](const std::string&) { return mesmoId.minisig(bytesDe(dados)); },
       "assinatura não confere"},
      {"assinatura global de outra chave",
       [&](const std::string& m) {
         auto ls = linhasDe(m);
         // Borrows only the global signature line from the same-id key. It must fail on the
         // trusted comment check even though the id matches.
         ls[3] = linhasDe(mesmoId.minisig(bytesDe(dados), true, "timestamp:1700000000\tfile:k7dj"))[3];
         return juntar(ls);
       },
       "comentário confiável"},
      {"algoritmo desconhecido", comAlgoritmo('X'), "algoritmo desconhecido"},
      {"forma trocada (ED dito Ed)", comAlgoritmo('d'), "assinatura não confere"},
      {"assinatura curta", naLinha(1, [](const std::string& l) { return paraBase64(deBase64(l).substr(0, 73)); }),
       "malformada"},
      {"global curta", naLinha(3, [](const std::string& l) { return paraBase64(deBase64(l).substr(0, 63)); }),
       "malformada"},
      {"linha faltando",
       [](const std::string& m) {
         auto ls = linhasDe(m);
         ls.pop_back();
         return juntar(ls);
       },
       "malformada"},
      {"linha a mais", [](const std::string& m) { return m + "mais uma\n"; }, "malformada"},
      {"sem o comentário não confiável", naLinha(0, [](const std::string&) { return std::string("comment: x"); }),
       "malformada"},
      {"comentário confiável sem o prefixo", naLinha(2, [](const std::string& l) { return l.substr(8); }),
       "malformada"},
      {"base64 da linha quebrado", naLinha(1, [](const std::string& l) { return l.substr(1); }), "malformada"},
  };

  const std::string boa = a.minisig(bytesDe(dados));
  // The unaltered signature must pass first, so each failure below comes from its alteration
  // alone.
  ASSERT_NO_THROW(verificar(c, bytesDe(dados), paraBase64(boa)));
  for (const auto& caso : casos) {
    try {
      verificar(c, bytesDe(dados), paraBase64(caso.alterar(boa)));
      ADD_FAILURE() << caso.nome << ": aceita";
    } catch (const ErroAssinatura& e) {
      EXPECT_NE(std::string(e.what()).find(caso.mensagem), std::string::npos) << caso.nome << ": " << e.what();
    }
  }

  // The outer base64 itself.
  for (const std::string& texto :
       {std::string(), std::string("@@@@"), paraBase64(boa).substr(1), paraBase64(boa) + "="}) {
    EXPECT_THROW(verificar(c, bytesDe(dados), texto), ErroAssinatura) << texto;
  }
}

TEST(MinisignVerificacao, ArquivoInexistenteERecusado) {
  const AssinadorMinisign a;
  teste::PastaTemporaria pasta;
  // A missing file must surface as ErroAssinatura, not as a filesystem exception.
  EXPECT_THROW(verificar(lerChavePublica(a.chavePublica()), pasta / "nao-existe", a.assinar("x")), ErroAssinatura);
}

}  // namespace
}  // namespace k7
