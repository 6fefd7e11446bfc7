#pragma once
// The collection browser: the table of the collection (a model over the collection's records,
// painted by a delegate, never a widget per row), its search field and its mix-order toggle,
// the collection pill's text, the analysis progress bar, and the ways music comes in (the file
// chooser, files and folders dropped on the window). UI thread only.

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QPixmap>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/emissor.h"
#include "dj/colecao/biblioteca.h"

namespace k7 {

class Armazem;

// What the browser needs of the booth.
struct LigacaoDaLista {
  std::function<Biblioteca::Ref(int deck)> faixaNoDeck;  // deck 1 or 2
  std::function<bool(int deck)> tocando;
  std::function<int()> ultimoCarregado;  // 1 or 2; 0 before any load
  std::function<void(int deck, Biblioteca::Ref)> carregar;
  std::function<double(int deck)> posicaoMs;  // where the deck's playhead is, in ms of its track
};

// The hand corrections of the list's context menu and keys.
enum class Correcao { dobro, metade, definirBpm, primeiraBatida, gradeMenos, gradeMais, tom, reanalisar, relerTags };

// The browser's state, shared with the controller's list actions.
struct EstadoDaLista {
  int selecionada = 0;  // index in the collection's list, not in the shown rows
  QString filtro;       // as typed
  bool porMix = false;
  // The column the rows are sorted by (-1: the collection's order) and its direction. The mix
  // order takes over while on and leaves this as it was.
  int ordenarPor = -1;
  bool decrescente = false;
  // Inside a playlist: the selected row's place in it (-1: none).
  int posicao = -1;
};

// The reference track: deck A's if it plays, else deck B's if it plays, else the last loaded
// deck's; null when that deck is empty.
Biblioteca::Ref faixaDeReferencia(const LigacaoDaLista& l);

// "n músicas · k analisadas", then " · e com erro" and " · s sumidas" when there are any, while a
// walk of folders runs " · procurando: x encontradas, y adicionadas", and while the analysis
// queue works " · analisando j de m".
std::string textoDaColecao(const Biblioteca& bib);

// The colours of the chips: hue = Camelot number × 30°, S 70 %, L 62 %; energy hue
// 120 − (e − 1) × 13°, S 75 %, L 55 %.
QColor corDoTom(const std::string& camelot);
QColor corDaEnergia(int energia);
// Length as m:ss, both truncated.
QString mmss(double segundos);


// What a drag out of the list carries: the tracks' keys in the order shown and, from a playlist,
// that playlist and the entries' places in it.
struct FaixasArrastadas {
  std::int64_t playlist = 0;
  std::vector<std::string> chaves;
  std::vector<int> posicoes;
};
std::optional<FaixasArrastadas> faixasArrastadas(const QMimeData* m);

class ModeloDaLista : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Coluna { NUMERO, TITULO, ARTISTA, BPM, TOM, ENERGIA, MIX, TEMPO, ANALISE, CUES, CARREGAR, COLUNAS };
  // POSICAO: the entry's place in the playlist shown (-1 on the collection).
  enum Papel { INDICE = Qt::UserRole + 1, REGISTRO, COMPATIVEL, NOTA, BADGES, POSICAO };
  // Rows dragged out of the list: the tracks' keys, and where they stand in the playlist shown.
  static constexpr const char* MIME_FAIXAS = "application/x-k7dj-faixas";

  ModeloDaLista(Biblioteca& bib, LigacaoDaLista ligacao, QObject* pai = nullptr);

  // Works the rows out again (search, mix order, reference) and tells the view. `textos`: the
  // records' texts may have changed since the last call (the collection said so), so their search
  // keys are checked; a keystroke only filters again.
  void atualizar(bool textos = true);

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;

  EstadoDaLista& estado() { return estado_; }
  const EstadoDaLista& estado() const { return estado_; }
  // No record matches: one row across the columns with the hint.
  bool vazia() const { return linhas_.empty(); }
  // The hint: the collection being opened, a search that found nothing, or an empty collection.
  QString dica() const;
  // The collection index of a shown row; -1 for the hint row.
  int indiceDaLinha(int linha) const;

  // The list shows the playlist's entries in its order ("#" is the place in it), searched,
  // sorted and mix-ordered as the collection is; 0 (or a folder, or an id gone): the collection.
  void mostrarPlaylist(std::int64_t id);
  std::int64_t playlist() const { return playlist_; }
  // The entry's place in the playlist shown; -1 on the collection or the hint row.
  int posicaoDaLinha(int linha) const;
  // A playlist shown as it stands (no sort, no mix order), where a drop can reorder it.
  bool naOrdemDaPlaylist() const;

  // Drag and drop: rows carry their keys (and their places when they come from a playlist); a
  // drop on the list of a playlist adds tracks from elsewhere, or moves its own entries there.
  Qt::ItemFlags flags(const QModelIndex& i) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indices) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  bool canDropMimeData(const QMimeData* m, Qt::DropAction a, int linha, int coluna, const QModelIndex& pai) const override;
  bool dropMimeData(const QMimeData* m, Qt::DropAction a, int linha, int coluna, const QModelIndex& pai) override;
  const Faixa* referencia() const { return ref_.get(); }
  Biblioteca& bib() { return bib_; }
  const LigacaoDaLista& ligacao() const { return ligacao_; }
  // The toggle's text: "Combina com: título" / "Combina com: ..." while on,
  // "Combina com o que toca" while off.
  QString textoDoMix() const;
  // Whether a click on the column's header sorts by it.
  static bool ordenavel(int coluna);
  // A click on a header: sorts by that column, or reverses when it already sorts by it.
  void ordenar(int coluna);
  // What the row says of its state beyond the short text: the whole error, the file's warning,
  // or where the missing file was. Empty when there is nothing more to say.
  static QString detalheDoEstado(const Faixa& f);

  // The text a search matches: title, artist, album and genre, in lower case without accents.
  static std::string chaveDeBusca(const Faixa& f);

 private:
  void conferirChaves();
  void ordenarLinhas(const std::vector<Biblioteca::Ref>& fs);
  // Keeps the rows at these slots, in this order (their playlist places follow them).
  void aplicarOrdem(const std::vector<int>& ordem);

  Biblioteca& bib_;
  LigacaoDaLista ligacao_;
  EstadoDaLista estado_;
  std::vector<int> linhas_;  // collection indices, in the order shown
  std::vector<int> posicoes_;  // inside a playlist: each row's place in it
  std::int64_t playlist_ = 0;
  Biblioteca::Ref ref_;
  Biblioteca::Ref noDeck_[2];
  // Each record's search key by collection index, made once per text, so a keystroke only reads
  // these. The texts it was made of tell when a record's tags changed.
  struct Chave {
    const Faixa* f = nullptr;
    std::string titulo, artista, album, genero;
    std::string texto;
  };
  std::vector<Chave> chaves_;
  bool textosMudaram_ = true;
  std::string busca_;  // the filter, folded as the keys are
  // Sort keys of titles and artists, by record and column, with the text they were made of.
  struct HashDaOrdem {
    std::size_t operator()(const std::pair<const Faixa*, int>& k) const {
      return std::hash<const void*>()(k.first) ^ static_cast<std::size_t>(k.second);
    }
  };
  std::unordered_map<std::pair<const Faixa*, int>, std::pair<std::string, QCollatorSortKey>, HashDaOrdem>
      ordensDeTexto_;
  std::unique_ptr<QCollator> colacao_;
};

// Paints the cells the plain view cannot: badges, chips, the Mix score, the state, the three
// small buttons, hover and selection.
class DelegadoDaLista : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit DelegadoDaLista(ModeloDaLista& modelo, QObject* pai = nullptr);
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  // Returns whether the row under the pointer changed (and the view needs repainting).
  bool linhaSobOPonteiro(int linha) {
    if (linha == hover_) return false;
    hover_ = linha;
    return true;
  }
  // The button of the "Carregar" cell under x (relative to the cell): 1, 2, 3 for "×", 0 none.
  static int botaoEm(const QRect& celula, int x);

 private:
  // The title cell: the deck badges, the cover and the elided title.
  void pintarTitulo(QPainter* p, const QFont& f, const QModelIndex& i, const QRect& r, const QRect& t) const;
  // The record's small cover, scaled once; null when it has none.
  const QPixmap* capaDe(const Faixa* registro) const;

  ModeloDaLista& modelo_;
  int hover_ = -1;
  // The covers as drawn, by hash, scaled once.
  mutable std::unordered_map<std::string, QPixmap> capas_;
};

// The browser box: the tab, the mix toggle, the search field, the hint and the table.
class Navegador : public QWidget {
  Q_OBJECT
 public:
  Navegador(Biblioteca& bib, LigacaoDaLista ligacao, QWidget* pai = nullptr);
  ~Navegador() override;

  // Repaints the list and the mix toggle (and tells the pill's owner through aoMudar).
  // `textos`: as ModeloDaLista::atualizar.
  void pintarLista(bool textos = true);
  ModeloDaLista& modelo() { return modelo_; }
  QTableView& tabela() { return *tabela_; }
  QLineEdit& busca() { return *busca_; }
  QPushButton& botaoMix() { return *mix_; }
  // Called after each repaint but a search's, for the collection pill.
  std::function<void()> aoMudar;

  // Acting on the list as the pointer does; public for the controller's actions and the tests.
  void clicar(int linha, int coluna, int x = -1);
  // The selection `passo` rows down (up when negative) as the list shows them, kept in view; from
  // no shown row, the first or the last.
  void passo(int passo);
  void duploClique(int linha, bool shift);
  // A hand correction of the record at this index of the collection. False when it did not
  // apply (out of range, not analysed, not in a deck for "Primeira batida aqui", cancelled).
  bool corrigir(int indice, Correcao c);
  // Whether "Primeira batida aqui" can act on the record: it is in a deck.
  bool emAlgumDeck(const Faixa& f) const;
  // The dialogs of "Definir BPM..." and "Tom..."; replaceable for tests. Empty: cancelled.
  std::function<std::optional<double>(double atual)> pedirBpm;
  std::function<std::optional<std::string>(const std::string& atual)> pedirTom;
  // The context menu for the row, as the right button opens it; on no row, only the
  // collection's own entries.
  void abrirMenu(int linha, const QPoint& ondeNaTela);
  // The menu the right button opens, built but not shown (for the tests).
  std::unique_ptr<QMenu> montarMenu(int linha);
  // "Localizar...": the folder to look in for missing files; replaceable for tests. Empty: cancelled.
  std::function<std::optional<std::filesystem::path>()> pedirPasta;
  // "Guardar cópia das músicas" was switched: the new value, for the settings.
  std::function<void(bool)> aoMudarCopia;
  // A tempo range was chosen for the analysis: the new one, for the settings.
  std::function<void(FaixaDeBpm)> aoMudarFaixaDeBpm;
  // The list's sort and column widths as one text, and back (an unknown text changes nothing).
  QString estadoSalvo() const;
  void restaurarEstado(const QString& texto);
  // Told the new text shortly after the sort or a column's width changed (a drag of a column's
  // edge is told once, when it rests).
  std::function<void(const QString&)> aoMudarEstado;
  // The line under the list that tells the selected record's whole state.
  QLabel& linhaDeDetalhe() { return *detalhe_; }

  // Playlists: the record at this collection index added at the end of a playlist (which becomes
  // the one the "I" key adds to); the selected entry taken out of the playlist shown (Delete;
  // the track stays in the collection).
  bool adicionarAPlaylist(std::int64_t playlist, int indice);
  bool tirarDaPlaylist();
  std::int64_t ultimaPlaylist() const { return ultimaPlaylist_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  ModeloDaLista modelo_;
  DelegadoDaLista delegado_;
  QPushButton* mix_;
  QLineEdit* busca_;
  QPushButton* limpar_;
  QLabel* dica_;
  QTableView* tabela_;
  QLabel* detalhe_;
  QTimer* salvar_;
  Inscricao mudou_;
  Inscricao playlistMudou_;
  std::int64_t ultimaPlaylist_ = 0;
  QPoint inicioDoArrasto_;
  int linhaDoArrasto_ = -1;
};

// The thin bar under the top bar that fills as the analysis queue works; hidden while idle.
class BarraDeAnalise : public QProgressBar {
  Q_OBJECT
 public:
  BarraDeAnalise(Biblioteca& bib, QWidget* pai = nullptr);

 private:
  void atualizar();
  Biblioteca& bib_;
  Inscricao mudou_;
};

// Files and folders dropped anywhere on a window: the overlay while they hover ("Solte as
// músicas aqui"), the collection's import on the drop. Installs itself on the window.
class ReceptorDeArquivos : public QWidget {
  Q_OBJECT
 public:
  ReceptorDeArquivos(QWidget& janela, Biblioteca& bib);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget& janela_;
  Biblioteca& bib_;
};

// "+ Músicas": files (the system's multi-file chooser filtered to audio) or a folder, starting in
// the folder of the last import (kept in the store under "k7.pastaDeImportar").
void escolherEImportar(QWidget* pai, Biblioteca& bib, Armazem* armazem);

}  // namespace k7
