/*
 * Runs one export from request to report. It lays out the stick's files, writes them, reads the
 * written database back from the stick, and removes the previous export's dropped files only when
 * the caller's callback agrees. frasesDoRelatorio turns the result into sentences. A failed write
 * or an unreadable read-back returns early with erro set, and no removal is offered.
 */
#include "dj/exportacao/exportar.h"

#include <algorithm>
#include <exception>

#include "base/plural.h"
#include "dj/exportacao/pdb.h"
#include "native/pendrive.h"

namespace k7 {

// pedido is taken by value so its tracks and left-out list can be moved into the layout and the
// result.
ResultadoDaExportacao exportar(PedidoDeExportacao pedido) {
  ResultadoDaExportacao r;
  r.deixadas = std::move(pedido.deixadas);
  const MapaDoPendrive mapa = montarPendrive(std::move(pedido.faixas), pedido.opcoes);
  r.arquivos = mapa.size();
  r.gravacao = gravarPendrive(pedido.raiz, mapa, pedido.gravacao);
  // On a failed write the read-back is skipped, and the write's own message becomes the export's
  // error.
  if (!r.gravacao.ok()) {
    r.erro = r.gravacao.erro;
    return r;
  }
  // Read back through the same path checks as the writes, as a player will read it.
  try {
    const LeituraPdb pdb = lerPdb(lerDoPendrive(pedido.raiz, CAMINHO_DO_PDB));
    r.faixasLidas = pdb.faixas.size();
    for (const auto& p : pdb.playlists) {
      if (p.folder) continue;
      // Folders are skipped. The first real playlist's name is kept for the single-playlist
      // sentence, and every one is counted.
      if (r.playlistsLidas++ == 0) r.playlistLida = p.name;
    }
  } catch (const std::exception& e) {
    r.erro = std::string("Não consegui ler o pendrive de volta: ") + e.what();
    return r;
  }
  // The callback runs only when the write found old files; without a callback, or on false,
  // remocao stays empty.
  if (!r.gravacao.antigas.empty() && pedido.removerAntigas && pedido.removerAntigas(r.gravacao.antigas))
    r.remocao = removerAntigas(pedido.raiz, r.gravacao.antigas);
  return r;
}

std::vector<std::string> frasesDoRelatorio(const ResultadoDaExportacao& r) {
  // One playlist is named; a tree is counted.
  const std::string lido = r.playlistsLidas > 1
                               ? "Lido de volta: " + contagem(r.faixasLidas, "faixa", "faixas") + " em " +
                                     contagem(r.playlistsLidas, "playlist", "playlists") + "."
                               : "Lido de volta: " + contagem(r.faixasLidas, "faixa", "faixas") + ", playlist \"" +
                                     r.playlistLida + "\".";
  std::vector<std::string> f = {"Pendrive pronto.", relatorioDaGravacao(r.gravacao),
                                lido + " Ejete o pendrive antes de tirar."};
  if (!r.deixadas.empty()) {
    // Counted by reason, in the order the reasons first appear.
    std::vector<std::pair<std::string, std::size_t>> porMotivo;
    for (const auto& d : r.deixadas) {
      // A linear search over the reasons keeps them in the order they first appear, which a hash
      // map would not.
      auto it = std::find_if(porMotivo.begin(), porMotivo.end(), [&](const auto& m) { return m.first == d.motivo; });
      if (it == porMotivo.end())
        porMotivo.push_back({d.motivo, 1});
      else
        ++it->second;
    }
    std::string porque;
    // For example, reasons "sem análise", "sem o arquivo", "sem análise" give "2 sem análise, 1
    // sem o arquivo".
    for (const auto& [motivo, n] : porMotivo) porque += (porque.empty() ? "" : ", ") + std::to_string(n) + " " + motivo;
    f.push_back(contagem(r.deixadas.size(), "faixa ficou de fora", "faixas ficaram de fora") + " (" + porque + ").");
  }
  // Shown only when the write rewrote audio files it found different on the stick.
  if (const std::size_t n = r.gravacao.musicasDiferentes; n > 0)
    f.push_back(contagem(n, "música do pendrive estava diferente e foi gravada", "músicas do pendrive estavam diferentes e foram gravadas") +
                " de novo.");
  if (!r.gravacao.copia.empty()) f.push_back("O export anterior ficou guardado em " + r.gravacao.copia + ".");
  return f;
}

}  // namespace k7
