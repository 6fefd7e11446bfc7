#pragma once
// What the program is and where its maker publishes updates. The constants are fixed at
// build time; the update address and key are settings whose defaults are built in, so a
// maker (or a test) can point the program at another server and key without rebuilding.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace k7::config {

inline constexpr std::string_view PRODUTO = "K7 DJ";
inline constexpr std::string_view VERSAO = "0.1.1";
inline constexpr std::string_view DESCRICAO = "K7 DJ: biblioteca, controladora e pendrive para CDJ";
inline constexpr std::string_view IDENTIFICADOR = "br.com.k7dj.desktop";

inline constexpr std::string_view JANELA_ROTULO = "main";
inline constexpr std::string_view JANELA_TITULO = "K7 DJ";
inline constexpr int JANELA_LARGURA = 1500;
inline constexpr int JANELA_ALTURA = 960;
inline constexpr int JANELA_LARGURA_MIN = 800;
inline constexpr int JANELA_ALTURA_MIN = 560;
inline constexpr std::string_view DOCUMENTO_ENTRADA = "dj/index";

// The release manifest always lives at this path on the maker's server.
inline constexpr std::string_view CAMINHO_MANIFESTO = "/da-zed/latest.json";
inline constexpr std::string_view ENDERECO_ATUALIZACAO_PADRAO = "https://k7dj.com.br/da-zed/latest.json";
// minisign public key: base64 of the two-line public key file (152 characters).
inline constexpr std::string_view CHAVE_ATUALIZACAO_PADRAO =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkEyMkJGQjdGRkZDRkY1MApSV1JRLy96L3Q3OGlhbm9SN1JR"
    "QmtCbFpkSG1odEFudkZONHhtbVo3RmVVcFIvaUdxdlllWnc5NQo=";

// Where the front end's HTTP service may go: the Spotify Web API and accounts service.
inline constexpr std::array<std::string_view, 2> ESCOPO_HTTP = {
    "https://api.spotify.com/",
    "https://accounts.spotify.com/",
};

}  // namespace k7::config

namespace k7 {

struct Ajustes {
  std::string enderecoAtualizacao{config::ENDERECO_ATUALIZACAO_PADRAO};
  std::string chaveAtualizacao{config::CHAVE_ATUALIZACAO_PADRAO};
  // Where mix recordings go (UTF-8); empty: "K7 DJ/Gravações" in the user's music folder.
  std::string pastaGravacoes;
};

// Settings file: <pastaDeConfiguracao()>/config.json, e.g.
//   {"atualizacao": {"endereco": "https://…/da-zed/latest.json", "chave": "<152 chars>"},
//    "gravacoes": {"pasta": "/home/dj/Música/Sets"}}
// Environment variables K7DJ_ATUALIZACAO_ENDERECO and K7DJ_ATUALIZACAO_CHAVE win over the
// file. A missing file means defaults; a file that cannot be read or parsed, or a value of
// the wrong type, throws std::runtime_error with a finished Portuguese message.
Ajustes lerAjustes();
Ajustes lerAjustes(const std::filesystem::path& arquivo);

}  // namespace k7
