/*
 * Turns a controller's incoming MIDI messages into calls of named actions through a private copy
 * of the active map. The constructor loads the learned map from the store, and conectar()
 * subscribes to the ports, opens them, builds one sender per port and then keeps the active map or
 * picks one. usar() copies a map and indexes its controls by a 16-bit key built from the status
 * and data bytes. receber() writes each message into a ring log, then either completes a pending
 * LEARN or looks the message up, decodes its value and calls the action. aprenderCom() edits and
 * saves the learned map and reactivates it when it is in use.
 */
#include "dj/controladora/controladora.h"
#include "base/threads.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

namespace k7 {

namespace {

// Full Unicode upper case (so "ß" becomes "SS"): port names come in the system's language.
std::string maiusculas(std::string_view s) {
  // Mapping through the root locale makes the result the same whatever the user's locale is.
  std::string r;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(r);
  return r;
}

bool contemSemCaixa(std::string_view texto, std::string_view parte) {
  // An empty fragment matches every name; "ddj" matches "DDJ MIDI 1" because both sides are
  // upper-cased first.
  return parte.empty() || maiusculas(texto).find(maiusculas(parte)) != std::string::npos;
}

std::uint16_t chave(int status, int d1) {
  // Both parts are cut to 8 bits: status 0x91 with data byte 0x0B gives key 0x910B.
  return static_cast<std::uint16_t>(((status & 0xFF) << 8) | (d1 & 0xFF));
}

// The learned map as the store keeps it; anything unreadable counts as none.
std::unique_ptr<Mapa> lerAprendido(const Armazem& armazem) {
  const auto texto = armazem.ler(Controladora::CHAVE_APRENDIDO);
  // Store text that is missing, fails to parse, or parses but is not a map all end in nullptr, so
  // the engine starts without a learned map.
  if (!texto) return nullptr;
  try {
    const auto j = nlohmann::json::parse(*texto, nullptr, true);
    if (auto m = mapaDeJson(j)) return std::make_unique<Mapa>(std::move(*m));
  } catch (const nlohmann::json::exception&) {
  }
  return nullptr;
}

}  // namespace

Controladora::Controladora(const TabelaDeAcoes& acoes, std::vector<Mapa> fabrica, PortasMidi& midi, Armazem& armazem)
    : acoes_(acoes),
      fabrica_(std::move(fabrica)),
      aprendido_(lerAprendido(armazem)),
      midi_(midi),
      armazem_(armazem) {}

Controladora::~Controladora() {
  // The ports outlive the engine; a message posted before it went must not reach it.
  ouvindo_.cancelar();
}

const std::vector<PortaMidi>& Controladora::conectar() {
  // The subscription is made only once, so calling conectar() again does not deliver each message
  // twice. It captures this, which is why the destructor cancels it.
  if (!ouvindo_.ativa())
    ouvindo_ = midi_.aoReceber([this](const MensagemDaPorta& m) { receber(m.porta, m.dados, m.instante); });
  std::vector<PortaMidi> abertas;
  // On failure the error is recorded and rethrown, and portas_ and saidas_ keep their previous
  // contents.
  try {
    abertas = midi_.abrir();
  } catch (const ErroMidi& e) {
    erroDoMidi_ = e.what();
    throw;
  }
  erroDoMidi_.reset();
  portas_ = std::move(abertas);
  saidas_.clear();
  for (const auto& p : portas_)
    saidas_.push_back({p.nome, [this, nome = p.nome](std::span<const std::uint8_t> bytes) { midi_.enviar(nome, bytes); }});
  // The current map stays while any opened port still matches it. Otherwise reconhecer() runs, and
  // when no map matches it leaves the old map active.
  const bool mantem =
      mapa_ && std::any_of(portas_.begin(), portas_.end(), [&](const PortaMidi& p) { return casa(*mapa_, p.nome); });
  if (!mantem) reconhecer();
  portasMudaram.emit();
  return portas_;
}

bool Controladora::casa(const Mapa& mapa, const std::optional<std::string>& nomePorta) {
  // A map with no port list never matches any port.
  if (!nomePorta || !mapa.portas) return false;
  return std::any_of(mapa.portas->begin(), mapa.portas->end(),
                     [&](const std::string& p) { return contemSemCaixa(*nomePorta, p); });
}

std::vector<const Mapa*> Controladora::todos() const {
  std::vector<const Mapa*> v;
  for (const auto& m : fabrica_) v.push_back(&m);
  for (const auto& m : importados_) v.push_back(&m);
  if (aprendido_) v.push_back(aprendido_.get());
  return v;
}

// Ports are the outer loop, so the first matching port decides. For that port, factory maps come
// before imported ones and imported ones before the learned map.
const Mapa* Controladora::reconhecer() {
  const auto mapas = todos();
  for (const auto& p : portas_) {
    for (const Mapa* m : mapas) {
      if (!casa(*m, p.nome)) continue;
      usar(*m, p.nome);
      return m;
    }
  }
  return nullptr;
}

void Controladora::usar(const Mapa& mapa, std::optional<std::string> porta) {
  // Activating the learned map (or the active copy of it) keeps learning live in it.
  ativoEhAprendido_ = (aprendido_ && &mapa == aprendido_.get()) || (ativoEhAprendido_ && &mapa == mapa_.get());
  // Later edits to the learned map do not reach this copy until usar() runs again.
  mapa_ = std::make_shared<const Mapa>(mapa);
  porta_ = std::move(porta);
  // The index holds pointers into this copy, so it must be rebuilt on every replacement before any
  // handler runs.
  indexar();
  mapaMudou.emit(*mapa_);
}

void Controladora::indexar() {
  indice_.clear();
  // A 14-bit control adds two keys, hence twice the control count.
  indice_.reserve(mapa_->controles.size() * 2);
  for (const Controle& c : mapa_->controles) {
    if (!c.valido()) continue;
    Decodificacao d = Decodificacao::Outra;
    if (c.tipo == "botao")
      d = Decodificacao::Botao;
    else if (c.tipo == "abs7")
      d = Decodificacao::Abs7;
    else if (c.tipo == "abs14")
      d = Decodificacao::Abs14;
    else if (c.tipo == "rel64")
      d = Decodificacao::Rel64;
    else if (c.tipo == "rel2c")
      d = Decodificacao::Rel2c;
    const int status = c.st | c.ch;
    const auto d1 = static_cast<std::uint8_t>(c.d1);
    // When two controls share a key, the later one wins. An abs14 control with d1 0x00 and lsb
    // 0x20 gets two entries; both carry d1 0x00, so both halves reach the same msb_ slot.
    indice_.insert_or_assign(chave(status, c.d1), Vinculo{&c, d1, d, false});
    if (c.lsb) indice_.insert_or_assign(chave(status, *c.lsb), Vinculo{&c, d1, d, true});
  }
}

void Controladora::receber(std::string_view porta, std::span<const std::uint8_t> bytes, double instante) {
  K7_SO_UI();
  // Messages shorter than two bytes, system messages, and messages whose first byte is a data byte
  // (below NOTE_OFF) are dropped without logging.
  if (bytes.size() < 2) return;
  const int st = bytes[0] & midi::STATUS_MASK;
  if (bytes[0] < midi::NOTE_OFF || st == midi::SYSTEM) return;

  // The ring grows backwards. Starting from 0, the first message goes to slot 29 and the next to
  // slot 28, so registroDoLog(0) is always the newest.
  inicioLog_ = (inicioLog_ + TAMANHO_DO_LOG - 1) % TAMANHO_DO_LOG;
  tamanhoLog_ = std::min(tamanhoLog_ + 1, TAMANHO_DO_LOG);
  MensagemMidi& msg = log_[inicioLog_];
  msg.porta.assign(porta);
  msg.st = st;
  msg.ch = bytes[0] & midi::CHANNEL_MASK;
  msg.d1 = bytes[1];
  msg.d2 = bytes.size() > 2 ? bytes[2] : 0;
  msg.bytes.assign(bytes.begin(), bytes.end());
  msg.acao.clear();
  msg.instante = instante;

  // While learning, the message is consumed: it binds the action, and recebeu and the action do
  // not fire.
  if (aprendendo_) {
    aprenderCom(msg);
    return;
  }

  // A note-off finds the entry of its note-on.
  const int status = (st == midi::NOTE_OFF ? midi::NOTE_ON : st) | msg.ch;
  std::optional<Vinculo> v;
  if (auto it = indice_.find(chave(status, msg.d1)); it != indice_.end()) {
    v = it->second;
    // The action name is copied into the message before recebeu fires, because a handler may
    // change the map and leave v->controle dangling.
    msg.acao.assign(v->controle->acao);
  }
  recebeu.emit(msg);
  if (!v) return;
  const auto op = acoes_.find(msg.acao);
  if (op == acoes_.end() || !op->second) return;

  const int d2 = msg.d2;
  double valor;
  switch (v->decodificacao) {
    case Decodificacao::Botao:
      valor = (st == midi::NOTE_ON && d2 > 0) ? 1 : 0;
      break;
    case Decodificacao::Abs14: {
      // The key uses the entry's own d1, so the MSB and LSB halves share the slot.
      const std::uint16_t k = chave(status, v->d1);
      if (!v->metadeBaixa) {
        msb_.insert_or_assign(k, static_cast<std::uint8_t>(d2));
        // An MSB on its own gives 64 → 8192/16383 ≈ 0.50003. The full pair 127/127 gives
        // 16383/16383 = 1.
        valor = (d2 * 128.0) / 16383.0;
      } else {
        const auto alta = msb_.find(k);
        // An LSB that arrives before any MSB is taken with a high half of 0.
        valor = ((alta == msb_.end() ? 0 : alta->second) * 128.0 + d2) / 16383.0;
      }
      break;
    }
    case Decodificacao::Rel64:
      // A value of 65 gives +1 and 63 gives -1.
      valor = d2 - 64;
      break;
    case Decodificacao::Rel2c:
      // This is 7-bit two's complement: 1 gives +1 and 127 gives -1.
      valor = d2 > 63 ? d2 - 128 : d2;
      break;
    case Decodificacao::Abs7:
    case Decodificacao::Outra:
    default:
      valor = d2 / 127.0;
      break;
  }
  op->second(valor, msg);
}

void Controladora::aprender(std::string acao, std::optional<std::string> tipo) {
  // A new request replaces any request still pending.
  aprendendo_ = PedidoDeAprender{acao, std::move(tipo)};
}

void Controladora::aprenderCom(const MensagemMidi& m) {
  const PedidoDeAprender pedido = std::move(*aprendendo_);
  // The request is cleared first, so exactly one message completes it.
  aprendendo_.reset();
  // The learned map is created on the first LEARN, named after that port and with that port as its
  // only fragment.
  if (!aprendido_) {
    aprendido_ = std::make_unique<Mapa>();
    aprendido_->formato = FORMATO_MAPA;
    aprendido_->nome = "Aprendido (" + m.porta + ")";
    aprendido_->portas = std::vector<std::string>{m.porta};
  }
  // A note-off is stored as a note-on so that receber() finds it under the same key.
  const int status = m.st == midi::NOTE_OFF ? midi::NOTE_ON : m.st;
  std::string tipo;
  if (pedido.tipo)
    tipo = *pedido.tipo;
  else if (status == midi::NOTE_ON)
    tipo = "botao";
  else if (m.d2 == 63 || m.d2 == 65)
    tipo = "rel64";
  else if (m.d2 == 1 || m.d2 == 127)
    tipo = "rel2c";
  else
    tipo = "abs7";

  auto& lista = aprendido_->controles;
  // Rebinding an action replaces its old control. Other actions on the same message stay, and in
  // the index the later one wins.
  std::erase_if(lista, [&](const Controle& c) { return c.acao == pedido.acao; });
  Controle c;
  c.st = status;
  c.ch = m.ch;
  c.d1 = m.d1;
  c.acao = pedido.acao;
  c.tipo = tipo;
  lista.push_back(std::move(c));
  guardarAprendido();

  const Aprendizado feito{pedido.acao, m};
  // Otherwise the active map is left alone, and the new binding takes effect only once the learned
  // map is activated.
  if (ativoEhAprendido_ || !mapa_) usar(*aprendido_, m.porta);
  aprendeu.emit(feito);
}

void Controladora::guardarAprendido() {
  armazem_.gravar(CHAVE_APRENDIDO, mapaParaJson(*aprendido_).dump());
}

void Controladora::led(std::string_view acao, bool aceso) {
  if (!mapa_ || !porta_) return;
  const auto& cs = mapa_->controles;
  const auto c = std::find_if(cs.begin(), cs.end(),
                              [&](const Controle& x) { return x.acao == acao && x.tipo == "botao" && x.valido(); });
  if (c == cs.end()) return;
  const auto s = std::find_if(saidas_.begin(), saidas_.end(), [&](const auto& x) { return x.nome == *porta_; });
  if (s == saidas_.end()) return;
  // The LED is always addressed with a note-on, 0x7F for lit and 0 for dark, whatever the
  // control's own status is.
  const std::array<std::uint8_t, 3> bytes = {static_cast<std::uint8_t>(midi::NOTE_ON | c->ch), static_cast<std::uint8_t>(c->d1),
                                             static_cast<std::uint8_t>(aceso ? 0x7F : 0)};
  try {
    s->enviar(bytes);
  } catch (const std::exception&) {
    // A controller without that LED, or unplugged meanwhile: nothing to tell the user.
  }
}

const Mapa& Controladora::importar(Mapa mapa) {
  importados_.push_back(std::move(mapa));
  return importados_.back();
}

}  // namespace k7
