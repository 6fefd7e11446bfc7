/*
 * Drives the Spotify panel's state and handlers on top of a Spotify object it borrows by
 * reference. Each handler calls into Spotify, stores what came back (the playlists, the matched
 * tracks, the notice) and emits "mudou" so a front end repaints. The handlers that talk to the
 * service catch ErroSpotify and turn its message into the notice. Sign-in takes two steps: entrar
 * gives the page to open, and aoIniciar or voltaLocal later takes the address the browser came
 * back with, connects and lists the playlists. The result accessors derive everything from
 * cruzado_ and nomePlaylist_, which escolher sets together.
 */
#include "dj/spotify/painel_spotify.h"

#include <utility>

namespace k7 {

// The field starts with the stored client ID, or the setting's default, so it shows a value before
// any repaint.
PainelSpotify::PainelSpotify(Spotify& spotify, bool noDesktop, Lojas lojas)
    : spotify_(spotify), noDesktop_(noDesktop), lojas_(std::move(lojas)), campo_(spotify.clientId()) {}

std::string PainelSpotify::dicaDoCampo() const {
  return "Client ID (" + spotify_.ajustes().desenvolvedor + ")";
}

std::string PainelSpotify::rotuloEntrar() const {
  return spotify_.conectado() ? "Conectado · trocar de conta" : "Entrar no Spotify";
}

void PainelSpotify::avisar(std::string texto) {
  aviso_ = std::move(texto);
  emit("mudou");
}

void PainelSpotify::repintar(std::optional<std::string> mensagem) {
  // Re-read from the store, so the field shows the trimmed ID that definirClientId kept, not the
  // raw text typed.
  campo_ = spotify_.clientId();
  if (mensagem) aviso_ = std::move(*mensagem);
  emit("mudou");
}

void PainelSpotify::abrir() {
  repintar();
  // Reopening keeps a list already read without a new request; when not connected, listarPlaylists
  // returns at once.
  if (playlists_.empty()) listarPlaylists();
}

void PainelSpotify::clientIdMudou(std::string_view valor) {
  spotify_.definirClientId(valor);
}

std::optional<std::string> PainelSpotify::entrar(std::string_view campo, std::string_view volta) {
  // Stored before the sign-in starts because Spotify::entrar reads the ID through clientId(); the
  // typed value stays stored even when the sign-in fails.
  spotify_.definirClientId(campo);
  try {
    return spotify_.entrar(std::string(volta));
  } catch (const ErroSpotify& e) {
    repintar(e.what());
    return std::nullopt;
  }
}

void PainelSpotify::sair() {
  spotify_.sair();
  playlists_.clear();
  repintar("Desconectado.");
}

void PainelSpotify::listarPlaylists() {
  if (!spotify_.conectado()) return;
  // Emitted before the blocking call, so a front end can show the notice while the list is read.
  avisar("Lendo suas playlists...");
  try {
    playlists_ = spotify_.playlists();
    avisar(std::to_string(playlists_.size()) + " playlists. Escolha uma.");
  } catch (const ErroSpotify& e) {
    avisar(e.what());
  }
}

void PainelSpotify::escolher(const PlaylistSpotify& playlist, const std::vector<std::shared_ptr<Faixa>>& colecao) {
  avisar("Lendo \"" + playlist.name + "\"...");
  try {
    auto faixas = spotify_.faixas(playlist.id);
    // Both are replaced only after the tracks were read, so on a failure the previous result stays
    // with its own name.
    cruzado_ = cruzar(faixas, colecao);
    nomePlaylist_ = playlist.name;
    avisar("");
  } catch (const ErroSpotify& e) {
    avisar(e.what());
  }
}

PainelSpotify::Retorno PainelSpotify::aoIniciar(std::string_view endereco) {
  try {
    if (!spotify_.voltaDoLogin(endereco)) return Retorno::nenhum;
  } catch (const ErroSpotify& e) {
    repintar(e.what());
    return Retorno::falhou;
  }
  repintar("Conectado.");
  listarPlaylists();
  return Retorno::conectou;
}

PainelSpotify::Retorno PainelSpotify::voltaLocal(std::string_view endereco) {
  // A mismatched state drops the pending sign-in here, so voltaDoLogin never sees it.
  if (!spotify_.estadoConfere(endereco)) {
    spotify_.desistirDoLogin();
    repintar("Login do Spotify não confere (state). Tente de novo.");
    return Retorno::falhou;
  }
  return aoIniciar(endereco);
}

std::size_t PainelSpotify::quantasTenho() const {
  std::size_t n = 0;
  for (const auto& c : cruzado_) n += c.tenho != nullptr;
  return n;
}

std::vector<LinhaSpotify> PainelSpotify::linhas() const {
  std::vector<LinhaSpotify> r;
  for (const auto& c : cruzado_) {
    LinhaSpotify l;
    l.tenho = c.tenho != nullptr;
    // Artists {"A","B"} and title "T" give "A, B · T".
    for (std::size_t i = 0; i < c.artistas.size(); ++i) l.descricao += (i ? ", " : "") + c.artistas[i];
    l.descricao += " · " + c.titulo;
    if (c.tenho) {
      l.igualA = c.tenho->titulo;
    } else {
      l.lojas = ondeComprar(c, lojas_);
    }
    r.push_back(std::move(l));
  }
  return r;
}

std::string PainelSpotify::resumo() const {
  // Empty when no playlist has been matched yet, or the chosen one had no tracks.
  if (cruzado_.empty()) return {};
  return nomePlaylist_ + ": você tem " + std::to_string(quantasTenho()) + " de " + std::to_string(cruzado_.size()) +
         ".";
}

ArquivoParaBaixar PainelSpotify::listaDoQueFalta() const {
  return {nomeDoCsv(nomePlaylist_), "text/csv", csvDoQueFalta(cruzado_, lojas_)};
}

}  // namespace k7
