#pragma once
// The DJ's playlists and folders: a tree of nodes (a folder holds playlists and folders, a
// playlist holds entries, each the key of a track of the collection, the same key any number of
// times). This is the tree as the collection holds it in memory, on the UI thread; the collection
// (dj/colecao/biblioteca.h) checks the keys, writes every change to the store and announces it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace k7 {

// The folder the history playlists live in, at the tree's root.
inline constexpr std::string_view PASTA_DO_HISTORICO = "Histórico";

struct NoDePlaylist {
  std::int64_t id = 0;
  std::int64_t pai = 0;  // 0: the root
  int ordem = 0;         // among its parent's children, 0, 1, 2...
  std::string nome;
  bool pasta = false;
  bool operator==(const NoDePlaylist&) const = default;
};

struct EntradaDePlaylist {
  std::string chave;
  std::optional<std::int64_t> tocadaEm;  // when it was played (ms since the epoch), history entries only
  bool operator==(const EntradaDePlaylist&) const = default;
};

class Playlists {
 public:
  // Every node, parents before their children and siblings in their order (depth first): the
  // order a tree view fills in.
  const std::vector<NoDePlaylist>& arvore() const { return arvore_; }
  const NoDePlaylist* no(std::int64_t id) const;
  // A folder's children (0: the root's), in order.
  std::vector<std::int64_t> filhos(std::int64_t pai) const;
  // A playlist's entries in order; none for a folder or an unknown id.
  const std::vector<EntradaDePlaylist>* entradas(std::int64_t id) const;
  // The names from the root down to the node, joined by "/".
  std::string caminho(std::int64_t id) const;
  // The folders (pasta) or playlists named so at any depth, or the one a path "A/B/C" from the
  // root leads to; a name that holds "/" and leads nowhere as a path is looked up whole.
  std::vector<std::int64_t> procurar(std::string_view nomeOuCaminho, bool pasta) const;
  // Whether `id` is `ancestral` or lies under it.
  bool dentroDe(std::int64_t id, std::int64_t ancestral) const;

  // Each change says whether it was made. `posicao` counts among the parent's children (for a
  // move, without the node moved); out of range puts the node last. Names are not empty.
  std::optional<std::int64_t> criar(std::int64_t pai, std::string nome, bool pasta, int posicao = -1);
  bool renomear(std::int64_t id, std::string nome);
  // The node and everything under it; returns the ids removed (none when `id` is unknown).
  std::vector<std::int64_t> apagar(std::int64_t id);
  // Refuses a folder into itself or its own descendants, and any node under a playlist.
  bool mover(std::int64_t id, std::int64_t pai, int posicao);
  // Inserts before `posicao` (out of range: at the end). How many went in.
  int adicionar(std::int64_t id, std::vector<EntradaDePlaylist> novas, int posicao = -1);
  // The entries at these positions; positions out of range are ignored.
  bool tirar(std::int64_t id, std::vector<int> posicoes);
  // The entries at `posicoes` move, in their order, to stand before the entry now at `destino`
  // (the list's size: to the end), as a dropped selection lands.
  bool reordenar(std::int64_t id, std::vector<int> posicoes, int destino);
  // Drops every entry of the key; returns the playlists that lost one.
  std::vector<std::int64_t> tirarChave(const std::string& chave);

  // Replaces everything with what the store held. A node whose parent is missing, is a playlist
  // or would close a loop goes to the root; orders are made dense; entries of unknown playlists
  // are dropped.
  void carregar(std::vector<NoDePlaylist> nos,
                std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas);

 private:
  bool podeConter(std::int64_t pai) const;
  // Sets the dense order of a parent's children from `ids`.
  void ordenar(std::int64_t pai, const std::vector<std::int64_t>& ids);
  void refazerArvore();

  std::unordered_map<std::int64_t, NoDePlaylist> nos_;
  std::unordered_map<std::int64_t, std::vector<EntradaDePlaylist>> entradas_;
  std::vector<NoDePlaylist> arvore_;
  std::int64_t proximo_ = 1;
};

}  // namespace k7
