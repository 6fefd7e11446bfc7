/*
 * Keeps playlist nodes in one map by id and each playlist's entries in another, with arvore_ as a
 * depth-first copy rebuilt after every node change. Node changes go through ordenar, which
 * rewrites a parent's children as orders 0, 1, 2..., and then refazerArvore; entry changes touch
 * only entradas_. carregar repairs stored data so every node reaches the root, and criar and mover
 * refuse changes that would break that.
 */
#include "dj/colecao/playlists.h"

#include <algorithm>
#include <map>
#include <set>

namespace k7 {

const NoDePlaylist* Playlists::no(std::int64_t id) const {
  const auto it = nos_.find(id);
  return it == nos_.end() ? nullptr : &it->second;
}

std::vector<std::int64_t> Playlists::filhos(std::int64_t pai) const {
  std::vector<const NoDePlaylist*> r;
  for (const auto& [_, n] : nos_)
    if (n.pai == pai) r.push_back(&n);
  // Siblings sort by ordem with ties broken by id, so the order is stable even before ordenar
  // makes it dense.
  std::sort(r.begin(), r.end(), [](auto* a, auto* b) { return a->ordem != b->ordem ? a->ordem < b->ordem : a->id < b->id; });
  std::vector<std::int64_t> ids;
  ids.reserve(r.size());
  for (auto* n : r) ids.push_back(n->id);
  return ids;
}

const std::vector<EntradaDePlaylist>* Playlists::entradas(std::int64_t id) const {
  const auto it = entradas_.find(id);
  return it == entradas_.end() ? nullptr : &it->second;
}

// Walks up through the parents; an ancestral of 0 never matches, since the walk stops on reaching
// the root.
bool Playlists::dentroDe(std::int64_t id, std::int64_t ancestral) const {
  // Bounded by the node count, so a loop in damaged data cannot hang the walk.
  for (std::size_t passos = 0; id != 0 && passos <= nos_.size(); ++passos) {
    if (id == ancestral) return true;
    const auto* n = no(id);
    if (!n) return false;
    id = n->pai;
  }
  return false;
}

std::string Playlists::caminho(std::int64_t id) const {
  std::string r;
  // Names are prepended while climbing: C under B under A gives "A/B/C"; a missing node ends the
  // path where it is.
  for (std::size_t passos = 0; id != 0 && passos <= nos_.size(); ++passos) {
    const auto* n = no(id);
    if (!n) break;
    r = r.empty() ? n->nome : n->nome + "/" + r;
    id = n->pai;
  }
  return r;
}

std::vector<std::int64_t> Playlists::procurar(std::string_view nome, bool pasta) const {
  std::vector<std::int64_t> r;
  if (nome.find('/') != std::string_view::npos) {
    // Every node the path can lead to: two folders of one name at one level make it ambiguous.
    std::vector<std::int64_t> nivel{0};
    // A leading "/" is allowed and dropped.
    std::string_view resto = nome.starts_with('/') ? nome.substr(1) : nome;
    while (!nivel.empty() && !resto.empty()) {
      const auto barra = resto.find('/');
      const std::string_view parte = resto.substr(0, barra);
      resto = barra == std::string_view::npos ? std::string_view() : resto.substr(barra + 1);
      const bool ultima = resto.empty();
      std::vector<std::int64_t> proximo;
      for (auto pai : nivel)
        for (auto id : filhos(pai)) {
          const auto* n = no(id);
          // Parts before the last must be folders; only the last must be of the kind asked for.
          if (n->nome == parte && (ultima ? n->pasta == pasta : n->pasta)) proximo.push_back(id);
        }
      nivel = std::move(proximo);
    }
    // A path that matched nothing, or "/" alone, which leaves the root as the only level, falls
    // through to a search for the whole text as one name.
    if (!nivel.empty() && nivel.front() != 0) return nivel;
  }
  // The fallback scans arvore_, so results come in tree order.
  for (const auto& n : arvore_)
    if (n.pasta == pasta && n.nome == nome) r.push_back(n.id);
  return r;
}

bool Playlists::podeConter(std::int64_t pai) const {
  // The root holds anything; otherwise only an existing folder can.
  if (pai == 0) return true;
  const auto* n = no(pai);
  return n && n->pasta;
}

void Playlists::ordenar(std::int64_t pai, const std::vector<std::int64_t>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Also sets the parent, which is how criar and mover attach a node; `at` throws for an id not
    // in nos_.
    auto& n = nos_.at(ids[i]);
    n.pai = pai;
    n.ordem = static_cast<int>(i);
  }
}

// Nodes are grouped by parent and sorted as filhos sorts them, then walked from the root; a node
// not reachable from 0 stays out of arvore_.
void Playlists::refazerArvore() {
  std::map<std::int64_t, std::vector<const NoDePlaylist*>> porPai;
  for (const auto& [_, n] : nos_) porPai[n.pai].push_back(&n);
  for (auto& [_, v] : porPai)
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->ordem != b->ordem ? a->ordem < b->ordem : a->id < b->id; });
  arvore_.clear();
  arvore_.reserve(nos_.size());
  // Depth first with an explicit stack: children pushed in reverse come out in order.
  std::vector<const NoDePlaylist*> aFazer;
  const auto empilhar = [&](std::int64_t pai) {
    const auto it = porPai.find(pai);
    if (it == porPai.end()) return;
    for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) aFazer.push_back(*r);
  };
  empilhar(0);
  while (!aFazer.empty()) {
    const NoDePlaylist* n = aFazer.back();
    aFazer.pop_back();
    arvore_.push_back(*n);
    empilhar(n->id);
  }
}

std::optional<std::int64_t> Playlists::criar(std::int64_t pai, std::string nome, bool pasta, int posicao) {
  if (nome.empty() || !podeConter(pai)) return std::nullopt;
  const std::int64_t id = proximo_++;
  nos_[id] = NoDePlaylist{id, pai, 0, std::move(nome), pasta};
  // A new playlist gets an empty entry list, so entradas() finds it.
  if (!pasta) entradas_[id];
  auto irmaos = filhos(pai);
  std::erase(irmaos, id);
  // Example: with three siblings, posicao 1 lands second, while -1 or 7 lands last.
  const auto onde = posicao < 0 || posicao > static_cast<int>(irmaos.size()) ? irmaos.size() : static_cast<std::size_t>(posicao);
  irmaos.insert(irmaos.begin() + static_cast<std::ptrdiff_t>(onde), id);
  ordenar(pai, irmaos);
  refazerArvore();
  return id;
}

bool Playlists::renomear(std::int64_t id, std::string nome) {
  const auto it = nos_.find(id);
  if (it == nos_.end() || nome.empty()) return false;
  it->second.nome = std::move(nome);
  refazerArvore();
  return true;
}

std::vector<std::int64_t> Playlists::apagar(std::int64_t id) {
  const auto* n = no(id);
  if (!n) return {};
  // The parent is read before erasing, since `n` points into nos_.
  const std::int64_t pai = n->pai;
  std::vector<std::int64_t> idos;
  for (const auto& [outro, _] : nos_)
    if (dentroDe(outro, id)) idos.push_back(outro);
  for (auto x : idos) {
    nos_.erase(x);
    entradas_.erase(x);
  }
  // The remaining siblings close the gap: orders 0 and 2 become 0 and 1.
  ordenar(pai, filhos(pai));
  refazerArvore();
  return idos;
}

bool Playlists::mover(std::int64_t id, std::int64_t pai, int posicao) {
  const auto* n = no(id);
  // Refuses an unknown node, a parent that cannot hold children, and a parent equal to or under
  // the node.
  if (!n || !podeConter(pai) || dentroDe(pai, id)) return false;
  const std::int64_t antigo = n->pai;
  auto irmaos = filhos(pai);
  std::erase(irmaos, id);
  const auto onde = posicao < 0 || posicao > static_cast<int>(irmaos.size()) ? irmaos.size() : static_cast<std::size_t>(posicao);
  irmaos.insert(irmaos.begin() + static_cast<std::ptrdiff_t>(onde), id);
  ordenar(pai, irmaos);
  // The old parent's children are renumbered to close the gap the node left.
  if (antigo != pai) ordenar(antigo, filhos(antigo));
  refazerArvore();
  return true;
}

int Playlists::adicionar(std::int64_t id, std::vector<EntradaDePlaylist> novas, int posicao) {
  const auto it = entradas_.find(id);
  if (it == entradas_.end() || novas.empty()) return 0;
  auto& v = it->second;
  // Example: with 5 entries, posicao 2 inserts before the third, while -1 or 9 appends.
  const auto onde = posicao < 0 || posicao > static_cast<int>(v.size()) ? v.size() : static_cast<std::size_t>(posicao);
  const int n = static_cast<int>(novas.size());
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(onde), std::make_move_iterator(novas.begin()),
           std::make_move_iterator(novas.end()));
  return n;
}

bool Playlists::tirar(std::int64_t id, std::vector<int> posicoes) {
  const auto it = entradas_.find(id);
  if (it == entradas_.end()) return false;
  auto& v = it->second;
  std::set<int> quais;
  // A set drops repeated positions and keeps them sorted, so each entry goes once.
  for (int p : posicoes)
    if (p >= 0 && p < static_cast<int>(v.size())) quais.insert(p);
  if (quais.empty()) return false;
  std::vector<EntradaDePlaylist> ficam;
  ficam.reserve(v.size() - quais.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!quais.contains(static_cast<int>(i))) ficam.push_back(std::move(v[i]));
  v = std::move(ficam);
  return true;
}

bool Playlists::reordenar(std::int64_t id, std::vector<int> posicoes, int destino) {
  const auto it = entradas_.find(id);
  if (it == entradas_.end()) return false;
  auto& v = it->second;
  const int tam = static_cast<int>(v.size());
  std::set<int> quais;
  for (int p : posicoes)
    if (p >= 0 && p < tam) quais.insert(p);
  if (quais.empty()) return false;
  // Destino is clamped to 0..size.
  destino = std::clamp(destino, 0, tam);
  std::vector<EntradaDePlaylist> movidas, resto;
  int antesDoDestino = 0;  // entries that stay and stand before the drop point
  for (int i = 0; i < tam; ++i) {
    if (quais.contains(i)) {
      movidas.push_back(std::move(v[static_cast<std::size_t>(i)]));
    } else {
      antesDoDestino += i < destino;
      resto.push_back(std::move(v[static_cast<std::size_t>(i)]));
    }
  }
  // Example: [a,b,c,d,e] with positions {1,3} and destino 4: moved [b,d], staying [a,c,e], of
  // which a and c stand before 4, giving [a,c,b,d,e].
  resto.insert(resto.begin() + antesDoDestino, std::make_move_iterator(movidas.begin()),
               std::make_move_iterator(movidas.end()));
  v = std::move(resto);
  return true;
}

std::vector<std::int64_t> Playlists::tirarChave(const std::string& chave) {
  std::vector<std::int64_t> r;
  for (auto& [id, v] : entradas_)
    if (std::erase_if(v, [&](const EntradaDePlaylist& e) { return e.chave == chave; }) > 0) r.push_back(id);
  // Sorted because the map's iteration order is unspecified.
  std::sort(r.begin(), r.end());
  return r;
}

void Playlists::carregar(std::vector<NoDePlaylist> nos,
                         std::vector<std::pair<std::int64_t, std::vector<EntradaDePlaylist>>> entradas) {
  nos_.clear();
  entradas_.clear();
  proximo_ = 1;
  for (auto& n : nos) {
    // Ids of zero or below and repeated ids are skipped, keeping the first.
    if (n.id <= 0 || nos_.contains(n.id)) continue;
    if (n.nome.empty()) n.nome = n.pasta ? "Pasta" : "Playlist";
    // proximo_ ends above every loaded id, so criar never reuses one.
    proximo_ = std::max(proximo_, n.id + 1);
    nos_[n.id] = std::move(n);
  }
  // Parents that do not hold children, and loops, are cut at the root.
  std::vector<std::int64_t> soltos;
  for (auto& [id, n] : nos_) {
    // Collected first and cut afterwards, so podeConter judges every node against the data as
    // loaded.
    if (n.pai != 0 && !podeConter(n.pai)) soltos.push_back(id);
  }
  for (auto id : soltos) nos_.at(id).pai = 0;
  for (auto& [id, n] : nos_) {
    std::int64_t x = n.pai;
    // Climbs from the parent; reaching the node itself, or taking more steps than there are nodes,
    // means a loop and the node goes to the root. `at` holds because after the cut above every
    // parent left is an existing folder.
    for (std::size_t passos = 0; x != 0; ++passos) {
      if (x == id || passos > nos_.size()) {
        n.pai = 0;
        break;
      }
      x = nos_.at(x).pai;
    }
  }
  std::set<std::int64_t> pais{0};
  for (const auto& [_, n] : nos_) pais.insert(n.pai);
  // Makes each parent's orders dense, the root's included.
  for (auto p : pais) ordenar(p, filhos(p));
  for (auto& [id, n] : nos_)
    if (!n.pasta) entradas_[id];
  // Stored entries for ids without a list, folders or unknown ids, are dropped.
  for (auto& [id, v] : entradas) {
    const auto it = entradas_.find(id);
    if (it != entradas_.end()) it->second = std::move(v);
  }
  refazerArvore();
}

}  // namespace k7
