#pragma once
// The window's way in from other DJ programs and back out to them: the "Importar ▸" submenu
// (a rekordbox collection XML, an M3U list) and "Exportar ▸ Coleção para rekordbox (XML)...".

#include <QString>
#include <filesystem>

class QMenu;
class QWidget;

namespace k7 {

class Biblioteca;

// Adds the submenus to `menu`; their dialogs open over `pai`.
void adicionarImportar(QMenu& menu, QWidget* pai, Biblioteca& bib);
void adicionarExportar(QMenu& menu, QWidget* pai, Biblioteca& bib);

// The import itself, without dialogs: the file read whole, then the collection changed in one
// go (its analysis follows as for any new track). The message for the DJ: the report, or why
// nothing was imported.
QString importarArquivo(Biblioteca& bib, const std::filesystem::path& arquivo, bool usarTons);

}  // namespace k7
