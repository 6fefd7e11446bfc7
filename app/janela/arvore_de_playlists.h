#pragma once
// The tree beside the collection's list: "Coleção" (everything), then the DJ's folders and
// playlists in their order, the history's folder among them. A click shows a node in the list;
// new playlists and folders, renaming in place, deleting (asked first; the music stays), moving
// by drag, tracks dropped from the list onto a playlist, and a playlist written out as a list
// (M3U8, CSV or text). UI thread only.

#include <QMenu>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/emissor.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/listas.h"

namespace k7 {

class ArvoreDePlaylists : public QTreeWidget {
  Q_OBJECT
 public:
  // The node's id on each item; "Coleção" holds 0.
  static constexpr int ID = Qt::UserRole + 1;

  explicit ArvoreDePlaylists(Biblioteca& bib, QWidget* pai = nullptr);

  // Fills the tree again from the collection's, keeping the choice, what was open and the scroll.
  void reconstruir();
  QTreeWidgetItem* item(std::int64_t id) const;
  // The node shown in the list (0: the collection).
  std::int64_t escolhida() const { return escolhida_; }
  void escolher(std::int64_t id);
  // Told the node to show whenever the choice changes (0: the collection).
  std::function<void(std::int64_t)> aoEscolher;

  // Made inside the folder `perto` (or beside the playlist `perto`; 0: at the root), named
  // "Nova playlist" / "Nova pasta", and its name opened for editing.
  std::optional<std::int64_t> novaPlaylist(std::int64_t perto = 0);
  std::optional<std::int64_t> novaPasta(std::int64_t perto = 0);
  // Asks first (confirmar); a folder goes with what it holds. The music stays.
  bool apagar(std::int64_t id);
  // The node dropped on `alvo`: above or below it, or into it when it is a folder (on a
  // playlist: below it). False when the collection refuses (a folder into itself).
  enum class Onde { acima, abaixo, sobre, fora };
  bool mover(std::int64_t id, QTreeWidgetItem* alvo, Onde onde);
  // Tracks dragged from the list onto a playlist's item; how many went in.
  int soltarFaixas(const QMimeData* m, std::int64_t playlist);
  // "Exportar lista": the save dialog (pedirArquivoDaLista), then the file written whole.
  // Returns the message shown (empty when cancelled).
  QString exportarLista(std::int64_t playlist);
  // The playlist's entries as the list forms take them (the history's with their times).
  std::vector<ItemDeLista> itensDaPlaylist(std::int64_t playlist) const;

  // The context menu of an item (null: the empty area), built but not shown.
  std::unique_ptr<QMenu> montarMenu(QTreeWidgetItem* it);

  // Replaceable for tests: the question before deleting, and the save dialog (the file and the
  // form its filter chose; none: cancelled).
  std::function<bool(const QString& pergunta)> confirmar;
  std::function<std::optional<std::pair<std::filesystem::path, FormatoDeLista>>(const QString& nome)>
      pedirArquivoDaLista;
  // A message for the DJ (the export's result).
  std::function<void(const QString&)> avisar;

 protected:
  QStringList mimeTypes() const override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  std::optional<std::int64_t> criar(std::int64_t perto, bool pasta);
  std::int64_t idDe(const QTreeWidgetItem* it) const;

  Biblioteca& bib_;
  std::int64_t escolhida_ = 0;
  bool reconstruindo_ = false;
  std::vector<Inscricao> inscricoes_;
};

}  // namespace k7
