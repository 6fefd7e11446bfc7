#pragma once
// The side panel "Exportar pendrive para CDJ" and its flow: the tracks to take (the analysed
// tracks of the collection, or of a playlist the Spotify panel handed over), the stick's folder,
// the files assembled and written on a thread of their own with the staged, space-checked
// writing, the read-back and the report. While an export runs the button is off. UI thread.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/emissor.h"
#include "base/vida.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/gravacao_no_pendrive.h"
#include "dj/spotify/cruzar.h"

namespace k7 {

class PainelExportar : public QWidget {
  Q_OBJECT
 public:
  PainelExportar(Biblioteca& bib, QWidget* pai = nullptr);
  ~PainelExportar() override;

  // The Spotify panel's hand-off: only these tracks, the playlist named after them.
  void levar(const SelecaoParaPendrive& s);
  void usarAColecaoToda();
  // The tracks the export takes now: analysed ones only, in order, each once.
  std::vector<Biblioteca::Ref> paraExportar() const;

  // What goes: "Coleção inteira" (one playlist named by the field) or the playlists and folders
  // ticked in a copy of the tree, which the stick then holds as they are.
  void usarPlaylists(bool sim);
  bool porPlaylists() const;
  // Ticks a node of the copy (a folder ticks what it holds).
  void marcar(std::int64_t id, bool sim);
  // The ticked nodes with no ticked folder above them, in the tree's order.
  std::vector<std::int64_t> escolhidas() const;
  // How many playlists the ticked nodes hold (a ticked folder's count, however deep).
  std::size_t playlistsEscolhidas() const;

  // "Escolher o pendrive e gravar". Refused (false) while an export runs.
  bool exportar();
  bool exportando() const { return exportando_; }
  // "Remover do pendrive" under the report: the previous export's tracks this one left out go
  // from the stick, on a thread of their own. Refused (false) while an export runs or when
  // there are none.
  bool removerAntigas();
  // The tracks the last export reported as left out, paths from the stick's root.
  const std::vector<std::string>& antigas() const { return antigas_; }
  // The log as shown (rich text), and the plain messages in order.
  QString log() const;
  const std::vector<std::string>& mensagens() const { return mensagens_; }

  // The directory dialog "Escolha o pendrive" (replaced in tests), opened at `ultimaPasta`;
  // empty: cancelled.
  std::function<std::string()> escolherPasta;
  // The stick folder chosen last (UTF-8), and who is told of a new choice (the settings).
  std::string ultimaPasta;
  std::function<void(const std::string&)> aoEscolherPasta;
  // Today's date in UTC, "AAAA-MM-DD" (replaced in tests).
  std::function<std::string()> hoje;

 private:
  void pintarPendrive();
  void preencherArvore();
  // Every track the ticked nodes hold, each once, in the tree's order, analysed or not.
  std::vector<Biblioteca::Ref> daArvore() const;
  void registrar(const std::string& texto, bool negritoNoInicio = false, std::size_t tamanhoDoNegrito = 0);
  void terminar();
  std::function<void(std::function<void()>)> poste();
  void mostrarProgresso(const ProgressoDaGravacao& p);
  std::function<void(const ProgressoDaGravacao&)> progressoNoPainel(
      const std::function<void(std::function<void()>)>& postar);

  Biblioteca& bib_;
  std::optional<SelecaoParaPendrive> soEstas_;
  QLabel* resumo_;
  QPushButton* colecaoToda_;
  QRadioButton* todaColecao_;
  QRadioButton* soPlaylists_;
  QTreeWidget* arvore_;
  QLabel* rotuloDoNome_;
  bool preenchendo_ = false;
  Inscricao arvoreMudou_;
  QLineEdit* playlist_;
  QCheckBox* verificar_;
  QPushButton* gravar_;
  QProgressBar* barra_;
  QLabel* velocidade_;
  QLabel* log_;
  QLabel* avisoDeAntigas_;
  QPushButton* removerAntigas_;
  std::vector<std::string> antigas_;
  std::string pastaDasAntigas_;
  std::vector<std::string> mensagens_;
  std::atomic<bool> exportando_{false};
  std::thread trabalho_;
  Inscricao mudou_;
  Vida vida_;
};

}  // namespace k7
