#include "dj/colecao/biblioteca.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "analysis/harmonia.h"
#include "audio/decodificador.h"
#include "base/arquivos.h"
#include "base/duravel.h"
#include "base/fila.h"
#include "base/threads.h"
#include "analysis/tom.h"
#include "dj/colecao/armazenamento.h"
#include "dj/colecao/capas.h"
#include "dj/colecao/etiquetas.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/codec_ondas.h"
#include "dj/colecao/dados.h"
#include "dj/colecao/trabalhador_analise.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

std::string mensagemDeFalha(const std::exception& e) {
  if (esgotouOEspaco(e))
    return "Sem espaço no disco para guardar a coleção: as mudanças ficam só até fechar o programa.";
  return std::string("Não consegui guardar a coleção (") + e.what() + "): as mudanças ficam só até fechar o programa.";
}

}  // namespace

// The tags a worker read from the bytes it decoded, and the cover it stored.
struct EtiquetasLidas {
  bool lidas = false;  // the bytes were had (the tags may still be none)
  std::optional<Etiquetas> etiquetas;
  std::string capa;  // the cover's hash
  std::shared_ptr<const CapaReduzida> naMemoria;  // without a store
};

namespace {

// Reads the tags of the bytes and keeps their cover: in the store's covers when there is a
// store, else reduced in memory. A picture that cannot be read leaves the track without one.
EtiquetasLidas lerEtiquetasECapa(std::span<const std::uint8_t> bytes, const std::string& nome,
                                 const PastaDeCapas* capas) {
  EtiquetasLidas r;
  r.lidas = true;
  r.etiquetas = lerEtiquetas(bytes, nome);
  if (r.etiquetas && !r.etiquetas->capa.empty()) {
    try {
      if (capas) {
        r.capa = capas->guardar(r.etiquetas->capa);
      } else {
        r.naMemoria = std::make_shared<const CapaReduzida>(reduzirCapa(r.etiquetas->capa));
        r.capa = colecao::sha256(r.etiquetas->capa);
      }
    } catch (const std::exception&) {
      r.capa.clear();
      r.naMemoria.reset();
    }
    r.etiquetas->capa = {};
  }
  return r;
}

}  // namespace

struct Biblioteca::EmCurso {
  Ref f;
  int id = 0;  // the worker request
  bool removida = false;
  std::shared_ptr<EtiquetasLidas> etiquetas = std::make_shared<EtiquetasLidas>();
};

std::function<std::vector<std::uint8_t>()> Biblioteca::leitor(std::shared_ptr<Copia> c) {
  return [c] {
    const std::string h = c->hashAtual();
    if (!h.empty()) {
      std::error_code ec;
      if (fs::exists(c->pasta / h, ec)) return lerAudioDoDisco(c->pasta / h);
    }
    if (c->original) return c->original();
    throw std::runtime_error("A cópia guardada de " + c->nome + " não está mais no disco.");
  };
}

// ---- the collection -------------------------------------------------------------------------

Biblioteca::Biblioteca(Laco& laco, std::optional<fs::path> pasta, int analises)
    : laco_(laco), analises_(analises > 0 ? analises : TrabalhadorDeAnalise::threadsPadrao()) {
  if (pasta) {
    try {
      cofre_ = std::make_unique<colecao::Armazenamento>(*pasta);
    } catch (const std::exception& e) {
      aviso_ = std::string("Não consegui abrir a coleção guardada (") + e.what() +
               "): as músicas ficam só até fechar o programa.";
    }
  } else {
    aviso_ = "Sem pasta de dados: as músicas ficam só até fechar o programa.";
  }
  if (cofre_) {
    capas_ = std::make_unique<PastaDeCapas>(cofre_->pastaDoAudio() / "capas");
    gravacoes_ = std::make_unique<FilaDeTrabalho<Tarefa>>([this, vivo = vida_.sinal()](std::vector<Tarefa>& lote) {
      cofre_->processar(lote, [&](const std::exception& e) {
        laco_.post([this, vivo, m = mensagemDeFalha(e)] {
          if (vivo) avisar(m);
        });
      });
    });
  }
  trabalhador_ = std::make_unique<TrabalhadorDeAnalise>(
      laco_, [this](RespostaDeAnalise r) { aoResponder(std::move(r)); }, analises_);
}

Biblioteca::~Biblioteca() {
  vida_.encerrar();
  *parando_ = true;
  trabalhador_.reset();
  gravacoes_.reset();  // writes everything asked for
  cofre_.reset();
}

bool Biblioteca::armazenamentoDisponivel() const {
  return cofre_ != nullptr;
}

void Biblioteca::esperarGravacoes() {
  if (gravacoes_) gravacoes_->esperar();
}

std::vector<Biblioteca::Ref> Biblioteca::prontas() const {
  std::vector<Ref> r;
  for (const auto& f : faixas_)
    if (f->estado == EstadoFaixa::pronta) r.push_back(f);
  return r;
}

bool Biblioteca::naColecao(const Faixa& f) const {
  const auto it = copias_.find(f.chave);
  return it != copias_.end() && it->second->dono == &f;
}

std::vector<Biblioteca::Ref> Biblioteca::adicionar(std::vector<ArquivoDeAudio> arquivos) {
  std::vector<Ref> novas;
  const double agora = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Never below an earlier import, so two quick imports still restore in the order they came.
  const double base = std::max(agora, ultimaOrdem_ + 1);
  for (auto& a : arquivos) {
    if (!extensaoDeAudio(a.nome)) continue;
    std::string k = chave(a);
    if (copias_.contains(k)) continue;
    auto f = std::make_shared<Faixa>();
    const auto ta = tituloEArtista(a.nome);
    f->id = static_cast<int>(faixas_.size()) + 1;
    f->ordem = base + static_cast<double>(novas.size());
    f->chave = k;
    f->arquivo = a.nome;
    f->titulo = ta.titulo;
    f->artista = ta.artista;
    // The texts only, which take a few small reads; the cover comes with the analysis, which
    // reads the whole file anyway.
    if (!a.caminho.empty()) aplicarEtiquetas(*f, lerEtiquetasDoDisco(a.caminho, false));
    if (a.tipo.empty()) a.tipo = tipoDaExtensao(a.nome);
    auto copia = std::make_shared<Copia>();
    copia->original = std::move(a.ler);
    copia->nome = a.nome;
    copia->dono = f.get();
    if (cofre_) copia->pasta = cofre_->pastaDoAudio();
    a.ler = leitor(copia);
    f->audio = std::move(a);
    ultimaOrdem_ = f->ordem;
    faixas_.push_back(f);
    copias_.emplace(std::move(k), std::move(copia));
    novas.push_back(f);
    guardar(*f);
  }
  emit("mudou");
  fila_.insert(fila_.end(), novas.begin(), novas.end());
  loteTotal_ += static_cast<int>(novas.size());
  proxima();
  return novas;
}

void Biblioteca::guardar(const Faixa& f) {
  if (!gravacoes_ || !naColecao(f)) return;
  Tarefa t;
  t.chave = f.chave;
  t.arquivo = f.audio.nome.empty() ? f.arquivo : f.audio.nome;
  t.ultimaModificacao = f.audio.ultimaModificacao;
  t.tamanho = f.audio.tamanho;
  t.tipo = f.audio.tipo;
  t.ordem = f.ordem != 0 ? f.ordem : f.id;
  t.dados = dadosDe(f);
  t.copia = copias_.at(f.chave);
  if (f.ondas) {
    t.visao = empacotarVisao(*f.ondas);
    if (temDetalhe(*f.ondas)) {
      // The detail leaves the record for the write queue, and memory once it is committed.
      t.copia->esperarDetalhe(std::make_shared<const std::vector<std::uint8_t>>(empacotarDetalhe(*f.ondas)));
      Ondas& o = *t.copia->dono->ondas;  // f itself, which the collection owns
      o.detalhe = {};
      o.cor = {};
    }
  } else {
    t.copia->esperarDetalhe(nullptr);
  }
  gravacoes_->enviar(std::move(t));
}

std::optional<fs::path> Biblioteca::caminhoDoAudio(const Faixa& f) const {
  const auto it = copias_.find(f.chave);
  if (it == copias_.end() || it->second->pasta.empty()) return std::nullopt;
  const std::string h = it->second->hashAtual();
  if (!colecao::nomeDeConteudo(h)) return std::nullopt;
  std::error_code ec;
  const fs::path p = it->second->pasta / h;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::optional<Ondas> Biblioteca::ondasCompletas(const Faixa& f) {
  if (!f.ondas) return std::nullopt;
  if (temDetalhe(*f.ondas)) return f.ondas;
  if (!cofre_ || !naColecao(f)) return std::nullopt;
  Ondas o = *f.ondas;
  if (const auto d = copias_.at(f.chave)->detalheEmEspera()) {
    lerDetalhe(*d, o);
    return o;
  }
  std::optional<std::vector<std::uint8_t>> guardado;
  try {
    guardado = cofre_->detalheDe(f.chave);
  } catch (const std::exception&) {
    return std::nullopt;  // the store did not answer this time; what it holds may still be sound
  }
  if (guardado) {
    try {
      lerDetalhe(*guardado, o);
      return o;
    } catch (const std::exception&) {
    }
  }
  // Lost or damaged: the analysis makes them again, as a restore does for a row without them.
  const auto it = std::find_if(faixas_.begin(), faixas_.end(), [&](const Ref& r) { return r.get() == &f; });
  const bool naFila = std::find(fila_.begin(), fila_.end(), *it) != fila_.end();
  if (!naFila && !analisando(**it)) {
    fila_.push_back(*it);
    ++loteTotal_;
    proxima();
  }
  return std::nullopt;
}

void Biblioteca::remover(const Ref& qual) {
  // A copy: the caller may hand us an element of faixas_ itself, which the erase below moves.
  const Ref f = qual;
  if (!f) return;
  const auto it = std::find(faixas_.begin(), faixas_.end(), f);
  if (it == faixas_.end()) return;
  faixas_.erase(it);
  for (std::size_t i = 0; i < faixas_.size(); ++i) faixas_[i]->id = static_cast<int>(i) + 1;
  loteTotal_ -= static_cast<int>(std::erase(fila_, f));
  if (emCurso_.empty() && fila_.empty()) loteTotal_ = loteFeitas_ = 0;
  for (auto& job : emCurso_)
    if (job->f == f) job->removida = true;
  copias_.erase(f->chave);
  if (gravacoes_) {
    Tarefa t;
    t.apagar = true;
    t.chave = f->chave;
    gravacoes_->enviar(std::move(t));
  }
  emit("mudou");
}

int Biblioteca::restaurar() {
  if (!cofre_) return 0;
  esperarGravacoes();  // the store thread is idle now and the UI thread is the only one asking
  std::vector<colecao::Armazenamento::Linha> linhas;
  try {
    linhas = cofre_->lerTudo();
  } catch (const std::exception& e) {
    avisar(std::string("Não consegui ler a coleção guardada (") + e.what() + ").");
    return 0;
  }
  faixas_.reserve(faixas_.size() + linhas.size());
  for (auto& l : linhas) {
    if (copias_.contains(l.chave)) continue;
    auto f = std::make_shared<Faixa>();
    try {
      lerDados(l.dados, *f);
    } catch (const std::exception&) {
      continue;  // a damaged row stays in the store as it is; nothing of it is shown
    }
    if (l.visao) {
      try {
        f->ondas = lerVisao(*l.visao);
      } catch (const std::exception&) {
        f->ondas.reset();
      }
    }
    f->chave = l.chave;
    f->ordem = l.ordem;
    f->id = static_cast<int>(faixas_.size()) + 1;
    auto copia = std::make_shared<Copia>();
    if (colecao::nomeDeConteudo(l.hash)) copia->hash = l.hash;  // else the bytes count as lost
    copia->pasta = cofre_->pastaDoAudio();
    copia->nome = l.arquivo;
    copia->dono = f.get();
    f->audio = ArquivoDeAudio{l.arquivo, l.tamanho, l.ultimaModificacao, l.tipo, leitor(copia), {}};
    ultimaOrdem_ = std::max(ultimaOrdem_, f->ordem);
    faixas_.push_back(f);
    copias_.emplace(l.chave, std::move(copia));
    // Unfinished, failed, analysed before the energy rating, or with its waveforms lost.
    if (f->estado != EstadoFaixa::pronta || !f->energia || !f->ondas || !l.temDetalhe) {
      fila_.push_back(f);
      ++loteTotal_;
    }
  }
  // Covers of records removed in earlier runs; only while no analysis is storing a new one that
  // its record does not name yet.
  if (capas_ && emCurso_.empty()) {
    std::unordered_set<std::string> emUso;
    for (const auto& f : faixas_)
      if (!f->capa.empty()) emUso.insert(f->capa);
    capas_->varrer(emUso);
  }
  emit("mudou");
  proxima();
  return static_cast<int>(linhas.size());
}

void Biblioteca::avisar(const std::string& mensagem) {
  if (avisado_) return;  // once per run: the DJ needs to know, not to be told at every track
  avisado_ = true;
  aviso_ = mensagem;
  emit("aviso", aviso_);
}

// ---- the analysis queue ---------------------------------------------------------------------

Biblioteca::Progresso Biblioteca::progresso() const {
  return {loteTotal_, loteFeitas_, static_cast<int>(emCurso_.size())};
}

bool Biblioteca::analisando(const Faixa& f) const {
  return std::any_of(emCurso_.begin(), emCurso_.end(), [&](const auto& job) { return job->f.get() == &f; });
}

void Biblioteca::proxima() {
  bool comecou = false;
  while (static_cast<int>(emCurso_.size()) < analises_ && !fila_.empty()) {
    Ref f = fila_.front();
    fila_.pop_front();
    auto job = std::make_unique<EmCurso>(EmCurso{f, ++seq_, false});
    f->estado = EstadoFaixa::analisando;
    PedidoDeAnalise pedido;
    pedido.id = job->id;
    // Decoding a whole track takes long: the worker that analyses it decodes it too, so the
    // tracks decode side by side as they are analysed.
    pedido.decodificar = [parando = parando_, ler = f->audio.ler, etiquetas = job->etiquetas, nome = f->audio.nome,
                          capas = capas_.get()] {
      if (*parando) throw std::runtime_error("parando");
      if (!ler) throw std::runtime_error("O arquivo não tem conteúdo.");
      AudioParaAnalise a;
      try {
        const std::vector<std::uint8_t> bytes = ler();
        *etiquetas = lerEtiquetasECapa(bytes, nome, capas);
        // The mono mix straight from the decoder: the analysis never needs the channels.
        MonoDecodificado mono = decodificarMono(bytes);
        a.duracao = mono.duracao();
        a.mono = std::move(mono.amostras);
        a.sr = mono.taxa;
      } catch (const std::exception& e) {
        throw std::runtime_error(*e.what() ? e.what() : "falha ao decodificar");
      }
      return a;
    };
    emCurso_.push_back(std::move(job));
    trabalhador_->enviar(std::move(pedido));
    comecou = true;
  }
  if (comecou) emit("mudou");
}

void Biblioteca::encerrarJob(std::vector<std::unique_ptr<EmCurso>>::iterator job) {
  emCurso_.erase(job);
  ++loteFeitas_;
  if (emCurso_.empty() && fila_.empty()) loteTotal_ = loteFeitas_ = 0;
}

void Biblioteca::aoResponder(RespostaDeAnalise r) {
  const auto job =
      std::find_if(emCurso_.begin(), emCurso_.end(), [&](const auto& j) { return j->id == r.id; });
  if (job == emCurso_.end()) return;
  if ((*job)->removida) {
    // Removed while it was analysed: the result is dropped, so the record does not come back.
    encerrarJob(job);
    emit("mudou");
    proxima();
    return;
  }
  Faixa& f = *(*job)->f;
  if (r.duracao > 0) f.duracao = r.duracao;
  if (const auto& e = *(*job)->etiquetas; e.lidas) {
    aplicarEtiquetas(f, e.etiquetas);
    f.capa = e.capa;
    if (e.naMemoria) capasNaMemoria_[e.capa] = e.naMemoria;
  }
  if (r.erro) {
    if ((*job)->etiquetas->lidas) guardar(f);
    concluir(job, &*r.erro);
    return;
  }
  Analise& a = r.analise;
  if (f.origem == "k7-daw" && f.bpm > 0) {
    // A music project set this grid and key exactly; the detector would only blur them.
    if (!f.tom) f.tom = a.tom;
  } else {
    // What the DJ set by hand stays; the detector fills the rest.
    if (!f.manuais.bpm) f.bpm = a.bpm;
    if (!f.manuais.grade) f.primeiroMs = a.primeiroMs;
    if (!f.manuais.tom) f.tom = a.tom;
  }
  f.ondas = std::move(a.ondas);
  f.estado = EstadoFaixa::pronta;
  f.erro.clear();
  f.energia = a.energia;
  if (f.hotCues.empty() || f.cuesAuto.value_or(false)) {
    f.hotCues.clear();
    if (a.secoes.empty()) a.secoes.push_back({f.primeiroMs, "Intro"});
    for (std::size_t i = 0; i < a.secoes.size() && i < 8; ++i)
      f.hotCues.push_back({static_cast<int>(i) + 1, a.secoes[i].ms, a.secoes[i].nome});
    f.cuesAuto = true;
  }
  if (f.memoria.empty()) f.memoria.push_back({f.primeiroMs});
  guardar(f);
  concluir(job, nullptr);
}

void Biblioteca::concluir(std::vector<std::unique_ptr<EmCurso>>::iterator job, const std::string* erro) {
  Ref f = std::move((*job)->f);
  encerrarJob(job);
  if (erro) {
    f->estado = EstadoFaixa::erro;
    f->erro = *erro;
  }
  emit("analisada", f);
  emit("mudou");
  proxima();
}

// ---- covers and tags ------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> Biblioteca::capa(const Faixa& f, bool pequena) const {
  if (f.capa.empty()) return std::nullopt;
  if (const auto it = capasNaMemoria_.find(f.capa); it != capasNaMemoria_.end())
    return pequena ? it->second->pequena : it->second->grande;
  if (capas_) return capas_->ler(f.capa, pequena);
  return std::nullopt;
}

bool Biblioteca::relerEtiquetas(const Ref& ref) {
  if (!ref || !naColecao(*ref)) return false;
  Faixa& f = *ref;
  EtiquetasLidas e;
  try {
    if (const auto c = caminhoDoAudio(f)) {
      // Only the parts of the stored copy that hold the tags.
      e.lidas = true;
      e.etiquetas = lerEtiquetasDoDisco(*c, true, f.audio.nome);
      if (e.etiquetas && !e.etiquetas->capa.empty()) {
        try {
          e.capa = capas_->guardar(e.etiquetas->capa);
        } catch (const std::exception&) {
        }
      }
    } else if (f.audio.ler) {
      const auto bytes = f.audio.ler();
      e = lerEtiquetasECapa(bytes, f.audio.nome, capas_.get());
    } else {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  aplicarEtiquetas(f, e.etiquetas);
  f.capa = e.capa;
  if (e.naMemoria) capasNaMemoria_[e.capa] = e.naMemoria;
  guardar(f);
  emit("mudou");
  return true;
}

// ---- corrections by hand ----------------------------------------------------------------------

namespace {

// Where a cue lands on the corrected grid: it keeps its place counted in beats of the old grid,
// scaled when the tempo doubled or halved (a beat of a half-tempo reading is two real beats) and
// kept when it was only fine-tuned; a cue that sat on a beat sits on one again.
double cueNaNovaGrade(double ms, double bpm0, double p0, double bpm1, double p1) {
  if (bpm0 <= 0 || bpm1 <= 0) return ms + (p1 - p0);
  const double batidas = (ms - p0) * bpm0 / 60000.0;
  const double razao = bpm1 / bpm0;
  const double escala = razao > 1.5 ? std::round(razao) : razao < 0.75 ? 1.0 / std::round(1.0 / razao) : 1.0;
  double novas = batidas * escala;
  if (std::abs(batidas - std::round(batidas)) < 0.02) novas = std::round(novas);
  return std::max(0.0, p1 + novas * 60000.0 / bpm1);
}

}  // namespace

void Biblioteca::moverCues(Faixa& f, double bpm0, double p0) {
  if (!f.cuesAuto.value_or(false)) return;
  for (HotCue& h : f.hotCues) h.ms = cueNaNovaGrade(h.ms, bpm0, p0, f.bpm, f.primeiroMs);
  // The memory cue the analysis put on the first beat follows it too.
  for (CueDeMemoria& m : f.memoria)
    if (std::abs(m.ms - p0) < 0.5) m.ms = f.primeiroMs;
}

void Biblioteca::corrigido(const Ref& f) {
  guardar(*f);
  emit("corrigida", f);
  emit("mudou");
}

bool Biblioteca::definirBpm(const Ref& f, double bpm) {
  if (!f || !naColecao(*f) || f->bpm <= 0 || !std::isfinite(bpm)) return false;
  const double novo = std::round(bpm * 100) / 100;
  if (novo < 40 || novo > 300) return false;
  const double antes = f->bpm;
  f->bpm = novo;
  f->manuais.bpm = true;
  moverCues(*f, antes, f->primeiroMs);
  // The same grid, counted from its earliest beat at or after the start, as the analysis does.
  const double periodo = 60000.0 / novo;
  const double primeiro = f->primeiroMs - std::floor(f->primeiroMs / periodo) * periodo;
  for (CueDeMemoria& m : f->memoria)
    if (f->cuesAuto.value_or(false) && std::abs(m.ms - f->primeiroMs) < 0.5) m.ms = primeiro;
  f->primeiroMs = primeiro;
  corrigido(f);
  return true;
}

bool Biblioteca::moverGrade(const Ref& f, double ms) {
  if (!f || !naColecao(*f) || f->bpm <= 0 || !std::isfinite(ms)) return false;
  const double antes = f->primeiroMs;
  const double periodo = 60000.0 / f->bpm;
  // The first beat stays the earliest one at or after the start.
  double p = antes + ms;
  p -= std::floor(p / periodo) * periodo;
  f->primeiroMs = p;
  f->manuais.grade = true;
  // The cues move by the shift itself, not by the wrap into the first beat.
  for (HotCue& h : f->hotCues)
    if (f->cuesAuto.value_or(false)) h.ms = std::max(0.0, h.ms + ms);
  for (CueDeMemoria& m : f->memoria)
    if (f->cuesAuto.value_or(false) && std::abs(m.ms - antes) < 0.5) m.ms = p;
  corrigido(f);
  return true;
}

bool Biblioteca::primeiraBatidaEm(const Ref& f, double ms) {
  if (!f || f->bpm <= 0 || !std::isfinite(ms) || ms < 0) return false;
  const double periodo = 60000.0 / f->bpm;
  // The smallest shift that puts a beat on `ms`.
  double d = std::remainder(ms - f->primeiroMs, periodo);
  if (!std::isfinite(d)) return false;
  return moverGrade(f, d);
}

bool Biblioteca::definirTom(const Ref& f, std::string_view camelot) {
  if (!f || !naColecao(*f)) return false;
  auto t = tomDoCamelot(camelot);
  if (!t) return false;
  f->tom = std::move(*t);
  f->manuais.tom = true;
  corrigido(f);
  return true;
}

bool Biblioteca::reanalisar(const Ref& f) {
  if (!f || !naColecao(*f)) return false;
  if (std::find(fila_.begin(), fila_.end(), f) != fila_.end() || analisando(*f)) return false;
  fila_.push_back(f);
  ++loteTotal_;
  emit("mudou");
  proxima();
  return true;
}

int notaDeMix(const Faixa* ref, const Faixa* f) {
  if (!ref || !f || ref == f) return 0;
  const auto perfil = [](const Faixa& x) {
    return PerfilDeMix{x.tom ? std::string_view(x.tom->camelot) : std::string_view(), x.bpm, x.energia.value_or(0)};
  };
  return notaDeMix(perfil(*ref), perfil(*f));
}

}  // namespace k7
