/*
 * Tests the updater against a local HTTP server and a test signing key. `verificar` fetches the
 * manifest at the configured address and returns an offer only when its version is numerically
 * above `config::VERSAO`; it throws `ErroAtualizacao` for a manifest that is malformed, missing,
 * unreachable or has no usable entry for this platform. `baixarEInstalar` downloads the offered
 * package and checks its signature against the configured public key. Only after both succeed does
 * it replace the destination, leaving it executable. The failure tests inspect the old file, its
 * permissions and the folder listing to show that nothing was replaced or left behind.
 */
#include "native/atualizador.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"
#include "support/assinador_minisign.h"
#include "support/pasta_temporaria.h"
#include "support/servidor_http.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teste::AssinadorMinisign;
using teste::ServidorHttp;

// Path the server answers with the manifest; the fixture's `ajustes` point the updater here.
const std::string MANIFESTO = "/da-zed/latest.json";
const std::string PACOTE = "/k7dj-0.1.2-linux-x86_64";
// Package body that `manifesto()` signs, so a download matches its signature only when the server
// serves exactly these bytes.
const std::string CONTEUDO = "#!/bin/sh\necho K7 DJ 0.1.2\n";

// Sorted names, so a listing compares equal regardless of directory order; used to prove no
// temporary download file survives.
std::vector<std::string> conteudoDaPasta(const fs::path& p) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(p)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

class AtualizadorTeste : public ::testing::Test {
 protected:
  // Replaces whatever the server held for this path, so each call overrides the previous manifest.
  void publicar(const json& manifesto) { servidor.definir(MANIFESTO, {200, manifesto.dump(), "application/json"}); }
  // Minimal valid manifest: the default version is one step above the asserted `config::VERSAO`,
  // with the package URL and a signature of `CONTEUDO` by the fixture key.
  json manifesto(const std::string& versao = "0.1.2") const {
    return {{"version", versao}, {"url", servidor.url(PACOTE)}, {"signature", chave.assinar(CONTEUDO)}};
  }
  // A fresh updater per call, so a test that edits `ajustes` afterwards affects the next call.
  Atualizador atualizador() { return Atualizador(ajustes, http); }
  // Builds an offer directly, skipping `verificar`, so download tests control the URL and
  // signature; the notes field is left empty.
  Atualizacao oferta(const std::string& url, const std::string& assinatura) const {
    return {"0.1.2", url, assinatura, ""};
  }

  ServidorHttp servidor;
  AssinadorMinisign chave;
  teste::PastaTemporaria pasta;
  ClienteHttp http;
  // Declared after `servidor` and `chave` because members are initialised in declaration order,
  // and this initialiser needs the server URL and the public key.
  Ajustes ajustes{servidor.url(MANIFESTO), chave.chavePublica(), {}};
};

TEST_F(AtualizadorTeste, EncontraVersaoNovaComTodosOsCampos) {
  json m = manifesto();
  m["notes"] = "Correções na exportação para pendrive.";
  m["pub_date"] = "2026-05-01T12:00:00Z";
  publicar(m);
  const auto a = atualizador().verificar();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->versao, "0.1.2");
  EXPECT_EQ(a->url, servidor.url(PACOTE));
  EXPECT_EQ(a->assinatura, m["signature"].get<std::string>());
  EXPECT_EQ(a->notas, "Correções na exportação para pendrive.");
  // Checking for an update requested only the manifest; the package is not fetched until
  // `baixarEInstalar`.
  EXPECT_EQ(servidor.caminhos(), std::vector<std::string>{MANIFESTO});
}

TEST_F(AtualizadorTeste, ComparaVersoesNumericamente) {
  // Every expectation below is relative to this version, so the test stops if it changes.
  ASSERT_EQ(config::VERSAO, "0.1.1");
  enum Esperado { NOVA, NENHUMA, INVALIDA };
  const std::vector<std::pair<std::string, Esperado>> casos = {
      {"0.1.2", NOVA},
      {"v0.1.2", NOVA},
      {"0.2", NOVA},
      {"1", NOVA},
      {"0.1.10", NOVA},
      {"0.1.1.1", NOVA},
      {"00.01.002", NOVA},
      {"0.1.99999999999999999999", NOVA},
      {"0.1.1", NENHUMA},
      {"v0.1.1", NENHUMA},
      {"0.1.1.0", NENHUMA},
      {"0.1.0", NENHUMA},
      {"0.0.9", NENHUMA},
      {"0.1", NENHUMA},
      {"0.1.1-beta", INVALIDA},
      {"", INVALIDA},
      {"0..2", INVALIDA},
      {"0.1.", INVALIDA},
      {"v", INVALIDA},
      {" 0.1.2", INVALIDA},
      {"0.1.x", INVALIDA},
      {"-1.0", INVALIDA},
  };
  for (const auto& [versao, esperado] : casos) {
    publicar(manifesto(versao));
    switch (esperado) {
      case NOVA:
        EXPECT_TRUE(atualizador().verificar().has_value()) << versao;
        break;
      case NENHUMA:
        EXPECT_FALSE(atualizador().verificar().has_value()) << versao;
        break;
      case INVALIDA:
        EXPECT_THROW(atualizador().verificar(), ErroAtualizacao) << versao;
        break;
    }
  }
}

TEST_F(AtualizadorTeste, ManifestoQuebradoOuAusenteEErro) {
  const std::string plataforma(Atualizador::plataforma());
  const auto sem = [&](const char* campo) {
    json m = manifesto();
    m.erase(campo);
    return m.dump();
  };
  const auto com = [&](const char* campo, json valor) {
    json m = manifesto();
    m[campo] = std::move(valor);
    return m.dump();
  };
  // Each case must throw, from transport failures through wrong JSON types to a platform entry
  // lacking its signature or given as a bare string.
  const std::vector<std::pair<std::string, teste::RespostaDeTeste>> casos = {
      {"erro do servidor", {500, "pane"}},
      {"redirecionado para o nada", {302, "", "text/plain", {{"Location", "/sumiu"}}}},
      {"não é JSON", {200, "<html>manutenção</html>"}},
      {"JSON truncado", {200, manifesto().dump().substr(0, 30)}},
      {"lista", {200, "[]"}},
      {"sem version", {200, sem("version")}},
      {"sem url", {200, sem("url")}},
      {"sem signature", {200, sem("signature")}},
      {"version numérica", {200, com("version", 2)}},
      {"url numérica", {200, com("url", 3)}},
      {"notes em objeto", {200, com("notes", json::object())}},
      {"platforms em lista", {200, com("platforms", json::array())}},
      {"entrada da plataforma sem assinatura", {200, com("platforms", {{plataforma, {{"url", "http://x/y"}}}})}},
      {"entrada da plataforma em texto", {200, com("platforms", {{plataforma, "http://x/y"}})}},
  };
  for (const auto& [nome, resposta] : casos) {
    servidor.definir(MANIFESTO, resposta);
    EXPECT_THROW(atualizador().verificar(), ErroAtualizacao) << nome;
  }
  // With the path removed the server answers 404.
  servidor.remover(MANIFESTO);
  EXPECT_THROW(atualizador().verificar(), ErroAtualizacao);  // 404
}

TEST_F(AtualizadorTeste, ServidorInalcancavelEErro) {
  // A port with nothing listening, so the connection itself fails.
  ajustes.enderecoAtualizacao = "http://127.0.0.1:" + std::to_string(ServidorHttp::portaFechada()) + MANIFESTO;
  try {
    atualizador().verificar();
    FAIL() << "sem erro";
  } catch (const ErroAtualizacao& e) {
    // `rfind(prefix, 0) == 0` checks that the message starts with the prefix; the transport detail
    // may follow.
    EXPECT_EQ(std::string(e.what()).rfind("não foi possível consultar o servidor de atualização", 0), 0u) << e.what();
  }
}

TEST_F(AtualizadorTeste, EntradaDaPlataformaVenceONivelDeCima) {
  const std::string proprio = "/pacote-da-plataforma";
  servidor.definir(proprio, {200, CONTEUDO});
  // The top level signs different content, so a successful install of `CONTEUDO` proves the
  // platform entry's URL and signature were both used.
  json m = manifesto();
  m["url"] = servidor.url("/pacote-de-outro-sistema");
  m["signature"] = chave.assinar("outro conteúdo");
  m["platforms"] = {
      {"plataforma-que-nao-e-esta", {{"url", servidor.url("/errado")}, {"signature", "x"}}},
      {std::string(Atualizador::plataforma()),
       {{"url", servidor.url(proprio)}, {"signature", chave.assinar(CONTEUDO)}}},
  };
  publicar(m);
  const auto a = atualizador().verificar();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->url, servidor.url(proprio));
  atualizador().baixarEInstalar(*a, pasta / "k7dj");
  EXPECT_EQ(teste::lerTexto(pasta / "k7dj"), CONTEUDO);

  // Entries for other platforms only: the top level is this platform's.
  m["platforms"].erase(std::string(Atualizador::plataforma()));
  publicar(m);
  EXPECT_EQ(atualizador().verificar()->url, servidor.url("/pacote-de-outro-sistema"));

  // A newer version with nothing for this platform cannot be offered.
  m.erase("url");
  m.erase("signature");
  publicar(m);
  EXPECT_THROW(atualizador().verificar(), ErroAtualizacao);
}

TEST_F(AtualizadorTeste, PacoteAssinadoSubstituiODestinoEFicaExecutavel) {
  // The same install must succeed with the signer's prehashed and plain signature forms.
  for (const bool prehash : {true, false}) {
    SCOPED_TRACE(prehash ? "ED" : "Ed");
    servidor.definir(PACOTE, {200, CONTEUDO});
    const fs::path destino = pasta / "k7dj";
    teste::escrever(destino, "versão antiga");
    // The destination starts as owner read/write only, so the later mode check proves the install
    // set the execute bits itself.
    fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    atualizador().baixarEInstalar(oferta(servidor.url(PACOTE), chave.assinar(teste::bytesDe(CONTEUDO), prehash)),
                                  destino);

    EXPECT_EQ(teste::lerTexto(destino), CONTEUDO);
    // Expected mode is 0755.
    EXPECT_EQ(fs::status(destino).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(conteudoDaPasta(pasta.caminho()), std::vector<std::string>{"k7dj"});
  }
}

TEST_F(AtualizadorTeste, PacoteSemAssinaturaValidaNaoTocaNoDestino) {
  const AssinadorMinisign outraChave;
  const std::string assinaturaBoa = chave.assinar(CONTEUDO);
  std::string mexida = teste::deBase64(assinaturaBoa);
  // The prefix is 18 characters long, so offset 21 is the fourth character after it.
  mexida[mexida.find("\ntrusted comment: ") + 21] ^= 0x01;  // a character of the comment text

  struct Caso {
    std::string nome;
    std::string corpoServido;
    std::string assinatura;
    std::string mensagem;
  };
  // Expected messages are prefixes; an empty signature still yields the common prefix followed by
  // a colon.
  const std::vector<Caso> casos = {
      {"pacote alterado", CONTEUDO + " ", assinaturaBoa,
       "a atualização não tem uma assinatura válida: assinatura não confere"},
      {"comentário confiável alterado", CONTEUDO, teste::paraBase64(mexida),
       "a atualização não tem uma assinatura válida: o comentário confiável"},
      {"outra chave", CONTEUDO, outraChave.assinar(CONTEUDO),
       "a atualização não tem uma assinatura válida: a assinatura é de outra chave"},
      {"assinatura vazia", CONTEUDO, "", "a atualização não tem uma assinatura válida: "},
  };
  const fs::path destino = pasta / "k7dj";
  for (const auto& caso : casos) {
    teste::escrever(destino, "versão antiga");
    fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    servidor.definir(PACOTE, {200, caso.corpoServido});
    try {
      atualizador().baixarEInstalar(oferta(servidor.url(PACOTE), caso.assinatura), destino);
      ADD_FAILURE() << caso.nome << ": instalado";
    } catch (const ErroAtualizacao& e) {
      EXPECT_EQ(std::string(e.what()).rfind(caso.mensagem, 0), 0u) << caso.nome << ": " << e.what();
    }
    EXPECT_EQ(teste::lerTexto(destino), "versão antiga") << caso.nome;
    // The old file keeps its restricted mode, showing the install did not even touch permissions.
    EXPECT_EQ(fs::status(destino).permissions(), fs::perms::owner_read | fs::perms::owner_write) << caso.nome;
    EXPECT_EQ(conteudoDaPasta(pasta.caminho()), std::vector<std::string>{"k7dj"}) << caso.nome;
  }
}

TEST_F(AtualizadorTeste, FalhaDeDownloadNaoTocaNoDestino) {
  const fs::path destino = pasta / "k7dj";
  teste::escrever(destino, "versão antiga");
  EXPECT_THROW(atualizador().baixarEInstalar(oferta(servidor.url("/sumiu"), chave.assinar(CONTEUDO)), destino),
               ErroAtualizacao);
  // Non-HTTP schemes are refused as well, not only missing paths.
  EXPECT_THROW(atualizador().baixarEInstalar(oferta("file:///etc/passwd", chave.assinar(CONTEUDO)), destino),
               ErroAtualizacao);
  EXPECT_EQ(teste::lerTexto(destino), "versão antiga");
  EXPECT_EQ(conteudoDaPasta(pasta.caminho()), std::vector<std::string>{"k7dj"});
}

// A key that cannot be parsed must fail before any network request or file creation.
TEST_F(AtualizadorTeste, ChaveConfiguradaInvalidaRecusaAntesDeBaixar) {
  servidor.definir(PACOTE, {200, CONTEUDO});
  ajustes.chaveAtualizacao = "não é uma chave";
  EXPECT_THROW(atualizador().baixarEInstalar(oferta(servidor.url(PACOTE), chave.assinar(CONTEUDO)), pasta / "k7dj"),
               ErroAtualizacao);
  // The server recorded no request at all.
  EXPECT_TRUE(servidor.caminhos().empty());
  EXPECT_TRUE(conteudoDaPasta(pasta.caminho()).empty());
}

TEST(AtualizadorExecutavel, ApontaParaOProprioBinario) {
  const fs::path exe = Atualizador::executavelAtual();
  EXPECT_TRUE(exe.is_absolute());
  // The tests run inside the binary named here, so the path must resolve to the running test
  // executable.
  EXPECT_EQ(exe.stem(), "k7_native_tests");
  EXPECT_TRUE(fs::is_regular_file(exe));
}

}  // namespace
}  // namespace k7
