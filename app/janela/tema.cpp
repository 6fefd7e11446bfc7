/*
 * Builds one style sheet for every widget and puts it, with a font and a palette, on the
 * application. Widgets get their rules by object name (#aviso, #barraTopo) or by dynamic property
 * (forte, pill, ok, papel). A panel therefore changes its look by setting those names and
 * properties, not by styling itself.
 */
#include "app/janela/tema.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace k7::tema {

QString folhaDeEstilo() {
  // The hex colours repeat the constants of tema.h as literals, so a colour changed there needs
  // the same change here. Qt matches property selectors when it polishes a widget. A property set
  // after that shows only once the widget is re-polished.
  return QStringLiteral(R"css(
QWidget { color: #d7dce3; font-size: 13px; }
QMainWindow, #raiz, #conteudo { background: #0a0b0d; }
QScrollArea { border: none; background: #0a0b0d; }

QPushButton, QComboBox, QLineEdit {
  background: #1b1e24; border: 1px solid #30343c; border-radius: 6px; padding: 5px 10px; color: #d7dce3;
}
QPushButton:hover, QComboBox:hover, QLineEdit:hover { border-color: #4b5160; }
QPushButton:disabled { color: #7b8390; }
QPushButton[forte="true"] { background: #ff781e; border-color: #ff781e; color: #120800; font-weight: bold; }
QPushButton[forte="true"]:hover { border-color: #ffa060; }

#barraTopo { background: #07080a; border-bottom: 1px solid #23262c; }
#marca { font-size: 16px; }
QLabel[pill="true"] {
  color: #7b8390; font-size: 12px; border: 1px solid #23262c; border-radius: 10px; padding: 2px 9px;
}
QLabel[pill="true"][ok="true"] { color: #28eb5a; border-color: #1d5a2e; }

#onda1, #onda2 { background: #05070a; border: 1px solid #23262c; border-radius: 6px; }
#rotuloCabine { color: #c3cad2; font-size: 11px; letter-spacing: 2px; }
#cabecalho1, #cabecalho2 { color: #d7dce3; background: #121418; border: 1px solid #23262c; border-radius: 6px; padding: 4px 10px; font-family: "DejaVu Sans Mono", monospace; }
#cabecalho1 { border-left: 3px solid #3c82ff; }
#cabecalho2 { border-left: 3px solid #ff3b3b; }
QSplitter#divisor::handle { background: transparent; }
QSplitter#divisor::handle:hover { background: #23262c; border-radius: 3px; }
QFrame[papel="lugarPainel"] { background: #121418; border: 1px solid #23262c; border-radius: 8px; }
#navegador { background: #121418; border: 1px solid #23262c; border-radius: 8px; }
#aba { font-weight: bold; border-bottom: 2px solid #ff781e; padding: 4px 2px; }
#dica { color: #7b8390; }

QFrame[papel="painelLateral"] { background: #101216; border: 1px solid #2b2f37; border-radius: 10px; }
#cabecalhoPainel, #rolagemPainel, #conteudoPainel { background: transparent; border: none; }
#tituloPainel { font-weight: bold; }
#fecharPainel { background: transparent; border: none; font-size: 18px; padding: 0 6px; color: #7b8390; }
#fecharPainel:hover { color: #d7dce3; }
QLabel[papel="secao"] { color: #7b8390; font-size: 11px; }
#aviso { color: #ff781e; padding-left: 8px; }
#bGravar:checked { background: #3a0d0d; border-color: #ff3b3b; color: #ff6b6b; font-weight: bold; }
)css");
}

void aplicar(QApplication& app) {
  QFont f;
  // Families are tried in order, and the last two are generic fallbacks, so some font resolves on
  // any system.
  f.setFamilies({QStringLiteral("Helvetica Neue"), QStringLiteral("Arial"), QStringLiteral("system-ui"),
                 QStringLiteral("sans-serif")});
  f.setPixelSize(FONTE_PX);
  app.setFont(f);
  // The palette colours whatever the sheet leaves unstyled, with the same values the sheet uses
  // for window, text and buttons.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, FUNDO);
  p.setColor(QPalette::WindowText, TEXTO);
  p.setColor(QPalette::Base, PAINEL);
  p.setColor(QPalette::Text, TEXTO);
  p.setColor(QPalette::Button, QColor(0x1b, 0x1e, 0x24));
  p.setColor(QPalette::ButtonText, TEXTO);
  app.setPalette(p);
  app.setStyleSheet(folhaDeEstilo());
}

}  // namespace k7::tema
