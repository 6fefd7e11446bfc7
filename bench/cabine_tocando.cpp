// The program's booth playing on its own, for the CPU measurement of bench/cpu_programa: the same
// session, window, strips and frame loop the program builds, two tracks loaded from the command
// line and playing, keylock on deck A, the ECHO beat effect and the FILTER colour effect on.
// Runs until killed.
//
//   cabine_tocando FAIXA1 FAIXA2

#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "app/janela/cabine.h"
#include "app/janela/janela.h"
#include "app/laco_qt.h"
#include "app/sessao.h"
#include "app/janela/tema.h"
#include "base/armazem.h"
#include "dj/colecao/arquivos_de_audio.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s FAIXA1 FAIXA2\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  k7::tema::aplicar(app);
  QObject despachante;
  k7::LacoQt laco(&despachante);
  const auto pasta = std::filesystem::temp_directory_path() / "k7dj-cabine-tocando";
  k7::Armazem armazem(pasta);
  k7::OpcoesSessao o;
  o.mudo = true;
  k7::Sessao s(laco, armazem, std::move(o));
  k7::JanelaPrincipal j;
  new k7::Cabine(s, j, pasta);
  j.show();
  int feitos = 0;
  auto i = s.on<int>("carregou", [&](const int&) {
    if (++feitos < 2) return;
    s.deckA().setKeylock(true);
    s.deckA().setTempo(2);
    s.deckA().play();
    s.deckB().play();
    s.djm().definir("cor", 0.25, 1);
    s.djm().definir("fxon", true);
    std::fprintf(stderr, "tocando\n");
  });
  for (int n = 1; n <= 2; ++n) {
    auto f = std::make_shared<k7::Faixa>();
    f->titulo = argv[n];
    f->bpm = 124;
    f->audio = k7::arquivoDoDisco(argv[n]);
    s.carregar(n, f);
  }
  return app.exec();
}
