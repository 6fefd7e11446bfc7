/*
 * Reduces titles and artists to sets of distinct words and matches Spotify tracks against the
 * collection by shared words. `cruzar` first turns every collection track into sorted lists of
 * word ids through one `Dicionario`, plus an index from each title word to the tracks whose title
 * has it. For each Spotify track it then counts shared title words only in the tracks that index
 * reaches, scores those, and keeps the best one above a threshold. The remaining functions build
 * shop search links, the CSV of missing tracks, its file name and the hand-off to the stick export
 * from those results.
 */
#include "dj/spotify/cruzar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "base/ascii.h"
#include "base/csv.h"
#include "base/utf8.h"

namespace k7 {
namespace {

// Each tag is replaced by a space before punctuation is stripped, so it only matches while its
// brackets are still in the text.
constexpr std::array<std::string_view, 4> MARCAS_DE_MIX = {"(original mix)", "(extended mix)", "(radio edit)",
                                                           "(original)"};
// Dropped by `palavras`, together with every one-letter word.
constexpr std::array<std::string_view, 6> PALAVRAS_VAZIAS = {"feat", "ft", "the", "and", "mix", "original"};

// A candidate must share at least this fraction of the smaller title word set. Its score 0.7·title
// + 0.3·artist, minus 0.2 when durations differ by over 90 s, must reach 0.55. Example: a full
// title match with no artist word scores 0.7 and is kept, but with the duration penalty it drops
// to 0.5 and is not.
constexpr double TITULO_MINIMO = 0.6;
constexpr double NOTA_MINIMA = 0.55;
constexpr double DIFERENCA_DE_DURACAO = 90;  // seconds
constexpr double PENALIDADE_DE_DURACAO = 0.2;

bool letraOuDigito(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void trocarMarcas(std::string& s) {
  for (std::string_view m : MARCAS_DE_MIX) {
    // The replacement is never longer than the tag, so resuming at i + 1 cannot skip a later
    // occurrence.
    for (auto i = s.find(m); i != std::string::npos; i = s.find(m, i + 1)) s.replace(i, m.size(), " ");
  }
}

bool palavraVazia(std::string_view p) {
  return std::find(PALAVRAS_VAZIAS.begin(), PALAVRAS_VAZIAS.end(), p) != PALAVRAS_VAZIAS.end();
}

std::string juntar(const std::vector<std::string>& partes, std::string_view sep) {
  std::string r;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    if (i) r += sep;
    r += partes[i];
  }
  return r;
}

// Words as small numbers, so comparing two tracks is comparing short sorted lists.
class Dicionario {
 public:
  static constexpr std::uint32_t DESCONHECIDA = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t incluir(const std::string& p) {
    // A new word gets the current map size as its id, and a known word keeps its own, so ids run
    // densely from 0 and can index `comTitulo`.
    return mapa_.try_emplace(p, static_cast<std::uint32_t>(mapa_.size())).first->second;
  }
  std::uint32_t procurar(const std::string& p) const {
    auto i = mapa_.find(p);
    return i == mapa_.end() ? DESCONHECIDA : i->second;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> mapa_;
};

std::vector<std::uint32_t> ordenados(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Merge walk over two sorted lists. Equal values advance both sides, so each shared id counts once
// per pairing.
std::size_t emComum(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t n = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n, ++i, ++j;
    }
  }
  return n;
}

// Divides by the smaller set, so a short title fully inside a long one scores 1. Example: 2 shared
// words of sets of 2 and 5 gives 1.0.
double fracao(std::size_t comuns, std::size_t na, std::size_t nb) {
  if (na == 0 || nb == 0) return 0;
  return static_cast<double>(comuns) / static_cast<double>(std::min(na, nb));
}

struct FaixaPreparada {
  std::vector<std::uint32_t> titulo;          // sorted
  std::vector<std::uint32_t> artistaETitulo;  // sorted
  bool temArtista = false;
  double duracao = 0;
};

}  // namespace

std::string normalizar(std::string_view s) {
  std::string t = semAcentos(s);
  trocarMarcas(t);
  std::string r;
  r.reserve(t.size());
  bool espaco = false;
  for (char c : t) {
    if (letraOuDigito(c)) {
      // A space is added only between kept characters, so leading and trailing separators vanish.
      if (espaco && !r.empty()) r += ' ';
      espaco = false;
      r += c;
    } else {
      espaco = true;
    }
  }
  return r;
}

std::vector<std::string> palavras(std::string_view s) {
  const std::string n = normalizar(s);
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < n.size()) {
    auto fim = n.find(' ', i);
    if (fim == std::string::npos) fim = n.size();
    std::string p = n.substr(i, fim - i);
    if (p.size() > 1 && !palavraVazia(p) && std::find(r.begin(), r.end(), p) == r.end()) r.push_back(std::move(p));
    i = fim + 1;
  }
  return r;
}

double semelhanca(std::string_view a, std::string_view b) {
  const auto pa = palavras(a);
  const auto pb = palavras(b);
  std::size_t comuns = 0;
  for (const auto& p : pa) comuns += std::find(pb.begin(), pb.end(), p) != pb.end();
  return fracao(comuns, pa.size(), pb.size());
}

std::vector<Cruzamento> cruzar(const std::vector<FaixaSpotify>& doSpotify,
                               const std::vector<std::shared_ptr<Faixa>>& colecao) {
  // The collection once: word sets and, for each title word, the tracks whose title has it.
  // A track sharing no title word has a title similarity of 0 and can never be chosen, so only
  // the tracks in those lists are scored; they are visited in collection order, which keeps the
  // rule that on equal scores the earlier track stays.
  Dicionario dic;
  std::vector<FaixaPreparada> prep(colecao.size());
  std::vector<std::vector<std::uint32_t>> comTitulo;
  for (std::size_t i = 0; i < colecao.size(); ++i) {
    // A null entry keeps an empty preparation and never enters `comTitulo`, so it is never scored.
    if (!colecao[i]) continue;
    const Faixa& f = *colecao[i];
    FaixaPreparada& p = prep[i];
    for (const auto& w : palavras(f.titulo)) {
      const auto id = dic.incluir(w);
      p.titulo.push_back(id);
      // Artist-only words also take ids without growing this index, which is why lookups check the
      // index size as well.
      if (comTitulo.size() <= id) comTitulo.resize(id + 1);
      comTitulo[id].push_back(static_cast<std::uint32_t>(i));
    }
    for (const auto& w : palavras(f.artista + " " + f.titulo)) p.artistaETitulo.push_back(dic.incluir(w));
    p.titulo = ordenados(std::move(p.titulo));
    p.artistaETitulo = ordenados(std::move(p.artistaETitulo));
    p.temArtista = !f.artista.empty();
    p.duracao = f.duracao;
  }

  // Shared title word counts per collection track for the current Spotify track. Every touched
  // entry is set back to 0 while scoring, so the vector is all zeros again for the next track.
  std::vector<std::uint32_t> contagem(colecao.size(), 0);
  std::vector<std::uint32_t> tocadas;
  std::vector<Cruzamento> r;
  r.reserve(doSpotify.size());
  for (const FaixaSpotify& s : doSpotify) {
    Cruzamento c;
    static_cast<FaixaSpotify&>(c) = s;

    const auto titulo = palavras(s.titulo);
    std::vector<std::uint32_t> artistas;
    // Words the collection never had become DESCONHECIDA, the largest value, so they sort to the
    // end and match nothing.
    for (const auto& w : palavras(juntar(s.artistas, " "))) artistas.push_back(dic.procurar(w));
    artistas = ordenados(std::move(artistas));

    tocadas.clear();
    for (const auto& w : titulo) {
      const auto id = dic.procurar(w);
      if (id == Dicionario::DESCONHECIDA || id >= comTitulo.size()) continue;
      for (auto f : comTitulo[id]) {
        if (contagem[f]++ == 0) tocadas.push_back(f);
      }
    }
    // Back to collection order, so the strict `>` below keeps the earlier track on equal scores.
    std::sort(tocadas.begin(), tocadas.end());

    std::shared_ptr<Faixa> melhor;
    double nota = 0;
    for (auto i : tocadas) {
      const FaixaPreparada& p = prep[i];
      // Both word lists are distinct, so this count is exactly the number of shared title words.
      const double t = fracao(contagem[i], titulo.size(), p.titulo.size());
      contagem[i] = 0;
      if (t < TITULO_MINIMO) continue;
      // Words unknown to the collection sit at the end of `artistas` and never match, but they
      // still count in the size of the Spotify side.
      const double a = fracao(emComum(artistas, p.artistaETitulo), artistas.size(), p.artistaETitulo.size());
      // A short title alone says little; a track with its own artist must share one with it.
      if (p.temArtista && a == 0 && titulo.size() < 3) continue;
      double n = 0.7 * t + 0.3 * a;
      // A duration of 0 on either side means unknown, and then no penalty applies.
      if (s.duracao != 0 && p.duracao != 0 && std::abs(s.duracao - p.duracao) > DIFERENCA_DE_DURACAO) {
        n -= PENALIDADE_DE_DURACAO;
      }
      if (n > nota) {
        melhor = colecao[i];
        nota = n;
      }
    }
    // The best score is reported even when it is too low to accept a track, and `tenho` then stays
    // empty.
    if (nota >= NOTA_MINIMA) c.tenho = std::move(melhor);
    c.nota = nota;
    r.push_back(std::move(c));
  }
  return r;
}

std::string componenteDeUrl(std::string_view s) {
  return porcentoCodificado(utf8Reparado(s), "-_.!~*'()");
}

OndeComprar ondeComprar(const FaixaSpotify& s, const Lojas& lojas) {
  const std::string artista = s.artistas.empty() ? std::string() : s.artistas.front();
  const std::string q = componenteDeUrl(aparar(artista + " " + s.titulo));
  return {lojas.beatport + "/search?q=" + q, lojas.bandcamp + "/search?q=" + q};
}

std::string csvDoQueFalta(const std::vector<Cruzamento>& cruzado, const Lojas& lojas) {
  // UTF-8 byte-order mark, then the header row. Only the Beatport link becomes a column.
  std::string r =
      "\xEF\xBB\xBF"
      "artista;titulo;spotify;beatport";
  for (const auto& c : cruzado) {
    if (c.tenho) continue;
    r += '\n';
    r += campoCsv(juntar(c.artistas, ", ")) + ";" + campoCsv(c.titulo) + ";" + campoCsv(c.link) + ";" +
         campoCsv(ondeComprar(c, lojas).beatport);
  }
  return r;
}

std::string nomeDoCsv(std::string_view nomePlaylist) {
  return "faltam-" + nomeDeArquivoAscii(nomePlaylist) + ".csv";
}

std::string primeirosCaracteres(std::string_view s, std::size_t n) {
  const std::string t = utf8Reparado(s);
  std::size_t i = 0;
  for (std::size_t contados = 0; i < t.size() && contados < n; ++contados) {
    const auto c = static_cast<unsigned char>(t[i]);
    // The lead byte gives the sequence length. The text is repaired first, and `min` guards the
    // cut at the end.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return t.substr(0, std::min(i, t.size()));
}

SelecaoParaPendrive selecaoParaPendrive(std::string_view nomePlaylist, const std::vector<Cruzamento>& cruzado) {
  SelecaoParaPendrive r;
  r.nome = std::string(nomePlaylist);
  r.nomeNoCampo = primeirosCaracteres(nomePlaylist, 60);
  for (const auto& c : cruzado) {
    // Linear search keeps each track once, in the order of its first match.
    if (c.tenho && std::find(r.faixas.begin(), r.faixas.end(), c.tenho) == r.faixas.end()) r.faixas.push_back(c.tenho);
  }
  return r;
}

}  // namespace k7
