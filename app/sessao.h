#pragma once
// The booth without its window: everything a DJ plays with, built once in boot order and torn
// down in the reverse order. The members below are declared in that order on purpose: the
// sound device, the audio context on it, decks A and B, the master and headphone buses, the DJM,
// the two CDJs, the mix recorder on the master bus, the collection, the MIDI ports and the
// controller engine on them.
//
// UI thread only (the Laco's thread). Decoding a track for a deck runs on a thread of its own
// per deck and comes back through the Laco; nothing here blocks the window.

#include <array>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/contexto.h"
#include "audio/dispositivo.h"
#include "audio/gravacao_da_mixagem.h"
#include "audio/nos.h"
#include "base/emissor.h"
#include "base/laco.h"
#include "base/vida.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/historico.h"
#include "dj/controladora/controladora.h"
#include "engine/deck.h"
#include "escola/djm900/djm900.h"
#include "escola/nxs2/nxs2.h"

namespace k7 {

class Armazem;

struct OpcoesSessao {
  // Nothing is connected to the device's output; the program runs silently (recording still works).
  bool mudo = false;
  // Folder of the collection's store; none keeps the collection in memory.
  std::optional<std::filesystem::path> pastaDados;
  // The output to play on; when empty, one is opened from `saida` (the null device with `mudo`).
  std::unique_ptr<Dispositivo> dispositivo;
  OpcoesDeSaida saida;
  // How long a load failure stays in the deck's display line.
  double avisoMs = 4000;
  // How often a playing sound card is checked for having gone away.
  double vigiaMs = 1000;
  // The MIDI system the controller's ports come from; none: the system's own.
  std::unique_ptr<ServicoMidi> midi;
};

struct AvisoDeDeck {
  int deck = 1;
  std::string texto;
};

// A track that has just counted as played.
struct Tocada {
  int deck = 1;
  Biblioteca::Ref faixa;
  std::time_t quando = 0;
};

// "AAAA-MM-DD HHhMM.wav" in `pasta` for the local time `quando`; " (2)", " (3)", … before the
// extension when that name is taken.
std::filesystem::path caminhoDeGravacao(const std::filesystem::path& pasta, std::time_t quando);

class Sessao {
 public:
  // --- events ---
  Evento<Sessao> somLigou;                         // the sound was started
  Evento<Sessao> saidaMudou;                       // the output routing or its text changed
  Evento<Sessao, std::string> dispositivoPerdido;  // the card went away; the notice shown
  Evento<Sessao, int> carregou;                    // the deck number that received a track
  Evento<Sessao, AvisoDeDeck> avisou;              // a load failed
  Evento<Sessao, int> cuesGravadas;                // a deck's cues were written back to its record
  Evento<Sessao> gravacaoMudou;                    // recording started, stopped or failed
  Evento<Sessao, Tocada> tocou;                    // a track counted as played (the history's rule)

  // A deck number's deck, CDJ panel and sync partner.
  struct Entrada {
    Deck& deck;
    NXS2& cdj;
    Deck& outro;
  };

  // Builds the booth in boot order and routes the output to 2 channels. The store is the
  // controller's and must outlive the session.
  Sessao(Laco& laco, Armazem& armazem, OpcoesSessao opcoes);
  ~Sessao();
  Sessao(const Sessao&) = delete;
  Sessao& operator=(const Sessao&) = delete;

  // --- output ---
  // 2: master on the device's first two channels; 4: master on 1-2 and headphones on 3-4, when
  // the device really has four channels (otherwise 2).
  void rotear(int modo);
  // The DJ's choice of routing: routed, and remembered for the next start (a device without
  // four channels plays on 2 and the choice stays).
  void escolherSaida(int modo);
  int modoSaida() const { return modoSaida_; }
  // The output pill: "Saída 2 canais", "Saída 2 canais · mudo" or "Saída 4 canais · fone 3-4".
  std::string textoSaida() const;
  bool quatroCanaisPossivel() const;
  bool mudo() const { return mudo_; }
  // No sound device could be opened: the program plays into the silent one (never with `mudo`,
  // which asks for silence).
  bool semSaida() const { return !mudo_ && dispositivo_->nulo(); }
  // Moves the output to another sound device (a name listarDispositivos() gave; empty: the
  // system's default), without stopping the program. A device that cannot be opened leaves the
  // default one in use; the returned message says so (empty when the device was taken).
  std::string usarDispositivo(const std::string& nome);
  // Once the sound is on, a card that stops taking sound (unplugged) is replaced by the default
  // output, and dispositivoPerdido says so.

  // --- sound ---
  // Starts the context on the device (once; later calls do nothing).
  void ligarSom();
  bool somLigado() const { return somLigado_; }

  // --- loading ---
  // Loads the record into deck n (1 or 2): the file is read and decoded off the UI thread; the
  // deck changes only when it is ready, and only if no later load for the same deck was asked
  // for in the meantime. A file that cannot be decoded leaves the deck as it was and shows
  // "Não consegui abrir: <motivo>" in its display line for a few seconds.
  void carregar(int n, Biblioteca::Ref f);
  bool carregando(int n) const;
  Deck& ultimoCarregado() const { return *ultimoCarregado_; }
  // The record in deck n, if any.
  Biblioteca::Ref faixaNoDeck(int n) const;
  // The whole waveforms (colour detail included) of the record in deck n, for its strip; empty
  // until the record has been analysed.
  const std::optional<Ondas>& ondas(int n) const { return ondas_[static_cast<std::size_t>(n == 2)]; }

  // --- recording ---
  // Starts recording the master bus into `arquivo`, or a new file in `pasta` named after the
  // time. Returns the message of a failure (empty when recording started).
  std::string gravar(const std::filesystem::path& arquivo);
  // Stops; returns the message of a write failure met while recording, if any.
  std::string pararGravacao();
  Gravador& gravador() { return gravador_; }

  // --- history ---
  // How often the decks and the mixer are looked at for the history's rule.
  static constexpr double PASSO_DO_HISTORICO_MS = 250;
  // What the master hears of deck n's channel now, as the history's rule sees it.
  CanalNoMaster canalNoMaster(int n) const;
  Crossfader crossfaderNoMaster() const;

  // --- the objects, for the window, the browser and the side panels ---
  Entrada decks(int n);
  Deck& deckA() { return A_; }
  Deck& deckB() { return B_; }
  DJM900& djm() { return djm_; }
  NXS2& cdj(int n) { return n == 2 ? cdj2_ : cdj1_; }
  Biblioteca& bib() { return bib_; }
  Controladora& controladora() { return controladora_; }
  PortasMidi& midi() { return midi_; }
  // The controller's actions: empty until the controller section fills it in.
  TabelaDeAcoes& acoes() { return acoes_; }
  Contexto& ctx() { return ctx_; }
  Dispositivo& dispositivo() { return *dispositivo_; }
  GainNode& master() { return master_; }
  GainNode& fone() { return fone_; }
  Laco& laco() { return laco_; }

 private:
  struct Decodificador;
  struct Carga;
  void escreverCues(Deck& d);
  void aoDecodificar(int n, std::uint64_t pedido, Biblioteca::Ref f, std::shared_ptr<Carga> c);
  void aoCorrigir(const Biblioteca::Ref& f);
  void avisar(int n, const std::string& texto);
  // The mixer's set-up and the chosen routing, kept in the store between starts.
  void lembrarMesa();
  void restaurarMesa();
  int numero(const Deck& d) const { return &d == &B_ ? 2 : 1; }

  Laco& laco_;
  Armazem& armazem_;
  bool mudo_;
  double avisoMs_;
  double vigiaMs_;
  std::unique_ptr<Dispositivo> dispositivo_;
  Contexto ctx_;
  Deck A_;
  Deck B_;
  GainNode& master_;
  GainNode& fone_;
  DJM900 djm_;
  NXS2 cdj1_;
  NXS2 cdj2_;
  Gravador gravador_;
  Biblioteca bib_;
  TabelaDeAcoes acoes_;
  PortasMidi midi_;
  Controladora controladora_;

  int modoSaida_ = 2;
  int modoEscolhido_ = 2;
  ChannelSplitterNode* divisorMaster_ = nullptr;
  ChannelSplitterNode* divisorFone_ = nullptr;
  ChannelMergerNode* juntor_ = nullptr;
  bool somLigado_ = false;
  Deck* ultimoCarregado_;
  std::array<std::uint64_t, 2> pedidos_{};
  std::array<std::optional<Ondas>, 2> ondas_;
  std::array<std::vector<float>, 2> envelopes_;
  std::array<std::size_t, 2> amostras_{};
  std::array<Temporizador, 2> avisoTimer_;
  Temporizador vigia_;
  void vigiarDispositivo();
  void vigiarHistorico();
  RegraDoHistorico historico_;
  std::array<std::uint64_t, 2> cargas_{};
  std::uint64_t ultimaCarga_ = 0;
  Temporizador relogioDoHistorico_;
  std::array<std::string, 2> nomeAntesDoAviso_;
  std::vector<Inscricao> inscricoes_;
  Vida vida_;
  // Last: their threads are joined before anything above goes.
  std::array<std::unique_ptr<Decodificador>, 2> decodificadores_;
};

}  // namespace k7
