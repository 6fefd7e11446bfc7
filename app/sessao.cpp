#include "app/sessao.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "analysis/picos_da_tela.h"
#include "audio/decodificador.h"
#include "base/armazem.h"
#include "base/tempo_curto.h"
#include "dj/controladora/mapas.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace k7 {

// ---------------------------------------------------------------------------------------------
// Helpers

std::filesystem::path caminhoDeGravacao(const std::filesystem::path& pasta, std::time_t quando) {
  const std::tm t = horaLocal(quando);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02d %02dh%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  std::error_code ec;
  // The name is ASCII, so the native encoding holds it on every system.
  auto p = pasta / (std::string(base) + ".wav");
  for (int i = 2; std::filesystem::exists(p, ec); ++i) p = pasta / (std::string(base) + " (" + std::to_string(i) + ").wav");
  return p;
}

namespace {

// The reason of a decoder or reader message, as the tail of "Não consegui abrir: …": the
// library's own words in parentheses and the final full stop left out.
std::string motivoCurto(std::string m) {
  if (auto i = m.rfind(" ("); i != std::string::npos && i > 0) m.erase(i);
  while (!m.empty() && (m.back() == '.' || m.back() == ' ')) m.pop_back();
  if (m.size() > 1 && m[0] >= 'A' && m[0] <= 'Z' && !(m[1] >= 'A' && m[1] <= 'Z'))
    m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m.empty() ? "arquivo inválido" : m;
}

std::unique_ptr<Dispositivo> abrir(OpcoesSessao& o) {
  if (o.dispositivo) return std::move(o.dispositivo);
  o.saida.mudo = o.saida.mudo || o.mudo;
  return abrirDispositivo(o.saida);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One deck's decoding thread: one job at a time; a job asked for while another waits replaces
// it, since only the latest load of a deck matters.

struct Sessao::Decodificador {
  explicit Decodificador(const char* nome) {
    thread_ = std::thread([this, nome] {
#ifdef __linux__
      pthread_setname_np(pthread_self(), nome);
#else
      (void)nome;
#endif
      rodar();
    });
  }
  ~Decodificador() {
    {
      std::lock_guard t(m_);
      fim_ = true;
      pendente_ = nullptr;
    }
    cv_.notify_one();
    thread_.join();
  }
  void pedir(std::function<void()> f) {
    {
      std::lock_guard t(m_);
      pendente_ = std::move(f);
    }
    cv_.notify_one();
  }
  bool ocupado() const {
    std::lock_guard t(m_);
    return emCurso_ || pendente_;
  }

 private:
  void rodar() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock t(m_);
        cv_.wait(t, [&] { return fim_ || pendente_; });
        if (fim_) return;
        f = std::move(pendente_);
        pendente_ = nullptr;
        emCurso_ = true;
      }
      f();
      std::lock_guard t(m_);
      emCurso_ = false;
    }
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> pendente_;
  bool emCurso_ = false;
  bool fim_ = false;
  std::thread thread_;
};

// What a decode hands back to the UI thread.
struct Sessao::Carga {
  std::vector<std::vector<float>> canais;
  std::vector<float> picos;
  std::vector<float> envelope;
  double bpm = 120, primeiro = 0;
  bool analisada = false;
  std::string erro;
};

// ---------------------------------------------------------------------------------------------
// Boot

namespace {
OpcoesDJM opcoesDjm(Contexto& ctx, Laco& laco, Deck& a, Deck& b, GainNode& master, GainNode& fone) {
  OpcoesDJM o;
  o.ctx = &ctx;
  o.entradas = {&a.out, &b.out, nullptr, nullptr};
  o.saida = &master;
  o.fone = &fone;
  o.fase = 99;
  // Two decks on a two-deck program's crossfader: A on side A, B on side B, so the fader is heard
  // from the first start on.
  o.inicial = {{"fader", std::vector<Valor>{0.85, 0.85, 0.0, 0.0}},
               {"corfx", Valor("filter")},
               {"assign", std::vector<Valor>{"A", "B"}}};
  // AUTO tempo of the beat effects: the playing deck, A first; else B; 124 without a tempo.
  o.bpmDe = [&a, &b](std::string_view) {
    const double t = a.playing ? a.bpm() : b.bpm();
    return t > 0 ? t : 124.0;
  };
  o.laco = &laco;
  return o;
}
constexpr const char* CHAVE_MESA = "k7.mesa";

// What a DJ sets once and expects to find again: the assign switches, the curves, the booth
// level and the effect choices. Faders and knobs are played, not set up: they start at their
// defaults.
constexpr std::array<std::string_view, 7> AJUSTES_DA_MESA{"assign", "curvafader", "curvacross", "booth",
                                                          "corfx",  "beatfx",     "fxcanal"};

bool ajusteDaMesa(std::string_view id) {
  return std::find(AJUSTES_DA_MESA.begin(), AJUSTES_DA_MESA.end(), id) != AJUSTES_DA_MESA.end();
}

nlohmann::json paraJson(const Valor& v) {
  if (v.ehNumero()) return v.numero();
  if (v.ehTexto()) return v.texto();
  if (v.ehBooleano()) return v.booleano();
  return nullptr;
}

Valor deJson(const nlohmann::json& j) {
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_boolean()) return j.get<bool>();
  return {};
}
}  // namespace

Sessao::Sessao(Laco& laco, Armazem& armazem, OpcoesSessao o)
    : laco_(laco),
      armazem_(armazem),
      mudo_(o.mudo),
      avisoMs_(o.avisoMs),
      vigiaMs_(o.vigiaMs),
      dispositivo_(abrir(o)),
      ctx_(dispositivo_->canaisMaximos() >= 4 && dispositivo_->canais() >= 4 ? 4 : 2),
      A_(ctx_, laco, 'A'),
      B_(ctx_, laco, 'B'),
      master_(ctx_.createGain()),
      fone_(ctx_.createGain()),
      djm_(opcoesDjm(ctx_, laco, A_, B_, master_, fone_)),
      cdj1_(A_, laco, {.fase = 99, .nome = "CDJ 1 · sem faixa", .cor = "#2f6bff", .outro = &B_}),
      cdj2_(B_, laco, {.fase = 99, .nome = "CDJ 2 · sem faixa", .cor = "#ff3b3b", .outro = &A_}),
      gravador_(ctx_, master_),
      bib_(laco, o.pastaDados),
      midi_(laco, o.midi ? std::move(o.midi) : servicoMidiDoSistema()),
      controladora_(acoes_, MAPAS_DE_FABRICA, midi_, armazem),
      ultimoCarregado_(&A_) {
  A_.setRange(16);
  B_.setRange(16);
  rotear(2);
  restaurarMesa();
  inscricoes_.push_back(djm_.mexeu.on([this](const Mexida& m) {
    if (ajusteDaMesa(m.controle)) lembrarMesa();
  }));
  for (Deck* d : {&A_, &B_}) inscricoes_.push_back(d->on(DeckEvent::cue, [this, d] { escreverCues(*d); }));
  // A track loaded before its analysis ended gets its strip's waveforms as soon as they exist.
  inscricoes_.push_back(bib_.aoAnalisar([this](const Biblioteca::Ref& f) {
    for (int n = 1; n <= 2; ++n)
      if (faixaNoDeck(n) == f && f->ondas) ondas_[static_cast<std::size_t>(n - 1)] = bib_.ondasCompletas(*f);
  }));
  // A grid corrected by hand reaches a deck holding the track at once.
  inscricoes_.push_back(bib_.aoCorrigir([this](const Biblioteca::Ref& f) { aoCorrigir(f); }));
  if (!MAPAS_DE_FABRICA.empty()) controladora_.usar(MAPAS_DE_FABRICA.front());
  vigiarHistorico();
  decodificadores_[0] = std::make_unique<Decodificador>("k7-decodifica-A");
  decodificadores_[1] = std::make_unique<Decodificador>("k7-decodifica-B");
}

Sessao::~Sessao() {
  vida_.encerrar();
  for (auto& i : inscricoes_) i.cancelar();
  gravador_.parar();
  // Nothing renders while the graph comes apart below.
  ctx_.parar();
}

// ---------------------------------------------------------------------------------------------
// Output

std::string Sessao::usarDispositivo(const std::string& nome) {
  if (mudo_) return {};
  std::string aviso;
  OpcoesDeSaida o;
  o.dispositivo = nome;
  std::unique_ptr<Dispositivo> novo = abrirDispositivo(o);
  // A device that is gone (unplugged since it was listed) opens as the silent one.
  if (!nome.empty() && novo->nulo()) {
    aviso = "Não consegui usar " + nome + ": volto para a saída padrão.";
    novo = abrirDispositivo(OpcoesDeSaida{});
  }
  // The graph stays; only the device under it changes, between two callbacks.
  const bool tocando = ctx_.emTempoReal();
  if (tocando) ctx_.parar();
  dispositivo_ = std::move(novo);
  if (tocando) ctx_.iniciar(*dispositivo_);
  if (modoSaida_ == 4 && !quatroCanaisPossivel()) rotear(2);
  saidaMudou.emit();
  return aviso;
}

bool Sessao::quatroCanaisPossivel() const {
  return dispositivo_->canaisMaximos() >= 4 && ctx_.canaisDoDestino() >= 4;
}

void Sessao::rotear(int modo) {
  auto lote = ctx_.lote();
  // The recorder listens to the master bus whatever the routing.
  master_.disconnect();
  fone_.disconnect();
  master_.connect(gravador_.no());
  for (AudioNode* n : std::initializer_list<AudioNode*>{divisorMaster_, divisorFone_, juntor_})
    if (n) ctx_.remover(*n);
  divisorMaster_ = divisorFone_ = nullptr;
  juntor_ = nullptr;
  auto& destino = ctx_.destination();
  if (modo == 4 && quatroCanaisPossivel()) {
    destino.channelCount(4);
    destino.channelInterpretation(ChannelInterpretation::discrete);
    juntor_ = &ctx_.createChannelMerger(4);
    divisorMaster_ = &ctx_.createChannelSplitter(2);
    divisorFone_ = &ctx_.createChannelSplitter(2);
    master_.connect(*divisorMaster_);
    fone_.connect(*divisorFone_);
    divisorMaster_->connect(*juntor_, 0, 0);
    divisorMaster_->connect(*juntor_, 1, 1);
    divisorFone_->connect(*juntor_, 0, 2);
    divisorFone_->connect(*juntor_, 1, 3);
    if (!mudo_) juntor_->connect(destino);
    modoSaida_ = 4;
  } else {
    if (destino.channelCount() != 2) destino.channelCount(2);
    if (!mudo_) master_.connect(destino);
    modoSaida_ = 2;
  }
  saidaMudou.emit();
}

void Sessao::escolherSaida(int modo) {
  modoEscolhido_ = modo == 4 ? 4 : 2;
  rotear(modoEscolhido_);
  lembrarMesa();
}

void Sessao::lembrarMesa() {
  nlohmann::json j = nlohmann::json::object();
  for (std::string_view id : AJUSTES_DA_MESA) {
    if (id == "assign") {
      for (int k = 1; k <= 4; ++k) j["assign"].push_back(djm_.valor(id, k).texto());
    } else {
      j[std::string(id)] = paraJson(djm_.valor(id));
    }
  }
  j["saida"] = modoEscolhido_;
  armazem_.gravar(CHAVE_MESA, j.dump());
}

void Sessao::restaurarMesa() {
  const auto texto = armazem_.ler(CHAVE_MESA);
  if (!texto) return;  // a first start keeps the defaults
  const nlohmann::json j = nlohmann::json::parse(*texto, nullptr, false);
  if (!j.is_object()) {
    std::fprintf(stderr, "k7dj: o ajuste da mesa guardado não pôde ser lido; sigo com o de fábrica\n");
    return;
  }
  for (std::string_view id : AJUSTES_DA_MESA) {
    const auto it = j.find(std::string(id));
    if (it == j.end()) continue;
    if (id == "assign") {
      if (!it->is_array()) continue;
      for (int k = 1; k <= 4 && k <= static_cast<int>(it->size()); ++k) {
        const auto& v = (*it)[static_cast<std::size_t>(k - 1)];
        if (v.is_string() && (v == "A" || v == "B" || v == "THRU")) djm_.definir(id, v.get<std::string>(), k);
      }
    } else {
      djm_.definir(id, deJson(*it));
    }
  }
  if (const auto it = j.find("saida"); it != j.end() && *it == 4) {
    modoEscolhido_ = 4;
    rotear(4);
  }
}

std::string Sessao::textoSaida() const {
  if (modoSaida_ == 4) return "Saída 4 canais · fone 3-4";
  return mudo_ ? "Saída 2 canais · mudo" : "Saída 2 canais";
}

void Sessao::ligarSom() {
  if (somLigado_) return;
  somLigado_ = true;
  if (!ctx_.emTempoReal()) ctx_.iniciar(*dispositivo_);
  if (!mudo_) vigiarDispositivo();
  somLigou.emit();
}

void Sessao::vigiarDispositivo() {
  vigia_ = laco_.timer(vigiaMs_, [this] {
    if (dispositivo_->perdido()) {
      const std::string antes = dispositivo_->nome();
      usarDispositivo({});
      const std::string texto = dispositivo_->nulo()
                                    ? "A saída de som \"" + antes + "\" sumiu e não há outra: sigo sem som."
                                    : "A saída de som \"" + antes + "\" sumiu: voltei para a saída padrão.";
      std::fprintf(stderr, "k7dj: %s\n", texto.c_str());
      dispositivoPerdido.emit(texto);
    }
    vigiarDispositivo();
  });
}

// ---------------------------------------------------------------------------------------------
// Loading

Sessao::Entrada Sessao::decks(int n) {
  if (n == 2) return {B_, cdj2_, A_};
  return {A_, cdj1_, B_};
}

Biblioteca::Ref Sessao::faixaNoDeck(int n) const {
  const Deck& d = n == 2 ? B_ : A_;
  if (!d.track) return nullptr;
  if (auto* r = std::any_cast<Biblioteca::Ref>(&d.track->record)) return *r;
  return nullptr;
}

bool Sessao::carregando(int n) const {
  return decodificadores_[static_cast<std::size_t>(n == 2)]->ocupado();
}

void Sessao::carregar(int n, Biblioteca::Ref f) {
  if (!f || f->sumida) return;  // the list shows why: the file is gone
  n = n == 2 ? 2 : 1;
  ligarSom();
  ultimoCarregado_ = &decks(n).deck;
  const std::size_t i = static_cast<std::size_t>(n - 1);
  const std::uint64_t pedido = ++pedidos_[i];
  // What the decode needs is read here, on the UI thread; the record itself stays here.
  auto ler = f->audio.ler;
  const double bpm = f->bpm != 0 ? f->bpm : 120.0;
  const double primeiro = f->primeiroMs / 1000.0 * Contexto::TAXA;
  const bool analisada = f->bpm != 0;
  Vida::Sinal vivo = vida_.sinal();
  Laco& laco = laco_;
  decodificadores_[i]->pedir([this, &laco, vivo, n, pedido, f, ler, bpm, primeiro, analisada] {
    auto c = std::make_shared<Carga>();
    try {
      if (!ler) throw std::runtime_error("O arquivo não está disponível.");
      AudioDecodificado a;
      {
        const std::vector<std::uint8_t> bytes = ler();
        // A DJ waits for this: the cores the machine has decode the track together.
        a = decodificarAudioEmPartes(bytes, std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
      }
      if (a.canais.empty() || a.quadros() == 0) throw ErroDeDecodificacao("O arquivo não tem áudio.");
      // The deck plays two channels: a mono file's only channel twice, extra channels dropped.
      if (a.canais.size() == 1) a.canais.push_back(a.canais[0]);
      a.canais.resize(2);
      c->bpm = bpm;
      c->primeiro = primeiro;
      c->analisada = analisada;
      c->picos = picosAlinhados(a.canais[0], bpm, primeiro, a.taxa);
      c->envelope = envelopeDePicos(a.canais[0]);
      c->canais = std::move(a.canais);
    } catch (const std::exception& e) {
      c->erro = e.what();
    }
    laco.post([this, vivo, n, pedido, f, c] {
      if (!vivo) return;
      aoDecodificar(n, pedido, f, c);
    });
  });
}

void Sessao::aoDecodificar(int n, std::uint64_t pedido, Biblioteca::Ref f, std::shared_ptr<Carga> c) {
  const std::size_t i = static_cast<std::size_t>(n - 1);
  // A later request for this deck wins, whichever decode ends first.
  if (pedido != pedidos_[i]) return;
  if (!c->erro.empty()) {
    std::fprintf(stderr, "k7dj: não consegui abrir %s: %s\n", f->arquivo.c_str(), c->erro.c_str());
    avisar(n, "Não consegui abrir: " + motivoCurto(c->erro));
    return;
  }
  Entrada e = decks(n);
  avisoTimer_[i].cancelar();
  const double sr = Contexto::TAXA;
  Track t;
  t.name = f->titulo;
  t.artist = f->artista;
  t.frames = static_cast<std::int64_t>(c->canais[0].size());
  t.duration = static_cast<double>(t.frames) / sr;
  t.sr = sr;
  t.bpm = c->bpm;
  t.firstBeat = c->primeiro;
  t.analyzed = c->analisada;
  t.peaks = std::move(c->picos);
  t.record = f;
  envelopes_[i] = std::move(c->envelope);
  amostras_[i] = c->canais[0].size();
  std::array<std::optional<double>, Deck::HOT_CUES> cues{};
  for (const HotCue& h : f->hotCues)
    if (h.hot >= 1 && h.hot <= Deck::HOT_CUES) cues[static_cast<std::size_t>(h.hot - 1)] = h.ms / 1000.0 * sr;
  e.deck.load(std::move(t), std::move(c->canais), cues);
  cargas_[i] = ++ultimaCarga_;
  std::string nome = f->titulo;
  if (f->tom && !f->tom->camelot.empty()) nome += " · " + f->tom->camelot;
  e.cdj.definirNome(std::move(nome));
  auto capa = bib_.capa(*f, true);
  e.cdj.definirCapa(capa ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*capa)) : nullptr);
  ondas_[i] = f->ondas ? bib_.ondasCompletas(*f) : std::nullopt;
  carregou.emit(n);
  // The analysis found no beat it could stand by (silence, noise, a free-time piece): the
  // deck plays it, and says why SYNC and quantize do nothing with it.
  if (f->estado == EstadoFaixa::pronta && f->bpm == 0) avisar(n, "Sem tempo: sync e quantize desligados");
}

void Sessao::aoCorrigir(const Biblioteca::Ref& f) {
  for (int n = 1; n <= 2; ++n) {
    if (faixaNoDeck(n) != f || f->bpm <= 0) continue;
    const std::size_t i = static_cast<std::size_t>(n - 1);
    Entrada e = decks(n);
    const double sr = e.deck.track->sr;
    const double primeiro = f->primeiroMs / 1000.0 * sr;
    std::optional<std::array<std::optional<double>, Deck::HOT_CUES>> cues;
    // Cues that moved with the grid; the DJ's own stay as the deck has them.
    if (f->cuesAuto.value_or(false)) {
      cues.emplace();
      for (const HotCue& h : f->hotCues)
        if (h.hot >= 1 && h.hot <= Deck::HOT_CUES) (*cues)[static_cast<std::size_t>(h.hot - 1)] = h.ms / 1000.0 * sr;
    }
    e.deck.setGrid(f->bpm, primeiro, picosDoEnvelope(envelopes_[i], amostras_[i], f->bpm, primeiro, sr), cues);
    if (e.deck.synced)
      e.deck.syncTo(e.outro);
    else if (e.outro.synced)
      e.outro.syncTo(e.deck);
    std::string nome = f->titulo;
    if (f->tom && !f->tom->camelot.empty()) nome += " · " + f->tom->camelot;
    e.cdj.definirNome(std::move(nome));
  }
}

void Sessao::avisar(int n, const std::string& texto) {
  const std::size_t i = static_cast<std::size_t>(n - 1);
  NXS2& cdj = decks(n).cdj;
  if (!avisoTimer_[i].pendente()) nomeAntesDoAviso_[i] = cdj.nome();
  cdj.definirNome(texto);
  avisoTimer_[i].cancelar();
  avisoTimer_[i] = laco_.timer(avisoMs_, [this, i, n, texto] {
    NXS2& c = decks(n).cdj;
    if (c.nome() == texto) c.definirNome(nomeAntesDoAviso_[i]);
  });
  avisou.emit(AvisoDeDeck{n, texto});
}

// ---------------------------------------------------------------------------------------------
// History

CanalNoMaster Sessao::canalNoMaster(int n) const {
  n = n == 2 ? 2 : 1;
  const Deck& d = n == 2 ? B_ : A_;
  CanalNoMaster c;
  c.carga = d.track ? cargas_[static_cast<std::size_t>(n - 1)] : 0;
  c.tocando = d.playing && djm_.soa(n);
  c.fader = curvaFader(djm_.valor("curvafader").numero(), djm_.valor("fader", n).numero());
  const std::string lado = djm_.valor("assign", n).texto();
  c.lado = lado == "A" ? LadoDoCrossfader::a : lado == "B" ? LadoDoCrossfader::b : LadoDoCrossfader::thru;
  return c;
}

Crossfader Sessao::crossfaderNoMaster() const {
  const auto [a, b] = curvaCross(djm_.valor("curvacross").numero(), djm_.valor("crossfader").numero());
  return {a, b};
}

void Sessao::vigiarHistorico() {
  relogioDoHistorico_ = laco_.timer(PASSO_DO_HISTORICO_MS, [this] {
    const std::array<CanalNoMaster, 2> canais{canalNoMaster(1), canalNoMaster(2)};
    for (std::size_t i : historico_.avancar(laco_.agoraMs(), canais, crossfaderNoMaster())) {
      const int n = static_cast<int>(i) + 1;
      auto f = faixaNoDeck(n);
      if (!f) continue;
      // One playlist per local day: a second start on the same night goes on with the same list.
      const std::time_t quando = std::time(nullptr);
      bib_.anotarTocada(f->chave, nomeDoDiaDoHistorico(quando), static_cast<std::int64_t>(quando) * 1000);
      tocou.emit(Tocada{n, std::move(f), quando});
    }
    vigiarHistorico();
  });
}

// ---------------------------------------------------------------------------------------------
// Cue write-back

void Sessao::escreverCues(Deck& d) {
  if (!d.track) return;
  auto* ref = std::any_cast<Biblioteca::Ref>(&d.track->record);
  if (!ref || !*ref) return;
  Faixa& f = **ref;
  const double sr = d.track->sr;
  const auto ms = [sr](double p) { return p / sr * 1000.0; };
  std::vector<HotCue> novos;
  for (int s = 0; s < Deck::HOT_CUES; ++s) {
    const auto& p = d.hotCues[static_cast<std::size_t>(s)];
    if (!p) continue;
    HotCue h{s + 1, ms(*p), ""};
    // A name belongs to its cue: it survives a small nudge, not a move.
    for (const HotCue& antes : f.hotCues)
      if (antes.hot == h.hot && std::abs(antes.ms - h.ms) < 60) h.nome = antes.nome;
    novos.push_back(std::move(h));
  }
  f.hotCues = std::move(novos);
  f.cuesAuto = false;
  f.memoria = {CueDeMemoria{ms(d.cuePoint)}};
  bib_.guardar(f);
  cuesGravadas.emit(numero(d));
}

// ---------------------------------------------------------------------------------------------
// Recording

std::string Sessao::gravar(const std::filesystem::path& arquivo) {
  try {
    ligarSom();
    gravador_.iniciar(arquivo);
  } catch (const std::exception& e) {
    gravacaoMudou.emit();
    return e.what();
  }
  gravacaoMudou.emit();
  return {};
}

std::string Sessao::pararGravacao() {
  std::string erro = gravador_.parar();
  gravacaoMudou.emit();
  return erro;
}

}  // namespace k7
