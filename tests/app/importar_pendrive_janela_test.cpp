// "Importar ▸ Pendrive de CDJ..." once the folder is chosen: the one question, its answer kept
// for the next time, and the report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "app/janela/importar_pendrive.h"
#include "base/armazem.h"
#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "dj/exportacao/montagem_do_pendrive.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

// Answers the dialogs as they come: ticks (or not) the linking box and presses `botao`, then
// keeps the report's text and closes it.
struct Respostas {
  bool ligar = false;
  QString botao = QString::fromUtf8("Importar");
  bool perguntado = false;
  bool ligarOferecido = false;  // the box's state when the question came up
  QString relatorio;
};

void responder(Respostas& r) {
  auto* t = new QTimer;
  QObject::connect(t, &QTimer::timeout, [&r, t] {
    auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!m) return;
    if (m->objectName() == "perguntaDoPendrive") {
      r.perguntado = true;
      auto* caixa = m->findChild<QCheckBox*>("ligarAoComputador");
      r.ligarOferecido = caixa->isChecked();
      caixa->setChecked(r.ligar);
      // For people to look at.
      QDir().mkpath(K7_ARTEFATOS);
      m->grab().save(QStringLiteral(K7_ARTEFATOS "/pergunta_do_pendrive.png"));
      for (auto* b : m->buttons())
        if (b->text() == r.botao) b->click();
    } else if (m->objectName() == "relatorioDoPendrive") {
      r.relatorio = m->text();
      m->grab().save(QStringLiteral(K7_ARTEFATOS "/relatorio_do_pendrive.png"));
      m->accept();
      t->deleteLater();
    }
  });
  t->start(10);
}

TEST(ImportarPendriveDaJanela, PerguntaUmaVezImportaEMostraORelatorio) {
  teste::PastaTemporaria p;
  // A stick of two tracks from this program's export; one of them also in the music folder.
  std::vector<FaixaDoPendrive> faixas(2);
  for (int i = 0; i < 2; ++i) {
    faixas[i].arquivo = "Faixa " + std::to_string(i) + ".mp3";
    faixas[i].titulo = "Faixa " + std::to_string(i);
    faixas[i].estado = EstadoFaixa::pronta;
    faixas[i].bpm = 124;
    faixas[i].duracao = 10;
    faixas[i].hotCues = {{1, 100, "Intro"}};
    faixas[i].ondas = Ondas{};
    faixas[i].bytes = std::vector<std::uint8_t>(500 + static_cast<std::size_t>(i), 1);
  }
  std::string noPendrive;
  for (const auto& a : montarPendrive(std::move(faixas))) {
    const fs::path f = p / "stick" / a.caminho.substr(1);
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(a.bytes.data()),
                                             static_cast<std::streamsize>(a.bytes.size()));
    if (a.caminho.ends_with("Faixa 0.mp3")) noPendrive = a.caminho;
  }
  ASSERT_FALSE(noPendrive.empty());
  fs::create_directories(p / "musicas");
  fs::copy_file(p / "stick" / noPendrive.substr(1), p / "musicas/Faixa 0.mp3");
  teste::escrever(p / "musicas/nao-musica.txt", "x");

  LacoManual laco;
  Armazem armazem(p / "ajustes");
  {
    // Cancelled: nothing comes in.
    Biblioteca b(laco, std::nullopt, 1);
    Respostas r;
    r.botao = QString::fromUtf8("Cancelar");
    responder(r);
    importarPendriveDaPasta(nullptr, b, &armazem, p / "stick");
    EXPECT_TRUE(r.perguntado);
    EXPECT_TRUE(b.faixas().empty());
  }
  {
    Biblioteca b(laco, std::nullopt, 1);
    b.importar({p / "musicas"});
    b.esperarBuscas();
    laco.executarPendentes();
    ASSERT_EQ(b.faixas().size(), 1u);
    Respostas r;
    r.ligar = true;
    responder(r);
    importarPendriveDaPasta(nullptr, b, &armazem, p / "stick");
    EXPECT_FALSE(r.ligarOferecido);
    EXPECT_NE(r.relatorio.indexOf(QString::fromUtf8("1 faixa ligada à música do computador")), -1)
        << r.relatorio.toStdString();
    EXPECT_EQ(b.faixas().size(), 2u) << "the linked track merged into the one already there";
  }
  {
    // The last answer is the next default.
    Biblioteca b(laco, std::nullopt, 1);
    Respostas r;
    r.ligar = true;
    responder(r);
    importarPendriveDaPasta(nullptr, b, &armazem, p / "musicas");
    EXPECT_TRUE(r.ligarOferecido);
    EXPECT_NE(r.relatorio.indexOf(QString::fromUtf8("falta PIONEER/rekordbox/export.pdb")), -1)
        << r.relatorio.toStdString();
  }
}

}  // namespace
}  // namespace k7
