#include "app/inicio.h"

#include <QApplication>
#include <QObject>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/atualizacao_ui.h"
#include "app/janela.h"
#include "app/laco_qt.h"
#include "app/servicos_qt.h"
#include "app/tema.h"
#include "native/inicio.h"
#include "native/midi.h"
#include "native/pendrive.h"
#include "native/ponte.h"
#include "native/servicos.h"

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

int iniciarJanela(int argc, char** argv) {
  // Posts and timers of the core land on this object, which lives on the main thread.
  QObject despachante;
  LacoQt laco(&despachante);

  // The shell's services, in order: dialog, HTTP, URL opener, updater, process.
  Servicos servicos;
  servicos.dialogo = std::make_unique<DialogoQt>();
  servicos.http =
      std::make_unique<ClienteHttp>(std::vector<std::string>(config::ESCOPO_HTTP.begin(), config::ESCOPO_HTTP.end()));
  servicos.abridor = std::make_unique<AbridorQt>();
  servicos.httpAtualizacao = std::make_unique<ClienteHttp>();
  servicos.relancar = [argv] { Atualizador::relancar(argv); };

  // Native state and the command handler.
  Ponte ponte(laco);
  auto midi = criarMidi(ponte, servicoMidiDoSistema());
  Pendrive pendrive;
  pendrive.registrar(ponte);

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
    std::cerr << "unable to create thread with 8MiB stack\n";
    return FALHA_NO_INICIO;
  }
  if (!erro.empty()) {
    std::cerr << erro << '\n';
    return FALHA_NO_INICIO;
  }
  servicos.atualizador = std::make_unique<Atualizador>(contexto.ajustes, *servicos.httpAtualizacao);
  if (!contexto.armazem->disponivel())
    std::cerr << "k7dj: sem armazenamento persistente nesta sessão: " << contexto.armazem->motivo() << '\n';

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

  JanelaPrincipal janela;
  janela.show();
  abrindo = false;
  procurarAtualizacao(&janela, funcoesReais(contexto.ajustes, servicos.relancar));
  return app.exec();
}

}  // namespace k7
