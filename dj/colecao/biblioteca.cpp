#include "dj/colecao/biblioteca.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <map>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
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

// A record whose waveforms are all in the store (or waiting to be written there).
bool semNadaNaMemoria(const Ondas& o) {
  return o.prev400.h.empty() && o.prev100.h.empty() && !o.prev1200 && !temDetalhe(o);
}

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
  std::string aviso;  // the decoder's warning about the file (cut short)
};

namespace {

// Reads the tags of the bytes and keeps their cover: in the store's covers when there is a
// store, else reduced in memory. A picture that cannot be read leaves the track without one.
EtiquetasLidas guardarCapa(std::optional<Etiquetas> etiquetas, const PastaDeCapas* capas) {
  EtiquetasLidas r;
  r.lidas = true;
  r.etiquetas = std::move(etiquetas);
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

EtiquetasLidas lerEtiquetasECapa(std::span<const std::uint8_t> bytes, const std::string& nome,
                                 const PastaDeCapas* capas) {
  return guardarCapa(lerEtiquetas(bytes, nome), capas);
}

}  // namespace

struct Biblioteca::EmCurso {
  Ref f;
  int id = 0;  // the worker request
  bool removida = false;
  EstadoFaixa antes = EstadoFaixa::naFila;  // the record's state when its analysis began
  std::shared_ptr<EtiquetasLidas> etiquetas = std::make_shared<EtiquetasLidas>();
};

std::function<std::vector<std::uint8_t>()> Biblioteca::leitor(std::shared_ptr<Copia> c) {
  return [c] {
    const std::string h = c->hashAtual();
    if (!h.empty()) {
      std::error_code ec;
      if (fs::exists(c->pasta / h, ec)) return lerAudioDoDisco(c->pasta / h);
    }
    // Where the file is now: a relink may have moved it since the record was made.
    if (const fs::path p = c->caminhoAtual(); !p.empty()) return lerAudioDoDisco(p);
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
  buscas_ = std::make_unique<FilaDeTrabalho<std::function<void()>>>(
      [](std::vector<std::function<void()>>& lote) {
        for (auto& t : lote) t();
      },
      FilaDeTrabalho<std::function<void()>>::AoParar::descartar);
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
  if (restauro_.joinable()) restauro_.join();
  buscas_.reset();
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
    if (f->estado == EstadoFaixa::pronta && !f->sumida) r.push_back(f);
  return r;
}

Biblioteca::Contagem Biblioteca::contagem() const {
  Contagem c;
  c.musicas = static_cast<int>(faixas_.size());
  for (const auto& f : faixas_) {
    c.analisadas += f->estado == EstadoFaixa::pronta;
    c.comErro += f->estado == EstadoFaixa::erro;
    c.sumidas += f->sumida;
  }
  return c;
}

bool Biblioteca::naColecao(const Faixa& f) const {
  const auto it = copias_.find(f.chave);
  return it != copias_.end() && it->second->dono == &f;
}

std::vector<Biblioteca::Ref> Biblioteca::adicionar(std::vector<ArquivoDeAudio> arquivos) {
  return adicionar(std::move(arquivos), {});
}

std::vector<Biblioteca::Ref> Biblioteca::adicionar(std::vector<ArquivoDeAudio> arquivos,
                                                   std::vector<std::optional<Etiquetas>> etiquetas) {
  K7_SO_UI();
  if (abertura_.abrindo) {
    // A file of the store would be imported as new and its analysis lost: wait for the reading.
    // The tags are read again from the file then.
    std::move(arquivos.begin(), arquivos.end(), std::back_inserter(adiadas_));
    return {};
  }
  std::vector<Ref> novas;
  const double agora = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Never below an earlier import, so two quick imports still restore in the order they came.
  const double base = std::max(agora, ultimaOrdem_ + 1);
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    auto& a = arquivos[i];
    if (!extensaoDeAudio(a.nome)) continue;
    std::string k = chave(a);
    const std::string onde = a.caminho.empty() ? std::string() : caminhoParaUtf8(a.caminho);
    if (copias_.contains(k) || (!onde.empty() && porCaminho_.contains(onde))) continue;
    // The texts only, which take a few small reads; the cover comes with the analysis, which
    // reads the whole file anyway.
    std::optional<Etiquetas> e;
    if (i < etiquetas.size())
      e = std::move(etiquetas[i]);
    else if (!a.caminho.empty())
      e = lerEtiquetasDoDisco(a.caminho, false);
    auto f = novoRegistro(std::move(a), std::move(k), base + static_cast<double>(novas.size()));
    aplicarEtiquetas(*f, e);
    novas.push_back(f);
    guardar(*f);
  }
  mudou_.emit();
  fila_.insert(fila_.end(), novas.begin(), novas.end());
  loteTotal_ += static_cast<int>(novas.size());
  proxima();
  return novas;
}

Biblioteca::Ref Biblioteca::novoRegistro(ArquivoDeAudio a, std::string k, double ordem) {
  auto f = std::make_shared<Faixa>();
  const auto ta = tituloEArtista(a.nome);
  f->id = static_cast<int>(faixas_.size()) + 1;
  f->ordem = ordem;
  f->chave = k;
  f->arquivo = a.nome;
  f->titulo = ta.titulo;
  f->artista = ta.artista;
  if (a.tipo.empty()) a.tipo = tipoDaExtensao(a.nome);
  auto copia = std::make_shared<Copia>();
  copia->original = std::move(a.ler);
  copia->nome = a.nome;
  copia->dono = f.get();
  copia->caminho = a.caminho;
  // Bytes with no file behind them would be lost at the next start without a copy.
  copia->copiar = copiar_ || a.caminho.empty();
  if (!a.caminho.empty()) porCaminho_[caminhoParaUtf8(a.caminho)] = f.get();
  if (cofre_) copia->pasta = cofre_->pastaDoAudio();
  a.ler = leitor(copia);
  f->audio = std::move(a);
  ultimaOrdem_ = f->ordem;
  faixas_.push_back(f);
  copias_.emplace(std::move(k), std::move(copia));
  return f;
}

Biblioteca::Ref Biblioteca::registroDe(const Faixa* f) const {
  // A record's id is its place in the collection's list, 1-based.
  if (!f) return nullptr;
  const auto i = static_cast<std::size_t>(f->id - 1);
  return i < faixas_.size() && faixas_[i].get() == f ? faixas_[i] : nullptr;
}

void Biblioteca::guardar(const Faixa& f) {
  K7_SO_UI();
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
  t.copiar = t.copia->copiar;
  if (!f.audio.caminho.empty()) t.caminho = caminhoParaUtf8(f.audio.caminho);
  if (f.ondas && semNadaNaMemoria(*f.ondas)) {
    // Nothing in memory: the waveforms wait in the queue or are in the store already.
    t.visao = t.copia->visaoEmEspera();
    t.manterVisao = !t.visao;
  } else if (f.ondas) {
    // The waveforms leave the record for the write queue, and memory once they are committed.
    t.visao = std::make_shared<const std::vector<std::uint8_t>>(empacotarVisao(*f.ondas));
    t.copia->esperarVisao(t.visao);
    if (temDetalhe(*f.ondas))
      t.copia->esperarDetalhe(std::make_shared<const std::vector<std::uint8_t>>(empacotarDetalhe(*f.ondas)));
    // An empty record of waveforms still says the track has them. Fresh vectors free the memory;
    // assigning {} to a vector would keep its capacity (about 180 KB a track for the colour).
    t.copia->dono->ondas = Ondas();  // f itself, which the collection owns
  } else {
    t.copia->esperarVisao(nullptr);
    t.copia->esperarDetalhe(nullptr);
  }
  if (lote_)
    lote_->push_back(std::move(t));
  else
    gravacoes_->enviar(std::move(t));
}

std::optional<fs::path> Biblioteca::caminhoDoAudio(const Faixa& f) const {
  K7_SO_UI();
  const auto it = copias_.find(f.chave);
  if (it == copias_.end()) return std::nullopt;
  std::error_code ec;
  if (const std::string h = it->second->hashAtual(); !it->second->pasta.empty() && colecao::nomeDeConteudo(h))
    if (const fs::path p = it->second->pasta / h; fs::is_regular_file(p, ec)) return p;
  if (const fs::path p = it->second->caminhoAtual(); !p.empty() && fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

std::optional<Ondas> Biblioteca::ondasCompletas(const Faixa& f) {
  K7_SO_UI();
  if (!f.ondas) return std::nullopt;
  if (temDetalhe(*f.ondas)) return f.ondas;
  if (!cofre_ || !naColecao(f)) return std::nullopt;
  Copia& copia = *copias_.at(f.chave);
  Copia::Bytes visao = copia.visaoEmEspera(), detalhe = copia.detalheEmEspera();
  try {
    if (!visao)
      if (auto v = cofre_->visaoDe(f.chave)) visao = std::make_shared<const std::vector<std::uint8_t>>(std::move(*v));
    if (!detalhe)
      if (auto d = cofre_->detalheDe(f.chave))
        detalhe = std::make_shared<const std::vector<std::uint8_t>>(std::move(*d));
  } catch (const std::exception&) {
    return std::nullopt;  // the store did not answer this time; what it holds may still be sound
  }
  if (visao && detalhe) {
    try {
      Ondas o = lerVisao(*visao);
      lerDetalhe(*detalhe, o);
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
  K7_SO_UI();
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
  if (!f->audio.caminho.empty()) porCaminho_.erase(caminhoParaUtf8(f->audio.caminho));
  const auto afetadas = playlists_.tirarChave(f->chave);
  if (gravacoes_) {
    Tarefa t;
    t.apagar = true;
    t.chave = f->chave;
    // The entries leave in the removal's own transaction.
    if (!afetadas.empty()) t.playlists = gravacaoDe(false, afetadas);
    gravacoes_->enviar(std::move(t));
  }
  mudou_.emit();
  for (auto id : afetadas) playlistMudou_.emit(id);
}

// A row read back, made into a record off the UI thread.
struct Biblioteca::Lida {
  Ref f;
  std::shared_ptr<Copia> copia;
  bool temDetalhe = false;
};

std::vector<Biblioteca::Lida> Biblioteca::lerDoCofre(colecao::Armazenamento& cofre, const std::atomic<bool>& parando,
                                                     int& linhas, const std::function<void(int lidas)>& andamento) {
  std::vector<colecao::Armazenamento::Linha> todas = cofre.lerTudo();
  linhas = static_cast<int>(todas.size());
  std::vector<Lida> r(todas.size());
  const auto fazer = [&](colecao::Armazenamento::Linha& l, Lida& lida) {
    auto f = std::make_shared<Faixa>();
    try {
      lerDados(l.dados, *f);
    } catch (const std::exception&) {
      return;  // a damaged row stays in the store as it is; nothing of it is shown
    }
    std::string{}.swap(l.dados);  // the text is done with: the peak holds one form of each record
    // The waveforms stay in the store; an empty record says they are there.
    if (l.temVisao) f->ondas = Ondas();
    f->chave = std::move(l.chave);
    f->ordem = l.ordem;
    auto copia = std::make_shared<Copia>();
    if (colecao::nomeDeConteudo(l.hash)) copia->hash = std::move(l.hash);  // else the bytes count as lost
    copia->pasta = cofre.pastaDoAudio();
    copia->nome = l.arquivo;
    copia->dono = f.get();
    // A record of an earlier version has its copy and no path; one with both keeps copying.
    copia->copiar = !copia->hash.empty();
    if (!l.caminho.empty()) copia->caminho = caminhoDeUtf8(l.caminho);
    f->audio = ArquivoDeAudio{std::move(l.arquivo), l.tamanho, l.ultimaModificacao, std::move(l.tipo), leitor(copia),
                              copia->caminho};
    lida = {std::move(f), std::move(copia), l.temDetalhe};
  };
  // Reading the records' text is most of a restore and each row stands alone: the rows are
  // split between this thread and one more per spare core (up to four in all), in strides so
  // the progress counts the same rows on every thread.
  const std::size_t n = todas.size();
  const unsigned nucleos = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const std::size_t threads = n < 2000 ? 1 : nucleos;
  std::atomic<bool> falhou{false};
  std::exception_ptr erro;  // the first thread's to fail
  std::mutex mErro;
  const auto trecho = [&](std::size_t t) {
    try {
      for (std::size_t i = t; i < n; i += threads) {
        if (parando || falhou) return;
        fazer(todas[i], r[i]);
        if (t == 0 && andamento && (i / threads) % 2000 == 1999) andamento(static_cast<int>(i));
      }
    } catch (...) {
      std::lock_guard l(mErro);
      if (!erro) erro = std::current_exception();
      falhou = true;
    }
  };
  std::vector<std::thread> ajudantes;
  for (std::size_t t = 1; t < threads; ++t) ajudantes.emplace_back(trecho, t);
  trecho(0);
  for (auto& a : ajudantes) a.join();
  if (erro) std::rethrow_exception(erro);
  if (parando) throw std::runtime_error("parando");
  std::erase_if(r, [](const Lida& l) { return !l.f; });
  return r;
}

void Biblioteca::instalar(std::vector<Lida> lidas, std::vector<NoDePlaylist> nos,
                          std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas) {
  faixas_.reserve(faixas_.size() + lidas.size());
  copias_.reserve(copias_.size() + lidas.size());
  for (auto& l : lidas) {
    Ref& f = l.f;
    if (copias_.contains(f->chave)) continue;
    f->id = static_cast<int>(faixas_.size()) + 1;
    ultimaOrdem_ = std::max(ultimaOrdem_, f->ordem);
    faixas_.push_back(f);
    if (!f->audio.caminho.empty()) porCaminho_[caminhoParaUtf8(f->audio.caminho)] = f.get();
    copias_.emplace(f->chave, std::move(l.copia));
    // Unfinished, analysed before the energy rating, or with its waveforms lost. A failure
    // stays a failure until its file changes or the DJ asks again: the same bytes fail the same.
    if (f->estado == EstadoFaixa::erro) continue;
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
  if (cofre_) {
    try {
      for (const auto& p : cofre_->lerPastas()) pastas_.push_back(caminhoDeUtf8(p));
    } catch (const std::exception&) {
      // The folders are a convenience; the records are what matters.
    }
  }
  // Entries of rows that could not be read stay in the store until their playlist next changes.
  for (auto& [_, v] : entradas)
    std::erase_if(v, [&](const EntradaDePlaylist& e) { return !copias_.contains(e.chave); });
  playlists_.carregar(std::move(nos), std::move(entradas));
  mudou_.emit();
  arvoreMudou_.emit();
  proxima();
}

int Biblioteca::restaurar() {
  K7_SO_UI();
  if (!cofre_) return 0;
  esperarGravacoes();  // the store thread is idle now and the UI thread is the only one asking
  std::vector<Lida> lidas;
  colecao::Armazenamento::PlaylistsGuardadas pl;
  int linhas = 0;
  try {
    lidas = lerDoCofre(*cofre_, *parando_, linhas, nullptr);
    pl = cofre_->lerPlaylists();
  } catch (const std::exception& e) {
    avisar(std::string("Não consegui ler a coleção guardada (") + e.what() + ").");
    return 0;
  }
  instalar(std::move(lidas), std::move(pl.nos), std::move(pl.entradas));
  return linhas;
}

void Biblioteca::restaurarAoFundo(std::function<void(int)> pronto) {
  if (!cofre_ || abertura_.abrindo) {
    if (pronto) pronto(0);
    return;
  }
  abertura_ = {true, 0, 0};
  mudou_.emit();
  restauro_ = std::thread([this, pronto = std::move(pronto), vivo = vida_.sinal()]() mutable {
    std::vector<Lida> lidas;
    auto pl = std::make_shared<colecao::Armazenamento::PlaylistsGuardadas>();
    int linhas = 0;
    std::string erro;
    try {
      const auto total = static_cast<int>(cofre_->contar());
      laco_.post([this, vivo, total] {
        if (!vivo) return;
        abertura_.total = total;
        mudou_.emit();
      });
      lidas = lerDoCofre(*cofre_, *parando_, linhas, [&](int n) {
        laco_.post([this, vivo, n] {
          if (!vivo) return;
          abertura_.lidas = n;
          mudou_.emit();
        });
      });
      *pl = cofre_->lerPlaylists();
    } catch (const std::exception& e) {
      erro = e.what();
    }
    laco_.post([this, vivo, pronto = std::move(pronto), erro, linhas, pl,
                lidas = std::make_shared<std::vector<Lida>>(std::move(lidas))] {
      if (!vivo) return;
      if (restauro_.joinable()) restauro_.join();
      abertura_ = {};
      const int n = linhas;
      if (!erro.empty()) avisar("Não consegui ler a coleção guardada (" + erro + ").");
      instalar(std::move(*lidas), std::move(pl->nos), std::move(pl->entradas));
      // Files handed over while the collection was being read, now that their keys can be told apart.
      if (!adiadas_.empty()) adicionar(std::exchange(adiadas_, {}));
      if (pronto) pronto(n);
    });
  });
}

void Biblioteca::avisar(const std::string& mensagem) {
  if (avisado_) return;  // once per run: the DJ needs to know, not to be told at every track
  avisado_ = true;
  aviso_ = mensagem;
  avisou_.emit(aviso_);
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
    if (f->sumida) {
      // Nothing to read until the file is found again; what the record holds stays.
      ++loteFeitas_;
      continue;
    }
    auto job = std::make_unique<EmCurso>(EmCurso{f, ++seq_, false});
    job->antes = f->estado;
    f->estado = EstadoFaixa::analisando;
    PedidoDeAnalise pedido;
    pedido.id = job->id;
    // Decoding a whole track takes long: the worker that analyses it decodes it too, so the
    // tracks decode side by side as they are analysed.
    const auto c = copias_.find(f->chave);
    pedido.decodificar = [parando = parando_, ler = f->audio.ler, etiquetas = job->etiquetas, nome = f->audio.nome,
                          capas = capas_.get(), copia = c == copias_.end() ? nullptr : c->second] {
      if (*parando) throw std::runtime_error("parando");
      if (!ler) throw std::runtime_error("O arquivo não tem conteúdo.");
      AudioParaAnalise a;
      try {
        // A file on the disk (the store's copy or the DJ's own) is decoded as a stream and its
        // tags read from their own blocks: the whole track never sits in memory as bytes.
        fs::path arquivo;
        if (copia) {
          std::error_code ec;
          const std::string h = copia->hashAtual();
          if (colecao::nomeDeConteudo(h) && !copia->pasta.empty() && fs::is_regular_file(copia->pasta / h, ec))
            arquivo = copia->pasta / h;
          else
            arquivo = copia->caminhoAtual();
        }
        MonoDecodificado mono;
        if (!arquivo.empty()) {
          *etiquetas = guardarCapa(lerEtiquetasDoDisco(arquivo, true, nome), capas);
          mono = decodificarMonoDoArquivo(arquivo);
        } else {
          const std::vector<std::uint8_t> bytes = ler();
          *etiquetas = lerEtiquetasECapa(bytes, nome, capas);
          // The mono mix straight from the decoder: the analysis never needs the channels.
          mono = decodificarMono(bytes);
        }
        etiquetas->aviso = avisoDeCorte(mono.duracao(), mono.duracaoDeclarada);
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
  if (emCurso_.empty() && fila_.empty()) loteTotal_ = loteFeitas_ = 0;  // only missing files were left
  if (comecou) mudou_.emit();
}

void Biblioteca::encerrarJob(std::vector<std::unique_ptr<EmCurso>>::iterator job) {
  emCurso_.erase(job);
  ++loteFeitas_;
  if (emCurso_.empty() && fila_.empty()) loteTotal_ = loteFeitas_ = 0;
}

void Biblioteca::aoResponder(RespostaDeAnalise r) {
  K7_SO_UI();
  const auto job =
      std::find_if(emCurso_.begin(), emCurso_.end(), [&](const auto& j) { return j->id == r.id; });
  if (job == emCurso_.end()) return;
  if ((*job)->removida) {
    // Removed while it was analysed: the result is dropped, so the record does not come back.
    encerrarJob(job);
    mudou_.emit();
    proxima();
    return;
  }
  Faixa& f = *(*job)->f;
  if (r.duracao > 0) f.duracao = r.duracao;
  if (const auto& e = *(*job)->etiquetas; e.lidas) {
    if (!f.manuais.etiquetas) aplicarEtiquetas(f, e.etiquetas);
    f.capa = e.capa;
    if (e.naMemoria) capasNaMemoria_[e.capa] = e.naMemoria;
  }
  if (r.erro && !f.audio.caminho.empty() && !caminhoDoAudio(f)) {
    // The file went away: the record keeps what it had and waits to be found again.
    f.sumida = true;
    f.estado = (*job)->antes == EstadoFaixa::analisando ? EstadoFaixa::naFila : (*job)->antes;
    concluir(job, nullptr);
    return;
  }
  f.aviso = (*job)->etiquetas->aviso;
  if (r.erro) {
    // Stored as failed, so the next start shows the failure instead of an analysis that never ends.
    f.estado = EstadoFaixa::erro;
    f.erro = *r.erro;
    guardar(f);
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
  analisada_.emit(f);
  mudou_.emit();
  proxima();
}

// ---- covers and tags ------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> Biblioteca::capa(const Faixa& f, bool pequena) const {
  K7_SO_UI();
  if (f.capa.empty()) return std::nullopt;
  if (const auto it = capasNaMemoria_.find(f.capa); it != capasNaMemoria_.end())
    return pequena ? it->second->pequena : it->second->grande;
  if (capas_) return capas_->ler(f.capa, pequena);
  return std::nullopt;
}

bool Biblioteca::relerEtiquetas(const Ref& ref) {
  K7_SO_UI();
  if (!ref || !naColecao(*ref)) return false;
  Faixa& f = *ref;
  EtiquetasLidas e;
  try {
    if (const auto c = caminhoDoAudio(f)) {
      // Only the parts of the file that hold the tags.
      e.lidas = true;
      e.etiquetas = lerEtiquetasDoDisco(*c, true, f.audio.nome);
      if (e.etiquetas && !e.etiquetas->capa.empty()) {
        try {
          if (capas_) {
            e.capa = capas_->guardar(e.etiquetas->capa);
          } else {
            e.naMemoria = std::make_shared<const CapaReduzida>(reduzirCapa(e.etiquetas->capa));
            e.capa = colecao::sha256(e.etiquetas->capa);
          }
        } catch (const std::exception&) {
          e.capa.clear();
          e.naMemoria.reset();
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
  f.manuais.etiquetas = false;
  f.capa = e.capa;
  if (e.naMemoria) capasNaMemoria_[e.capa] = e.naMemoria;
  guardar(f);
  mudou_.emit();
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
  corrigida_.emit(f);
  mudou_.emit();
}

bool Biblioteca::definirBpm(const Ref& f, double bpm) {
  K7_SO_UI();
  if (!f || !naColecao(*f) || f->bpm <= 0 || !std::isfinite(bpm)) return false;
  const double novo = std::round(bpm * 100) / 100;
  if (novo < 40 || novo > 300) return false;
  const double antes = f->bpm;
  f->bpm = novo;
  f->manuais.bpm = true;
  moverCues(*f, antes, f->primeiroMs);
  // The same grid, counted from its earliest bar at or after the start, as the analysis does.
  const double compasso = 4 * 60000.0 / novo;
  const double primeiro = f->primeiroMs - std::floor(f->primeiroMs / compasso) * compasso;
  for (CueDeMemoria& m : f->memoria)
    if (f->cuesAuto.value_or(false) && std::abs(m.ms - f->primeiroMs) < 0.5) m.ms = primeiro;
  f->primeiroMs = primeiro;
  corrigido(f);
  return true;
}

bool Biblioteca::moverGrade(const Ref& f, double ms) {
  K7_SO_UI();
  if (!f || !naColecao(*f) || f->bpm <= 0 || !std::isfinite(ms)) return false;
  const double antes = f->primeiroMs;
  const double compasso = 4 * 60000.0 / f->bpm;
  // The first beat stays a bar's first beat: the earliest downbeat at or after the start.
  double p = antes + ms;
  p -= std::floor(p / compasso) * compasso;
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
  K7_SO_UI();
  if (!f || f->bpm <= 0 || !std::isfinite(ms) || ms < 0) return false;
  const double periodo = 60000.0 / f->bpm;
  // The smallest shift that puts a beat on `ms` moves the cues; the beat there becomes the
  // bar's first, so the count starts from it as well.
  double d = std::remainder(ms - f->primeiroMs, periodo);
  if (!std::isfinite(d)) return false;
  const double antes = f->primeiroMs;
  if (!moverGrade(f, d)) return false;
  const double compasso = 4 * periodo;
  const double p = ms - std::floor(ms / compasso) * compasso;
  for (CueDeMemoria& m : f->memoria)
    if (f->cuesAuto.value_or(false) && (std::abs(m.ms - f->primeiroMs) < 0.5 || std::abs(m.ms - antes) < 0.5)) m.ms = p;
  f->primeiroMs = p;
  corrigido(f);
  return true;
}

bool Biblioteca::definirTom(const Ref& f, std::string_view camelot) {
  K7_SO_UI();
  if (!f || !naColecao(*f)) return false;
  auto t = tomDoCamelot(camelot);
  if (!t) return false;
  f->tom = std::move(*t);
  f->manuais.tom = true;
  corrigido(f);
  return true;
}

bool Biblioteca::reanalisar(const Ref& f) {
  K7_SO_UI();
  if (!f || !naColecao(*f)) return false;
  if (std::find(fila_.begin(), fila_.end(), f) != fila_.end() || analisando(*f)) return false;
  fila_.push_back(f);
  ++loteTotal_;
  mudou_.emit();
  proxima();
  return true;
}

// ---- the DJ's disk: folders, missing and changed files ----------------------------------------

namespace {

std::int64_t msDoArquivo(fs::file_time_type t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::file_clock::to_sys(t).time_since_epoch())
      .count();
}

// Every audio file under a folder, in name order; links inside are not followed (a link back up
// would walk for ever) and unreadable parts are skipped. `achou` counts as it goes.
std::vector<fs::path> audioSob(const fs::path& pasta, const std::atomic<bool>& parando,
                               const std::function<void()>& achou) {
  std::vector<fs::path> r;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(pasta, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (parando) break;
    std::error_code e2;
    if (it->is_regular_file(e2) && extensaoDeAudio(caminhoParaUtf8(it->path().filename()))) {
      r.push_back(it->path());
      achou();
    }
  }
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

struct Biblioteca::Achados {
  std::vector<ArquivoDeAudio> arquivos;
  std::vector<std::optional<Etiquetas>> etiquetas;
  std::vector<fs::path> pastas;  // walked, to remember
  std::vector<fs::path> vazias;  // asked for by the DJ, with no music in them
};

struct Biblioteca::Verificacao {
  std::string chave;
  bool existe = false;
  std::uint64_t tamanho = 0;
  std::int64_t ultimaModificacao = 0;
};

Biblioteca::Importacao Biblioteca::importacao() const {
  return importacao_;
}

void Biblioteca::esperarBuscas() {
  buscas_->esperar();
}

void Biblioteca::emSegundoPlano(std::function<std::function<void()>()> tarefa) {
  ++buscasEmCurso_;
  importacao_.ativa = true;
  buscas_->enviar([this, tarefa = std::move(tarefa), vivo = vida_.sinal()] {
    std::function<void()> fim;
    try {
      fim = tarefa();
    } catch (const std::exception&) {
      // A disk that fails under a walk leaves the collection as it was.
    }
    laco_.post([this, vivo, fim = std::move(fim)] {
      if (!vivo) return;
      if (fim) fim();
      if (--buscasEmCurso_ == 0) importacao_ = {};
      mudou_.emit();
      proxima();
    });
  });
}

void Biblioteca::buscarEmPastas(std::vector<fs::path> caminhos, bool lembrar, bool avisarVazia) {
  std::unordered_set<std::string> conhecidos;
  conhecidos.reserve(porCaminho_.size());
  for (const auto& [c, _] : porCaminho_) conhecidos.insert(c);
  emSegundoPlano([this, caminhos = std::move(caminhos), conhecidos = std::move(conhecidos), lembrar, avisarVazia,
                  parando = parando_, vivo = vida_.sinal()]() -> std::function<void()> {
    auto a = std::make_shared<Achados>();
    int vistos = 0;
    // The top bar follows the walk every few hundred files.
    const auto achou = [&] {
      if (++vistos % 250 != 0) return;
      laco_.post([this, vivo, vistos] {
        if (!vivo) return;
        importacao_.encontrados = std::max(importacao_.encontrados, vistos);
        mudou_.emit();
      });
    };
    for (const auto& c : caminhos) {
      std::error_code ec;
      std::vector<fs::path> achados;
      if (fs::is_directory(c, ec)) {
        achados = audioSob(c, *parando, achou);
        if (lembrar) a->pastas.push_back(c);
        if (achados.empty() && avisarVazia) a->vazias.push_back(c);
      } else if (fs::is_regular_file(c, ec) && extensaoDeAudio(caminhoParaUtf8(c.filename()))) {
        achados.push_back(c);
        achou();
      }
      for (const auto& p : achados) {
        if (*parando) return nullptr;
        if (conhecidos.contains(caminhoParaUtf8(p))) continue;
        try {
          a->arquivos.push_back(arquivoDoDisco(p));
        } catch (const std::exception&) {
          continue;  // gone or unreadable since it was listed: skipped like a file of another type
        }
        // The texts only, which take a few small reads; the cover comes with the analysis.
        a->etiquetas.push_back(lerEtiquetasDoDisco(p, false));
      }
    }
    return [this, a, vistos] {
      importacao_.encontrados = std::max(importacao_.encontrados, vistos);
      receberAchados(*a);
    };
  });
}

void Biblioteca::receberAchados(const Achados& a) {
  for (const auto& p : a.pastas) lembrarPasta(p);
  if (!a.arquivos.empty()) {
    const auto novas = adicionar(a.arquivos, a.etiquetas);
    importacao_.adicionados += static_cast<int>(novas.size());
  }
  for (const auto& p : a.vazias) avisou_.emit("Nenhuma música em " + caminhoParaUtf8(p));
}

void Biblioteca::lembrarPasta(const fs::path& p) {
  std::error_code ec;
  fs::path absoluto = fs::weakly_canonical(p, ec);
  if (ec) absoluto = p;
  if (std::find(pastas_.begin(), pastas_.end(), absoluto) != pastas_.end()) return;
  pastas_.push_back(absoluto);
  if (gravacoes_) {
    Tarefa t;
    t.pasta = caminhoParaUtf8(absoluto);
    gravacoes_->enviar(std::move(t));
  }
}

void Biblioteca::importar(std::vector<fs::path> caminhos) {
  if (caminhos.empty()) return;
  buscarEmPastas(std::move(caminhos), true, true);
}

void Biblioteca::procurar() {
  std::vector<Verificacao> aVer;
  std::vector<fs::path> onde;
  for (const auto& f : faixas_)
    if (!f->audio.caminho.empty()) {
      aVer.push_back({f->chave});
      onde.push_back(f->audio.caminho);
    }
  emSegundoPlano([this, aVer = std::move(aVer), onde = std::move(onde), parando = parando_]() mutable
                 -> std::function<void()> {
    for (std::size_t i = 0; i < aVer.size() && !*parando; ++i) {
      std::error_code ec;
      const auto st = fs::status(onde[i], ec);
      if (ec || !fs::is_regular_file(st)) continue;
      aVer[i].tamanho = fs::file_size(onde[i], ec);
      if (ec) continue;
      const auto quando = fs::last_write_time(onde[i], ec);
      if (ec) continue;
      aVer[i].existe = true;
      aVer[i].ultimaModificacao = msDoArquivo(quando);
    }
    return [this, v = std::move(aVer)] { aplicarVerificacao(v); };
  });
  // Files that appeared in the collection's folders since they were walked.
  if (!pastas_.empty()) buscarEmPastas(pastas_, false, false);
}

void Biblioteca::aplicarVerificacao(const std::vector<Verificacao>& v) {
  for (const Verificacao& x : v) {
    const auto it = copias_.find(x.chave);
    if (it == copias_.end() || !it->second->dono) continue;  // removed meanwhile
    Faixa& f = *it->second->dono;
    // A record with a copy of its own in the store still plays without the file.
    std::error_code ec;
    const std::string h = it->second->hashAtual();
    const bool temCopia =
        colecao::nomeDeConteudo(h) && !it->second->pasta.empty() && fs::is_regular_file(it->second->pasta / h, ec);
    f.sumida = !x.existe && !temCopia;
    if (!x.existe) continue;
    if (x.tamanho == f.audio.tamanho && x.ultimaModificacao == f.audio.ultimaModificacao) continue;
    // Changed where it is: the record keeps its identity and what the DJ set, and is read again.
    f.audio.tamanho = x.tamanho;
    f.audio.ultimaModificacao = x.ultimaModificacao;
    const auto ref = std::find_if(faixas_.begin(), faixas_.end(), [&](const Ref& r) { return r.get() == &f; });
    if (ref == faixas_.end()) continue;
    if (!reanalisar(*ref)) guardar(f);  // already waiting: the analysis will read the new bytes
  }
}

void Biblioteca::localizar(fs::path pasta) {
  // Name and size of every missing record, the only ones a relink looks for.
  std::vector<std::pair<std::string, std::uint64_t>> procurados;
  for (const auto& f : faixas_)
    if (f->sumida) procurados.push_back({f->audio.nome, f->audio.tamanho});
  emSegundoPlano([this, pasta = std::move(pasta), procurados = std::move(procurados),
                  parando = parando_]() -> std::function<void()> {
    std::set<std::pair<std::string, std::uint64_t>> quais(procurados.begin(), procurados.end());
    std::map<std::pair<std::string, std::uint64_t>, fs::path> achados;
    for (const auto& p : audioSob(pasta, *parando, [] {})) {
      std::error_code ec;
      const auto tamanho = fs::file_size(p, ec);
      if (ec) continue;
      const std::pair chave{caminhoParaUtf8(p.filename()), static_cast<std::uint64_t>(tamanho)};
      if (quais.contains(chave)) achados.emplace(chave, p);
    }
    return [this, achados = std::move(achados)] {
      int n = 0;
      for (const auto& f : faixas_) {
        if (!f->sumida) continue;
        const auto it = achados.find({f->audio.nome, f->audio.tamanho});
        if (it == achados.end()) continue;
        const std::string onde = caminhoParaUtf8(it->second);
        if (porCaminho_.contains(onde)) continue;  // another record already names that file
        if (!f->audio.caminho.empty()) porCaminho_.erase(caminhoParaUtf8(f->audio.caminho));
        porCaminho_[onde] = f.get();
        f->audio.caminho = it->second;
        copias_.at(f->chave)->mudarCaminho(it->second);
        f->sumida = false;
        guardar(*f);
        ++n;
      }
      localizou_.emit(n);
    };
  });
}

// ---- playlists and folders ------------------------------------------------------------------

std::shared_ptr<const colecao::GravacaoDePlaylists> Biblioteca::gravacaoDe(bool arvore,
                                                                           const std::vector<std::int64_t>& ids) const {
  auto g = std::make_shared<colecao::GravacaoDePlaylists>();
  if (arvore) g->arvore = playlists_.arvore();
  for (auto id : ids)
    if (const auto* e = playlists_.entradas(id)) g->entradas.emplace_back(id, *e);
  return g;
}

void Biblioteca::playlistsMudaram(bool arvore, const std::vector<std::int64_t>& ids) {
  if (gravacoes_) {
    Tarefa t;
    t.playlists = gravacaoDe(arvore, ids);
    gravacoes_->enviar(std::move(t));
  }
  if (arvore) arvoreMudou_.emit();
  for (auto id : ids) playlistMudou_.emit(id);
}

std::optional<std::int64_t> Biblioteca::criarNo(std::int64_t pai, std::string nome, bool pasta, int posicao) {
  K7_SO_UI();
  if (!podeMudarPlaylists()) return std::nullopt;
  const auto id = playlists_.criar(pai, std::move(nome), pasta, posicao);
  if (id) playlistsMudaram(true, {});
  return id;
}

bool Biblioteca::renomearPlaylist(std::int64_t id, std::string nome) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || !playlists_.renomear(id, std::move(nome))) return false;
  playlistsMudaram(true, {});
  return true;
}

bool Biblioteca::apagarPlaylist(std::int64_t id) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || playlists_.apagar(id).empty()) return false;
  playlistsMudaram(true, {});
  return true;
}

bool Biblioteca::moverPlaylist(std::int64_t id, std::int64_t pai, int posicao) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || !playlists_.mover(id, pai, posicao)) return false;
  playlistsMudaram(true, {});
  return true;
}

std::vector<Biblioteca::Ref> Biblioteca::faixasDaPlaylist(std::int64_t id) const {
  K7_SO_UI();
  std::vector<Ref> r;
  const auto* e = playlists_.entradas(id);
  if (!e) return r;
  r.reserve(e->size());
  for (const auto& x : *e) {
    const auto it = copias_.find(x.chave);
    if (it == copias_.end() || !it->second->dono) continue;
    // A record's id is its place in the collection's list, 1-based.
    const auto i = static_cast<std::size_t>(it->second->dono->id - 1);
    if (i < faixas_.size() && faixas_[i].get() == it->second->dono) r.push_back(faixas_[i]);
  }
  return r;
}

int Biblioteca::adicionarAPlaylist(std::int64_t id, const std::vector<std::string>& chaves, int posicao) {
  K7_SO_UI();
  if (!podeMudarPlaylists()) return 0;
  std::vector<EntradaDePlaylist> novas;
  novas.reserve(chaves.size());
  for (const auto& k : chaves)
    if (copias_.contains(k)) novas.push_back({k, std::nullopt});
  const int n = playlists_.adicionar(id, std::move(novas), posicao);
  if (n > 0) playlistsMudaram(false, {id});
  return n;
}

bool Biblioteca::tirarDaPlaylist(std::int64_t id, std::vector<int> posicoes) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || !playlists_.tirar(id, std::move(posicoes))) return false;
  playlistsMudaram(false, {id});
  return true;
}

bool Biblioteca::reordenarPlaylist(std::int64_t id, std::vector<int> posicoes, int destino) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || !playlists_.reordenar(id, std::move(posicoes), destino)) return false;
  playlistsMudaram(false, {id});
  return true;
}

std::optional<std::int64_t> Biblioteca::anotarTocada(const std::string& chave, const std::string& playlist,
                                                     std::int64_t quando) {
  K7_SO_UI();
  if (!podeMudarPlaylists() || !copias_.contains(chave) || playlist.empty()) return std::nullopt;
  bool arvore = false;
  const auto achar = [&](std::int64_t pai, std::string_view nome, bool pasta) -> std::optional<std::int64_t> {
    for (auto id : playlists_.filhos(pai)) {
      const auto* n = playlists_.no(id);
      if (n->pasta == pasta && n->nome == nome) return id;
    }
    return std::nullopt;
  };
  auto pasta = achar(0, PASTA_DO_HISTORICO, true);
  if (!pasta) {
    pasta = playlists_.criar(0, std::string(PASTA_DO_HISTORICO), true, 0);
    arvore = true;
  }
  auto id = achar(*pasta, playlist, false);
  if (!id) {
    id = playlists_.criar(*pasta, playlist, false);
    arvore = true;
  }
  playlists_.adicionar(*id, {{chave, quando}});
  playlistsMudaram(arvore, {*id});
  return id;
}

int notaDeMix(const Faixa* ref, const Faixa* f) {
  if (!ref || !f || ref == f) return 0;
  const auto perfil = [](const Faixa& x) {
    return PerfilDeMix{x.tom ? std::string_view(x.tom->camelot) : std::string_view(), x.bpm, x.energia.value_or(0)};
  };
  return notaDeMix(perfil(*ref), perfil(*f));
}

}  // namespace k7
