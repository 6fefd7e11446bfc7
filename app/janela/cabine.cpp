/*
 * Builds the booth from the session and the window: two player panels, the mixer panel and two
 * waveform strips are made and put into the window's places, then the session's and decks' events
 * are subscribed so each change wakes the frame loop. The loop calls quadro(), which polls both
 * decks, redraws every panel and strip, and returns how long to wait before the next frame. An
 * application-wide event filter stamps the time of the last input so eased motion keeps its full
 * frame rate for a while after it. The output pill, the sound-start button and the recording
 * toggle are refreshed from the session whenever it reports a change; the destructor removes the
 * filter and cancels every subscription.
 */
#include "app/janela/cabine.h"
#include "app/janela/lista.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <ctime>

#include "app/janela/janela.h"
#include "base/arquivos.h"
#include "app/janela/onda.h"
#include "app/janela/quadros.h"
#include "app/sessao.h"
#include "escola/djm900/ui/painel_djm.h"
#include "escola/nxs2/ui/painel_nxs2.h"

namespace k7 {
namespace {

// While less than this has passed since the last input stamped by eventFilter, quadro returns 0
// and the loop draws at display rate.
constexpr double GESTO_MS = 400;  // after the last input, eased lights and knobs still move
// Wait used when nothing moves but at least one deck holds a track.
constexpr double OCIOSO_COM_FAIXA_MS = 125;  // blinking CUE and PLAY lights of a paused deck
// Wait used when nothing moves and neither deck holds a track.
constexpr double OCIOSO_MS = 1000;

// Overloads for std::string and for paths; a path goes through its UTF-8 form so non-ASCII file
// names survive.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
QString qs(const std::filesystem::path& p) {
  return QString::fromStdString(caminhoParaUtf8(p));
}


// The place must already have a layout; the window builds each place with one.
void colocar(QWidget* lugar, QWidget* w) {
  lugar->layout()->addWidget(w);
}

}  // namespace

// The panels are made here and handed to the window's places, whose layouts take them over; the
// booth keeps raw pointers to them.
Cabine::Cabine(Sessao& s, JanelaPrincipal& j, std::filesystem::path pastaGravacoes)
    : QObject(&j), s_(s), j_(j), pastaGravacoes_(std::move(pastaGravacoes)) {
  cdj1_ = new PainelNXS2(s.cdj(1));
  cdj2_ = new PainelNXS2(s.cdj(2));
  djm_ = new PainelDJM(s.djm(), s.laco());
  colocar(j.lugarCdj(1), cdj1_);
  colocar(j.lugarDjm(), djm_);
  colocar(j.lugarCdj(2), cdj2_);
  onda1_ = new FaixaOnda(s.deckA(), s.ondas(1), QColor(0x3c, 0x82, 0xff));
  onda2_ = new FaixaOnda(s.deckB(), s.ondas(2), QColor(0xff, 0x3b, 0x3b));
  colocar(j.onda(1), onda1_);
  colocar(j.onda(2), onda2_);

  // Output pill, and the 4-channel choice's availability for the controller panel to read.
  inscricoes_.push_back(s.saidaMudou.on([this] { mostrarSaida(); }));
  // A lost device is reported as a notice that clears after 10 s.
  inscricoes_.push_back(s.dispositivoPerdido.on([this](const std::string& texto) { j_.mostrarAviso(QString::fromStdString(texto), 10000); }));

  // A desktop program plays from the moment its window opens. The button is there only while
  // no sound device runs (none could be opened): it tries the system's output again.
  QObject::connect(j.bLigar(), &QPushButton::clicked, this, [this] {
    // Sound not running: start it. Sound running (the button also shows when there is no output):
    // ask usarDispositivo with an empty choice, and a non-empty return is shown as a 10 s notice.
    if (!s_.somLigado()) {
      s_.ligarSom();
    } else if (const std::string aviso = s_.usarDispositivo({}); !aviso.empty()) {
      j_.mostrarAviso(qs(aviso), 10000);
    }
    mostrarSaida();
  });
  // Sound is started once here and the pill shown at once; the somLigou subscription below covers
  // later starts.
  s.ligarSom();
  mostrarSaida();
  inscricoes_.push_back(s.somLigou.on([this] { mostrarSaida(); }));
  // Installed on the application so every input to any widget reaches eventFilter. It is installed
  // before laco_ exists, which is why eventFilter checks laco_ for null.
  qApp->installEventFilter(this);

  // Recording.
  QObject::connect(j.bGravar(), &QPushButton::clicked, this, [this] { alternarGravacao(); });
  // While recording, the button's elapsed time is refreshed every 500 ms; mostrarGravacao starts
  // and stops this timer.
  relogioGravacao_.setInterval(500);
  QObject::connect(&relogioGravacao_, &QTimer::timeout, this, [this] { mostrarGravacao(); });
  inscricoes_.push_back(s.gravacaoMudou.on([this] { mostrarGravacao(); }));


  // The loop calls quadro and sleeps for what it returns; acordar cuts an idle wait short.
  laco_ = new LacoDeQuadros(&j, [this] { return quadro(); });
  QObject::connect(&j, &JanelaPrincipal::vistaMudou, this, [this](bool preparando) {
    // The preparing view's header lines are filled at once instead of waiting for the next frame.
    if (preparando) mostrarCabecalhos();
    laco_->acordar();
  });
  // Every transport, cue, loop, tempo or end event of either deck wakes the loop, so the change is
  // drawn now rather than after up to a second of idle wait.
  for (Deck* d : {&s.deckA(), &s.deckB()})
    for (DeckEvent ev : {DeckEvent::transport, DeckEvent::cue, DeckEvent::loop, DeckEvent::tempo, DeckEvent::ended})
      inscricoes_.push_back(d->on(ev, [this] { laco_->acordar(); }));
  inscricoes_.push_back(s.djm().mexeu.on([this] { laco_->acordar(); }));
  inscricoes_.push_back(s.carregou.on([this] { laco_->acordar(); }));
  inscricoes_.push_back(s.avisou.on([this] { laco_->acordar(); }));
  inscricoes_.push_back(s.bib().aoAnalisar([this](const Biblioteca::Ref&) { laco_->acordar(); }));
}

// Without this the application filter and the subscribed callbacks could still reach a destroyed
// booth.
Cabine::~Cabine() {
  qApp->removeEventFilter(this);
  for (auto& i : inscricoes_) i.cancelar();
}

// Order: decks polled first so every panel draws this frame's state, then the panels and strips,
// then the headers, then the collection of what the audio thread released, then the choice of the
// next wait.
double Cabine::quadro() {
  Deck& a = s_.deckA();
  Deck& b = s_.deckB();
  a.poll();
  b.poll();
  cdj1_->desenhar();
  cdj2_->desenhar();
  s_.djm().desenhar();
  onda1_->desenhar();
  onda2_->desenhar();
  if (j_.preparando()) mostrarCabecalhos();
  // What the audio thread let go of is freed here, on this thread.
  s_.ctx().coletar();

  // Any lit meter segment counts as motion, so falling meters keep drawing at display rate until
  // they reach zero.
  const auto& seg = s_.djm().quadro().segmentos;
  bool medidores = false;
  for (int n : seg) medidores |= n > 0;
  // Example: both decks paused with rate 0, meters dark, no button held and the last gesture 500
  // ms ago (over 400): not moving; with a track loaded the wait is 125 ms, with none 1000 ms.
  const bool movendo = a.playing || b.playing || a.curRate != 0 || b.curRate != 0 || medidores || segurando_ ||
                       s_.laco().agoraMs() - ultimoGestoMs_ < GESTO_MS;
  if (movendo) return 0;
  return a.track || b.track ? OCIOSO_COM_FAIXA_MS : OCIOSO_MS;
}

// A press sets segurando_ and falls through so it also stamps the gesture time; a release clears
// it and stamps too; moves, wheel and keys only stamp.
bool Cabine::eventFilter(QObject*, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      segurando_ = true;
      [[fallthrough]];
    case QEvent::MouseButtonRelease:
      // The type test is needed because a press also falls into this case and must not clear
      // segurando_.
      if (e->type() == QEvent::MouseButtonRelease) segurando_ = false;
      [[fallthrough]];
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      ultimoGestoMs_ = s_.laco().agoraMs();
      // Only an idle loop is woken; a loop already drawing at display rate needs nothing.
      if (laco_ && laco_->ocioso()) laco_->acordar();
      break;
    default:
      break;
  }
  // Never consumes the event, so every widget still gets its input.
  return false;
}

void Cabine::mostrarSaida() {
  // Sound running without output: the pill says "Sem saída de som". Sound not running: the
  // session's output text. In both cases the start button shows.
  const bool semSom = !s_.somLigado() || s_.semSaida();
  j_.definirPill("pSaida", semSom && s_.somLigado() ? QStringLiteral("Sem saída de som") : qs(s_.textoSaida()));
  j_.bLigar()->setVisible(semSom);
}

void Cabine::mostrarCabecalhos() {
  for (int n = 1; n <= 2; ++n) {
    const Deck& d = n == 2 ? s_.deckB() : s_.deckA();
    QString linha = QStringLiteral("CDJ %1  ").arg(n);
    if (!d.track) {
      linha += QStringLiteral("sem faixa");
    } else {
      // With a collection entry for the deck's track, title, artist and key come from it;
      // otherwise the track's own name and artist are used and no key is shown.
      const Biblioteca::Ref f = s_.faixaNoDeck(n);
      const std::string& titulo = f ? f->titulo : d.track->name;
      const std::string& artista = f ? f->artista : d.track->artist;
      linha += QStringLiteral("%1 %2").arg(d.playing ? QStringLiteral("▶") : QStringLiteral("❚❚"), qs(titulo));
      if (!artista.empty()) linha += QStringLiteral(" · ") + qs(artista);
      // livePos is in samples, divided by the sample rate for seconds: 441000 at 44100 Hz gives 10
      // s, shown by mmss.
      const double pos = d.livePos() / d.track->sr;
      linha += QStringLiteral("  %1 / %2").arg(mmss(pos), mmss(d.track->duration));
      if (d.track->analyzed) linha += QStringLiteral("  %1 BPM").arg(d.bpm(), 0, 'f', 1);
      if (f && f->tom) linha += QStringLiteral("  ") + qs(f->tom->camelot);
    }
    QLabel* l = j_.cabecalho(n);
    // Called every frame in the preparing view; the text and tooltip are set only when the line
    // changed.
    if (l->text() != linha) {
      l->setText(linha);
      l->setToolTip(linha);
    }
  }
}

void Cabine::alternarGravacao(const std::filesystem::path& arquivo) {
  // Stopping: the path and lost-frame count are read before pararGravacao so the message can still
  // name them.
  if (s_.gravador().gravando()) {
    const auto caminho = s_.gravador().caminho();
    const auto perdidos = s_.gravador().quadrosPerdidos();
    const std::string erro = s_.pararGravacao();
    QString msg = erro.empty() ? QStringLiteral("Gravação salva: %1").arg(qs(caminho.filename()))
                               : QStringLiteral("A gravação parou: %1").arg(qs(erro));
    // Lost frames divided by 44100 give seconds with one decimal: 22050 frames show as "0.5 s".
    if (perdidos > 0)
      msg += QStringLiteral(" (%1 s perdidos: o disco não acompanhou)").arg(static_cast<double>(perdidos) / 44100, 0, 'f', 1);
    j_.mostrarAviso(msg, 10000);
    return;
  }
  // Example: an empty `arquivo` at time t gives caminhoDeGravacao(pastaGravacoes_, t).
  const auto destino = arquivo.empty() ? caminhoDeGravacao(pastaGravacoes_, std::time(nullptr)) : arquivo;
  const std::string erro = s_.gravar(destino);
  // A successful start shows no notice; the button follows through the gravacaoMudou subscription.
  if (!erro.empty()) j_.mostrarAviso(qs(erro), 10000);
}

// Runs from the 500 ms timer and from each gravacaoMudou.
void Cabine::mostrarGravacao() {
  Gravador& g = s_.gravador();
  QPushButton* b = j_.bGravar();
  b->setChecked(g.gravando());
  if (!g.gravando()) {
    relogioGravacao_.stop();
    b->setText(QStringLiteral("Gravar"));
    return;
  }
  if (!relogioGravacao_.isActive()) relogioGravacao_.start();
  // Recorded frames over 44100 give the elapsed time: 2646000 frames show as one minute through
  // mmss.
  b->setText(QStringLiteral("● %1").arg(mmss(static_cast<double>(g.quadrosGravados()) / 44100)));
  b->setToolTip(QStringLiteral("Gravando em %1").arg(qs(g.caminho())));
  if (const std::string erro = g.erro(); !erro.empty()) {
    // Duration 0: the notice stays until another one replaces it, since mostrarAviso stops its
    // timer for 0.
    j_.mostrarAviso(QStringLiteral("A gravação parou: %1").arg(qs(erro)), 0);
  } else if (const auto perdidos = g.quadrosPerdidos(); perdidos > 0) {
    j_.mostrarAviso(QStringLiteral("Gravação: %1 s perdidos (o disco não acompanhou)")
                        .arg(static_cast<double>(perdidos) / 44100, 0, 'f', 1),
                    0);
  }
}


}  // namespace k7
