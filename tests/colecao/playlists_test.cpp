/*
 * Tests Playlists, the tree of folders and playlists with their entries, first in memory and then
 * through Biblioteca and its SQLite store. Small helpers turn a tree into a string like
 * "A[B,C[]],D" and entries into a string of one-letter keys, so each case can state its result in
 * one line. Arvore builds the same fixed tree for each case. The store tests reopen the data
 * folder and also read the entradas table directly with Banco, to check dense positions and that
 * no entry is left orphaned.
 */
#include "dj/colecao/playlists.h"

#include <gtest/gtest.h>

#include <set>

#include "base/laco_manual.h"
#include "base/sqlite.h"
#include "dj/colecao/biblioteca.h"
#include "support/colecao_teste.h"
#include "support/pasta_temporaria.h"
#include "support/wav.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

// The tree as text: "A[B,C[]],D" (a folder shows its brackets even when empty).
std::string desenho(const Playlists& p, std::int64_t pai = 0) {
  // Walks the children of pai in order and recurses into folders only. A folder always shows
  // brackets, so an empty folder and a playlist stay distinct: "B[]" versus "E".
  std::string s;
  for (auto id : p.filhos(pai)) {
    if (!s.empty()) s += ',';
    const auto* n = p.no(id);
    s += n->nome;
    if (n->pasta) s += "[" + desenho(p, id) + "]";
  }
  return s;
}

// Entries of one-letter keys: "abc" is a, b, c.
std::vector<EntradaDePlaylist> de(std::string_view letras) {
  std::vector<EntradaDePlaylist> r;
  // Each character becomes an entry with that one-letter key and no play time.
  for (char c : letras) r.push_back({std::string(1, c), std::nullopt});
  return r;
}

std::string chaves(const std::vector<EntradaDePlaylist>& v) {
  std::string s;
  for (const auto& e : v) s += e.chave;
  return s;
}

// Pastas A[B, C[D]], playlist E at the root, playlist F inside D.
struct Arvore {
  Playlists p;
  std::int64_t a, b, c, d, e, f;
  // Every criar here must succeed, since the optional is dereferenced; the result draws as
  // "A[B[],C[D[F]]],E".
  Arvore() {
    a = *p.criar(0, "A", true);
    b = *p.criar(a, "B", true);
    c = *p.criar(a, "C", true);
    d = *p.criar(c, "D", true);
    e = *p.criar(0, "E", false);
    f = *p.criar(d, "F", false);
  }
};

TEST(Playlists, APathFindsEveryNodeItCanLeadTo) {
  Arvore t;
  // Names may repeat: a second A is made at the root, with its own C and F.
  const auto a2 = *t.p.criar(0, "A", true);
  const auto f2 = *t.p.criar(*t.p.criar(a2, "C", true), "F", false);
  // begin() takes the first match for "A/C", which is the original C, so d2 is a second D beside
  // t.d.
  const auto d2 = *t.p.criar(*t.p.procurar("A/C", true).begin(), "D", true);
  const auto g = *t.p.criar(d2, "F", false);
  // "A/C" has two answers (the first A's C and the second A's); under them, D twice.
  EXPECT_EQ(t.p.procurar("A/C", true).size(), 2u);
  EXPECT_EQ(t.p.procurar("A/C/F", false), (std::vector<std::int64_t>{f2}));
  // A leading '/' is accepted; the answer holds the F under each D, in the order they were made.
  EXPECT_EQ(t.p.procurar("/A/C/D/F", false), (std::vector<std::int64_t>{t.f, g}));
  EXPECT_EQ(t.p.procurar("E", false), (std::vector<std::int64_t>{t.e}));
  EXPECT_TRUE(t.p.procurar("A/E", false).empty());
  // A single name finds every node with that name at any depth: t.f, f2 and g.
  EXPECT_EQ(t.p.procurar("F", false).size(), 3u);
}

TEST(Playlists, CreateNestsAtThePositionAskedAndRefusesAPlaylistAsParent) {
  Arvore t;
  EXPECT_EQ(desenho(t.p), "A[B[],C[D[F]]],E");
  // The position is an index among the parent's children: 0 goes first, 1 second, and 99 past the
  // end appends.
  EXPECT_TRUE(t.p.criar(0, "Z", false, 0));
  EXPECT_TRUE(t.p.criar(t.a, "M", false, 1));
  EXPECT_TRUE(t.p.criar(t.a, "Fim", false, 99));
  EXPECT_EQ(desenho(t.p), "Z,A[B[],M,C[D[F]],Fim],E");
  // Each refusal returns an empty optional and leaves the tree unchanged.
  EXPECT_FALSE(t.p.criar(t.e, "X", false)) << "a playlist holds no nodes";
  EXPECT_FALSE(t.p.criar(1234, "X", false)) << "unknown parent";
  EXPECT_FALSE(t.p.criar(0, "", true)) << "empty name";
  // The depth-first list a tree view fills in, with dense orders.
  std::vector<std::string> nomes;
  std::vector<int> ordens;
  // arvore lists nodes depth-first. ordem is each node's index among its own siblings, so Fim is 3
  // under A while E is 2 at the root.
  for (const auto& n : t.p.arvore()) {
    nomes.push_back(n.nome);
    ordens.push_back(n.ordem);
  }
  EXPECT_EQ(nomes, (std::vector<std::string>{"Z", "A", "B", "M", "C", "D", "F", "Fim", "E"}));
  EXPECT_EQ(ordens, (std::vector<int>{0, 1, 0, 1, 2, 0, 0, 3, 2}));
}

TEST(Playlists, MovesWithinAndAcrossFoldersAndRefusesLoops) {
  struct Caso {
    const char* oque;
    // A node or parent letter outside A–F maps to id 999, an id no node has.
    char no, pai;  // '0': the root
    int posicao;
    bool feito;
    const char* depois;
  };
  const Caso casos[] = {
      {"first of the root", 'E', '0', 0, true, "E,A[B[],C[D[F]]]"},
      {"down among siblings", 'B', 'A', 1, true, "A[C[D[F]],B[]],E"},
      {"past the end is last", 'B', 'A', 9, true, "A[C[D[F]],B[]],E"},
      {"a playlist deep into a folder", 'E', 'B', 0, true, "A[B[E],C[D[F]]]"},
      {"a folder up to the root", 'D', '0', 1, true, "A[B[],C[]],D[F],E"},
      {"a folder into itself", 'C', 'C', 0, false, "A[B[],C[D[F]]],E"},
      {"a folder into its grandchild", 'A', 'D', 0, false, "A[B[],C[D[F]]],E"},
      {"into a playlist", 'B', 'E', 0, false, "A[B[],C[D[F]]],E"},
      {"into an unknown folder", 'B', 'X', 0, false, "A[B[],C[D[F]]],E"},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.oque);
    Arvore t;
    const auto id = [&](char c) -> std::int64_t {
      switch (c) {
        case '0': return 0;
        case 'A': return t.a;
        case 'B': return t.b;
        case 'C': return t.c;
        case 'D': return t.d;
        case 'E': return t.e;
        case 'F': return t.f;
        default: return 999;
      }
    };
    EXPECT_EQ(t.p.mover(id(k.no), id(k.pai), k.posicao), k.feito);
    EXPECT_EQ(desenho(t.p), k.depois);
    // Siblings keep dense orders after every move.
    for (const auto& n : t.p.arvore()) {
      const auto irmaos = t.p.filhos(n.pai);
      EXPECT_EQ(irmaos[static_cast<std::size_t>(n.ordem)], n.id) << n.nome;
    }
  }
}

TEST(Playlists, DeletingAFolderTakesWhatItHoldsAndTheSiblingsCloseUp) {
  Arvore t;
  t.p.adicionar(t.f, de("kl"));
  // apagar returns the folder and every node under it. The deleted playlist's entries go with it,
  // so entradas gives null.
  const auto idos = t.p.apagar(t.c);
  EXPECT_EQ(std::set<std::int64_t>(idos.begin(), idos.end()), (std::set<std::int64_t>{t.c, t.d, t.f}));
  EXPECT_EQ(desenho(t.p), "A[B[]],E");
  EXPECT_EQ(t.p.entradas(t.f), nullptr);
  // Deleting an id that no longer exists removes nothing and returns an empty list.
  EXPECT_TRUE(t.p.apagar(t.c).empty());
  EXPECT_EQ(t.p.apagar(t.a).size(), 2u);
  // With A and its remaining child B gone, E closes up to order 0.
  EXPECT_EQ(t.p.no(t.e)->ordem, 0);
}

TEST(Playlists, EntriesInsertRemoveAndReorderAsADropLands) {
  struct Caso {
    std::vector<int> posicoes;
    int destino;
    const char* depois;
  };
  // Entries "abcde"; the destination counts in the list before the move.
  const Caso casos[] = {
      {{0}, 5, "bcdea"},      {{4}, 0, "eabcd"},    {{1, 3}, 0, "bdace"}, {{0, 4}, 2, "baecd"},
      {{3, 1}, 5, "acebd"},   {{2}, 2, "abcde"},    {{2}, 3, "abcde"},    {{1, 2}, 99, "adebc"},
      {{0, 9, -1}, 3, "bcade"},
  };
  for (const auto& k : casos) {
    Playlists p;
    const auto id = *p.criar(0, "P", false);
    p.adicionar(id, de("abcde"));
    // Each of these cases names at least one valid position, so reordenar reports success.
    EXPECT_TRUE(p.reordenar(id, k.posicoes, k.destino));
    EXPECT_EQ(chaves(*p.entradas(id)), k.depois) << ::testing::PrintToString(k.posicoes) << " -> " << k.destino;
  }
  Playlists p;
  const auto id = *p.criar(0, "P", false);
  EXPECT_EQ(p.adicionar(id, de("ab")), 2);
  // Inserts at index 1 and returns how many were added: "ab" becomes "axab", keeping both a's.
  EXPECT_EQ(p.adicionar(id, de("xa"), 1), 2);
  EXPECT_EQ(chaves(*p.entradas(id)), "axab") << "duplicates allowed";
  // Out-of-range positions are skipped: removing 0 and 3 from "axab" gives "xa". A call where no
  // position exists, like {5}, returns false.
  EXPECT_TRUE(p.tirar(id, {0, 3, 17}));
  EXPECT_EQ(chaves(*p.entradas(id)), "xa");
  EXPECT_FALSE(p.tirar(id, {5}));
  EXPECT_FALSE(p.reordenar(id, {7}, 0));
  // Removes every entry with that key from every playlist and returns the ids of the playlists it
  // changed.
  EXPECT_EQ(p.tirarChave("a"), std::vector<std::int64_t>{id});
  EXPECT_EQ(chaves(*p.entradas(id)), "x");
}

TEST(Playlists, LoadingDamagedRowsPutsStraysAtTheRootAndDropsOrphanEntries) {
  Playlists p;
  // 2 and 3 make a loop; 4's parent is a playlist; 5's parent is missing; orders have gaps.
  p.carregar({{1, 0, 7, "P", false},
              {2, 3, 0, "X", true},
              {3, 2, 0, "Y", true},
              {4, 1, 0, "Z", false},
              {5, 77, 0, "W", false},
              {6, 0, 3, "", true}},
             {{1, de("k")}, {9, de("k")}, {6, de("k")}});
  for (const auto& n : p.arvore()) {
    std::int64_t x = n.pai;
    // Climbs at most ten parents, so a loop left in the data fails the check instead of hanging.
    for (int i = 0; x != 0 && i < 10; ++i) x = p.no(x)->pai;
    EXPECT_EQ(x, 0) << n.nome << " reaches the root";
    EXPECT_EQ(p.filhos(n.pai)[static_cast<std::size_t>(n.ordem)], n.id);
  }
  EXPECT_EQ(p.arvore().size(), 6u);
  EXPECT_EQ(p.no(4)->pai, 0);
  EXPECT_EQ(p.no(5)->pai, 0);
  // The folder stored with an empty name gets a non-empty one on load.
  EXPECT_FALSE(p.no(6)->nome.empty());
  EXPECT_EQ(chaves(*p.entradas(1)), "k");
  EXPECT_EQ(p.entradas(9), nullptr);
  EXPECT_EQ(p.entradas(6), nullptr) << "a folder holds no entries";
  // The largest stored id is 6, so the next one is 7.
  EXPECT_EQ(*p.criar(0, "Nova", false), 7) << "new ids never reuse stored ones";
}

// ---- in the collection's store ----------------------------------------------------------------

ArquivoDeAudio faixa(std::string nome, float freq) {
  // 4410 samples of a sine, held in memory: ler returns a copy of the same bytes each time. The
  // fixed modification time keeps each key stable.
  std::vector<float> x(4410);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * std::sin(0.0001f * freq * static_cast<float>(i));
  auto bytes = teste::wav16({x});
  ArquivoDeAudio a;
  a.nome = std::move(nome);
  a.tamanho = bytes.size();
  a.ultimaModificacao = 1700000000000;
  a.ler = [bytes] { return bytes; };
  return a;
}

std::vector<std::string> titulos(const std::vector<Biblioteca::Ref>& v) {
  std::vector<std::string> r;
  for (const auto& f : v) r.push_back(f->titulo);
  return r;
}

// Entries per playlist and whether the positions are 0..n-1, as the store holds them.
void esperarEntradasDensas(const fs::path& dados) {
  Banco banco(dados / "k7dj.sqlite");
  auto q = banco.preparar(
      "SELECT playlist, count(*), min(posicao), max(posicao) FROM entradas GROUP BY playlist");
  while (q.passo()) {
    EXPECT_EQ(q.inteiro(2), 0) << "playlist " << q.inteiro(0);
    EXPECT_EQ(q.inteiro(3), q.inteiro(1) - 1) << "playlist " << q.inteiro(0);
  }
  // Any entry whose key no longer names a track, or whose playlist is not a non-folder row, is
  // reported as a failure.
  auto orfas = banco.preparar(
      "SELECT playlist, chave FROM entradas WHERE chave NOT IN (SELECT chave FROM faixas)"
      " OR playlist NOT IN (SELECT id FROM playlists WHERE pasta = 0)");
  while (orfas.passo()) ADD_FAILURE() << "entry " << orfas.texto(1) << " of playlist " << orfas.inteiro(0);
}

class PlaylistsNaColecao : public ::testing::Test {
 protected:
  PastaTemporaria pasta;
  fs::path dados() const { return pasta / "dados"; }
  LacoManual laco;
};

TEST_F(PlaylistsNaColecao, ChangesAreStoredReadBackAndFollowARemovedTrack) {
  std::int64_t sexta = 0, abertura = 0, pico = 0, historico = 0;
  {
    Biblioteca b(laco, dados(), 1);
    b.restaurar();
    const auto m = b.adicionar({faixa("Um.wav", 1), faixa("Dois.wav", 2), faixa("Tres.wav", 3), faixa("Quatro.wav", 4)});
    int arvores = 0;
    std::vector<std::int64_t> mudadas;
    b.aoMudarArvore([&] { ++arvores; }).soltar();
    b.aoMudarPlaylist([&](const std::int64_t& id) { mudadas.push_back(id); }).soltar();
    sexta = *b.criarPasta(0, "Sexta");
    abertura = *b.criarPlaylist(sexta, "Sexta — abertura");
    pico = *b.criarPlaylist(sexta, "Pico", 0);
    // One folder and two playlists make three tree changes.
    EXPECT_EQ(arvores, 3);
    // An unknown key is skipped while the repeated key is kept, so 3 of the 4 are added.
    EXPECT_EQ(b.adicionarAPlaylist(abertura, {m[0]->chave, m[1]->chave, "desconhecida", m[0]->chave}), 3);
    EXPECT_EQ(b.adicionarAPlaylist(abertura, {m[3]->chave}, 1), 1);
    EXPECT_EQ(titulos(b.faixasDaPlaylist(abertura)), (std::vector<std::string>{"Um", "Quatro", "Dois", "Um"}));
    // Moves the first entry to the end: Um, Quatro, Dois, Um becomes Quatro, Dois, Um, Um.
    EXPECT_TRUE(b.reordenarPlaylist(abertura, {0}, 4));
    EXPECT_TRUE(b.adicionarAPlaylist(pico, {m[2]->chave, m[1]->chave}));
    EXPECT_TRUE(b.tirarDaPlaylist(pico, {1}));
    // Each entry change notifies its own playlist's id once: two adds and a reorder on abertura,
    // then an add and a removal on pico.
    EXPECT_EQ(mudadas, (std::vector<std::int64_t>{abertura, abertura, abertura, pico, pico}));
    EXPECT_TRUE(b.renomearPlaylist(sexta, "Sexta 14/12"));
    EXPECT_FALSE(b.moverPlaylist(sexta, sexta, 0));
    // Noting a play creates that day's history playlist and returns its id.
    historico = *b.anotarTocada(m[1]->chave, "2026-12-14", 1765700000000);
    // A second play on the same day goes to the same playlist.
    EXPECT_EQ(b.anotarTocada(m[2]->chave, "2026-12-14", 1765700100000), historico) << "the same day continues";
    EXPECT_FALSE(b.anotarTocada("desconhecida", "2026-12-14", 1));
    // The music is never touched by a playlist's deletion; a removed track leaves every playlist.
    mudadas.clear();
    // Removing a track takes all its entries out of abertura, both Um's. Only abertura is
    // notified, because pico now holds only Tres.
    b.remover(m[0]);
    EXPECT_EQ(mudadas, std::vector<std::int64_t>{abertura});
    EXPECT_EQ(titulos(b.faixasDaPlaylist(abertura)), (std::vector<std::string>{"Quatro", "Dois"}));
    const auto lixo = *b.criarPlaylist(0, "Lixo");
    b.adicionarAPlaylist(lixo, {m[3]->chave});
    // Deleting a playlist does not delete its tracks: three remain, four minus the removed Um.
    EXPECT_TRUE(b.apagarPlaylist(lixo));
    EXPECT_EQ(b.faixas().size(), 3u);
    teste::esperar(laco, b);
  }
  esperarEntradasDensas(dados());
  Biblioteca b(laco, dados(), 1);
  b.restaurar();
  std::vector<std::string> nomes;
  for (const auto& n : b.arvoreDePlaylists()) nomes.push_back(n.nome);
  // The history folder and its day playlist come first at the root, ahead of the folder made
  // earlier. Inside the folder, Pico comes before abertura because it was made at position 0.
  EXPECT_EQ(nomes, (std::vector<std::string>{"Histórico", "2026-12-14", "Sexta 14/12", "Pico", "Sexta — abertura"}));
  EXPECT_EQ(titulos(b.faixasDaPlaylist(abertura)), (std::vector<std::string>{"Quatro", "Dois"}));
  EXPECT_EQ(titulos(b.faixasDaPlaylist(pico)), (std::vector<std::string>{"Tres"}));
  const auto& h = *b.playlists().entradas(historico);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].tocadaEm, 1765700000000);
  EXPECT_EQ(h[1].tocadaEm, 1765700100000);
  // Entries added by hand carry no play time; only history entries have one.
  EXPECT_FALSE(b.playlists().entradas(pico)->front().tocadaEm);
  // Ids go on from the stored ones.
  const auto nova = *b.criarPlaylist(0, "Nova");
  // A new playlist after a restart must not reuse any stored id.
  for (const auto& n : b.arvoreDePlaylists()) {
    if (n.nome != "Nova") {
      EXPECT_NE(n.id, nova);
    }
  }
}

TEST_F(PlaylistsNaColecao, AnOlderStoreGainsEmptyTablesAndKeepsItsTracks) {
  {
    Biblioteca b(laco, dados(), 1);
    b.adicionar({faixa("Um.wav", 1)});
    teste::esperar(laco, b);
  }
  {
    Banco banco(dados() / "k7dj.sqlite");
    // Also deletes the two tables' rows from v7er, so the store looks as if it predates playlists.
    banco.executarFixo(
        "DROP TABLE playlists; DROP TABLE entradas; DELETE FROM v7er WHERE tabela IN ('playlists', 'entradas')");
  }
  std::int64_t id = 0;
  {
    Biblioteca b(laco, dados(), 1);
    // restaurar returns the one track, and the playlist tables come back empty.
    EXPECT_EQ(b.restaurar(), 1);
    EXPECT_TRUE(b.arvoreDePlaylists().empty());
    id = *b.criarPlaylist(0, "P");
    EXPECT_EQ(b.adicionarAPlaylist(id, {b.faixas()[0]->chave}), 1);
    teste::esperar(laco, b);
  }
  Banco banco(dados() / "k7dj.sqlite");
  auto v = banco.preparar("SELECT versao FROM v7er WHERE tabela = 'entradas'");
  ASSERT_TRUE(v.passo());
  // The recreated entradas table is recorded as version 1.
  EXPECT_EQ(v.inteiro(0), 1);
  Biblioteca b(laco, dados(), 1);
  b.restaurar();
  EXPECT_EQ(b.faixasDaPlaylist(id).size(), 1u);
}

TEST_F(PlaylistsNaColecao, WhileTheStoreIsBeingReadChangesAreRefused) {
  {
    Biblioteca b(laco, dados(), 1);
    b.restaurar();
    b.criarPlaylist(0, "Guardada");
    teste::esperar(laco, b);
  }
  Biblioteca b(laco, dados(), 1);
  // Reads the store in the background, so the stored tree is not there yet when the next line
  // runs.
  b.restaurarAoFundo();
  EXPECT_FALSE(b.criarPlaylist(0, "Cedo")) << "it would be lost when the stored tree arrives";
  while (b.abertura().abrindo) laco.executarPendentes();
  ASSERT_EQ(b.arvoreDePlaylists().size(), 1u);
  EXPECT_EQ(b.arvoreDePlaylists()[0].nome, "Guardada");
  EXPECT_TRUE(b.criarPlaylist(0, "Depois"));
}

}  // namespace
}  // namespace k7
