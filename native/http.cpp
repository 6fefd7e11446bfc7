#include "native/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "base/aleatorio.h"
#include "base/ascii.h"
#include "native/configuracao.h"

namespace k7 {
namespace {

constexpr int MAXIMO_REDIRECIONAMENTOS = 5;
constexpr long CONEXAO_MS = 10000;
// A transfer that moves less than one byte per second for this long is given up, which
// bounds downloads that have no total deadline.
constexpr long PARADO_SEGUNDOS = 30;

void iniciarCurl() {
  // A function-local static is initialised once even with several threads racing here,
  // which curl_global_init itself does not promise on every libcurl version.
  static const bool iniciado = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ErroHttp("não foi possível iniciar a biblioteca de rede");
    }
    return true;
  }();
  (void)iniciado;
}

struct LiberaUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, LiberaUrl>;

struct LiberaCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string parte(CURLU* u, CURLUPart qual, unsigned flags = 0) {
  char* valor = nullptr;
  if (curl_url_get(u, qual, &valor, flags) != CURLUE_OK || valor == nullptr) return {};
  std::string s(valor);
  curl_free(valor);
  return s;
}

// An address taken apart by curl's own parser, so the parts that are checked are the very
// parts curl will connect to; the parsed handle itself is what gets handed to the transfer.
struct Endereco {
  Url url;
  std::string esquema, host, porta, caminho;

  std::string origem() const { return esquema + "://" + host + ":" + porta; }
  // For messages: no path or query, which may carry tokens.
  std::string paraMensagem() const { return host.empty() ? esquema + ":" : esquema + "://" + host; }
};

Endereco desmontar(Url url) {
  Endereco e;
  e.esquema = minusculasAscii(parte(url.get(), CURLUPART_SCHEME));
  e.host = minusculasAscii(parte(url.get(), CURLUPART_HOST));
  e.porta = parte(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  e.caminho = parte(url.get(), CURLUPART_PATH);
  e.url = std::move(url);
  return e;
}

std::optional<Endereco> analisar(const std::string& texto, CURLU* base = nullptr) {
  iniciarCurl();
  Url u(base ? curl_url_dup(base) : curl_url());
  if (!u) throw std::bad_alloc();
  // Unknown schemes are parsed too, so they are refused by the check below with a clear
  // message rather than by the parser.
  if (curl_url_set(u.get(), CURLUPART_URL, texto.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return desmontar(std::move(u));
}

struct Prefixo {
  std::string esquema, host, porta, caminho;
};

bool dentro(const Endereco& e, const Prefixo& p) {
  if (e.esquema != p.esquema || e.host != p.host || e.porta != p.porta) return false;
  if (!e.caminho.starts_with(p.caminho)) return false;
  // "/api" must not admit "/apix": a prefix ends on a path segment boundary.
  return p.caminho.ends_with('/') || e.caminho.size() == p.caminho.size() || e.caminho[p.caminho.size()] == '/';
}

std::vector<Prefixo> prepararEscopo(const std::vector<std::string>& escopo) {
  std::vector<Prefixo> r;
  for (const auto& texto : escopo) {
    auto e = analisar(texto);
    if (!e || (e->esquema != "http" && e->esquema != "https") || e->host.empty()) {
      throw std::invalid_argument("prefixo de escopo HTTP inválido: " + texto);
    }
    r.push_back({e->esquema, e->host, e->porta, e->caminho.empty() ? "/" : e->caminho});
  }
  return r;
}

void conferir(const std::optional<Endereco>& e, const std::vector<Prefixo>& escopo) {
  if (!e || e->esquema.empty()) throw ErroHttp("endereço inválido");
  if (e->esquema != "http" && e->esquema != "https") {
    throw ErroHttp("endereço não permitido: somente http e https são aceitos (" + e->esquema + ")");
  }
  if (e->host.empty()) throw ErroHttp("endereço inválido");
  if (!escopo.empty() && std::none_of(escopo.begin(), escopo.end(), [&](const Prefixo& p) { return dentro(*e, p); })) {
    throw ErroHttp("endereço fora do escopo permitido: " + e->paraMensagem());
  }
}

bool ehRedirecionamento(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool ehCredencial(std::string_view nome) {
  return iguaisSemCaixa(nome, "authorization") || iguaisSemCaixa(nome, "cookie") ||
         iguaisSemCaixa(nome, "proxy-authorization");
}

bool temQuebraDeLinha(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

std::string mensagemDeErro(CURLcode rc, const Endereco& e) {
  const std::string onde = e.paraMensagem();
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "não foi possível encontrar o servidor " + onde;
    case CURLE_COULDNT_CONNECT:
      return "não foi possível conectar ao servidor " + onde;
    case CURLE_OPERATION_TIMEDOUT:
      return "o servidor " + onde + " demorou demais para responder";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "a conexão segura com " + onde + " falhou";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "a conexão com " + onde + " foi interrompida";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "endereço não permitido: somente http e https são aceitos";
    case CURLE_OUT_OF_MEMORY:
      throw std::bad_alloc();
    default:
      return "falha de rede ao acessar " + onde + " (erro " + std::to_string(static_cast<int>(rc)) + " da libcurl)";
  }
}

// Gets each piece of the final answer's body; throws to stop the transfer, and the exception
// reaches the caller of transferir unchanged.
using Receptor = std::function<void(long status, const char* dados, std::size_t tamanho)>;

struct Estado {
  CURL* curl = nullptr;
  const Receptor* receber = nullptr;
  CabecalhosHttp cabecalhos;
  std::exception_ptr erro;
};

std::size_t aoReceberCorpo(char* dados, std::size_t, std::size_t n, void* usuario) {
  auto* e = static_cast<Estado*>(usuario);
  long status = 0;
  curl_easy_getinfo(e->curl, CURLINFO_RESPONSE_CODE, &status);
  if (ehRedirecionamento(status)) return n;  // the body of a redirect is never wanted
  try {
    (*e->receber)(status, dados, n);
    return n;
  } catch (...) {
    e->erro = std::current_exception();
    return 0;
  }
}

std::size_t aoReceberCabecalho(char* dados, std::size_t, std::size_t n, void* usuario) {
  auto* e = static_cast<Estado*>(usuario);
  std::string_view linha = aparar(std::string_view(dados, n));
  if (linha.starts_with("HTTP/")) {
    e->cabecalhos.clear();  // a new answer (after 100 Continue, say) starts its own list
  } else if (auto dois = linha.find(':'); dois != std::string_view::npos && dois > 0) {
    e->cabecalhos.emplace_back(std::string(aparar(linha.substr(0, dois))), std::string(aparar(linha.substr(dois + 1))));
  }
  return n;
}

const std::string* cabecalho(const CabecalhosHttp& cabecalhos, std::string_view nome) {
  for (const auto& [k, v] : cabecalhos) {
    if (iguaisSemCaixa(k, nome)) return &v;
  }
  return nullptr;
}

template <typename T>
void opcao(CURL* c, CURLoption o, T valor) {
  if (curl_easy_setopt(c, o, valor) != CURLE_OK) {
    throw std::runtime_error("libcurl recusou a opção " + std::to_string(static_cast<int>(o)));
  }
}

// Runs the request, following redirects by hand so that every hop passes the same checks as
// the first address. Returns the final status; `receber` sees only the final answer's body.
long transferir(const Requisicao& req, const std::vector<Prefixo>& escopo, const Receptor& receber,
                CabecalhosHttp& cabecalhosDaResposta) {
  iniciarCurl();
  if (req.metodo.empty() ||
      !std::all_of(req.metodo.begin(), req.metodo.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; })) {
    throw std::invalid_argument("método HTTP inválido: " + req.metodo);
  }
  for (const auto& [nome, valor] : req.cabecalhos) {
    if (nome.empty() || temQuebraDeLinha(nome) || temQuebraDeLinha(valor) || nome.find(':') != std::string::npos) {
      throw std::invalid_argument("cabeçalho HTTP inválido: " + nome);
    }
  }

  using Relogio = std::chrono::steady_clock;
  const auto prazo =
      req.timeoutMs > 0 ? Relogio::now() + std::chrono::milliseconds(req.timeoutMs) : Relogio::time_point::max();

  auto endereco = analisar(req.url);
  conferir(endereco, escopo);
  const std::string origemInicial = endereco->origem();
  std::string metodo = req.metodo;
  std::string corpo = req.corpo;
  CabecalhosHttp cabecalhos = req.cabecalhos;
  const std::string agente = std::string(config::PRODUTO) + "/" + std::string(config::VERSAO);

  for (int salto = 0;; ++salto) {
    if (endereco->origem() != origemInicial) {
      // Tokens meant for one server are not handed to whichever server it redirects to.
      std::erase_if(cabecalhos, [](const auto& c) { return ehCredencial(c.first); });
    }

    std::unique_ptr<CURL, LiberaCurl> curl(curl_easy_init());
    if (!curl) throw std::bad_alloc();
    CURL* c = curl.get();
    Estado estado;
    estado.curl = c;
    estado.receber = &receber;

    opcao(c, CURLOPT_CURLU, endereco->url.get());
    opcao(c, CURLOPT_PROTOCOLS_STR, "http,https");
    opcao(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    opcao(c, CURLOPT_FOLLOWLOCATION, 0L);
    opcao(c, CURLOPT_NOSIGNAL, 1L);
    opcao(c, CURLOPT_USERAGENT, agente.c_str());
    opcao(c, CURLOPT_ACCEPT_ENCODING, "");
    opcao(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    opcao(c, CURLOPT_LOW_SPEED_TIME, PARADO_SEGUNDOS);
#ifdef _WIN32
    opcao(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    long conexaoMs = CONEXAO_MS;
    if (prazo != Relogio::time_point::max()) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
      if (resta <= 0) throw ErroHttp("o servidor " + endereco->paraMensagem() + " demorou demais para responder");
      opcao(c, CURLOPT_TIMEOUT_MS, static_cast<long>(resta));
      conexaoMs = std::min<long>(conexaoMs, static_cast<long>(resta));
    }
    opcao(c, CURLOPT_CONNECTTIMEOUT_MS, conexaoMs);

    if (metodo == "HEAD") {
      opcao(c, CURLOPT_NOBODY, 1L);
    } else if (metodo == "GET" && corpo.empty()) {
      opcao(c, CURLOPT_HTTPGET, 1L);
    } else {
      opcao(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
      opcao(c, CURLOPT_POSTFIELDS, corpo.data());
      if (metodo != "POST") opcao(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    }

    std::unique_ptr<curl_slist, LiberaLista> lista;
    for (const auto& [nome, valor] : cabecalhos) {
      // "Name;" is how curl is told to send a header with an empty value.
      const std::string linha = valor.empty() ? nome + ";" : nome + ": " + valor;
      curl_slist* nova = curl_slist_append(lista.get(), linha.c_str());
      if (!nova) throw std::bad_alloc();
      (void)lista.release();
      lista.reset(nova);
    }
    if (lista) opcao(c, CURLOPT_HTTPHEADER, lista.get());

    opcao(c, CURLOPT_WRITEFUNCTION, &aoReceberCorpo);
    opcao(c, CURLOPT_WRITEDATA, static_cast<void*>(&estado));
    opcao(c, CURLOPT_HEADERFUNCTION, &aoReceberCabecalho);
    opcao(c, CURLOPT_HEADERDATA, static_cast<void*>(&estado));

    const CURLcode rc = curl_easy_perform(c);
    if (estado.erro) std::rethrow_exception(estado.erro);
    if (rc != CURLE_OK) throw ErroHttp(mensagemDeErro(rc, *endereco));

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const std::string* destino = ehRedirecionamento(status) ? cabecalho(estado.cabecalhos, "location") : nullptr;
    if (destino == nullptr) {
      cabecalhosDaResposta = std::move(estado.cabecalhos);
      return status;
    }

    if (salto >= MAXIMO_REDIRECIONAMENTOS) {
      throw ErroHttp("o servidor " + endereco->paraMensagem() + " redirecionou vezes demais");
    }
    // A relative Location is resolved against the address that answered.
    auto proximo = analisar(*destino, endereco->url.get());
    conferir(proximo, escopo);
    endereco = std::move(proximo);
    if (status == 303 || ((status == 301 || status == 302) && metodo == "POST")) {
      metodo = "GET";
      corpo.clear();
    }
  }
}

std::FILE* criarExclusivo(const std::filesystem::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wbx");
#else
  return std::fopen(p.c_str(), "wbx");
#endif
}

}  // namespace

ClienteHttp::ClienteHttp() = default;

ClienteHttp::ClienteHttp(std::vector<std::string> escopo) : escopo_(std::move(escopo)) {
  (void)prepararEscopo(escopo_);  // a malformed prefix is a programming error: fail at once
}

Resposta ClienteHttp::executar(const Requisicao& requisicao) {
  Resposta r;
  const Receptor receber = [&](long, const char* dados, std::size_t n) {
    if (requisicao.tamanhoMaximo > 0 && r.corpo.size() + n > requisicao.tamanhoMaximo) {
      throw ErroHttp("a resposta do servidor é grande demais");
    }
    r.corpo.insert(r.corpo.end(), reinterpret_cast<const std::uint8_t*>(dados),
                   reinterpret_cast<const std::uint8_t*>(dados) + n);
  };
  r.status = transferir(requisicao, prepararEscopo(escopo_), receber, r.cabecalhos);
  return r;
}

void ClienteHttp::baixarPara(const std::string& url, const std::filesystem::path& destino) {
  namespace fs = std::filesystem;
  const fs::path parcial = vizinhoTemporario(destino, "parcial");

  struct Arquivo {
    std::FILE* f = nullptr;
    fs::path caminho;
    bool manter = false;
    ~Arquivo() {
      if (f) std::fclose(f);
      if (!manter) {
        std::error_code ec;
        fs::remove(caminho, ec);
      }
    }
  } arquivo;

  // The address is checked before the temporary file is created, so a refused address leaves
  // nothing behind.
  Requisicao req;
  req.url = url;
  req.timeoutMs = 0;  // a large package may take long; a stalled transfer is still cut off
  const auto escopo = prepararEscopo(escopo_);
  conferir(analisar(url), escopo);

  arquivo.f = criarExclusivo(parcial);
  if (!arquivo.f) throw ErroHttp("não foi possível criar o arquivo " + parcial.string());
  arquivo.caminho = parcial;  // only a file this call created is ever removed

  const auto recusar = [](long status) {
    return ErroHttp("o servidor respondeu com o código " + std::to_string(status) + " ao pedido de download");
  };
  const Receptor receber = [&](long status, const char* dados, std::size_t n) {
    if (status < 200 || status >= 300) throw recusar(status);  // an error page is not worth downloading
    if (std::fwrite(dados, 1, n, arquivo.f) != n)
      throw ErroHttp("não foi possível gravar o arquivo " + destino.string());
  };
  CabecalhosHttp cabecalhos;
  const long status = transferir(req, escopo, receber, cabecalhos);
  if (status < 200 || status >= 300) throw recusar(status);  // an error with an empty body
  const bool falhouAoFechar = std::fflush(arquivo.f) != 0 || std::ferror(arquivo.f) != 0;
  const bool falhouFechar = std::fclose(arquivo.f) != 0;
  arquivo.f = nullptr;
  if (falhouAoFechar || falhouFechar) throw ErroHttp("não foi possível gravar o arquivo " + destino.string());

  std::error_code ec;
  fs::rename(parcial, destino, ec);
  if (ec) throw ErroHttp("não foi possível gravar o arquivo " + destino.string());
  arquivo.manter = true;
}

}  // namespace k7
