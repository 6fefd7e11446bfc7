/*
 * Shows the collection's playlist tree and sends every edit back to the Biblioteca. Rename,
 * drag-move, create and delete all go through it, and a subscription to aoMudarArvore rebuilds the
 * whole tree after each change. Each item keeps its node id in role ID: 0 is the "Coleção" root
 * and -1 the history placeholder. The reconstruindo_ flag silences the item signals while items
 * are recreated. Track drags from the list (ModeloDaLista::MIME_FAIXAS) are added to playlists.
 * The dialogs sit behind the replaceable confirmar and pedirArquivoDaLista members, and results go
 * out through aoEscolher and avisar.
 */
#include "app/janela/arvore_de_playlists.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <algorithm>
#include <unordered_map>

#include "app/janela/lista.h"
#include "base/arquivos.h"
#include "base/duravel.h"

namespace k7 {

namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// The order of the forms in the save dialog's filters.
constexpr FormatoDeLista FORMATOS[] = {FormatoDeLista::m3u8, FormatoDeLista::csv, FormatoDeLista::texto};
// Matched with FORMATOS by index: the chosen filter's position picks the format, so both arrays
// must keep the same order.
const char* FILTROS[] = {"Playlist M3U8 (*.m3u8)", "Planilha CSV (*.csv)", "Texto (*.txt)"};
}  // namespace

ArvoreDePlaylists::ArvoreDePlaylists(Biblioteca& bib, QWidget* pai) : QTreeWidget(pai), bib_(bib) {
  setObjectName("arvoreDePlaylists");
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(14);
  setUniformRowHeights(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setStyleSheet("QTreeWidget { background: #121418; border: none; color: #d7dce3; }"
                "QTreeWidget::item { padding: 3px 2px; }"
                "QTreeWidget::item:selected { background: #23262c; color: #ffffff; }");
  setToolTip(QString::fromUtf8("Solte músicas da lista numa playlist; arraste playlists e pastas para reorganizar"));
  // Default Yes/No question. apagar deletes without asking when this is emptied.
  confirmar = [this](const QString& pergunta) {
    return QMessageBox::question(this, QString::fromUtf8("Apagar"), pergunta) == QMessageBox::Yes;
  };
  // Returns the path and the format chosen by the filter, or nullopt when the dialog is cancelled.
  pedirArquivoDaLista = [this](const QString& nome) -> std::optional<std::pair<fs::path, FormatoDeLista>> {
    QStringList filtros;
    for (const char* f : FILTROS) filtros << QString::fromUtf8(f);
    QString filtro = filtros[0];
    QString caminho = QFileDialog::getSaveFileName(this, QString::fromUtf8("Exportar lista"), nome + ".m3u8",
                                                   filtros.join(";;"), &filtro);
    if (caminho.isEmpty()) return std::nullopt;
    // indexOf gives -1 for a filter text not in the list; the clamp turns that into the first
    // format, M3U8.
    const auto i = std::max<qsizetype>(0, filtros.indexOf(filtro));
    const FormatoDeLista formato = FORMATOS[i];
    // The filter decides the form; the name gets its extension when it has another.
    const QString ext = QString::fromUtf8(extensaoDaLista(formato).data());
    // Example: "set.txt" saved under the CSV filter loses ".txt" and gets the CSV extension.
    // "set.mp3" is not a list suffix, so the extension is appended after it.
    if (!caminho.endsWith(ext, Qt::CaseInsensitive)) {
      const QFileInfo info(caminho);
      const QString suf = info.suffix().toLower();
      if (suf == "m3u8" || suf == "csv" || suf == "txt")
        caminho.chop(suf.size() + 1);
      caminho += ext;
    }
    return std::make_pair(caminhoDeUtf8(caminho.toStdString()), formato);
  };

  // Skipped during a rebuild, which sets the current item itself, and for the placeholder. An
  // unchanged id does not fire aoEscolher again. Choosing "Coleção" reports 0.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* atual) {
    if (reconstruindo_ || !atual) return;
    const std::int64_t id = idDe(atual);
    if (id < 0) return;  // the history's place before it exists
    if (id == escolhida_) return;
    escolhida_ = id;
    if (aoEscolher) aoEscolher(id);
  });
  // Fires for any item data change, so the trimmed text is compared with the stored name. Items
  // without a node, the root and the placeholder, return early.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int) {
    if (reconstruindo_) return;
    const std::int64_t id = idDe(it);
    const std::string nome = it->text(0).trimmed().toStdString();
    const NoDePlaylist* no = bib_.playlists().no(id);
    if (!no || nome == no->nome) return;
    // An empty name (or one the collection refuses) goes back to what it was.
    if (!bib_.renomearPlaylist(id, nome)) reconstruir();
  });
  // The menu lives only until exec returns, then the unique_ptr destroys it.
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { montarMenu(itemAt(p))->exec(viewport()->mapToGlobal(p)); });
  // The returned subscription is kept in inscricoes_ for the tree's lifetime.
  inscricoes_.push_back(bib_.aoMudarArvore([this] { reconstruir(); }));
  reconstruir();
}

// A null item maps to 0, the same id as the "Coleção" root.
std::int64_t ArvoreDePlaylists::idDe(const QTreeWidgetItem* it) const {
  return it ? it->data(0, ID).toLongLong() : 0;
}

// Walks every item depth-first and returns the first with that id, or null. The cost grows with
// the tree's size.
QTreeWidgetItem* ArvoreDePlaylists::item(std::int64_t id) const {
  for (QTreeWidgetItemIterator i(const_cast<ArvoreDePlaylists*>(this)); *i; ++i)
    if (idDe(*i) == id) return *i;
  return nullptr;
}

// Expanded ids and the scroll position are read before clear() destroys the items. The flag keeps
// the itemChanged and currentItemChanged handlers from reacting to the items being built.
void ArvoreDePlaylists::reconstruir() {
  reconstruindo_ = true;
  QSet<qint64> abertas;
  for (QTreeWidgetItemIterator i(this); *i; ++i)
    if ((*i)->isExpanded()) abertas.insert(idDe(*i));
  // An empty tree means the first fill, the one from the constructor.
  const bool primeira = topLevelItemCount() == 0;
  const int rolagem = verticalScrollBar()->value();
  clear();
  auto* colecao = new QTreeWidgetItem(this, {QString::fromUtf8("Coleção")});
  colecao->setData(0, ID, qint64{0});
  // The root accepts drops but cannot be dragged or renamed. A node dropped on it goes last at the
  // top level (see mover).
  colecao->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
  colecao->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
  std::unordered_map<std::int64_t, QTreeWidgetItem*> itens;
  // Before the first track counts the history's folder is not there yet: its place says what
  // will fill it.
  const auto& nos = bib_.arvoreDePlaylists();
  // Shown only while no top-level folder has the history's name. It has id -1 and is enabled but
  // not selectable.
  if (std::none_of(nos.begin(), nos.end(),
                   [](const NoDePlaylist& n) { return n.pai == 0 && n.pasta && n.nome == PASTA_DO_HISTORICO; })) {
    auto* vazio = new QTreeWidgetItem(this, {q(std::string(PASTA_DO_HISTORICO))});
    vazio->setData(0, ID, qint64{-1});
    vazio->setFlags(Qt::ItemIsEnabled);
    vazio->setForeground(0, QColor("#7b8390"));
    vazio->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    vazio->setToolTip(0, QString::fromUtf8("Cada música que toca 30 s no master entra aqui, numa playlist por dia"));
  }
  for (const NoDePlaylist& n : nos) {
    const auto pai = itens.find(n.pai);
    // A node whose parent is not in `itens` yet goes at the top level. Nesting therefore needs
    // each parent listed before its children.
    auto* it = pai != itens.end() ? new QTreeWidgetItem(pai->second) : new QTreeWidgetItem(this);
    it->setText(0, q(n.nome));
    it->setData(0, ID, qint64{n.id});
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    // Folders take node drops. Playlists (the nodes that have entries) take node drops and also
    // the track drops that dragMoveEvent allows.
    if (n.pasta || bib_.playlists().entradas(n.id)) f |= Qt::ItemIsDropEnabled;
    it->setFlags(f);
    it->setIcon(0, style()->standardIcon(n.pasta ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    if (const auto* e = bib_.playlists().entradas(n.id))
      it->setToolTip(0, q(n.nome) + QString::fromUtf8(" · %1").arg(e->size()));
    // Folders start open on a first fill, except the history's, which grows a list a night.
    const bool historico = n.pai == 0 && n.pasta && n.nome == PASTA_DO_HISTORICO;
    it->setExpanded(primeira ? n.pasta && !historico : abertas.contains(n.id));
    itens.emplace(n.id, it);
  }
  // The chosen playlist is gone, for example deleted: the choice falls back to "Coleção" and the
  // listener is told 0.
  if (escolhida_ != 0 && !itens.contains(escolhida_)) {
    escolhida_ = 0;
    if (aoEscolher) aoEscolher(0);
  }
  // Safe to index: the id was just found in `itens` or reset to 0. With the flag still set, this
  // selection fires no aoEscolher.
  setCurrentItem(escolhida_ == 0 ? colecao : itens[escolhida_]);
  verticalScrollBar()->setValue(rolagem);
  reconstruindo_ = false;
}

void ArvoreDePlaylists::escolher(std::int64_t id) {
  if (QTreeWidgetItem* it = item(id)) setCurrentItem(it);
}

// From a folder the new node goes last inside it. From a playlist it becomes the next sibling:
// playlist at ordem 2 in folder 5 gives parent 5, position 3. From anything else it goes last at
// the root.
std::optional<std::int64_t> ArvoreDePlaylists::criar(std::int64_t perto, bool pasta) {
  std::int64_t pai = 0;
  int posicao = -1;
  if (const NoDePlaylist* n = bib_.playlists().no(perto)) {
    if (n->pasta) {
      pai = n->id;
    } else {
      pai = n->pai;
      posicao = n->ordem + 1;
    }
  }
  const QString nome = QString::fromUtf8(pasta ? "Nova pasta" : "Nova playlist");
  const auto id = pasta ? bib_.criarPasta(pai, nome.toStdString(), posicao)
                        : bib_.criarPlaylist(pai, nome.toStdString(), posicao);
  // nullopt when the collection refuses to create it.
  if (!id) return id;
  // Found only if the collection's change has already rebuilt the tree. A new playlist becomes
  // current, a folder does not. Editing opens the name field only when the tree is shown.
  if (QTreeWidgetItem* it = item(*id)) {
    if (it->parent()) it->parent()->setExpanded(true);
    if (!pasta) setCurrentItem(it);
    scrollToItem(it);
    if (isVisible()) editItem(it);
  }
  return id;
}

std::optional<std::int64_t> ArvoreDePlaylists::novaPlaylist(std::int64_t perto) {
  return criar(perto, false);
}

std::optional<std::int64_t> ArvoreDePlaylists::novaPasta(std::int64_t perto) {
  return criar(perto, true);
}

bool ArvoreDePlaylists::apagar(std::int64_t id) {
  const NoDePlaylist* n = bib_.playlists().no(id);
  if (!n) return false;
  const QString pergunta =
      n->pasta ? QString::fromUtf8("Apagar a pasta \"%1\" e tudo o que ela tem? As músicas continuam na coleção.")
                     .arg(q(n->nome))
               : QString::fromUtf8("Apagar a playlist \"%1\"? As músicas continuam na coleção.").arg(q(n->nome));
  if (confirmar && !confirmar(pergunta)) return false;
  return bib_.apagarPlaylist(id);
}

// Positions are counted as if the moved node were already out. Node at ordem 1 dropped below its
// sibling at ordem 3: 3 + 1 = 4, minus one because the node came earlier, gives 3.
bool ArvoreDePlaylists::mover(std::int64_t id, QTreeWidgetItem* alvo, Onde onde) {
  const NoDePlaylist* n = bib_.playlists().no(id);
  if (!n) return false;
  const std::int64_t idAlvo = idDe(alvo);
  const NoDePlaylist* a = bib_.playlists().no(idAlvo);
  std::int64_t pai = 0;
  int posicao = -1;
  if (!a || onde == Onde::fora) {
    // On "Coleção" or the empty area: last at the root.
  } else if (onde == Onde::sobre && a->pasta) {
    pai = a->id;
  } else {
    pai = a->pai;
    posicao = a->ordem + (onde == Onde::acima ? 0 : 1);
    // Counted without the node moved.
    if (n->pai == pai && n->ordem < posicao) --posicao;
  }
  // No-op when the parent is unchanged and either the position is its own or it is an append (-1)
  // of the node already last. The collection is then not called.
  if (pai == n->pai && (posicao == n->ordem || (posicao < 0 && n->ordem + 1 == static_cast<int>(bib_.playlists().filhos(pai).size()))))
    return true;  // where it already is
  return bib_.moverPlaylist(id, pai, posicao);
}

// Returns 0 when the data carries no tracks or the target is not a playlist (a folder, the root,
// the placeholder, empty space). Otherwise it returns adicionarAPlaylist's result.
int ArvoreDePlaylists::soltarFaixas(const QMimeData* m, std::int64_t playlist) {
  const auto a = faixasArrastadas(m);
  if (!a || !bib_.playlists().entradas(playlist)) return 0;
  return bib_.adicionarAPlaylist(playlist, a->chaves);
}

// One key-to-track map makes the lookup linear. The string_view keys point into bib_.faixas(),
// which outlives the call. Entries whose track is no longer in the collection are skipped.
// tocadaEm is in milliseconds: 90500 becomes 90 s.
std::vector<ItemDeLista> ArvoreDePlaylists::itensDaPlaylist(std::int64_t playlist) const {
  std::vector<ItemDeLista> r;
  const auto* entradas = bib_.playlists().entradas(playlist);
  if (!entradas) return r;
  std::unordered_map<std::string_view, const Faixa*> porChave;
  porChave.reserve(bib_.faixas().size());
  for (const auto& f : bib_.faixas()) porChave.emplace(f->chave, f.get());
  for (const EntradaDePlaylist& e : *entradas) {
    const auto it = porChave.find(e.chave);
    if (it == porChave.end()) continue;
    std::optional<std::time_t> quando;
    if (e.tocadaEm) quando = static_cast<std::time_t>(*e.tocadaEm / 1000);
    r.push_back(itemDeLista(*it->second, quando));
  }
  return r;
}

// Returns an empty string for a folder, an unknown id, a missing chooser or a cancelled dialog.
// Otherwise the same message is returned and also passed to avisar when set.
QString ArvoreDePlaylists::exportarLista(std::int64_t playlist) {
  const NoDePlaylist* n = bib_.playlists().no(playlist);
  if (!n || n->pasta || !pedirArquivoDaLista) return {};
  const auto escolha = pedirArquivoDaLista(q(n->nome));
  if (!escolha) return {};
  const auto& [arquivo, formato] = *escolha;
  const std::vector<ItemDeLista> itens = itensDaPlaylist(playlist);
  // The playlist file's own folder is passed along with the items to lista().
  const std::string texto = lista(formato, itens, arquivo.parent_path());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(texto.data());
  QString msg;
  if (const std::error_code ec = gravarAtomico(arquivo, {bytes, texto.size()}))
    msg = QString::fromUtf8("Não consegui gravar a lista: ") + q(mensagemDoSistema(ec));
  else
    msg = QString::fromUtf8("Lista \"%1\" exportada: %2 músicas em %3")
              .arg(q(n->nome))
              .arg(itens.size())
              .arg(q(caminhoParaUtf8(arquivo.filename())));
  if (avisar) avisar(msg);
  return msg;
}

// On empty space, the root or the placeholder, only the two "new" actions appear, creating at the
// root. Export appears only for playlists.
std::unique_ptr<QMenu> ArvoreDePlaylists::montarMenu(QTreeWidgetItem* it) {
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("menuDaArvore");
  const std::int64_t id = idDe(it);
  const NoDePlaylist* n = bib_.playlists().no(id);
  menu->addAction(QString::fromUtf8("Nova playlist"), this, [this, id] { novaPlaylist(id); });
  menu->addAction(QString::fromUtf8("Nova pasta"), this, [this, id] { novaPasta(id); });
  if (!n) return menu;
  menu->addSeparator();
  if (!n->pasta)
    menu->addAction(QString::fromUtf8("Exportar lista..."), this, [this, id] { exportarLista(id); })
        ->setObjectName("exportarLista");
  menu->addAction(QString::fromUtf8("Renomear"), this, [this, it] { editItem(it); });
  menu->addAction(QString::fromUtf8("Apagar..."), this, [this, id] { apagar(id); });
  return menu;
}

// Adds the track type so the view accepts drags from the list, not only its own item format.
QStringList ArvoreDePlaylists::mimeTypes() const {
  return QTreeWidget::mimeTypes() << ModeloDaLista::MIME_FAIXAS;
}

void ArvoreDePlaylists::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(ModeloDaLista::MIME_FAIXAS)) {
    e->acceptProposedAction();
    return;
  }
  QTreeWidget::dragEnterEvent(e);
}

void ArvoreDePlaylists::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasFormat(ModeloDaLista::MIME_FAIXAS)) {
    // Tracks land only on a playlist.
    const auto* it = itemAt(e->position().toPoint());
    if (it && bib_.playlists().entradas(idDe(it))) {
      // Copy: the tracks stay where they came from and are only added to the playlist.
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
    return;
  }
  QTreeWidget::dragMoveEvent(e);
}

// Track drops reach soltarFaixas even off a playlist, where it adds nothing. Node drops from this
// tree move the current item through the collection.
void ArvoreDePlaylists::dropEvent(QDropEvent* e) {
  QTreeWidgetItem* alvo = itemAt(e->position().toPoint());
  if (e->mimeData()->hasFormat(ModeloDaLista::MIME_FAIXAS)) {
    soltarFaixas(e->mimeData(), idDe(alvo));
    e->setDropAction(Qt::CopyAction);
    e->accept();
    return;
  }
  // A node of this tree: the collection moves it, and the tree is filled again from there.
  if (e->source() == this && currentItem()) {
    const auto p = dropIndicatorPosition();
    // OnViewport, the empty area, maps to fora, which mover treats as last at the root.
    const Onde onde = p == AboveItem ? Onde::acima : p == BelowItem ? Onde::abaixo : p == OnItem ? Onde::sobre : Onde::fora;
    mover(idDe(currentItem()), alvo, onde);
  }
  // IgnoreAction stops the view from moving or removing items itself. The rebuild triggered by the
  // collection shows the new order.
  e->setDropAction(Qt::IgnoreAction);
  e->accept();
}

}  // namespace k7
