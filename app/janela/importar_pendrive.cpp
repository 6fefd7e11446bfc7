/*
 * Imports a CDJ stick chosen through a folder dialog: the DJ is asked once whether to link the
 * stick's tracks to files on the computer, the import runs synchronously under a wait cursor, and
 * a report box follows. The optional store remembers the last folder and the last answer to the
 * link question; with no store both dialogs start from their defaults. Everything is modal on the
 * UI thread.
 */
#include "app/janela/importar_pendrive.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "base/armazem.h"
#include "base/arquivos.h"
#include "dj/exportacao/importacao_do_pendrive.h"

namespace k7 {
namespace {

// Store keys: the last folder chosen and the last link answer, saved as "1" or "0".
constexpr const char* CHAVE_PASTA = "k7.pastaDoPendrive";
constexpr const char* CHAVE_LIGAR = "k7.ligarPendriveAoComputador";

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void importarPendriveDaJanela(QWidget* pai, Biblioteca& bib, Armazem* armazem) {
  QString inicio;
  // No store or no saved folder leaves the start empty, the dialog's own default.
  if (armazem)
    if (auto p = armazem->ler(CHAVE_PASTA)) inicio = q(*p);
  const QString pasta =
      QFileDialog::getExistingDirectory(pai, QString::fromUtf8("Escolha a pasta do pendrive de CDJ"), inicio);
  if (pasta.isEmpty()) return;
  // The folder is remembered as soon as it is chosen, before the question and the import.
  if (armazem) armazem->gravar(CHAVE_PASTA, pasta.toStdString());
  importarPendriveDaPasta(pai, bib, armazem, caminhoDeUtf8(pasta.toStdString()));
}

void importarPendriveDaPasta(QWidget* pai, Biblioteca& bib, Armazem* armazem, const std::filesystem::path& pasta) {

  // Asked once for the whole stick; the last answer is the next default.
  QMessageBox pergunta(pai);
  pergunta.setObjectName("perguntaDoPendrive");
  pergunta.setWindowTitle(QString::fromUtf8("Pendrive de CDJ"));
  pergunta.setText(QString::fromUtf8("Trazer as faixas, grades, cues e playlists do pendrive para a coleção?"));
  auto* ligar = new QCheckBox(QString::fromUtf8("Ligar às músicas do computador quando houver"), &pergunta);
  ligar->setObjectName("ligarAoComputador");
  // Checked only when the store holds "1"; no store or no saved answer starts unchecked.
  ligar->setChecked(armazem && armazem->ler(CHAVE_LIGAR).value_or("0") == "1");
  pergunta.setCheckBox(ligar);
  QPushButton* importar = pergunta.addButton(QString::fromUtf8("Importar"), QMessageBox::AcceptRole);
  pergunta.addButton(QString::fromUtf8("Cancelar"), QMessageBox::RejectRole);
  pergunta.setDefaultButton(importar);
  pergunta.exec();
  // Any outcome other than the Importar button ends here with nothing imported and the answer not
  // saved.
  if (pergunta.clickedButton() != importar) return;
  if (armazem) armazem->gravar(CHAVE_LIGAR, ligar->isChecked() ? "1" : "0");

  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Runs on the UI thread; the wait cursor tells the DJ the window is busy until it returns.
  const ImportacaoDoPendrive r = importarPendrive(bib, {pasta, ligar->isChecked(), {}});
  QApplication::restoreOverrideCursor();
  QMessageBox fim(pai);
  fim.setObjectName("relatorioDoPendrive");
  fim.setWindowTitle(QString::fromUtf8("Pendrive de CDJ"));
  if (!r.ok()) {
    fim.setIcon(QMessageBox::Warning);
    fim.setText(q(r.erro) + QString::fromUtf8(" Nada foi importado."));
  } else {
    std::string texto = resumoDoRelatorio(r.relatorio);
    // One linked track gets the singular wording, two or more the plural; zero adds no line.
    if (r.ligadas > 0)
      texto += "\n" + std::to_string(r.ligadas) + (r.ligadas == 1 ? " faixa ligada à música" : " faixas ligadas às músicas") +
               " do computador.";
    fim.setText(q(texto));
  }
  fim.exec();
}

}  // namespace k7
