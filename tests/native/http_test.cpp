/*
 * Tests `ClienteHttp` against local test servers. `executar` sends method, headers and body and
 * returns status, headers and whole body; HTTP error statuses do not throw. `baixarPara` writes
 * the destination only after a successful download. An optional list of allowed URL prefixes is
 * checked before any network use and again at every redirect hop. Redirects stop after five hops,
 * and credentials are not carried to another origin. Failures throw `ErroHttp` with Portuguese
 * messages that the tests match by text or prefix.
 */
#include "native/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"
#include "support/servidor_http.h"

namespace k7 {
namespace {

using teste::RespostaDeTeste;
using teste::ServidorHttp;

std::string texto(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

std::vector<std::string> conteudoDaPasta(const std::filesystem::path& p) {
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(p)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Returns the error text, or a fixed marker when nothing was thrown, so assertions can compare
// messages directly.
std::string mensagemDe(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErroHttp& e) {
    return e.what();
  }
  return "(nenhum erro)";
}

TEST(HttpCliente, EnviaMetodoCabecalhosECorpoERecebeARespostaInteira) {
  ServidorHttp s;
  s.definir("/eco?x=1", {201, "criado", "text/plain", {{"X-Teste", "valor"}}});
  ClienteHttp http;
  Requisicao req;
  req.metodo = "POST";
  req.url = s.url("/eco?x=1");
  req.cabecalhos = {{"Content-Type", "application/json"}, {"Authorization", "Bearer segredo"}};
  req.corpo = R"({"a":1})";
  const Resposta r = http.executar(req);

  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(texto(r.corpo), "criado");
  bool achou = false;
  for (const auto& [k, v] : r.cabecalhos) achou = achou || (k == "X-Teste" && v == "valor");
  EXPECT_TRUE(achou);
  const auto pedidos = s.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].metodo, "POST");
  EXPECT_EQ(pedidos[0].corpo, R"({"a":1})");
  // Lookups use lowercase names while the request sent mixed case, so header matching here is
  // case-insensitive.
  EXPECT_EQ(pedidos[0].cabecalho("authorization"), "Bearer segredo");
  EXPECT_EQ(pedidos[0].cabecalho("content-type"), "application/json");
}

TEST(HttpCliente, StatusDeErroVoltaNaRespostaSemExcecao) {
  ServidorHttp s;
  ClienteHttp http;
  // An undefined path on the test server answers 404, and `executar` returns it as a normal
  // response.
  const Resposta r = http.executar({.url = s.url("/nada")});
  EXPECT_EQ(r.status, 404);
}

TEST(HttpCliente, RespostaMaiorQueOLimiteELargada) {
  ServidorHttp s;
  s.definir("/grande", {200, std::string(5000, 'x')});
  ClienteHttp http;
  // The limit is inclusive: a 5000-byte body passes at 5000 and throws at 4999.
  EXPECT_EQ(http.executar({.url = s.url("/grande"), .tamanhoMaximo = 5000}).corpo.size(), 5000u);
  EXPECT_THROW(http.executar({.url = s.url("/grande"), .tamanhoMaximo = 4999}), ErroHttp);
}

TEST(HttpCliente, ServidorFechadoDaErroEmPortugues) {
  ClienteHttp http;
  const auto url = "http://127.0.0.1:" + std::to_string(ServidorHttp::portaFechada()) + "/x";
  // The message names scheme and host but not the port or path.
  EXPECT_EQ(mensagemDe([&] { http.executar({.url = url}); }), "não foi possível conectar ao servidor http://127.0.0.1");
}

TEST(HttpEscopo, EnderecosForaDoEscopoSaoRecusadosSemUsarARede) {
  ServidorHttp s;
  s.definir("/api/x", {200, "ok"});
  const std::string porta = std::to_string(s.porta());
  ClienteHttp http({"http://127.0.0.1:" + porta + "/api/"});

  EXPECT_EQ(texto(http.executar({.url = s.url("/api/x")}).corpo), "ok");
  ASSERT_EQ(s.caminhos().size(), 1u);

  // Each entry is refused for a different reason. "/apix" only shares text with the prefix, "../"
  // escapes it, and "localhost" is a different host string. Https and a closed port differ in
  // scheme and port. The userinfo form actually targets 127.0.0.2.
  const std::vector<std::string> fora = {
      s.url("/apix"),
      s.url("/api/../segredo"),
      s.url("/"),
      "http://localhost:" + porta + "/api/x",
      "https://127.0.0.1:" + porta + "/api/x",
      "http://127.0.0.1:" + std::to_string(ServidorHttp::portaFechada()) + "/api/x",
      "http://127.0.0.1:" + porta + "@127.0.0.2:" + porta + "/api/x",
  };
  teste::PastaTemporaria pasta;
  for (const auto& url : fora) {
    EXPECT_EQ(mensagemDe([&] { http.executar({.url = url}); }).rfind("endereço fora do escopo permitido: ", 0), 0u)
        << url;
    EXPECT_THROW(http.baixarPara(url, pasta / "f"), ErroHttp) << url;
  }
  // The server still saw only the first request, so every refusal happened before connecting, and
  // no download file was created.
  EXPECT_EQ(s.caminhos().size(), 1u);
  EXPECT_TRUE(conteudoDaPasta(pasta.caminho()).empty());
}

// Without a trailing slash the prefix matches the path itself or whole segments below it, never a
// longer segment name.
TEST(HttpEscopo, PrefixoSemBarraFinalSoAceitaSegmentosInteiros) {
  ServidorHttp s;
  s.definir("/api", {200, "raiz"});
  s.definir("/api/v1", {200, "v1"});
  ClienteHttp http({s.url("/api")});
  EXPECT_EQ(texto(http.executar({.url = s.url("/api")}).corpo), "raiz");
  EXPECT_EQ(texto(http.executar({.url = s.url("/api/v1")}).corpo), "v1");
  EXPECT_THROW(http.executar({.url = s.url("/apiv1")}), ErroHttp);
}

TEST(HttpEscopo, SoHttpEHttpsMesmoSemEscopo) {
  ClienteHttp http;
  // Only http and https are accepted even without a scope; a missing scheme or empty URL is
  // refused too.
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/x", ""}) {
    EXPECT_THROW(http.executar({.url = url}), ErroHttp) << url;
  }
  // A scope prefix with another scheme is rejected when the client is built.
  EXPECT_THROW(ClienteHttp({"file:///"}), std::invalid_argument);
}

TEST(HttpRedirecionamento, SegueAteCincoSaltosERecusaOSexto) {
  ServidorHttp s;
  for (int i = 0; i < 6; ++i) {
    s.definir("/r" + std::to_string(i), {302, "", "text/plain", {{"Location", "/r" + std::to_string(i + 1)}}});
  }
  s.definir("/r6", {200, "fim"});
  ClienteHttp http;
  // Starting at "/r1" takes five redirects to "/r6"; starting at "/r0" needs six and throws.
  EXPECT_EQ(texto(http.executar({.url = s.url("/r1")}).corpo), "fim");  // 5 redirects
  EXPECT_THROW(http.executar({.url = s.url("/r0")}), ErroHttp);         // 6
}

TEST(HttpRedirecionamento, DestinoForaDeHttpOuDoEscopoERecusado) {
  ServidorHttp s;
  ServidorHttp outro;
  s.definir("/arquivo", {302, "", "text/plain", {{"Location", "file:///etc/passwd"}}});
  s.definir("/fora", {307, "", "text/plain", {{"Location", outro.url("/x")}}});
  outro.definir("/x", {200, "não devia chegar aqui"});
  teste::PastaTemporaria pasta;

  // Even an unrestricted client refuses a redirect to a non-HTTP scheme.
  ClienteHttp livre;
  EXPECT_THROW(livre.executar({.url = s.url("/arquivo")}), ErroHttp);
  EXPECT_THROW(livre.baixarPara(s.url("/arquivo"), pasta / "f"), ErroHttp);

  ClienteHttp restrito({s.url("/")});
  EXPECT_EQ(mensagemDe([&] { restrito.executar({.url = s.url("/fora")}); }).rfind("endereço fora do escopo", 0), 0u);
  // The out-of-scope redirect target was never contacted.
  EXPECT_TRUE(outro.caminhos().empty());
  EXPECT_TRUE(conteudoDaPasta(pasta.caminho()).empty());
}

TEST(HttpRedirecionamento, CredenciaisNaoSeguemParaOutraOrigem) {
  ServidorHttp s;
  ServidorHttp outro;
  s.definir("/mesma", {302, "", "text/plain", {{"Location", "/destino"}}});
  s.definir("/destino", {200, "ok"});
  s.definir("/outra", {303, "", "text/plain", {{"Location", outro.url("/destino")}}});
  outro.definir("/destino", {200, "ok"});
  ClienteHttp http;
  const CabecalhosHttp cab = {{"Authorization", "Bearer segredo"}, {"Cookie", "s=1"}, {"X-Livre", "sim"}};

  http.executar({.url = s.url("/mesma"), .cabecalhos = cab});
  const auto aqui = s.pedidos();
  // The redirect and its target make two requests, and the same-origin hop keeps Authorization.
  ASSERT_EQ(aqui.size(), 2u);
  EXPECT_EQ(aqui[1].cabecalho("Authorization"), "Bearer segredo");

  // A 303 after a POST continues as a GET without the body.
  http.executar({.metodo = "POST", .url = s.url("/outra"), .cabecalhos = cab, .corpo = "dados"});
  const auto la = outro.pedidos();
  ASSERT_EQ(la.size(), 1u);
  EXPECT_EQ(la[0].metodo, "GET");
  EXPECT_EQ(la[0].corpo, "");
  // Across origins, Authorization and Cookie are dropped while other headers pass through.
  EXPECT_EQ(la[0].cabecalho("Authorization"), "");
  EXPECT_EQ(la[0].cabecalho("Cookie"), "");
  EXPECT_EQ(la[0].cabecalho("X-Livre"), "sim");
}

TEST(HttpDownload, GravaOCorpoESubstituiODestino) {
  ServidorHttp s;
  const std::string corpo = std::string(300000, 'a') + "fim";
  // The 301 carries a body of its own; only the final response body may reach the destination.
  s.definir("/inicio", {301, "corpo do redirecionamento", "text/plain", {{"Location", "/pacote"}}});
  s.definir("/pacote", {200, corpo});
  teste::PastaTemporaria pasta;
  teste::escrever(pasta / "destino", "antigo");
  ClienteHttp http;
  http.baixarPara(s.url("/inicio"), pasta / "destino");
  EXPECT_EQ(teste::lerTexto(pasta / "destino"), corpo);
  // The existing file was replaced and no temporary file remains beside it.
  EXPECT_EQ(conteudoDaPasta(pasta.caminho()), std::vector<std::string>{"destino"});
}

TEST(HttpDownload, FalhaNaoDeixaArquivoNemMexeNoDestino) {
  ServidorHttp s;
  s.definir("/erro", {500, "pane"});
  s.definir("/vazio404", {404, ""});
  teste::PastaTemporaria pasta;
  teste::escrever(pasta / "existente", "original");
  ClienteHttp http;
  const std::string fechada = "http://127.0.0.1:" + std::to_string(ServidorHttp::portaFechada()) + "/x";

  EXPECT_EQ(mensagemDe([&] { http.baixarPara(s.url("/nada"), pasta / "novo"); }),
            "o servidor respondeu com o código 404 ao pedido de download");
  // Each failure is tried against both a new and an existing destination: neither may be created
  // or altered.
  for (const auto& url : {s.url("/erro"), s.url("/vazio404"), fechada}) {
    EXPECT_THROW(http.baixarPara(url, pasta / "novo"), ErroHttp) << url;
    EXPECT_THROW(http.baixarPara(url, pasta / "existente"), ErroHttp) << url;
  }
  EXPECT_EQ(conteudoDaPasta(pasta.caminho()), std::vector<std::string>{"existente"});
  EXPECT_EQ(teste::lerTexto(pasta / "existente"), "original");
}

}  // namespace
}  // namespace k7
