/*
 * Turns the export's tracks into the stick's file list, in the order they are to be written. For
 * each track, in order, the list gets its two ANLZ files from montarDat and montarExt, then its
 * audio as bytes or as a source to copy. Each distinct cover adds its two JPEGs, and export.pdb
 * comes last, built from a DescricaoPdb filled along the way. Names go through limparCaracteres,
 * then legivelNoFat and cortarParaFat, and one CaminhosUsados per export keeps audio paths apart.
 * TabelaDeIds numbers artists, genres, keys and albums by first appearance, and track i's export
 * id i + 1 ties its row, analysis folder and playlist entries together.
 */
#include "dj/exportacao/montagem_do_pendrive.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "dj/exportacao/anlz.h"
#include "dj/exportacao/binario.h"
#include "dj/exportacao/pdb.h"

namespace k7 {
namespace {

// Every folder and file name written is held to this many units: by limpar and limparNomeDeArquivo
// through cortarParaFat, and again by CaminhosUsados when it adds a " (k)" suffix.
constexpr std::size_t MAXIMO_DO_NOME = 80;  // UTF-16 code units, as the players count
constexpr std::string_view SEM_NOME = "Sem nome";
constexpr std::string_view SEM_ARTISTA = "Sem artista";
// The length of the seek index: indiceDeBusca gives an MP3 this many offsets, spread evenly over
// its size.
constexpr std::size_t ENTRADAS_DO_INDICE = 400;

// Tab through carriage return, the no-break and ideographic spaces, the U+2000 to U+200A run, the
// line and paragraph separators and U+FEFF; limparCaracteres folds every run of them into one
// space.
bool espaco(char16_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool proibido(char16_t c) {
  // Control characters too: a NUL would cut the name short when the file is created, and
  // FAT file systems refuse the rest.
  return std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos || c < 0x20 || c == 0x7F;
}

// The first `n` code units, never splitting a surrogate pair.
std::u16string_view primeiros(std::u16string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  // A high surrogate in the last kept place would lose its low half, so it is dropped as well:
  // with n = 80 and s[79] in D800 to DBFF, 79 units are kept.
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return s.substr(0, n);
}

// Assigns ids to names in order of first appearance, from 1; the empty name gets 0.
class TabelaDeIds {
 public:
  // An empty name is never stored and uses up no id, so ids run 1 to size() without gaps. Names
  // are compared byte for byte, so "Abc" and "abc" get two ids.
  std::uint32_t id(const std::string& nome) {
    if (nome.empty()) return 0;
    auto [it, novo] = ids_.try_emplace(nome, static_cast<std::uint32_t>(nomes_.size() + 1));
    if (novo) nomes_.push_back(nome);
    return it->second;
  }
  // Rows in id order: nomes_[i] holds the name whose id is i + 1.
  std::vector<NomePdb> linhas() const {
    std::vector<NomePdb> r;
    for (std::size_t i = 0; i < nomes_.size(); ++i) r.push_back({static_cast<std::uint32_t>(i + 1), nomes_[i]});
    return r;
  }

 private:
  std::map<std::string, std::uint32_t> ids_;
  std::vector<std::string> nomes_;
};

// Keeps the audio paths of one export apart. FAT file systems ignore case, so two names
// that differ only in case would still land on one file.
class CaminhosUsados {
 public:
  // Returns the path and the file name actually used. On a clash the suffix " (2)", " (3)", and so
  // on goes before the extension until the path is new: a second "faixa.mp3" in one folder becomes
  // "faixa (2).mp3", a third "faixa (3).mp3".
  std::pair<std::string, std::string> reservar(const std::string& pasta, const std::string& nome) {
    std::string caminho = "/Contents/" + pasta + "/" + nome;
    // Paths are stored and compared as minusculasAscii gives them, not as written.
    if (usados_.insert(minusculasAscii(caminho)).second) return {caminho, nome};
    const std::u16string u = bin::utf16(nome);
    std::size_t ponto = u.rfind(u'.');
    // No dot, or only a leading one as in ".mp3", means no extension, and the suffix goes at the
    // very end.
    if (ponto == std::u16string::npos || ponto == 0) ponto = u.size();
    for (int k = 2;; ++k) {
      const std::u16string sufixo = bin::utf16(" (" + std::to_string(k) + ")");
      std::u16string_view base(u.data(), ponto), ext(u.data() + ponto, u.size() - ponto);
      // When the suffix and the extension alone would fill the 80 units, the whole name becomes
      // the base and the extension is given up so that the suffix still fits.
      if (sufixo.size() + ext.size() >= MAXIMO_DO_NOME) {
        base = u;
        ext = {};
      }
      // The base is cut so that base, suffix and extension together stay within the 80 units.
      std::u16string outro(primeiros(base, MAXIMO_DO_NOME - sufixo.size() - ext.size()));
      outro += sufixo;
      outro += ext;
      const std::string novo = bin::utf8(outro);
      caminho = "/Contents/" + pasta + "/" + novo;
      if (usados_.insert(minusculasAscii(caminho)).second) return {caminho, novo};
    }
  }

 private:
  std::set<std::string> usados_;
};

// The track's comment text: the key's camelot text, then the energy, as in "8A - Energia 7";
// "Energia 7" without camelot text, and empty with neither.
std::string comentario(const FaixaDoPendrive& f) {
  std::string r;
  if (f.tom && !f.tom->camelot.empty()) r = f.tom->camelot;
  if (f.energia) r += (r.empty() ? "" : " - ") + std::string("Energia ") + std::to_string(*f.energia);
  return r;
}

// The text for the key table: the camelot text when set, else the key's nome. Without a key the
// text is empty, which TabelaDeIds turns into key id 0.
std::string nomeDoTom(const FaixaDoPendrive& f) {
  if (!f.tom) return {};
  return f.tom->camelot.empty() ? f.tom->nome : f.tom->camelot;
}

}  // namespace

namespace {

// Steps 1 to 3 of the cleaning: forbidden characters replaced, white space folded and trimmed.
std::u16string limparCaracteres(std::string_view nome) {
  std::u16string r;
  // emEspaco marks a pending run of white space. It becomes a single space only when another
  // character follows and something is already kept, so runs at either end vanish: "  a\t\tb  "
  // gives "a b".
  bool emEspaco = false;
  for (char16_t c : bin::utf16(nome)) {
    if (espaco(c)) {
      emEspaco = true;
      continue;
    }
    if (emEspaco && !r.empty()) r.push_back(u' ');
    emEspaco = false;
    // Each forbidden unit becomes "_" in its place, so "AC/DC" gives "AC_DC".
    r.push_back(proibido(c) ? u'_' : c);
  }
  return r;
}

// Only a pure-ASCII root is checked, after minusculasAscii: CON, PRN, AUX, NUL, COM1 to COM9 and
// LPT1 to LPT9 match, while "COM0" and "COM10" do not.
bool reservadoNoFat(std::u16string_view raiz) {
  std::string r;
  for (char16_t c : raiz) {
    if (c > 0x7F) return false;
    r.push_back(static_cast<char>(c));
  }
  r = minusculasAscii(r);
  if (r == "con" || r == "prn" || r == "aux" || r == "nul") return true;
  return r.size() == 4 && (r.starts_with("com") || r.starts_with("lpt")) && r[3] >= '1' && r[3] <= '9';
}

// FAT (and Windows) refuse a name ending in a dot or a space, and a device name before the
// first dot ("CON", "con.mp3", "COM1.wav"); a "_" after it makes the name writable.
std::u16string legivelNoFat(std::u16string nome) {
  // The root ends at the first dot, not the last: in "con.tar.gz" it is "con".
  const std::size_t ponto = nome.find(u'.');
  const std::size_t fimDaRaiz = ponto == std::u16string::npos ? nome.size() : ponto;
  // Trailing spaces are already trimmed, but a space before the first dot ends a device name too.
  std::size_t fimSemEspaco = fimDaRaiz;
  while (fimSemEspaco > 0 && nome[fimSemEspaco - 1] == u' ') --fimSemEspaco;
  // The "_" goes where the root's trailing spaces begin: "con.mp3" becomes "con_.mp3" and "COM1
  // .wav" becomes "COM1_ .wav".
  if (reservadoNoFat(std::u16string_view(nome).substr(0, fimSemEspaco))) nome.insert(fimSemEspaco, 1, u'_');
  // "Artist." becomes "Artist._"; an empty name stays empty.
  if (!nome.empty() && (nome.back() == u'.' || nome.back() == u' ')) nome.push_back(u'_');
  return nome;
}

// Cut to `maximo`, then made legal on FAT; a "_" added by the second step takes the place of
// the last kept character, so the name stays within the limit.
std::u16string cortarParaFat(std::u16string_view base, std::u16string_view ext, std::size_t maximo) {
  // cabe is how many base units fit beside the extension; an extension longer than maximo leaves
  // room for none.
  std::size_t cabe = maximo > ext.size() ? maximo - ext.size() : 0;
  for (;;) {
    std::u16string nome(primeiros(base, cabe));
    nome += ext;
    nome = legivelNoFat(std::move(nome));
    // Each round shortens the base by what the result is over the limit. With maximo 80 and an
    // 80-unit base ending in ".", the first round gives 81 units, cabe drops to 79, and the second
    // round fits. Once cabe reaches 0 the name is returned even if the extension alone is too
    // long.
    if (nome.size() <= maximo || cabe == 0) return nome;
    cabe -= std::min(cabe, nome.size() - maximo);
  }
}

// Where a file name's extension starts: its last dot, when what follows is a short run without
// spaces ("mp3", "flac"), not the end of a title such as "Wait..." or "Mr. Oizo".
std::size_t inicioDaExtensao(std::u16string_view nome) {
  const std::size_t ponto = nome.rfind(u'.');
  // An extension needs a dot past the first unit: ".hidden" has none.
  if (ponto == std::u16string_view::npos || ponto == 0) return nome.size();
  const std::u16string_view ext = nome.substr(ponto + 1);
  // "faixa.mp3" yields the dot's place. "Wait..." (nothing after the last dot), "Mr. Oizo" (a
  // space after it) and tails over ten units give size(), so no extension is split off.
  if (ext.empty() || ext.size() > 10 || ext.find(u' ') != std::u16string_view::npos ||
      ext.find(u'.') != std::u16string_view::npos)
    return nome.size();
  return ponto;
}

}  // namespace

std::string limpar(std::string_view nome) {
  if (nome.empty()) return std::string(SEM_NOME);
  const std::u16string r = limparCaracteres(nome);
  // An input of nothing but white space also gives "Sem nome".
  if (r.empty()) return std::string(SEM_NOME);
  return bin::utf8(cortarParaFat(r, {}, MAXIMO_DO_NOME));
}

std::string limparNomeDeArquivo(std::string_view nome) {
  if (nome.empty()) return std::string(SEM_NOME);
  const std::u16string r = limparCaracteres(nome);
  if (r.empty()) return std::string(SEM_NOME);
  const std::size_t ponto = inicioDaExtensao(r);
  const std::u16string_view u(r);
  // The extension is kept whole and only the base is cut: a 100-unit base before ".flac" keeps 75
  // units plus ".flac".
  return bin::utf8(cortarParaFat(u.substr(0, ponto), u.substr(ponto), MAXIMO_DO_NOME));
}

std::string caminhoDaCapa(std::uint32_t n, bool grande) {
  // rekordbox keeps twenty pictures a folder: ids 1 to 19 in 00001, 20 to 39 in 00002, ...
  char pasta[16];
  // n = 45 gives folder 00003, so its files are /PIONEER/Artwork/00003/a45.jpg and a45_m.jpg.
  std::snprintf(pasta, sizeof pasta, "%05u", n / 20 + 1);
  return "/PIONEER/Artwork/" + std::string(pasta) + "/a" + std::to_string(n) + (grande ? "_m.jpg" : ".jpg");
}

std::string pastaDeAnalise(std::uint32_t n) {
  char b[40];
  // Bits 12 to 23 of n name the P folder in three hex digits, and all of n names the eight-digit
  // one: n = 5000 (0x1388) gives /PIONEER/USBANLZ/P001/00001388.
  std::snprintf(b, sizeof b, "/PIONEER/USBANLZ/P%03X/%08X", (n >> 12) & 0xFFFu, n);
  return b;
}

std::optional<std::vector<std::uint32_t>> indiceDeBusca(std::string_view arquivo, std::uint64_t tamanho,
                                                        bool temBytes) {
  const std::size_t ponto = arquivo.rfind('.');
  // Only audio that is present and whose text after the last dot is "mp3" in any case gets an
  // index: "faixa.MP3" does, while "faixa.flac" and a name without a dot do not.
  if (!temBytes || ponto == std::string_view::npos || minusculasAscii(std::string(arquivo.substr(ponto + 1))) != "mp3")
    return std::nullopt;
  std::vector<std::uint32_t> r(ENTRADAS_DO_INDICE);
  for (std::uint64_t k = 0; k < ENTRADAS_DO_INDICE; ++k) {
    // Entry k is the offset k/400 of the way into the file, held to 32 bits: 8 000 000 bytes give
    // 0, 20 000, 40 000, up to 7 980 000.
    const std::uint64_t v = k * tamanho / ENTRADAS_DO_INDICE;
    r[k] = v > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(v);
  }
  return r;
}

MapaDoPendrive montarPendrive(std::vector<FaixaDoPendrive> faixas, const OpcoesDoPendrive& opcoes) {
  MapaDoPendrive mapa;
  // Three files a track (DAT, EXT and audio) plus export.pdb; each new cover adds two more beyond
  // this.
  mapa.reserve(3 * faixas.size() + 1);
  TabelaDeIds artistas, generos, tons, albuns;
  // Covers are keyed by the bytes of both JPEGs, so tracks with identical pictures share one
  // artwork id; ids follow first appearance, from 1.
  std::map<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>, std::uint32_t> capas;
  // artistaDoAlbum[id - 1] holds the artist id of the first track that named album id.
  std::vector<std::uint32_t> artistaDoAlbum;
  CaminhosUsados caminhos;
  DescricaoPdb pdb;
  // An empty date keeps the date DescricaoPdb starts with.
  if (!opcoes.data.empty()) pdb.date = opcoes.data;
  pdb.deviceName = opcoes.aparelho.empty() ? "K7 DJ" : opcoes.aparelho;

  for (std::size_t i = 0; i < faixas.size(); ++i) {
    FaixaDoPendrive& f = faixas[i];
    // Export id n = position + 1 names the track's row, its analysis folder and its playlist
    // entries alike.
    const auto n = static_cast<std::uint32_t>(i + 1);
    // A track without an artist is filed under "Sem artista", both in the artist table and as its
    // folder.
    const std::string artista = f.artista.empty() ? std::string(SEM_ARTISTA) : f.artista;
    const std::uint32_t artistId = artistas.id(artista);
    std::uint32_t albumId = 0;
    if (!f.album.empty()) {
      albumId = albuns.id(f.album);
      // A new name gets one past the count so far, so this pushes exactly once per album. Albums
      // are told apart by name alone, so two artists' albums of one title share the first track's
      // artist.
      if (albumId > artistaDoAlbum.size()) artistaDoAlbum.push_back(artistId);
    }
    // The folder is the cleaned artist name and the file is the cleaned file name, made unique
    // within this export.
    const auto [caminho, nomeDoArquivo] = caminhos.reservar(limpar(artista), limparNomeDeArquivo(f.arquivo));
    const std::string pasta = pastaDeAnalise(n);
    // A track with neither bytes nor origem gets no audio file in the map and a size of 0, while
    // its row still names caminho.
    const bool temAudio = f.bytes || f.origem;
    const std::uint64_t tamanho = f.bytes ? f.bytes->size() : f.origem ? f.origem->tamanho : 0;

    DescricaoAnlz anlz;
    anlz.caminho = caminho;
    anlz.bpm = f.bpm;
    anlz.primeiroMs = f.primeiroMs;
    anlz.duracao = f.duracao;
    if (f.ondas) anlz.ondas = std::move(*f.ondas);
    anlz.hotCues = f.hotCues;
    anlz.memoria = f.memoria;
    anlz.vbr = indiceDeBusca(f.arquivo, tamanho, temAudio);
    mapa.push_back({pasta + "/ANLZ0000.DAT", montarDat(anlz), std::nullopt});
    mapa.push_back({pasta + "/ANLZ0000.EXT", montarExt(anlz), std::nullopt});
    // Bytes move into the map. Otherwise only the source is recorded, for the file to be copied
    // when its turn comes.
    if (f.bytes)
      mapa.push_back({caminho, std::move(*f.bytes), std::nullopt});
    else if (f.origem)
      mapa.push_back({caminho, {}, std::move(*f.origem)});

    std::uint32_t artworkId = 0;
    // A cover counts only when both sizes are non-empty; otherwise artworkId stays 0.
    if (f.capaJpeg && !f.capaJpeg->pequena.empty() && !f.capaJpeg->grande.empty()) {
      auto chave = std::pair{std::move(f.capaJpeg->pequena), std::move(f.capaJpeg->grande)};
      const auto [it, nova] = capas.try_emplace(std::move(chave), static_cast<std::uint32_t>(capas.size() + 1));
      artworkId = it->second;
      // Only a pair seen for the first time writes files and an artwork row. Their bytes are
      // copied from the map's key, which keeps them for later comparisons.
      if (nova) {
        mapa.push_back({caminhoDaCapa(artworkId), it->first.first, std::nullopt});
        mapa.push_back({caminhoDaCapa(artworkId, true), it->first.second, std::nullopt});
        pdb.artwork.push_back({artworkId, caminhoDaCapa(artworkId)});
      }
    }

    FaixaPdb t;
    t.id = n;
    t.artworkId = artworkId;
    // Years outside 1 to 9999 are stored as 0.
    t.year = static_cast<std::uint16_t>(f.ano > 0 && f.ano < 10000 ? f.ano : 0);
    t.title = f.titulo;
    t.artistId = artistId;
    t.albumId = albumId;
    t.genreId = generos.id(f.genero);
    t.keyId = tons.id(nomeDoTom(f));
    t.comment = comentario(f);
    t.bpm = f.bpm;
    t.duration = f.duracao;
    t.sampleRate = f.sampleRate;
    t.bitrate = f.bitrate.value_or(0);
    t.fileSize = tamanho;
    t.filename = nomeDoArquivo;
    t.filePath = caminho;
    t.analyzePath = pasta + "/ANLZ0000.DAT";
    t.dateAdded = t.analyzeDate = pdb.date;
    pdb.tracks.push_back(std::move(t));
    // Without a tree every track goes into playlist 1 in export order: entry n holds track n.
    if (!opcoes.arvore) pdb.entries.push_back({n, n, 1});
  }
  pdb.artists = artistas.linhas();
  pdb.genres = generos.linhas();
  pdb.keys = tons.linhas();
  // Each album row carries the artist recorded when that album first appeared.
  for (const auto& a : albuns.linhas()) pdb.albums.push_back({a.id, a.name, artistaDoAlbum[a.id - 1]});
  if (opcoes.arvore)
    linhasDaArvore(*opcoes.arvore, faixas.size(), pdb.playlists, pdb.entries);
  else
    pdb.playlists = {{1, opcoes.playlist.empty() ? "K7 DJ" : opcoes.playlist, 0, 0, false}};
  // export.pdb goes last in the map, after every file it names.
  mapa.push_back({std::string(CAMINHO_DO_PDB), montarPdb(pdb), std::nullopt});
  return mapa;
}

void linhasDaArvore(const std::vector<NoDoPendrive>& arvore, std::size_t faixas, std::vector<PlaylistPdb>& playlists,
                    std::vector<ItemPdb>& itens) {
  // proximo is shared by every level of the recursion, so ids run 1, 2, and so on in pre-order: a
  // folder takes its id before any of its children.
  std::uint32_t proximo = 1;
  const auto descer = [&](const auto& self, const std::vector<NoDoPendrive>& nos, std::uint32_t pai) -> void {
    for (std::size_t i = 0; i < nos.size(); ++i) {
      const NoDoPendrive& no = nos[i];
      const std::uint32_t id = proximo++;
      // sort is the node's place among its siblings, counted from 0.
      playlists.push_back({id, no.nome, pai, static_cast<std::uint32_t>(i), no.pasta});
      // A folder's own faixas and a playlist's filhos are never looked at.
      if (no.pasta) {
        self(self, no.filhos, id);
        continue;
      }
      // indice only moves on for kept entries, so they stay numbered 1, 2, and so on: with faixas
      // = 3, positions {0, 5, 2} give (1, track 1) and (2, track 3).
      std::uint32_t indice = 1;
      for (const std::size_t f : no.faixas)
        if (f < faixas) itens.push_back({indice++, static_cast<std::uint32_t>(f + 1), id});
    }
  };
  descer(descer, arvore, 0);
}

std::string dataDeHojeEmUtc() {
  // system_clock counts from the UTC epoch, so flooring to days gives today's UTC date whatever
  // the local time zone.
  const auto dia = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day d{dia};
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return b;
}

}  // namespace k7
