/*
 * Adds the import and export submenus to a menu and carries out their work. Each action opens a
 * modal file dialog over `pai`, runs synchronously on the UI thread and shows its outcome in a
 * message box. importarArquivo reads the whole source before touching the collection, so a reading
 * error leaves the collection unchanged, then hands the package to the collection in a single
 * importarPacote call and joins both lists of rejected entries into one report.
 */
#include "app/janela/importacao_ui.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "app/janela/importar_pendrive.h"
#include "base/arquivos.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/origens_de_importacao.h"
#include "dj/colecao/rekordbox_xml.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// The length comes from size(), so the text need not end in a null character.
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// toStdString yields UTF-8, which caminhoDeUtf8 turns into the platform's path.
fs::path caminho(const QString& s) {
  return caminhoDeUtf8(s.toStdString());
}

void mostrar(QWidget* pai, const QString& titulo, const QString& texto) {
  QMessageBox::information(pai, titulo, texto);
}

}  // namespace

QString importarArquivo(Biblioteca& bib, const fs::path& arquivo, bool usarTons) {
  OrigemLida lida;
  // A read failure returns before importarPacote, so nothing in the collection changes.
  try {
    lida = lerOrigemDeImportacao(arquivo, usarTons);
  } catch (const std::exception& e) {
    return q(e.what()) + QString::fromUtf8("\nNada foi importado.");
  }
  auto r = bib.importarPacote(lida.pacote);
  // An empty result from importarPacote means the collection is not yet open.
  if (!r) return QString::fromUtf8("A coleção ainda está sendo aberta; tente de novo em instantes. Nada foi importado.");
  // The entries the reader refused go first, ahead of those the collection refused, in one report.
  r->naoTomados.insert(r->naoTomados.begin(), lida.naoTomados.begin(), lida.naoTomados.end());
  return q(resumoDoRelatorio(*r));
}

void adicionarImportar(QMenu& menu, QWidget* pai, Biblioteca& bib) {
  QMenu* sub = menu.addMenu(QString::fromUtf8("Importar"));
  sub->setObjectName("menuImportarDeOutros");
  sub->addAction(QString::fromUtf8("Coleção do rekordbox (XML)..."), pai, [pai, &bib] {
    const QString f = QFileDialog::getOpenFileName(pai, QString::fromUtf8("Coleção do rekordbox (XML)"), QString(),
                                                   QString::fromUtf8("Coleção XML (*.xml)"));
    if (f.isEmpty()) return;
    // Yes: the XML's keys are kept as keys set by hand; any other answer lets the program analyse
    // each track's key.
    const auto tons = QMessageBox::question(
        pai, QString::fromUtf8("Usar os tons do XML"),
        QString::fromUtf8("Usar os tons do XML como tons definidos à mão?\n"
                          "Não: o K7 DJ analisa o tom de cada música."));
    mostrar(pai, QString::fromUtf8("Coleção do rekordbox"), importarArquivo(bib, caminho(f), tons == QMessageBox::Yes));
  });
  sub->addAction(QString::fromUtf8("Lista M3U..."), pai, [pai, &bib] {
    const QString f = QFileDialog::getOpenFileName(pai, QString::fromUtf8("Lista M3U"), QString(),
                                                   QString::fromUtf8("Lista (*.m3u *.m3u8)"));
    // An M3U list carries no keys, so usarTons is false.
    if (!f.isEmpty()) mostrar(pai, QString::fromUtf8("Lista M3U"), importarArquivo(bib, caminho(f), false));
  });
  // Passed no store, so the stick's folder and the link choice are not remembered here.
  sub->addAction(QString::fromUtf8("Pendrive de CDJ..."), pai, [pai, &bib] { importarPendriveDaJanela(pai, bib, nullptr); });
}

void adicionarExportar(QMenu& menu, QWidget* pai, Biblioteca& bib) {
  QMenu* sub = menu.addMenu(QString::fromUtf8("Exportar"));
  sub->setObjectName("menuExportarParaOutros");
  sub->addAction(QString::fromUtf8("Coleção para rekordbox (XML)..."), pai, [pai, &bib] {
    const QString f = QFileDialog::getSaveFileName(pai, QString::fromUtf8("Coleção para rekordbox (XML)"),
                                                   QString::fromUtf8("colecao.xml"),
                                                   QString::fromUtf8("Coleção XML (*.xml)"));
    if (f.isEmpty()) return;
    try {
      // The options are left at their defaults; the count in the message is the collection's size
      // after writing.
      gravarXmlDaColecao(caminho(f), bib, {});
      mostrar(pai, QString::fromUtf8("Coleção para rekordbox"),
              QString::fromUtf8("%1 músicas gravadas em %2.").arg(bib.faixas().size()).arg(f));
    } catch (const std::exception& e) {
      // A failed write reaches the DJ as a warning with the exception's text.
      QMessageBox::warning(pai, QString::fromUtf8("Coleção para rekordbox"), q(e.what()));
    }
  });
}

}  // namespace k7
