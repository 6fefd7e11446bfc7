#pragma once
// "Importar ▸ Pendrive de CDJ...": the stick's folder chosen, the DJ asked once whether to link
// the stick's tracks to the same files on the computer, the import, and its report.

#include <filesystem>

class QWidget;

namespace k7 {

class Biblioteca;
class Armazem;

// The whole item, dialogs included. UI thread.
void importarPendriveDaJanela(QWidget* pai, Biblioteca& bib, Armazem* armazem);
// The same once the folder is chosen: the question ("perguntaDoPendrive", its check box
// "ligarAoComputador"), the import and the report ("relatorioDoPendrive").
void importarPendriveDaPasta(QWidget* pai, Biblioteca& bib, Armazem* armazem, const std::filesystem::path& pasta);

}  // namespace k7
