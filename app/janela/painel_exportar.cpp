/*
 * Lets the DJ pick what goes on a CDJ stick and writes it there off the UI thread. There are three
 * sources. The first is every analysed track of the collection. The second is the tracks a Spotify
 * hand-off put in soEstas_. The third is the playlists and folders ticked in a tree rebuilt from
 * the library. porPlaylists and paraExportar choose among them, and pintarPendrive repaints the
 * summary from them. exportar gathers the records on the UI thread, then a worker in trabalho_
 * reads the audio and runs the export, sending progress and the result back through poste.
 * exportando_ keeps one worker at a time, and terminar clears it on the UI thread.
 */
#include "app/janela/painel_exportar.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/arquivos.h"
#include "base/plural.h"
#include "dj/exportacao/da_colecao.h"
#include "dj/exportacao/exportar.h"
#include "dj/exportacao/gravacao_no_pendrive.h"
#include "dj/exportacao/pdb.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "native/pendrive.h"

namespace k7 {
namespace {

// Builds the QString from the view's explicit size, so the bytes need no terminating zero.
QString q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

PainelExportar::PainelExportar(Biblioteca& bib, QWidget* pai) : QWidget(pai), bib_(bib) {
  setObjectName("painelPendriveConteudo");
  // Default directory chooser, opened at the last folder; exportar reads an empty result as a
  // cancelled dialog.
  escolherPasta = [this] {
    return QFileDialog::getExistingDirectory(this, QString::fromUtf8("Escolha o pendrive"), q(ultimaPasta))
        .toStdString();
  };
  // Default date source; exportar also falls back to dataDeHojeEmUtc when hoje is empty.
  hoje = dataDeHojeEmUtc;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  auto* linhaResumo = new QHBoxLayout;
  resumo_ = new QLabel(this);
  resumo_->setObjectName("pdResumo");
  resumo_->setWordWrap(true);
  resumo_->setTextFormat(Qt::RichText);
  colecaoToda_ = new QPushButton(QString::fromUtf8("usar a coleção toda"), this);
  connect(colecaoToda_, &QPushButton::clicked, this, [this] { usarAColecaoToda(); });
  linhaResumo->addWidget(resumo_, 1);
  linhaResumo->addWidget(colecaoToda_);
  v->addLayout(linhaResumo);
  todaColecao_ = new QRadioButton(QString::fromUtf8("Coleção inteira"), this);
  todaColecao_->setObjectName("pdColecaoInteira");
  todaColecao_->setChecked(true);
  v->addWidget(todaColecao_);
  rotuloDoNome_ = new QLabel(QString::fromUtf8("Nome da playlist"), this);
  v->addWidget(rotuloDoNome_);
  playlist_ = new QLineEdit(QString::fromUtf8("K7 DJ"), this);
  playlist_->setObjectName("pdPlaylist");
  v->addWidget(playlist_);
  soPlaylists_ = new QRadioButton(QString::fromUtf8("Playlists e pastas"), this);
  soPlaylists_->setObjectName("pdPlaylists");
  v->addWidget(soPlaylists_);
  arvore_ = new QTreeWidget(this);
  arvore_->setObjectName("pdArvore");
  arvore_->setHeaderHidden(true);
  arvore_->setIndentation(14);
  arvore_->setMinimumHeight(140);
  arvore_->setStyleSheet("QTreeWidget { background: #121418; border: 1px solid #23262c; color: #d7dce3; }");
  v->addWidget(arvore_);
  // toggled fires on both check and uncheck, so switching either radio repaints through this one
  // signal.
  connect(todaColecao_, &QRadioButton::toggled, this, [this] { pintarPendrive(); });
  // A tick changed by hand or by marcar switches to the playlists mode. Ticks set while
  // preencherArvore rebuilds the tree are ignored, because they restore old choices and are not
  // new ones.
  connect(arvore_, &QTreeWidget::itemChanged, this, [this] {
    if (preenchendo_) return;
    if (!soPlaylists_->isChecked()) soPlaylists_->setChecked(true);
    pintarPendrive();
  });
  verificar_ = new QCheckBox(QString::fromUtf8("verificar conteúdo"), this);
  verificar_->setObjectName("pdVerificar");
  verificar_->setToolTip(QString::fromUtf8("Lê cada música que já está no pendrive e compara com a da coleção "
                                           "(SHA-256), em vez de só o tamanho e a hora. Mais lento."));
  v->addWidget(verificar_);
  gravar_ = new QPushButton(QString::fromUtf8("Escolher o pendrive e gravar"), this);
  gravar_->setObjectName("pdGravar");
  gravar_->setProperty("forte", true);
  connect(gravar_, &QPushButton::clicked, this, [this] { exportar(); });
  v->addWidget(gravar_);
  barra_ = new QProgressBar(this);
  barra_->setTextVisible(false);
  barra_->setFixedHeight(6);
  barra_->hide();
  v->addWidget(barra_);
  velocidade_ = new QLabel(this);
  velocidade_->setObjectName("pdVelocidade");
  velocidade_->setStyleSheet("color: #7b8390;");
  velocidade_->hide();
  v->addWidget(velocidade_);
  log_ = new QLabel(this);
  log_->setObjectName("pdLog");
  log_->setWordWrap(true);
  log_->setTextFormat(Qt::RichText);
  log_->setStyleSheet("color: #ffd28a;");
  v->addWidget(log_);
  auto* linhaAntigas = new QHBoxLayout;
  avisoDeAntigas_ = new QLabel(this);
  avisoDeAntigas_->setObjectName("pdAntigas");
  avisoDeAntigas_->setWordWrap(true);
  avisoDeAntigas_->setStyleSheet("color: #ffd28a;");
  avisoDeAntigas_->hide();
  removerAntigas_ = new QPushButton(QString::fromUtf8("Remover do pendrive"), this);
  removerAntigas_->setObjectName("pdRemoverAntigas");
  removerAntigas_->hide();
  connect(removerAntigas_, &QPushButton::clicked, this, [this] { removerAntigas(); });
  v->addWidget(avisoDeAntigas_);
  linhaAntigas->addWidget(removerAntigas_);
  linhaAntigas->addStretch(1);
  v->addLayout(linhaAntigas);
  auto* oque = new QLabel(QString::fromUtf8("<b>O que vai no pendrive</b><ul style=\"margin-left:-20px\">"
                                            "<li><code>PIONEER/rekordbox/export.pdb</code> o banco que o CDJ lê</li>"
                                            "<li><code>PIONEER/USBANLZ/.../ANLZ0000.DAT</code> e <code>.EXT</code>: "
                                            "grade de beats, hot cues e onda</li>"
                                            "<li><code>Contents/</code> as músicas</li></ul>"),
                          this);
  oque->setWordWrap(true);
  v->addWidget(oque);
  auto* nota = new QLabel(QString::fromUtf8("Formate o pendrive em FAT32 (o que todo CDJ lê). Firmware do aparelho não é "
                                            "tocado: a compatibilidade vem só do formato do pendrive. Se já houver um "
                                            "export do rekordbox, uma cópia dele fica guardada ao lado antes de gravar."),
                          this);
  nota->setWordWrap(true);
  nota->setStyleSheet("color: #7b8390;");
  v->addWidget(nota);
  v->addStretch(1);
  // A change in the library only repaints the counts. A change in the playlist tree first rebuilds
  // the copy, keeping its ticks, then repaints.
  mudou_ = bib_.aoMudar([this] { pintarPendrive(); });
  arvoreMudou_ = bib_.aoMudarArvore([this] {
    preencherArvore();
    pintarPendrive();
  });
  preencherArvore();
  pintarPendrive();
}

void PainelExportar::preencherArvore() {
  // Set for the whole rebuild so the itemChanged handler neither switches the mode nor repaints
  // for every item created and ticked.
  preenchendo_ = true;
  // What was ticked stays ticked across changes of the tree.
  QSet<qint64> marcadas;
  // Every ticked node's id is remembered, folders included, though only leaves are ticked back
  // below.
  for (QTreeWidgetItemIterator i(arvore_); *i; ++i)
    if ((*i)->checkState(0) == Qt::Checked) marcadas.insert((*i)->data(0, Qt::UserRole).toLongLong());
  arvore_->clear();
  std::unordered_map<std::int64_t, QTreeWidgetItem*> itens;
  for (const NoDePlaylist& n : bib_.arvoreDePlaylists()) {
    // A node whose parent id has not been seen yet lands at the top level, so nesting holds only
    // when the list names parents before their children.
    const auto pai = itens.find(n.pai);
    auto* it = pai != itens.end() ? new QTreeWidgetItem(pai->second) : new QTreeWidgetItem(arvore_);
    it->setText(0, q(n.nome));
    it->setData(0, Qt::UserRole, qint64{n.id});
    // Only folders get auto tristate: ticking one ticks everything below it, and its own state
    // follows its children.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | (n.pasta ? Qt::ItemIsAutoTristate : Qt::NoItemFlags));
    it->setCheckState(0, Qt::Unchecked);
    it->setExpanded(true);
    itens.emplace(n.id, it);
  }
  // Leaves first, so a folder's state follows its contents.
  for (const auto& [id, it] : itens)
    if (it->childCount() == 0 && marcadas.contains(id)) it->setCheckState(0, Qt::Checked);
  // Cleared only after the ticks are restored, since restoring them raises itemChanged too.
  // Example: folder 5 holds playlists 7 and 9, all ticked; 7 and 9 are ticked back and Qt sets 5
  // to Checked. Had only 7 been ticked, 5 comes back partially checked.
  preenchendo_ = false;
}

// Checking one radio unchecks the other, as both share this panel as parent and radios there are
// auto-exclusive.
void PainelExportar::usarPlaylists(bool sim) {
  (sim ? soPlaylists_ : todaColecao_)->setChecked(true);
  pintarPendrive();
}

// A Spotify hand-off wins over the radio: while soEstas_ holds one, the tree is not the source
// even with its radio checked.
bool PainelExportar::porPlaylists() const {
  return soPlaylists_->isChecked() && !soEstas_;
}

// Every item carrying the id is set. On a folder, auto tristate carries the state down to its
// children, and the itemChanged that follows switches the panel to the playlists mode.
void PainelExportar::marcar(std::int64_t id, bool sim) {
  for (QTreeWidgetItemIterator i(arvore_); *i; ++i)
    if ((*i)->data(0, Qt::UserRole).toLongLong() == id) (*i)->setCheckState(0, sim ? Qt::Checked : Qt::Unchecked);
}

std::vector<std::int64_t> PainelExportar::escolhidas() const {
  std::vector<std::int64_t> r;
  for (QTreeWidgetItemIterator i(arvore_); *i; ++i) {
    if ((*i)->checkState(0) != Qt::Checked) continue;
    // Walks the tree in pre-order and keeps a checked node only if no ancestor is fully Checked.
    // Example: folder 5 Checked with children 7 and 9 gives {5}; folder 5 partially checked with
    // only 7 ticked gives {7}.
    bool acima = false;
    for (auto* p = (*i)->parent(); p && !acima; p = p->parent()) acima = p->checkState(0) == Qt::Checked;
    if (!acima) r.push_back((*i)->data(0, Qt::UserRole).toLongLong());
  }
  return r;
}

std::size_t PainelExportar::playlistsEscolhidas() const {
  std::size_t n = 0;
  const Playlists& pl = bib_.playlists();
  const auto ids = escolhidas();
  // Counts each non-folder node that dentroDe places under at least one chosen id; the break keeps
  // a node under two chosen ids from counting twice.
  for (const NoDePlaylist& no : bib_.arvoreDePlaylists()) {
    if (no.pasta) continue;
    for (auto id : ids)
      if (pl.dentroDe(no.id, id)) {
        ++n;
        break;
      }
  }
  return n;
}

PainelExportar::~PainelExportar() {
  // A write under way finishes (or fails) by itself; the stick is never left half-committed.
  if (trabalho_.joinable()) trabalho_.join();
}

void PainelExportar::levar(const SelecaoParaPendrive& s) {
  soEstas_ = s;
  // Checking todaColecao_ re-enables the name field. The field then shows nomeNoCampo when it is
  // set, otherwise the playlist's own name.
  todaColecao_->setChecked(true);
  playlist_->setText(q(s.nomeNoCampo.empty() ? s.nome : s.nomeNoCampo));
  pintarPendrive();
}

void PainelExportar::usarAColecaoToda() {
  soEstas_.reset();
  // Also restores the default playlist name that levar replaced.
  playlist_->setText(QString::fromUtf8("K7 DJ"));
  pintarPendrive();
}

std::vector<Biblioteca::Ref> PainelExportar::paraExportar() const {
  // Whole-collection mode takes the library's ready list as it is.
  if (!soEstas_ && !porPlaylists()) return bib_.prontas();
  std::vector<Biblioteca::Ref> r;
  // The hand-off's tracks and the tree's tracks are filtered the same way: non-null, in state
  // pronta, and not sumida.
  for (const auto& f : soEstas_ ? soEstas_->faixas : daArvore())
    if (f && f->estado == EstadoFaixa::pronta && !f->sumida) r.push_back(f);
  // daArvore already drops repeats, so only the hand-off, which may list a track twice, is
  // deduplicated. erase_if keeps each track at its first place. Example: A, B, A gives A, B.
  if (soEstas_) {
    std::unordered_set<const Faixa*> vistas;
    std::erase_if(r, [&](const auto& f) { return !vistas.insert(f.get()).second; });
  }
  return r;
}

std::vector<Biblioteca::Ref> PainelExportar::daArvore() const {
  std::vector<Biblioteca::Ref> r;
  std::unordered_set<const Faixa*> vistas;
  const Playlists& pl = bib_.playlists();
  const auto ids = escolhidas();
  // A non-folder node is taken when it lies within some chosen id. A track repeated across
  // playlists stays at its first place, matched by pointer.
  for (const NoDePlaylist& no : bib_.arvoreDePlaylists()) {
    if (no.pasta || std::none_of(ids.begin(), ids.end(), [&](auto id) { return pl.dentroDe(no.id, id); })) continue;
    for (auto& f : bib_.faixasDaPlaylist(no.id))
      if (f && vistas.insert(f.get()).second) r.push_back(std::move(f));
  }
  return r;
}

void PainelExportar::pintarPendrive() {
  const std::size_t n = paraExportar().size();
  const bool arvore = porPlaylists();
  // The name field serves the single playlist of the other two modes, so it is off while the tree
  // is the source.
  rotuloDoNome_->setEnabled(!arvore);
  playlist_->setEnabled(!arvore);
  if (arvore) {
    // In this mode paraExportar is daArvore filtered, so fora below cannot go under zero. Example:
    // 12 tracks under the ticked nodes, 9 of them analysed, gives n = 9 and fora = 3.
    const std::size_t p = playlistsEscolhidas();
    QString t = q(contagem(n, "música", "músicas")) + " em " + q(contagem(p, "playlist", "playlists")) + " " +
                q(formaPara(n, "vai", "vão")) + QString::fromUtf8(" para o pendrive.");
    // What the export leaves out is said before it starts, not only in its report.
    if (const std::size_t fora = daArvore().size() - n; fora > 0)
      t += " " + q(contagem(fora, "fica", "ficam")) +
           QString::fromUtf8(" de fora (sem análise, com erro na análise ou sem o arquivo).");
    resumo_->setText(t);
  } else if (soEstas_) {
    // The playlist's name is escaped because resumo_ renders rich text.
    resumo_->setText(q(contagem(n, "música da playlist do Spotify", "músicas da playlist do Spotify")) + " <b>" +
                     q(soEstas_->nome).toHtmlEscaped() + "</b> " + q(formaPara(n, "vai", "vão")) +
                     QString::fromUtf8(" para o pendrive."));
  } else {
    const std::size_t total = bib_.faixas().size();
    resumo_->setText(QString::number(n) + " de " + q(contagem(total, "música analisada", "músicas analisadas")) + " " +
                     q(formaPara(n, "vai", "vão")) + QString::fromUtf8(" para o pendrive."));
  }
  // The way back to the whole collection shows only while a hand-off is set. The action buttons
  // follow exportando_, which terminar clears before calling this.
  colecaoToda_->setVisible(soEstas_.has_value());
  gravar_->setEnabled(!exportando_);
  verificar_->setEnabled(!exportando_);
  removerAntigas_->setEnabled(!exportando_);
}

// Every message is appended to mensagens_ as plain text, but log_ shows only the latest, as
// escaped rich text. The bold prefix is cut by bytes of the UTF-8 text: with tamanhoDoNegrito 16,
// the first 16 bytes are bold.
void PainelExportar::registrar(const std::string& texto, bool negritoNoInicio, std::size_t tamanhoDoNegrito) {
  mensagens_.push_back(texto);
  QString h;
  if (negritoNoInicio)
    h = "<b>" + q(texto.substr(0, tamanhoDoNegrito)).toHtmlEscaped() + "</b>" + q(texto.substr(tamanhoDoNegrito)).toHtmlEscaped();
  else
    h = q(texto).toHtmlEscaped();
  log_->setText(h);
}

QString PainelExportar::log() const {
  return log_->text();
}

bool PainelExportar::exportar() {
  if (exportando_) return false;  // two exports never interleave their writes on one stick
  const auto faixas = paraExportar();
  const bool arvore = porPlaylists();
  // The checks run in this order and answer in the log with true: first nothing ticked in the
  // tree, then nothing analysed to take.
  if (arvore && escolhidas().empty()) {
    registrar("Marque pelo menos uma playlist ou pasta.");
    return true;
  }
  if (faixas.empty()) {
    registrar(arvore ? "As playlists marcadas não têm nenhuma música analisada."
                     : "Importe e espere analisar pelo menos uma música.");
    return true;
  }
  // An empty path, from a cancelled dialog or no chooser set, ends quietly with no message.
  const std::string pasta = escolherPasta ? escolherPasta() : std::string();
  if (pasta.empty()) return true;
  // aoEscolherPasta hears only of a folder different from the last one.
  if (pasta != ultimaPasta) {
    ultimaPasta = pasta;
    if (aoEscolherPasta) aoEscolherPasta(pasta);
  }
  const std::string data = hoje ? hoje() : dataDeHojeEmUtc();

  // The records as the export takes them, gathered here (the collection is the UI thread's):
  // whole waveforms, and the stored copy to copy the audio from in blocks.
  ExportacaoDaColecao reunidas = arvore ? reunirMarcadas(bib_, escolhidas()) : reunirFaixas(bib_, faixas);
  std::vector<FaixaDoPendrive> lista = std::move(reunidas.faixas);
  // leitores pair with faixas by index: the worker fills faixas[i].bytes from leitores[i] wherever
  // one is set.
  auto leitores = std::move(reunidas.leitores);
  PedidoDeExportacao pedido;
  pedido.raiz = caminhoDeUtf8(pasta);
  const std::string nome = playlist_->text().trimmed().toStdString();
  // A blank or all-space name falls back to the default playlist name.
  pedido.opcoes.playlist = nome.empty() ? "K7 DJ" : nome;
  pedido.deixadas = std::move(reunidas.deixadas);
  pedido.opcoes.arvore = std::move(reunidas.arvore);
  pedido.opcoes.data = data;
  pedido.opcoes.aparelho = "K7 DJ";
  pedido.gravacao.comparar = verificar_->isChecked() ? Comparacao::Conteudo : Comparacao::TamanhoEHora;
  // The panel asks about the previous export's tracks after the report, with its own button.

  exportando_ = true;
  // exportando_ is raised and the buttons turned off before the worker exists, so a second click
  // is refused at the top. The previous report's leftovers and their notice are dropped.
  gravar_->setEnabled(false);
  verificar_->setEnabled(false);
  antigas_.clear();
  avisoDeAntigas_->hide();
  removerAntigas_->hide();
  // A 0..0 range makes the bar indeterminate until mostrarProgresso receives byte counts.
  barra_->setRange(0, 0);
  barra_->show();
  registrar("Preparando os arquivos...");
  // Assigning to a std::thread that is still joinable terminates the program. The previous worker,
  // which already posted its end, is therefore joined first.
  if (trabalho_.joinable()) trabalho_.join();
  // One poster serves both the progress and the final report, so both pass the same life check.
  const auto postar = poste();
  pedido.gravacao.progresso = progressoNoPainel(postar);
  pedido.faixas = std::move(lista);
  // The request and the readers are moved into the worker. From here on, the thread reaches the
  // panel's widgets only through postar.
  trabalho_ = std::thread([this, postar, pedido = std::move(pedido), leitores = std::move(leitores)]() mutable {
    try {
      // The audio is read here, off the UI thread. An exception from any reader ends the work
      // before exportar is called, with the message in the log.
      for (std::size_t i = 0; i < pedido.faixas.size(); ++i)
        if (leitores[i]) pedido.faixas[i].bytes = leitores[i]();
    } catch (const std::exception& e) {
      postar([this, m = std::string("Não consegui ler uma música da coleção: ") + e.what()] {
        registrar(m);
        terminar();
      });
      return;
    }
    // The folder is taken as text before pedido is moved into exportar.
    const std::string pasta = caminhoParaUtf8(pedido.raiz);
    const ResultadoDaExportacao r = k7::exportar(std::move(pedido));
    postar([this, r, pasta] {
      if (!r.ok()) {
        registrar(r.erro);
        terminar();
        return;
      }
      std::string final;
      // The report's phrases are joined by single spaces, and the bold covers as many bytes as the
      // text Pendrive pronto. has.
      for (const auto& frase : frasesDoRelatorio(r)) final += (final.empty() ? "" : " ") + frase;
      registrar(final, true, std::string("Pendrive pronto.").size());
      // The leftovers and the folder they were found in are kept for removerAntigas, which removes
      // them under that same root.
      antigas_ = r.gravacao.antigas;
      pastaDasAntigas_ = pasta;
      if (!antigas_.empty()) {
        avisoDeAntigas_->setText(q(avisoDeAntigas(antigas_.size())));
        avisoDeAntigas_->show();
        removerAntigas_->show();
      }
      terminar();
    });
  });
  return true;
}

// Small files are written hundreds a second: updates of one phase replace each other while the
// window has not shown them, so it never has a queue to work through in one frame; each phase's
// last state is still shown.
std::function<void(const ProgressoDaGravacao&)> PainelExportar::progressoNoPainel(
    const std::function<void(std::function<void()>)>& postar) {
  struct Fila {
    std::mutex m;
    std::vector<ProgressoDaGravacao> v;
  };
  // The queue is shared by the writer's callback and the posted calls, and the shared_ptr keeps it
  // alive until whichever ends last.
  auto fila = std::make_shared<Fila>();
  return [this, postar, fila](const ProgressoDaGravacao& novo) {
    {
      std::lock_guard l(fila->m);
      // A non-empty queue means a post is already pending, so this update only joins it.
      // Same-phase updates overwrite the tail; a new phase is appended. Example: Gravando 1,
      // Gravando 2 and Conferindo 1 arriving before the UI runs leave Gravando 2 and Conferindo 1,
      // with one post.
      const bool esperando = !fila->v.empty();
      if (esperando && fila->v.back().fase == novo.fase)
        fila->v.back() = novo;
      else
        fila->v.push_back(novo);
      if (esperando) return;
    }
    // The posted call empties the queue under the lock and paints outside it, so the writer never
    // waits on painting. The next update then finds the queue empty and posts again.
    postar([this, fila] {
      std::vector<ProgressoDaGravacao> estados;
      {
        std::lock_guard l(fila->m);
        estados.swap(fila->v);
      }
      for (const ProgressoDaGravacao& p : estados) mostrarProgresso(p);
    });
  };
}

bool PainelExportar::removerAntigas() {
  if (exportando_ || antigas_.empty()) return false;
  // Reuses exportando_ and trabalho_, so an export and a removal never run at once.
  exportando_ = true;
  gravar_->setEnabled(false);
  removerAntigas_->setEnabled(false);
  if (trabalho_.joinable()) trabalho_.join();
  const auto postar = poste();
  // The root and the list are copied into the thread, so the UI may clear antigas_ meanwhile.
  trabalho_ = std::thread([this, postar, raiz = caminhoDeUtf8(pastaDasAntigas_), antigas = antigas_] {
    const ResultadoDaRemocao r = k7::removerAntigas(raiz, antigas);
    postar([this, r] {
      // The outcome goes to the notice under the report and to mensagens_, not to log_. An error
      // text from the removal follows the count.
      std::string texto = std::string(formaPara(r.removidas, "Removida ", "Removidas ")) +
                          contagem(r.removidas, "música antiga", "músicas antigas") + " do pendrive.";
      if (!r.erro.empty()) texto += " " + r.erro;
      avisoDeAntigas_->setText(q(texto));
      removerAntigas_->hide();
      antigas_.clear();
      mensagens_.push_back(texto);
      terminar();
    });
  });
  return true;
}

void PainelExportar::mostrarProgresso(const ProgressoDaGravacao& p) {
  using Fase = ProgressoDaGravacao::Fase;
  if (p.fase == Fase::Gravando || p.fase == Fase::Conferindo) {
    // Bytes become per-mille so that large totals fit an int: 250 MB written of 1000 MB gives 250,
    // and a zero total shows 0.
    barra_->setRange(0, 1000);
    barra_->setValue(p.bytesTotal ? static_cast<int>(1000.0 * static_cast<double>(p.bytesFeitos) /
                                                     static_cast<double>(p.bytesTotal))
                                  : 0);
    velocidade_->setText(q(textoDaVelocidade(p)));
    velocidade_->show();
    if (p.fase == Fase::Gravando)
      registrar("Gravando " + std::to_string(p.feitos) + " de " + contagem(p.total, "arquivo", "arquivos") + "...");
    else
      registrar("Conferindo " + std::to_string(p.feitos) + " de " + contagem(p.total, "música", "músicas") +
                " do pendrive...");
  } else if (p.fase == Fase::Guardando) {
    // Saving the previous export leaves the bar as it was and shows no speed.
    velocidade_->hide();
    registrar("Guardando o export anterior...");
  } else {
    // Any other phase turns the bar indeterminate again.
    barra_->setRange(0, 0);
    velocidade_->hide();
    registrar("Gravando no pendrive...");
  }
}

// Hands work to the UI thread from the writer's; dropped once the panel is gone.
std::function<void(std::function<void()>)> PainelExportar::poste() {
  // vivo is tested inside the queued call, on the UI thread, not at the moment of posting.
  return [this, vivo = vida_.sinal()](std::function<void()> f) {
    QMetaObject::invokeMethod(
        this,
        [vivo, f = std::move(f)] {
          if (vivo) f();
        },
        Qt::QueuedConnection);
  };
}

void PainelExportar::terminar() {
  // Cleared before pintarPendrive, which reads it to turn the buttons back on.
  exportando_ = false;
  barra_->hide();
  velocidade_->hide();
  pintarPendrive();
}

}  // namespace k7
