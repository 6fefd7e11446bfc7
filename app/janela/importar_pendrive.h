#pragma once
// "Importar ▸ Pendrive de CDJ...": the stick's folder chosen, the DJ asked once whether to link
// the stick's tracks to the same files on the computer, the import, and its report.

class QWidget;

namespace k7 {

class Biblioteca;
class Armazem;

// The whole item, dialogs included. UI thread.
void importarPendriveDaJanela(QWidget* pai, Biblioteca& bib, Armazem* armazem);

}  // namespace k7
