#pragma once
// The window's look: the colours and sizes every panel shares.

#include <QColor>
#include <QString>

class QApplication;

namespace k7::tema {

inline const QColor FUNDO{0x0a, 0x0b, 0x0d};
inline const QColor PAINEL{0x12, 0x14, 0x18};
inline const QColor LINHAS{0x23, 0x26, 0x2c};
inline const QColor TEXTO{0xd7, 0xdc, 0xe3};
inline const QColor APAGADO{0x7b, 0x83, 0x90};
inline const QColor AZUL{0x3c, 0x82, 0xff};
inline const QColor VERMELHO{0xff, 0x3b, 0x3b};
inline const QColor VERDE{0x28, 0xeb, 0x5a};
inline const QColor LARANJA{0xff, 0x78, 0x1e};

inline constexpr int FONTE_PX = 13;

// The style sheet of the whole window (buttons, selectors, fields, pills, panels).
QString folhaDeEstilo();
// Font and style sheet on the application.
void aplicar(QApplication& app);

}  // namespace k7::tema
