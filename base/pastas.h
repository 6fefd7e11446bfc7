#pragma once
#include <filesystem>

namespace k7 {

// Folder of the user's data (collection, key-value store). K7DJ_DADOS overrides it;
// otherwise $XDG_DATA_HOME/k7dj (~/.local/share/k7dj) or %APPDATA%\K7 DJ.
std::filesystem::path pastaDeDados();
// Folder of the user's settings file: K7DJ_CONFIG_DIR, else $XDG_CONFIG_HOME/k7dj
// (~/.config/k7dj) or %APPDATA%\K7 DJ.
std::filesystem::path pastaDeConfiguracao();

}  // namespace k7
