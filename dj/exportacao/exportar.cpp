#include "dj/exportacao/exportar.h"

#include <exception>

#include "base/plural.h"
#include "dj/exportacao/pdb.h"
#include "native/pendrive.h"

namespace k7 {

ResultadoDaExportacao exportar(PedidoDeExportacao pedido) {
  ResultadoDaExportacao r;
  const MapaDoPendrive mapa = montarPendrive(std::move(pedido.faixas), pedido.opcoes);
  r.arquivos = mapa.size();
  r.gravacao = gravarPendrive(pedido.raiz, mapa, pedido.gravacao);
  if (!r.gravacao.ok()) {
    r.erro = r.gravacao.erro;
    return r;
  }
  // Read back through the same path checks as the writes, as a player will read it.
  try {
    const LeituraPdb pdb = lerPdb(lerDoPendrive(pedido.raiz, CAMINHO_DO_PDB));
    r.faixasLidas = pdb.faixas.size();
    r.playlistLida = pdb.playlists.empty() ? "" : pdb.playlists.front().name;
  } catch (const std::exception& e) {
    r.erro = std::string("Não consegui ler o pendrive de volta: ") + e.what();
    return r;
  }
  if (!r.gravacao.antigas.empty() && pedido.removerAntigas && pedido.removerAntigas(r.gravacao.antigas))
    r.remocao = removerAntigas(pedido.raiz, r.gravacao.antigas);
  return r;
}

std::vector<std::string> frasesDoRelatorio(const ResultadoDaExportacao& r) {
  std::vector<std::string> f = {"Pendrive pronto.", relatorioDaGravacao(r.gravacao),
                                "Lido de volta: " + contagem(r.faixasLidas, "faixa", "faixas") + ", playlist \"" +
                                    r.playlistLida + "\". Ejete o pendrive antes de tirar."};
  if (const std::size_t n = r.gravacao.musicasDiferentes; n > 0)
    f.push_back(contagem(n, "música do pendrive estava diferente e foi gravada", "músicas do pendrive estavam diferentes e foram gravadas") +
                " de novo.");
  if (!r.gravacao.copia.empty()) f.push_back("O export anterior ficou guardado em " + r.gravacao.copia + ".");
  return f;
}

}  // namespace k7
