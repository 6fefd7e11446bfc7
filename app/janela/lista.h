#pragma once
// The collection browser: the table of the collection (a model over the collection's records,
// painted by a delegate, never a widget per row), its search field and its mix-order toggle,
// the collection pill's text, the analysis progress bar, and the ways music comes in (the file
// chooser, files and folders dropped on the window). UI thread only.

#include <QAbstractTableModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <QPixmap>
#include <filesystem>
#include <functional>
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
  QString filtro;       // lower case
  bool porMix = false;
};

// The reference track: deck A's if it plays, else deck B's if it plays, else the last loaded
// deck's; null when that deck is empty.
Biblioteca::Ref faixaDeReferencia(const LigacaoDaLista& l);

// "n músicas · k analisadas", and while the analysis queue works " · analisando j de m".
std::string textoDaColecao(const Biblioteca& bib);

// The colours of the chips: hue = Camelot number × 30°, S 70 %, L 62 %; energy hue
// 120 − (e − 1) × 13°, S 75 %, L 55 %.
QColor corDoTom(const std::string& camelot);
QColor corDaEnergia(int energia);
// Length as m:ss, both truncated.
QString mmss(double segundos);

// Audio files (by the collection's extensions) among the paths, folders walked, in name order
// within each folder; other files are skipped.
std::vector<std::filesystem::path> arquivosDeAudio(const std::vector<std::filesystem::path>& caminhos);
// Hands the files to the collection, as "+ Músicas" and a drop do. Files that cannot be read
// are skipped, as files of other types are.
void importar(Biblioteca& bib, const std::vector<std::filesystem::path>& caminhos);

class ModeloDaLista : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Coluna { NUMERO, TITULO, ARTISTA, BPM, TOM, ENERGIA, MIX, TEMPO, ANALISE, CUES, CARREGAR, COLUNAS };
  enum Papel { INDICE = Qt::UserRole + 1, REGISTRO, COMPATIVEL, NOTA, BADGES };

  ModeloDaLista(Biblioteca& bib, LigacaoDaLista ligacao, QObject* pai = nullptr);

  // Works the rows out again (search, mix order, reference) and tells the view.
  void atualizar();

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;

  EstadoDaLista& estado() { return estado_; }
  const EstadoDaLista& estado() const { return estado_; }
  // No record matches: one row across the columns with the hint.
  bool vazia() const { return linhas_.empty(); }
  // The collection index of a shown row; -1 for the hint row.
  int indiceDaLinha(int linha) const;
  const Faixa* referencia() const { return ref_.get(); }
  Biblioteca& bib() { return bib_; }
  const LigacaoDaLista& ligacao() const { return ligacao_; }
  // The toggle's text: "Combina com: título" / "Combina com: ..." while on,
  // "Combina com o que toca" while off.
  QString textoDoMix() const;

 private:
  const QString& chaveDeBusca(const Faixa& f);

  Biblioteca& bib_;
  LigacaoDaLista ligacao_;
  EstadoDaLista estado_;
  std::vector<int> linhas_;  // collection indices, in the order shown
  Biblioteca::Ref ref_;
  Biblioteca::Ref noDeck_[2];
  // "título artista álbum" in lower case per record, made once per text.
  struct Chave {
    std::string titulo, artista, album;
    QString minusculas;
  };
  std::unordered_map<const Faixa*, Chave> chaves_;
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
  void pintarLista();
  ModeloDaLista& modelo() { return modelo_; }
  QTableView& tabela() { return *tabela_; }
  QLineEdit& busca() { return *busca_; }
  QPushButton& botaoMix() { return *mix_; }
  // Called after each repaint, for the collection pill.
  std::function<void()> aoMudar;

  // Acting on the list as the pointer does; public for the controller's actions and the tests.
  void clicar(int linha, int coluna, int x = -1);
  void duploClique(int linha, bool shift);
  // A hand correction of the record at this index of the collection. False when it did not
  // apply (out of range, not analysed, not in a deck for "Primeira batida aqui", cancelled).
  bool corrigir(int indice, Correcao c);
  // Whether "Primeira batida aqui" can act on the record: it is in a deck.
  bool emAlgumDeck(const Faixa& f) const;
  // The dialogs of "Definir BPM..." and "Tom..."; replaceable for tests. Empty: cancelled.
  std::function<std::optional<double>(double atual)> pedirBpm;
  std::function<std::optional<std::string>(const std::string& atual)> pedirTom;
  // The context menu for the row, as the right button opens it.
  void abrirMenu(int linha, const QPoint& ondeNaTela);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  ModeloDaLista modelo_;
  DelegadoDaLista delegado_;
  QPushButton* mix_;
  QLineEdit* busca_;
  QLabel* dica_;
  QTableView* tabela_;
  Inscricao mudou_;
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

// "+ Músicas": the system's multi-file chooser filtered to audio, starting in the folder of the
// last import (kept in the store under "k7.pastaDeImportar").
void escolherEImportar(QWidget* pai, Biblioteca& bib, Armazem* armazem);

}  // namespace k7
