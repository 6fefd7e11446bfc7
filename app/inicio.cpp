#include "app/inicio.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <sstream>
#include <string_view>
#include <QObject>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/instancia_unica.h"
#include "app/janela/atualizacao_ui.h"
#include "app/janela/cabine.h"
#include "app/janela/paineis.h"
#include "app/linha_de_comando/linha_de_comando.h"
#include "app/sessao.h"
#include "app/linha_de_comando/subcomandos.h"
#include "app/janela/janela.h"
#include "app/laco_qt.h"
#include "app/janela/tema.h"
#include "base/arquivos.h"
#include "base/pastas.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "native/atualizador.h"
#include "native/configuracao.h"
#include "native/pilha.h"

namespace k7 {
namespace {

// A failure to start exits like a crash of the start-up code would: status 101.
constexpr int FALHA_NO_INICIO = 101;
const char* const NAO_ABRIU = "não consegui abrir o K7 DJ";

bool abrindo = true;

void mensagensQt(QtMsgType tipo, const QMessageLogContext&, const QString& msg) {
  std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
  if (tipo == QtFatalMsg && abrindo) {
    // Qt gives up on a platform it cannot open; say what that means to the user.
    std::fprintf(stderr, "%s\n", NAO_ABRIU);
    std::fflush(stderr);
    std::_Exit(FALHA_NO_INICIO);
  }
}

bool haTela() {
#if defined(__linux__)
  const char* plataforma = std::getenv("QT_QPA_PLATFORM");
  if (plataforma && *plataforma) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
#else
  return true;
#endif
}

}  // namespace

ContextoApp montarContexto() {
  ContextoApp c;
  c.ajustes = lerAjustes();
  c.armazem = std::make_unique<Armazem>(Armazem::padrao());
  return c;
}

namespace {

// Nobody can answer a dialog on the offscreen or minimal platforms (tests, scripts).
bool alguemVe() {
  const QString p = QGuiApplication::platformName();
  return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

// A message a user started from the desktop would never see on standard error: it goes to both.
void falhaFatal(const std::string& msg) {
  std::cerr << msg << '\n';
  if (!alguemVe()) return;
  QMessageBox caixa(QMessageBox::Critical, QStringLiteral("K7 DJ"), QString::fromStdString(msg), QMessageBox::Ok);
  caixa.exec();
}

// A problem the program can live with: said once, in a dialog that does not stop anything.
void avisoNaoModal(QWidget* janela, const QString& msg) {
  if (!alguemVe()) return;
  auto* caixa = new QMessageBox(QMessageBox::Warning, QStringLiteral("K7 DJ"), msg, QMessageBox::Ok, janela);
  caixa->setAttribute(Qt::WA_DeleteOnClose);
  caixa->setModal(false);
  caixa->show();
}

bool mudoNoAmbiente() {
  const char* v = std::getenv("K7DJ_MUDO");
  return v && *v && std::string_view(v) != "0";
}

std::filesystem::path pastaDeGravacoes(const Ajustes& a) {
  if (!a.pastaGravacoes.empty()) return caminhoDeUtf8(a.pastaGravacoes);
  QString musica = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (musica.isEmpty()) musica = QDir::home().filePath(QStringLiteral("Música"));
  return std::filesystem::path(musica.toStdU16String()) / u8"K7 DJ" / u8"Gravações";
}

}  // namespace

int iniciarJanela(int argc, char** argv, const std::vector<std::string>& args) {
  std::ostringstream erroDeUso;
  const auto opcoes = opcoesDaJanela(args, erroDeUso);
  if (!opcoes) {
    std::cerr << erroDeUso.str();
    return LinhaDeComando::ERRO_DE_USO;
  }
  const bool mudo = opcoes->mudo || mudoNoAmbiente();

  qInstallMessageHandler(mensagensQt);
  if (!haTela()) {
    std::cerr << NAO_ABRIU << ": nenhuma tela disponível (DISPLAY ou WAYLAND_DISPLAY)\n";
    return FALHA_NO_INICIO;
  }
  QApplication app(argc, argv);
  // Qt adopts the user's locale on Unix; numbers in files, JSON and the panels' screens are
  // written and read with a decimal point whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QString::fromUtf8(config::PRODUTO.data(), config::PRODUTO.size()));
  QApplication::setApplicationVersion(QString::fromUtf8(config::VERSAO.data(), config::VERSAO.size()));
  QApplication::setDesktopFileName(QString::fromUtf8(config::IDENTIFICADOR.data(), config::IDENTIFICADOR.size()));
  tema::aplicar(app);
  abrindo = false;

  // One window per collection: a later start hands its files and folders to the window that
  // has the collection and leaves, so two programs never write one store.
  InstanciaUnica instancia(pastaDeDados());
  {
    QStringList entregar;
    for (const std::string& a : opcoes->arquivos) {
      std::error_code ec;
      const auto p = std::filesystem::absolute(caminhoDoArgumento(a), ec);
      const std::string u = caminhoParaUtf8(ec ? caminhoDoArgumento(a) : p);
      entregar << QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
    }
    switch (instancia.assumir(entregar)) {
      case InstanciaUnica::Resultado::primeira:
        break;
      case InstanciaUnica::Resultado::entregue:
        std::cerr << "k7dj: o K7 DJ já está aberto com esta coleção"
                  << (entregar.isEmpty() ? "; a janela dele vem para a frente.\n"
                                         : "; os arquivos foram entregues a ele.\n");
        return 0;
      case InstanciaUnica::Resultado::semResposta:
        std::cerr << "k7dj: outro K7 DJ está com esta coleção e não respondeu; feche-o e tente de novo.\n";
        return 1;
    }
  }

  // Posts and timers of the core land on this object, which lives on the main thread.
  QObject despachante;
  LacoQt laco(&despachante);

  // The context is built on a thread with a large stack.
  ContextoApp contexto;
  std::string erro;
  bool criou = false;
  try {
    criou = rodarComPilha(PILHA_DO_CONTEXTO, [&] { contexto = montarContexto(); });
  } catch (const std::exception& e) {
    erro = e.what();
    criou = true;
  }
  if (!criou) {
    falhaFatal("unable to create thread with 8MiB stack");
    return FALHA_NO_INICIO;
  }
  if (!erro.empty()) {
    falhaFatal(erro);
    return FALHA_NO_INICIO;
  }
  QStringList avisos;
  if (!contexto.armazem->disponivel()) {
    const std::string m = "sem armazenamento persistente nesta sessão: " + contexto.armazem->motivo();
    std::cerr << "k7dj: " << m << '\n';
    avisos << QStringLiteral("O K7 DJ não conseguiu abrir seus dados (%1). Nada desta sessão será guardado.")
                  .arg(QString::fromStdString(contexto.armazem->motivo()));
  }

  OpcoesSessao os;
  os.mudo = mudo;
  // The sound device chosen last time, while it is still there.
  if (const auto d = contexto.armazem->ler("k7.dispositivo"); d && !d->empty())
    for (const auto& e : listarDispositivos())
      if (e.nome == *d) os.saida.dispositivo = *d;
  if (contexto.armazem->disponivel()) os.pastaDados = pastaDeDados();
  Sessao sessao(laco, *contexto.armazem, std::move(os));
  if (!mudo && sessao.dispositivo().nulo()) {
    std::cerr << "k7dj: nenhuma placa de som encontrada; o K7 DJ segue sem som\n";
    avisos << QStringLiteral("Nenhuma placa de som encontrada: o K7 DJ abre, mas sem som.");
  }

  JanelaPrincipal janela;
  janela.lembrarEm(*contexto.armazem);
  auto* cabine = new Cabine(sessao, janela, pastaDeGravacoes(contexto.ajustes));
  new Paineis(sessao, janela, *contexto.armazem);
  auto avisoBib =
      sessao.bib().aoAvisar([&janela](const std::string& m) { janela.mostrarAviso(QString::fromStdString(m), 0); });
  instancia.aoReceber = [&janela, &sessao](const QStringList& argumentos) {
    std::vector<std::filesystem::path> caminhos;
    for (const QString& a : argumentos) caminhos.push_back(caminhoDeUtf8(a.toStdString()));
    sessao.bib().importar(std::move(caminhos));
    janela.setWindowState(janela.windowState() & ~Qt::WindowMinimized);
    janela.show();
    janela.raise();
    janela.activateWindow();
  };
  janela.show();
  for (const QString& a : avisos) avisoNaoModal(&janela, a);
  // Starting again after an update: the same program with the same arguments.
  procurarAtualizacao(&janela, funcoesReais(contexto.ajustes, [argv] { Atualizador::relancar(argv); }));

  // The stored collection is read in the background while the window paints and answers; the
  // files of the command line wait for it (so a file already in the collection is recognised),
  // the recording asked for does not.
  if (opcoes->gravar) laco.post([&, cabine] { cabine->alternarGravacao(caminhoDoArgumento(*opcoes->gravar)); });
  sessao.bib().restaurarAoFundo([&](int) {
    // Files gone or changed since the last run, and files new in the collection's folders.
    sessao.bib().procurar();
    std::vector<std::filesystem::path> caminhos;
    for (const std::string& a : opcoes->arquivos) {
      std::error_code ec;
      const auto p = caminhoDoArgumento(a);
      if (std::filesystem::exists(p, ec)) {
        caminhos.push_back(p);
      } else {
        std::cerr << "k7dj: " << a << ": não encontrado\n";
        janela.mostrarAviso(QStringLiteral("Não consegui abrir %1").arg(QString::fromStdString(a)));
      }
    }
    sessao.bib().importar(std::move(caminhos));
  });
  const int status = app.exec();
  if (sessao.gravador().gravando()) sessao.pararGravacao();
  return status;
}

}  // namespace k7
