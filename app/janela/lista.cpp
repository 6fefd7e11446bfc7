/*
 * Builds the browser box's track list: a table model that turns the collection or one playlist
 * into filtered, sorted rows; a delegate that paints those rows with chips, deck badges and
 * covers; and the Navegador widget that owns both, handles the mouse, keys, menu and drags, and
 * saves the sort and column widths. Most paths end in Navegador::pintarLista, which calls
 * ModeloDaLista::atualizar to rebuild the rows from scratch and reset the view. Rows are plain
 * indices into Biblioteca::faixas(), so the collection's change callbacks must reach atualizar
 * before the rows are read again. The model's estado() holds the state the three share: filter,
 * sort column and direction, mix ordering, the selected record and its playlist position. The
 * analysis progress strip, the whole-window file drop overlay and the import chooser sit at the
 * end.
 */
#include "app/janela/lista.h"

#include <nlohmann/json.hpp>

#include <QCollator>
#include <QCollatorSortKey>
#include <QCursor>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/harmonia.h"
#include "app/janela/importacao_ui.h"
#include "app/janela/tema.h"
#include "base/plural.h"
#include "base/armazem.h"
#include "base/arquivos.h"
#include "base/utf8.h"
#include "dj/colecao/arquivos_de_audio.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

const QColor HOVER{0x17, 0x1a, 0x20};
const QColor SELECAO{0x1d, 0x2a, 0x44};
const QColor TEXTO_CHIP{0x0a, 0x0b, 0x0d};
const QColor CONTORNO_COMPATIVEL{0x28, 0xeb, 0x5a};
const QColor LARANJA_MIX{0xff, 0x78, 0x1e};
const QColor TEXTO_MIX_LIGADO{0x12, 0x08, 0x00};
// The text of the single spanning row when the list is empty and neither an opening collection nor
// a failed search has more to say.
constexpr const char* DICA_VAZIA = "Arraste músicas para cá ou clique em + Músicas";
// The store key under which escolherEImportar keeps the last folder it imported from, so the next
// dialog opens there.
constexpr const char* CHAVE_PASTA = "k7.pastaDeImportar";
// The delegate's cover cache holds at most this many pixmaps; capaDe empties it entirely when the
// limit is reached.
constexpr std::size_t CAPAS_NA_MEMORIA = 256;

// Takes the bytes with their explicit length rather than as a C string, so the whole std::string
// becomes the QString, whatever it contains.
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QColor hsl(double hue, double s, double l) {
  // Hues past 360 wrap, as CSS does (12A's 360 is red again).
  return QColor::fromHslF(std::fmod(hue, 360.0) / 360.0, s, l);
}

// Reads at most the first three leading digits: "12A" gives 12, "8B" gives 8, and a text that does
// not start with a digit gives 0. Feeds both the key colour and the wheel order.
int numeroCamelot(const std::string& c) {
  int n = 0;
  for (std::size_t i = 0; i < c.size() && i < 3 && c[i] >= '0' && c[i] <= '9'; ++i) n = n * 10 + (c[i] - '0');
  return n;
}

// A chip: rounded, bold dark text, at least `minimo` px wide, centred in `r` vertically.
QRect chip(QPainter& p, const QRect& r, int x, const QString& texto, const QColor& fundo, int minimo,
           bool contorno) {
  QFont f = p.font();
  f.setBold(true);
  p.setFont(f);
  // Width is the text plus 10 px of padding, but never below `minimo`: a 20 px wide "8A" with
  // minimo 34 gets a 34 px chip.
  const int w = std::max(minimo, p.fontMetrics().horizontalAdvance(texto) + 10);
  // Height is the font's height plus 4, capped so at least 3 px stay free above and below inside
  // the row.
  const int h = std::min(r.height() - 6, p.fontMetrics().height() + 4);
  const QRect c(x, r.center().y() - h / 2, w, h);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The compatibility ring is drawn 2 px outside the chip before the fill, so the chip sits inside
  // a green frame.
  if (contorno) {
    p.setPen(QPen(CONTORNO_COMPATIVEL, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(c).adjusted(-2, -2, 2, 2), 5, 5);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fundo);
  p.drawRoundedRect(c, 4, 4);
  p.setPen(TEXTO_CHIP);
  p.drawText(c, Qt::AlignCenter, texto);
  // Bold is switched off again so whatever the caller paints next is in the normal weight.
  f.setBold(false);
  p.setFont(f);
  // The chip's rectangle goes back to the caller, which places the key name right after it in the
  // Tom column.
  return c;
}

}  // namespace

// ---- pure pieces ----------------------------------------------------------------------------

Biblioteca::Ref faixaDeReferencia(const LigacaoDaLista& l) {
  // A deck that is playing wins, deck 1 before deck 2; otherwise the deck loaded last; nullptr
  // when nothing qualifies or the binding lacks the callbacks it needs.
  for (int d : {1, 2})
    if (l.tocando && l.tocando(d) && l.faixaNoDeck)
      if (auto f = l.faixaNoDeck(d)) return f;
  const int ultimo = l.ultimoCarregado ? l.ultimoCarregado() : 0;
  if (ultimo && l.faixaNoDeck) return l.faixaNoDeck(ultimo);
  return nullptr;
}

// Each count is phrased through `contagem` with its singular and plural word, then errors, missing
// files, a running import and the analysis queue are appended only when present.
std::string textoDaColecao(const Biblioteca& bib) {
  const auto c = bib.contagem();
  std::string t = contagem(static_cast<std::size_t>(c.musicas), "música", "músicas") + " · " +
                  contagem(static_cast<std::size_t>(c.analisadas), "analisada", "analisadas");
  if (c.comErro > 0) t += " · " + std::to_string(c.comErro) + " com erro";
  if (c.sumidas > 0) t += " · " + contagem(static_cast<std::size_t>(c.sumidas), "sumida", "sumidas");
  if (const auto i = bib.importacao(); i.ativa)
    t += " · procurando: " + contagem(static_cast<std::size_t>(i.encontrados), "encontrada", "encontradas") + ", " +
         contagem(static_cast<std::size_t>(i.adicionados), "adicionada", "adicionadas");
  const auto p = bib.progresso();
  // The one being analysed is shown, not the ones done: with 2 of 5 done it reads "analisando 3 de
  // 5", and min keeps it at "5 de 5" once all are done.
  if (p.total > 0)
    t += " · analisando " + std::to_string(std::min(p.total, p.feitas + 1)) + " de " + std::to_string(p.total);
  return t;
}

// Camelot numbers are 30° apart on the hue wheel: 1 is 30°, 11 is 330°, 12 is 360° which wraps to
// red. A and B of one number share the colour.
QColor corDoTom(const std::string& camelot) {
  return hsl(numeroCamelot(camelot) * 30.0, 0.70, 0.62);
}

// Energy 1 is green at 120° and each step moves 13° toward red: 5 gives 68°, 10 gives 3°.
QColor corDaEnergia(int energia) {
  return hsl(120.0 - (energia - 1) * 13.0, 0.75, 0.55);
}

// Truncates to whole seconds and never caps minutes: 185.9 gives "3:05", 3700 gives "61:40".
QString mmss(double segundos) {
  const auto s = static_cast<long long>(segundos);
  return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

// ---- the model ------------------------------------------------------------------------------

ModeloDaLista::ModeloDaLista(Biblioteca& bib, LigacaoDaLista ligacao, QObject* pai)
    : QAbstractTableModel(pai), bib_(bib), ligacao_(std::move(ligacao)) {
  // Rows exist from construction on, so a view attached before the first pintarLista already has a
  // row count.
  atualizar();
}

// The four texts joined by spaces and passed through semAcentos, the same treatment the typed
// filter gets in atualizar, so both sides are compared in one form.
std::string ModeloDaLista::chaveDeBusca(const Faixa& f) {
  return semAcentos(f.titulo + " " + f.artista + " " + f.album + " " + f.genero);
}

// chaves_ runs parallel to faixas(): slot i belongs to record i. A slot is remade only if its
// record pointer or one of the four texts changed.
void ModeloDaLista::conferirChaves() {
  const auto& fs = bib_.faixas();
  // The whole walk is skipped when no text change was flagged and the sizes agree, so an edit to a
  // record's text needs atualizar(true) to reach the search.
  if (!textosMudaram_ && chaves_.size() == fs.size()) return;
  textosMudaram_ = false;
  chaves_.resize(fs.size());
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const Faixa& f = *fs[i];
    Chave& c = chaves_[i];
    if (c.f == &f && c.titulo == f.titulo && c.artista == f.artista && c.album == f.album && c.genero == f.genero)
      continue;
    c = {&f, f.titulo, f.artista, f.album, f.genero, chaveDeBusca(f)};
  }
}

// Rebuilds every row in a fixed order: reference and deck badges, base rows from the collection or
// the playlist, the filter, then either the column sort or the mix order. The begin/end reset pair
// makes the view drop all its indexes.
void ModeloDaLista::atualizar(bool textos) {
  textosMudaram_ |= textos;  // checked at the next search, which may come keystrokes later
  beginResetModel();
  // Taken first because both the sort choice and the mix scores below depend on it.
  ref_ = faixaDeReferencia(ligacao_);
  for (int d : {1, 2}) noDeck_[d - 1] = ligacao_.faixaNoDeck ? ligacao_.faixaNoDeck(d) : nullptr;
  const auto& fs = bib_.faixas();
  linhas_.clear();
  posicoes_.clear();
  if (playlist_ != 0 && !bib_.playlists().entradas(playlist_)) playlist_ = 0;  // deleted meanwhile
  if (playlist_ == 0) {
    linhas_.reserve(fs.size());
    // In the collection the rows are 0..n-1 in collection order and posicoes_ stays empty, which
    // aplicarOrdem and posicaoDaLinha read as "no playlist".
    for (std::size_t i = 0; i < fs.size(); ++i) linhas_.push_back(static_cast<int>(i));
  } else {
    // The playlist's entries in its order, each at its record's place in the collection.
    std::unordered_map<const Faixa*, int> indices;
    // Record pointer to collection index, so each playlist entry finds its row without a scan.
    indices.reserve(fs.size());
    for (std::size_t i = 0; i < fs.size(); ++i) indices.emplace(fs[i].get(), static_cast<int>(i));
    // Counts every entry, including ones whose record is no longer in the collection, so positions
    // stay true: entries A, gone, C give rows A and C at positions 0 and 2. A record listed twice
    // gets two rows with one index and two positions.
    int posicao = 0;
    for (const auto& f : bib_.faixasDaPlaylist(playlist_)) {
      if (const auto it = indices.find(f.get()); it != indices.end()) {
        linhas_.push_back(it->second);
        posicoes_.push_back(posicao);
      }
      ++posicao;
    }
  }
  // An empty filter keeps every row and skips the key cache entirely.
  if (!estado_.filtro.isEmpty()) {
    conferirChaves();
    const QByteArray digitado = estado_.filtro.toUtf8();
    busca_ = semAcentos(std::string_view(digitado.constData(), static_cast<std::size_t>(digitado.size())));
    // One searcher per update, reused for every row's key.
    const std::boyer_moore_horspool_searcher procura(busca_.begin(), busca_.end());
    std::vector<int> ficam;
    ficam.reserve(linhas_.size());
    for (std::size_t k = 0; k < linhas_.size(); ++k) {
      // chaves_ is indexed by collection index, which conferirChaves has just sized to faixas().
      const std::string& t = chaves_[static_cast<std::size_t>(linhas_[k])].texto;
      // `ficam` holds places in linhas_, not collection indices, because that is what aplicarOrdem
      // permutes.
      if (std::search(t.begin(), t.end(), procura) != t.end()) ficam.push_back(static_cast<int>(k));
    }
    aplicarOrdem(ficam);
  }
  // When a reference exists and the mix order is on, it replaces the column order completely, so
  // the column sort is not run at all.
  if (estado_.ordenarPor >= 0 && !(estado_.porMix && ref_)) ordenarLinhas(fs);
  // The reference itself leaves the list; the rest go highest notaDeMix first. Stable sorting
  // keeps equal scores in their earlier order: scores 80, 95, 80 become 95, then the first 80,
  // then the second.
  if (estado_.porMix && ref_) {
    std::vector<std::pair<int, int>> notas;
    notas.reserve(linhas_.size());
    for (std::size_t k = 0; k < linhas_.size(); ++k) {
      const Faixa* f = fs[static_cast<std::size_t>(linhas_[k])].get();
      if (f != ref_.get()) notas.push_back({notaDeMix(ref_.get(), f), static_cast<int>(k)});
    }
    std::stable_sort(notas.begin(), notas.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> ordem;
    ordem.reserve(notas.size());
    for (const auto& n : notas) ordem.push_back(n.second);
    aplicarOrdem(ordem);
  }
  endResetModel();
}

// `ordem` lists places in the current linhas_: new row k is old row ordem[k], and old rows not
// listed are dropped, so one call serves both the filter and every sort. posicoes_ is permuted in
// step only when a playlist is shown.
void ModeloDaLista::aplicarOrdem(const std::vector<int>& ordem) {
  std::vector<int> linhas, posicoes;
  linhas.reserve(ordem.size());
  for (int k : ordem) linhas.push_back(linhas_[static_cast<std::size_t>(k)]);
  if (!posicoes_.empty()) {
    posicoes.reserve(ordem.size());
    for (int k : ordem) posicoes.push_back(posicoes_[static_cast<std::size_t>(k)]);
  }
  linhas_ = std::move(linhas);
  posicoes_ = std::move(posicoes);
}

// An unknown or deleted id falls back to the whole collection (0). Texts did not change, so the
// search keys are not rechecked.
void ModeloDaLista::mostrarPlaylist(std::int64_t id) {
  playlist_ = bib_.playlists().entradas(id) ? id : 0;
  atualizar(false);
}

// True only while the rows follow the playlist's own order: a playlist shown, no sort column, and
// no mix order in effect. Reordering by drag depends on it.
bool ModeloDaLista::naOrdemDaPlaylist() const {
  return playlist_ != 0 && estado_.ordenarPor < 0 && !(estado_.porMix && ref_);
}

// -1 in the collection view and for any row outside the current rows, including the hint row.
int ModeloDaLista::posicaoDaLinha(int linha) const {
  if (playlist_ == 0 || linha < 0 || linha >= static_cast<int>(posicoes_.size())) return -1;
  return posicoes_[static_cast<std::size_t>(linha)];
}

// Parsing runs with exceptions off, so malformed text gives a discarded value that is_object
// rejects; value() can still throw on a field of the wrong type, which is caught. An empty key
// list is refused, so a result always names at least one record.
std::optional<FaixasArrastadas> faixasArrastadas(const QMimeData* m) {
  if (!m || !m->hasFormat(ModeloDaLista::MIME_FAIXAS)) return std::nullopt;
  const auto j = nlohmann::json::parse(m->data(ModeloDaLista::MIME_FAIXAS).toStdString(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  FaixasArrastadas r;
  try {
    r.playlist = j.value("playlist", std::int64_t{0});
    r.chaves = j.value("chaves", std::vector<std::string>{});
    r.posicoes = j.value("posicoes", std::vector<int>{});
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (r.chaves.empty()) return std::nullopt;
  return r;
}

// The hint row of an empty list cannot be dragged; drops are allowed anywhere, even below the last
// row, but only while a playlist is shown.
Qt::ItemFlags ModeloDaLista::flags(const QModelIndex& i) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(i);
  if (i.isValid() && !linhas_.empty()) f |= Qt::ItemIsDragEnabled;
  if (playlist_ != 0) f |= Qt::ItemIsDropEnabled;
  return f;
}

QStringList ModeloDaLista::mimeTypes() const {
  return {MIME_FAIXAS};
}

// Indices for several columns of one row collapse to a single row, and sorting makes the drag
// carry rows top to bottom. Returns nullptr when no real row was given, which the drag in
// eventFilter checks.
QMimeData* ModeloDaLista::mimeData(const QModelIndexList& indices) const {
  std::vector<int> linhas;
  for (const QModelIndex& i : indices)
    if (i.isValid() && indiceDaLinha(i.row()) >= 0) linhas.push_back(i.row());
  std::sort(linhas.begin(), linhas.end());
  linhas.erase(std::unique(linhas.begin(), linhas.end()), linhas.end());
  if (linhas.empty()) return nullptr;
  nlohmann::json j;
  j["playlist"] = playlist_;
  j["chaves"] = nlohmann::json::array();
  j["posicoes"] = nlohmann::json::array();
  for (int l : linhas) {
    j["chaves"].push_back(bib_.faixas()[static_cast<std::size_t>(indiceDaLinha(l))]->chave);
    // Positions are recorded only for a playlist; a drag from the collection carries an empty
    // list, which dropMimeData reads as "add".
    if (playlist_ != 0) j["posicoes"].push_back(posicaoDaLinha(l));
  }
  auto* m = new QMimeData;
  m->setData(MIME_FAIXAS, QByteArray::fromStdString(j.dump()));
  return m;
}

// Only a shown playlist takes drops. Rows from the collection or another playlist are always
// accepted.
bool ModeloDaLista::canDropMimeData(const QMimeData* m, Qt::DropAction, int, int, const QModelIndex&) const {
  const auto a = faixasArrastadas(m);
  if (!a || playlist_ == 0) return false;
  // Its own entries move only where the rows show the playlist's order.
  return a->playlist != playlist_ || naOrdemDaPlaylist();
}

// Drops may arrive between rows (`linha` set) or onto a row (`linha` -1 with a valid parent),
// which is turned into that row.
bool ModeloDaLista::dropMimeData(const QMimeData* m, Qt::DropAction acao, int linha, int coluna, const QModelIndex& pai) {
  if (!canDropMimeData(m, acao, linha, coluna, pai)) return false;
  const auto a = faixasArrastadas(m);
  if (linha < 0 && pai.isValid()) linha = pai.row();
  const auto* entradas = bib_.playlists().entradas(playlist_);
  // Without entries the playlist counts as empty and the drop goes at position 0.
  const int fim = entradas ? static_cast<int>(entradas->size()) : 0;
  // Before the entry of the row dropped on; past the last row, at the end.
  const int destino = linha >= 0 && linha < static_cast<int>(posicoes_.size()) ? posicoes_[static_cast<std::size_t>(linha)] : fim;
  // Own entries move by their recorded positions; anything else is added by key, and the drop
  // counts as done only if at least one record was added.
  if (a->playlist == playlist_ && !a->posicoes.empty()) return bib_.reordenarPlaylist(playlist_, a->posicoes, destino);
  return bib_.adicionarAPlaylist(playlist_, a->chaves, destino) > 0;
}

// An opening collection outranks everything, e.g. "Abrindo a coleção: 120 de 500 músicas...".
// "Nada encontrado" needs both a filter and a non-empty collection; an empty playlist gets the
// default hint.
QString ModeloDaLista::dica() const {
  const auto& a = bib_.abertura();
  if (a.abrindo)
    return a.total > 0 ? QString::fromUtf8("Abrindo a coleção: %1 de %2 músicas...").arg(a.lidas).arg(a.total)
                       : QString::fromUtf8("Abrindo a coleção...");
  if (!estado_.filtro.isEmpty() && !bib_.faixas().empty())
    return QString::fromUtf8("Nada encontrado para \"%1\"").arg(estado_.filtro);
  return QString::fromUtf8(DICA_VAZIA);
}

namespace {

// Where a state sorts: what is done first, what needs the DJ last.
int posicaoDoEstado(const Faixa& f) {
  // A missing file sorts after every analysis state.
  if (f.sumida) return 4;
  switch (f.estado) {
    case EstadoFaixa::pronta: return 0;
    case EstadoFaixa::analisando: return 1;
    case EstadoFaixa::naFila: return 2;
    case EstadoFaixa::erro: return 3;
  }
  // Reached only for a state outside the listed ones, which then sorts with the queued.
  return 2;
}

// A key in the wheel's order: 1A, 1B, 2A ... 12B.
int posicaoCamelot(const Faixa& f) {
  // 1A gives 2, 1B gives 3, 12B gives 25. No key gives -1, which ordenarLinhas turns into "no
  // value".
  if (!f.tom || f.tom->camelot.empty()) return -1;
  return numeroCamelot(f.tom->camelot) * 2 + (f.tom->camelot.back() == 'B');
}

}  // namespace

// Mix, Cues and Carregar cannot be sorted; header clicks and restaurarEstado both check here
// before using a column.
bool ModeloDaLista::ordenavel(int coluna) {
  switch (coluna) {
    case NUMERO:
    case TITULO:
    case ARTISTA:
    case BPM:
    case TOM:
    case ENERGIA:
    case TEMPO:
    case ANALISE:
      return true;
    default:
      return false;
  }
}

// Clicking the sorted column again flips its direction; a new column starts ascending. Only the
// state changes; the caller repaints.
void ModeloDaLista::ordenar(int coluna) {
  if (!ordenavel(coluna)) return;
  if (estado_.ordenarPor == coluna) {
    estado_.decrescente = !estado_.decrescente;
  } else {
    estado_.ordenarPor = coluna;
    estado_.decrescente = false;
  }
}

void ModeloDaLista::ordenarLinhas(const std::vector<Biblioteca::Ref>& fs) {
  const int coluna = estado_.ordenarPor;
  // A value the record does not have yet (no tempo, no key) sorts after every real one, in
  // either direction, so reversing never brings the unanalysed to the top.
  const auto numero = [&](const Faixa& f) -> std::optional<double> {
    switch (coluna) {
      // "#" uses the record's ordem when set, otherwise its id.
      case NUMERO: return f.ordem != 0 ? f.ordem : f.id;
      case BPM: return f.bpm > 0 ? std::optional<double>(f.bpm) : std::nullopt;
      case TOM: {
        const int c = posicaoCamelot(f);
        return c >= 0 ? std::optional<double>(c) : std::nullopt;
      }
      case ENERGIA: return f.energia && *f.energia > 0 ? std::optional<double>(*f.energia) : std::nullopt;
      case TEMPO: return f.duracao > 0 ? std::optional<double>(f.duracao) : std::nullopt;
      // Analysis state always has a value, so no record is pushed to the end for it.
      case ANALISE: return posicaoDoEstado(f);
      default: return std::nullopt;
    }
  };
  // Numbers and texts take separate paths: numbers compare directly, texts through collation keys.
  const bool texto = coluna == TITULO || coluna == ARTISTA;
  std::vector<std::pair<std::optional<double>, int>> chaves;
  if (!texto) {
    chaves.reserve(linhas_.size());
    for (std::size_t k = 0; k < linhas_.size(); ++k) {
      // Inside a playlist "#" is the entry's place in it.
      const auto v = coluna == NUMERO && playlist_ != 0 ? std::optional<double>(posicoes_[k])
                                                        : numero(*fs[static_cast<std::size_t>(linhas_[k])]);
      chaves.push_back({v, static_cast<int>(k)});
    }
    // When either value is missing, `a` comes first only if it has one and `b` has not; two
    // missing compare equal and keep their order. BPM descending on 128, none, 90 gives 128, 90,
    // none.
    std::stable_sort(chaves.begin(), chaves.end(), [&](const auto& a, const auto& b) {
      if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
      return estado_.decrescente ? *a.first > *b.first : *a.first < *b.first;
    });
    std::vector<int> ordem;
    ordem.reserve(chaves.size());
    for (const auto& c : chaves) ordem.push_back(c.second);
    aplicarOrdem(ordem);
    return;
  }
  // Titles and artists as a person reads them: accents and case do not split the alphabet. The
  // keys are made once per text, so a repaint during the analysis only compares.
  if (!colacao_) {
    // Made once, on the first text sort: Brazilian Portuguese rules, case ignored, and numeric
    // mode so "Track 2" comes before "Track 10".
    colacao_ = std::make_unique<QCollator>(QLocale(QLocale::Portuguese, QLocale::Brazil));
    colacao_->setCaseSensitivity(Qt::CaseInsensitive);
    colacao_->setNumericMode(true);
  }
  // Entries are keyed by record and column, so a record has at most two; past four times the
  // records plus 64 the whole cache is dropped and rebuilt.
  if (ordensDeTexto_.size() > fs.size() * 4 + 64) ordensDeTexto_.clear();  // records removed meanwhile
  std::vector<std::pair<const QCollatorSortKey*, int>> ordem;
  ordem.reserve(linhas_.size());
  for (std::size_t k = 0; k < linhas_.size(); ++k) {
    const Faixa& f = *fs[static_cast<std::size_t>(linhas_[k])];
    const std::string& texto = coluna == TITULO ? f.titulo : f.artista;
    const auto chave = std::make_pair(&f, coluna);
    auto it = ordensDeTexto_.find(chave);
    // An entry is remade only when the text differs from the one its key was built from.
    if (it == ordensDeTexto_.end() || it->second.first != texto) {
      if (it != ordensDeTexto_.end()) ordensDeTexto_.erase(it);
      it = ordensDeTexto_.emplace(chave, std::make_pair(texto, colacao_->sortKey(q(texto)))).first;
    }
    ordem.push_back({&it->second.second, static_cast<int>(k)});
  }
  // Descending only reverses the comparison's sign; equal keys keep their earlier order either
  // way.
  std::stable_sort(ordem.begin(), ordem.end(), [&](const auto& a, const auto& b) {
    const int c = a.first->compare(*b.first);
    return estado_.decrescente ? c > 0 : c < 0;
  });
  std::vector<int> permutacao;
  permutacao.reserve(ordem.size());
  for (const auto& o : ordem) permutacao.push_back(o.second);
  aplicarOrdem(permutacao);
}

// Missing file first, then an error, then a warning; empty when there is nothing to tell, which
// hides the detail label.
QString ModeloDaLista::detalheDoEstado(const Faixa& f) {
  if (f.sumida)
    return QString::fromUtf8("Arquivo sumiu: ") + QString::fromStdU16String(f.audio.caminho.u16string()) +
           QString::fromUtf8(". Use Localizar... para apontar a pasta onde ele está agora.");
  if (f.estado == EstadoFaixa::erro) return q(textoDoEstado(f));
  if (!f.aviso.empty()) return QString::fromUtf8("Aviso: ") + q(f.aviso);
  return {};
}

int ModeloDaLista::rowCount(const QModelIndex& pai) const {
  if (pai.isValid()) return 0;
  // The list always reports at least one row, so the hint has a cell to show in.
  return linhas_.empty() ? 1 : static_cast<int>(linhas_.size());
}

int ModeloDaLista::columnCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : COLUNAS;
}

// The hint row and anything outside the rows give -1, which callers treat as "no record here".
int ModeloDaLista::indiceDaLinha(int linha) const {
  if (linha < 0 || linha >= static_cast<int>(linhas_.size())) return -1;
  return linhas_[static_cast<std::size_t>(linha)];
}

// While the mix order is on but no deck gives a reference, the button shows "...".
QString ModeloDaLista::textoDoMix() const {
  if (!estado_.porMix) return "Combina com o que toca";
  return "Combina com: " + (ref_ ? q(ref_->titulo) : QString("..."));
}

QVariant ModeloDaLista::headerData(int secao, Qt::Orientation o, int papel) const {
  static const char* NOMES[COLUNAS] = {"#",       "Título", "Artista", "BPM",  "Tom",     "Energia",
                                       "Mix",     "Tempo",  "Análise", "Cues", "Carregar"};
  if (o != Qt::Horizontal || secao < 0 || secao >= COLUNAS) return {};
  // The same columns right-align here as in data, so headers sit over their numbers.
  if (papel == Qt::TextAlignmentRole)
    return int((secao == NUMERO || secao == BPM || secao == MIX || secao == TEMPO || secao == CUES ? Qt::AlignRight
                                                                                                  : Qt::AlignLeft) |
               Qt::AlignVCenter);
  if (papel != Qt::DisplayRole) return {};
  return QString::fromUtf8(NOMES[secao]);
}

QVariant ModeloDaLista::data(const QModelIndex& i, int papel) const {
  if (!i.isValid()) return {};
  if (linhas_.empty()) {
    // The hint lives only in column 0; pintarLista spans that cell over every column.
    if (papel == Qt::DisplayRole && i.column() == 0) return dica();
    if (papel == INDICE) return -1;
    return {};
  }
  const int indice = indiceDaLinha(i.row());
  if (indice < 0) return {};
  const Faixa& f = *bib_.faixas()[static_cast<std::size_t>(indice)];
  switch (papel) {
    case INDICE:
      return indice;
    case POSICAO:
      return posicaoDaLinha(i.row());
    case REGISTRO:
      return QVariant::fromValue(static_cast<const void*>(&f));
    case BADGES:
      // Bit 1 for deck 1, bit 2 for deck 2: a record on both decks gives 3 and gets both badges.
      return (noDeck_[0].get() == &f ? 1 : 0) | (noDeck_[1].get() == &f ? 2 : 0);
    case COMPATIVEL:
      // False unless both the reference and this record have a key.
      return ref_ && ref_->tom && f.tom && compativel(ref_->tom->camelot, f.tom->camelot);
    case NOTA:
      // No score for the reference itself or for a record without a tempo; the Mix column then
      // stays empty.
      if (!ref_ || ref_.get() == &f || f.bpm == 0) return {};
      return notaDeMix(ref_.get(), &f);
    case Qt::TextAlignmentRole:
      switch (i.column()) {
        case NUMERO:
        case BPM:
        case MIX:
        case TEMPO:
        case CUES:
          return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
          return int(Qt::AlignLeft | Qt::AlignVCenter);
      }
    case Qt::DisplayRole:
      switch (i.column()) {
        case NUMERO:
          // Inside a playlist "#" shows the entry's place counted from 1, otherwise the record's
          // id.
          return playlist_ != 0 ? posicaoDaLinha(i.row()) + 1 : f.id;
        case TITULO:
          return q(f.titulo);
        case ARTISTA:
          return q(f.artista);
        case BPM:
          // Analysed without a tempo (no beat stands out) is an answer, not a wait.
          if (f.bpm == 0) return f.estado == EstadoFaixa::pronta ? QStringLiteral("—") : QStringLiteral("...");
          return QString::number(f.bpm, 'f', 2);
        case TOM:
          return f.tom ? q(f.tom->camelot) : QString();
        case ENERGIA:
          // Energy 0 counts as none and leaves the cell empty, so no chip is painted.
          return f.energia && *f.energia != 0 ? QString::number(*f.energia) : QString();
        case MIX: {
          const QVariant n = data(i, NOTA);
          return n.isValid() ? QString::number(n.toInt()) : QString();
        }
        case TEMPO:
          return f.duracao != 0 ? mmss(f.duracao) : QString();
        case ANALISE:
          if (f.sumida) return QString("arquivo sumiu");
          // The delegate colours this column by the text: exactly "analisada" is green, "analisada
          // · " with a warning is orange.
          if (f.estado == EstadoFaixa::pronta && !f.aviso.empty()) return QString("analisada · ") + q(f.aviso);
          if (f.estado == EstadoFaixa::pronta) return QString("analisada");
          if (f.estado == EstadoFaixa::analisando) return QString("analisando...");
          return q(textoDoEstado(f));
        case CUES:
          return static_cast<int>(f.hotCues.size());
        default:
          return {};
      }
    case Qt::ToolTipRole:
      // Over the buttons' column the tip explains the × button, whatever the record's state.
      if (i.column() == CARREGAR) return QString::fromUtf8("Tirar da coleção (o arquivo no Mac fica)");
      if (const QString d = detalheDoEstado(f); !d.isEmpty()) return d;
      return {};
    default:
      return {};
  }
}

// ---- the delegate ---------------------------------------------------------------------------

DelegadoDaLista::DelegadoDaLista(ModeloDaLista& modelo, QObject* pai) : QStyledItemDelegate(pai), modelo_(modelo) {}

QSize DelegadoDaLista::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  QSize s = QStyledItemDelegate::sizeHint(o, i);
  // Rows are never shorter than 26 px, room for the 20 px cover and buttons.
  s.setHeight(std::max(s.height(), 26));
  return s;
}

// Returns 1 or 2 for the deck buttons, 3 for ×, 0 in the gaps. With the cell at x 100, button 1
// spans 106–127 and button 2 132–153, so x 130 gives 0 and x 140 gives 2. paint draws the same
// rectangles.
int DelegadoDaLista::botaoEm(const QRect& celula, int x) {
  // Three buttons of 22 px, 4 px apart, from the cell's left edge + 6.
  for (int b = 0; b < 3; ++b) {
    const int x0 = celula.left() + 6 + b * 26;
    if (x >= x0 && x < x0 + 22) return b + 1;
  }
  return 0;
}

// Keyed by the record's capa value, so records sharing a cover share one pixmap. A failed load is
// stored as a null pixmap too, so a bad cover is not decoded again at every repaint.
const QPixmap* DelegadoDaLista::capaDe(const Faixa* registro) const {
  if (!registro || registro->capa.empty()) return nullptr;
  auto it = capas_.find(registro->capa);
  if (it == capas_.end()) {
    QPixmap px;
    if (const auto jpeg = modelo_.bib().capa(*registro, true))
      px.loadFromData(jpeg->data(), static_cast<uint>(jpeg->size()), "JPG");
    // Scaled once to 40×40 and drawn later into a 20×20 square.
    if (!px.isNull()) px = px.scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A few pages of rows: scrolling a large collection must not keep every cover it passed.
    if (capas_.size() >= CAPAS_NA_MEMORIA) capas_.clear();
    it = capas_.emplace(registro->capa, std::move(px)).first;
  }
  return it->second.isNull() ? nullptr : &it->second;
}

// Left to right: a 16 px badge per deck with 4 px after it, the 20 px cover square with 6 px after
// it, then the title elided to what is left of the cell.
void DelegadoDaLista::pintarTitulo(QPainter* p, const QFont& f, const QModelIndex& i, const QRect& r,
                                   const QRect& t) const {
  int x = t.left();
  const int badges = i.data(ModeloDaLista::BADGES).toInt();
  QFont pequena = f;
  pequena.setPixelSize(10);
  for (int d : {1, 2}) {
    if (!(badges & d)) continue;
    p->setFont(pequena);
    const QRect b(x, r.center().y() - 8, 16, 16);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(d == 1 ? tema::AZUL : tema::VERMELHO);
    p->drawRoundedRect(b, 3, 3);
    p->setPen(Qt::white);
    p->drawText(b, Qt::AlignCenter, QString::number(d));
    x += 20;
  }
  // The cover, or an empty square where there is none, so the titles line up.
  const auto* registro = static_cast<const Faixa*>(i.data(ModeloDaLista::REGISTRO).value<const void*>());
  const QRect quadrado(x, r.center().y() - 10, 20, 20);
  if (const QPixmap* capa = capaDe(registro)) {
    p->drawPixmap(quadrado, *capa);
  } else {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x1b, 0x1e, 0x24));
    p->drawRect(quadrado);
  }
  x += 26;
  QFont semi = f;
  semi.setWeight(QFont::DemiBold);
  p->setFont(semi);
  p->setPen(tema::TEXTO);
  const QRect resto(x, r.top(), t.right() - x, r.height());
  p->drawText(resto, Qt::AlignLeft | Qt::AlignVCenter,
              p->fontMetrics().elidedText(i.data().toString(), Qt::ElideRight, resto.width()));
}

void DelegadoDaLista::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  p->save();
  const QRect r = o.rect;
  // Clipping keeps chips, rings and the greyed veil inside their own cell.
  p->setClipRect(r);
  // The empty list paints only the hint, greyed and centred in the spanning first cell.
  if (modelo_.vazia()) {
    p->fillRect(r, tema::PAINEL);
    if (i.column() == 0) {
      p->setPen(tema::APAGADO);
      p->drawText(r, Qt::AlignCenter, i.data().toString());
    }
    p->restore();
    return;
  }
  const int indice = i.data(ModeloDaLista::INDICE).toInt();
  // Selection is compared by collection index, so a record listed twice in a playlist lights up on
  // both rows.
  const bool selecionada = indice == modelo_.estado().selecionada;
  // Selection wins over hover, hover over the plain background.
  p->fillRect(r, selecionada ? SELECAO : i.row() == hover_ ? HOVER : tema::PAINEL);
  const QRect t = r.adjusted(6, 0, -6, 0);
  const QString texto = i.data().toString();
  QFont f = o.font;
  p->setFont(f);
  p->setPen(tema::TEXTO);
  switch (i.column()) {
    case ModeloDaLista::NUMERO:
      p->setPen(tema::APAGADO);
      p->drawText(t, Qt::AlignRight | Qt::AlignVCenter, texto);
      break;
    case ModeloDaLista::TITULO:
      pintarTitulo(p, f, i, r, t);
      break;
    case ModeloDaLista::TOM: {
      if (texto.isEmpty()) break;
      const auto* registro = static_cast<const Faixa*>(i.data(ModeloDaLista::REGISTRO).value<const void*>());
      // The key chip gets the green ring when it is compatible with the reference.
      const QRect c = chip(*p, r, t.left() + 2, texto, corDoTom(texto.toStdString()), 34,
                           i.data(ModeloDaLista::COMPATIVEL).toBool());
      if (registro && registro->tom) {
        QFont pequena = f;
        pequena.setPixelSize(11);
        p->setFont(pequena);
        // Orange with a trailing bullet marks a key set by hand; otherwise the name is grey.
        p->setPen(registro->manuais.tom ? LARANJA_MIX : tema::APAGADO);
        p->drawText(QRect(c.right() + 6, r.top(), t.right() - c.right() - 6, r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, q(registro->tom->nome) + (registro->manuais.tom ? " •" : ""));
      }
      break;
    }
    case ModeloDaLista::BPM: {
      // A small mark on values the DJ set by hand (tempo or grid).
      const auto* registro = static_cast<const Faixa*>(i.data(ModeloDaLista::REGISTRO).value<const void*>());
      if (registro && (registro->manuais.bpm || registro->manuais.grade)) {
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setPen(Qt::NoPen);
        p->setBrush(LARANJA_MIX);
        p->drawEllipse(QPointF(t.left() + 3, r.center().y()), 2.5, 2.5);
      }
      p->setPen(tema::TEXTO);
      p->drawText(t, Qt::AlignRight | Qt::AlignVCenter, texto);
      break;
    }
    case ModeloDaLista::ENERGIA:
      // Energy chips are at least 22 px wide, coloured by corDaEnergia.
      if (!texto.isEmpty()) chip(*p, r, t.left() + 2, texto, corDaEnergia(texto.toInt()), 22, false);
      break;
    case ModeloDaLista::MIX: {
      QFont negrito = f;
      negrito.setBold(true);
      p->setFont(negrito);
      p->setPen(LARANJA_MIX);
      p->drawText(t, Qt::AlignRight | Qt::AlignVCenter, texto);
      break;
    }
    case ModeloDaLista::ANALISE:
      // Exactly "analisada" is green, any other text starting with it (a warning) orange,
      // everything else grey.
      p->setPen(texto == "analisada" ? tema::VERDE : texto.startsWith("analisada") ? LARANJA_MIX : tema::APAGADO);
      p->drawText(t, Qt::AlignLeft | Qt::AlignVCenter, p->fontMetrics().elidedText(texto, Qt::ElideRight, t.width()));
      break;
    case ModeloDaLista::CARREGAR: {
      p->setRenderHint(QPainter::Antialiasing, true);
      const char* rotulos[] = {"1", "2", "×"};
      for (int b = 0; b < 3; ++b) {
        // Must match botaoEm's geometry, or clicks would land on the wrong button.
        const QRect bt(r.left() + 6 + b * 26, r.center().y() - 10, 22, 20);
        p->setPen(tema::LINHAS);
        p->setBrush(QColor(0x1b, 0x1e, 0x24));
        p->drawRoundedRect(bt, 4, 4);
        p->setPen(b == 2 ? tema::APAGADO : tema::TEXTO);
        p->drawText(bt, Qt::AlignCenter, QString::fromUtf8(rotulos[b]));
      }
      break;
    }
    default: {
      const auto alinhamento = Qt::Alignment(i.data(Qt::TextAlignmentRole).toInt());
      p->drawText(t, alinhamento, p->fontMetrics().elidedText(texto, Qt::ElideRight, t.width()));
      break;
    }
  }
  // A record whose file is gone stays in the list, greyed, until it is found again.
  if (const auto* registro = static_cast<const Faixa*>(i.data(ModeloDaLista::REGISTRO).value<const void*>());
      registro && registro->sumida) {
    QColor veu = tema::PAINEL;
    veu.setAlphaF(0.6);
    p->fillRect(r, veu);
  }
  p->restore();
}

// ---- the browser box ------------------------------------------------------------------------

Navegador::Navegador(Biblioteca& bib, LigacaoDaLista ligacao, QWidget* pai)
    : QWidget(pai), modelo_(bib, std::move(ligacao)), delegado_(modelo_) {
  setObjectName("navegador");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(10, 8, 10, 10);
  v->setSpacing(6);
  auto* topo = new QHBoxLayout;
  // The mix button's text and colour are set in pintarLista from the model's state.
  mix_ = new QPushButton(this);
  mix_->setObjectName("bMix");
  busca_ = new QLineEdit(this);
  busca_->setObjectName("busca");
  busca_->setPlaceholderText(QString::fromUtf8("Buscar título, artista, álbum ou gênero"));
  busca_->setFixedWidth(260);
  busca_->setClearButtonEnabled(true);
  // Offered when a search finds nothing, beside the field it empties.
  limpar_ = new QPushButton(QString::fromUtf8("Limpar busca"), this);
  limpar_->setObjectName("limparBusca");
  limpar_->hide();
  // Clearing the field fires textChanged, which empties the filter and repaints.
  connect(limpar_, &QPushButton::clicked, busca_, &QLineEdit::clear);
  topo->addWidget(mix_);
  topo->addStretch(1);
  topo->addWidget(limpar_);
  topo->addWidget(busca_);
  v->addLayout(topo);
  dica_ = new QLabel(QString::fromUtf8("Duplo clique carrega no CDJ 1 (Shift: CDJ 2). Tom em Camelot e energia de 1 a 10 "
                                       "(D7 Eve). Mix: nota de 0 a 100 para tocar depois do que está no deck."),
                     this);
  dica_->setObjectName("dica");
  dica_->setWordWrap(true);
  dica_->setStyleSheet("color: #7b8390; font-size: 11px;");
  v->addWidget(dica_);

  tabela_ = new QTableView(this);
  tabela_->setObjectName("lista");
  tabela_->setModel(&modelo_);
  tabela_->setItemDelegate(&delegado_);
  tabela_->setShowGrid(false);
  tabela_->setWordWrap(false);
  // Qt's own selection is off; the selected record lives in estado().selecionada and the delegate
  // paints it.
  tabela_->setSelectionMode(QAbstractItemView::NoSelection);
  tabela_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela_->setFocusPolicy(Qt::StrongFocus);
  // Tracking delivers mouse moves without a button held, which the hover highlight needs.
  tabela_->setMouseTracking(true);
  tabela_->verticalHeader()->hide();
  tabela_->verticalHeader()->setDefaultSectionSize(28);
  tabela_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tabela_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* h = tabela_->horizontalHeader();
  h->setHighlightSections(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // One width per column in the model's column order; the title's width is then taken over by
  // stretching.
  const int larguras[ModeloDaLista::COLUNAS] = {36, 260, 180, 70, 110, 70, 50, 60, 110, 50, 90};
  for (int c = 0; c < ModeloDaLista::COLUNAS; ++c) tabela_->setColumnWidth(c, larguras[c]);
  h->setSectionResizeMode(ModeloDaLista::TITULO, QHeaderView::Stretch);
  tabela_->setStyleSheet("QTableView { background: #121418; border: none; color: #d7dce3; }"
                         "QHeaderView::section { background: #121418; color: #7b8390; border: none;"
                         " border-bottom: 1px solid #23262c; padding: 4px 6px; }");
  // The viewport's filter sees the mouse, the table's sees the keys; both go to eventFilter.
  tabela_->viewport()->installEventFilter(this);
  tabela_->installEventFilter(this);
  tabela_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tabela_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    abrirMenu(tabela_->rowAt(p.y()), tabela_->viewport()->mapToGlobal(p));
  });
  // Default dialogs for the corrections; they are replaceable members. BPM is asked between 40 and
  // 300 with two decimals, starting at 120 when the record has no tempo.
  pedirBpm = [this](double atual) -> std::optional<double> {
    bool ok = false;
    const double v = QInputDialog::getDouble(this, QString::fromUtf8("Definir BPM"), QString::fromUtf8("BPM (40 a 300)"),
                                             atual > 0 ? atual : 120, 40, 300, 2, &ok);
    return ok ? std::optional(v) : std::nullopt;
  };
  // Offers 1A to 12A, then 1B to 12B; a current key not in the list makes indexOf return -1,
  // clamped to the first entry.
  pedirTom = [this](const std::string& atual) -> std::optional<std::string> {
    QStringList codigos;
    for (const char letra : {'A', 'B'})
      for (int n = 1; n <= 12; ++n) codigos << QString::number(n) + letra;
    bool ok = false;
    const int inicio = std::max<qsizetype>(0, codigos.indexOf(q(atual)));
    const QString c = QInputDialog::getItem(this, QString::fromUtf8("Tom"), QString::fromUtf8("Tom (Camelot)"), codigos,
                                            static_cast<int>(inicio), false, &ok);
    return ok ? std::optional(c.toStdString()) : std::nullopt;
  };
  v->addWidget(tabela_, 1);
  detalhe_ = new QLabel(this);
  detalhe_->setObjectName("detalheDoEstado");
  detalhe_->setWordWrap(true);
  detalhe_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detalhe_->setStyleSheet("color: #d7dce3; font-size: 11px;");
  detalhe_->hide();
  v->addWidget(detalhe_);
  h->setSectionsClickable(true);
  h->setSortIndicatorShown(false);
  // A 400 ms single-shot delay, so several header clicks or a column drag-resize end in one save.
  salvar_ = new QTimer(this);
  salvar_->setSingleShot(true);
  salvar_->setInterval(400);
  connect(salvar_, &QTimer::timeout, this, [this] {
    if (aoMudarEstado) aoMudarEstado(estadoSalvo());
  });
  connect(h, &QHeaderView::sectionClicked, this, [this](int coluna) {
    if (!ModeloDaLista::ordenavel(coluna)) return;
    modelo_.ordenar(coluna);
    pintarLista();
    salvar_->start();
  });
  connect(h, &QHeaderView::sectionResized, this, [this] { salvar_->start(); });
  // Returns no path when the dialog is cancelled, which Localizar treats as doing nothing.
  pedirPasta = [this]() -> std::optional<fs::path> {
    const QString p = QFileDialog::getExistingDirectory(this, QString::fromUtf8("Onde estão as músicas que sumiram?"));
    if (p.isEmpty()) return std::nullopt;
    return caminhoDeUtf8(p.toStdString());
  };

  // A search leaves the records' texts as they are, so it repaints with textos false, which also
  // skips aoMudar.
  connect(busca_, &QLineEdit::textChanged, this, [this](const QString& t) {
    modelo_.estado().filtro = t;
    pintarLista(false);
  });
  connect(mix_, &QPushButton::clicked, this, [this] {
    modelo_.estado().porMix = !modelo_.estado().porMix;
    pintarLista();
  });
  // Any collection change repaints with textos true, so the search keys are rechecked and the
  // pills updated.
  mudou_ = bib.aoMudar([this] { pintarLista(); });
  playlistMudou_ = bib.aoMudarPlaylist([this](const std::int64_t& id) {
    // Only a change to the playlist on show repaints.
    if (id == modelo_.playlist()) pintarLista(false);
  });
  // Rows dropped on the list of a playlist: added there, or its own entries moved.
  tabela_->setAcceptDrops(true);
  // The view only receives drops; drags are started by hand in eventFilter.
  tabela_->setDragDropMode(QAbstractItemView::DropOnly);
  tabela_->setDropIndicatorShown(true);
  tabela_->setDragDropOverwriteMode(false);
  pintarLista();
}

bool Navegador::adicionarAPlaylist(std::int64_t playlist, int indice) {
  Biblioteca& bib = modelo_.bib();
  if (indice < 0 || indice >= static_cast<int>(bib.faixas().size())) return false;
  if (bib.adicionarAPlaylist(playlist, {bib.faixas()[static_cast<std::size_t>(indice)]->chave}) == 0) return false;
  ultimaPlaylist_ = playlist;
  return true;
}

// Removes the selected playlist entry by its position, so with a record listed twice only the
// entry clicked goes; the position is cleared after success.
bool Navegador::tirarDaPlaylist() {
  const int posicao = modelo_.estado().posicao;
  if (modelo_.playlist() == 0 || posicao < 0) return false;
  if (!modelo_.bib().tirarDaPlaylist(modelo_.playlist(), {posicao})) return false;
  modelo_.estado().posicao = -1;
  return true;
}

Navegador::~Navegador() {
  // The view goes before the model and the delegate it points at (children go last otherwise).
  delete tabela_;
}

// Spans row 0 over every column when the list is empty and removes the span as soon as it has
// rows.
void Navegador::pintarLista(bool textos) {
  modelo_.atualizar(textos);
  if (modelo_.vazia())
    tabela_->setSpan(0, 0, 1, ModeloDaLista::COLUNAS);
  else
    tabela_->clearSpans();
  // "Limpar busca" shows only when a search emptied the list of a collection that has records.
  limpar_->setVisible(modelo_.vazia() && !modelo_.estado().filtro.isEmpty() && !modelo_.bib().faixas().empty());
  auto* h = tabela_->horizontalHeader();
  const auto& e = modelo_.estado();
  // The sort arrow hides while the mix order is on, even without a reference.
  h->setSortIndicatorShown(e.ordenarPor >= 0 && !e.porMix);
  if (e.ordenarPor >= 0) h->setSortIndicator(e.ordenarPor, e.decrescente ? Qt::DescendingOrder : Qt::AscendingOrder);
  const auto& fs = modelo_.bib().faixas();
  // The selection is a collection index that may be out of range after removals, hence the bounds
  // check before the detail is built.
  const QString d = e.selecionada >= 0 && e.selecionada < static_cast<int>(fs.size())
                        ? ModeloDaLista::detalheDoEstado(*fs[static_cast<std::size_t>(e.selecionada)])
                        : QString();
  detalhe_->setText(d);
  detalhe_->setVisible(!d.isEmpty());
  mix_->setText(modelo_.textoDoMix());
  mix_->setStyleSheet(modelo_.estado().porMix ? "QPushButton { background: #ff781e; color: #120800; border-color: #ff781e; }"
                                              : QString());
  if (aoMudar && textos) aoMudar();  // the pills count the collection, which a search leaves as it is
}

// The current row is the one with the selected record and, inside a playlist, the selected
// position too, so duplicates are told apart. With nothing selected a step down starts at the top
// and a step up at the bottom; otherwise the row is clamped: with 10 rows, row 8 plus 5 gives 9.
void Navegador::passo(int passo) {
  const int n = modelo_.rowCount();
  if (n == 0 || passo == 0) return;
  const auto& e = modelo_.estado();
  int atual = -1;
  for (int l = 0; l < n && atual < 0; ++l)
    if (modelo_.indiceDaLinha(l) == e.selecionada && (e.posicao < 0 || modelo_.posicaoDaLinha(l) == e.posicao)) atual = l;
  const int linha = atual < 0 ? (passo > 0 ? 0 : n - 1) : std::clamp(atual + passo, 0, n - 1);
  modelo_.estado().selecionada = modelo_.indiceDaLinha(linha);
  modelo_.estado().posicao = modelo_.posicaoDaLinha(linha);
  tabela_->scrollTo(modelo_.index(linha, 0));
  pintarLista();
}

// The clicked row is selected first, even when one of its buttons then acts. A negative x means no
// horizontal position, so no button is hit.
void Navegador::clicar(int linha, int coluna, int x) {
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice < 0) return;
  modelo_.estado().selecionada = indice;
  modelo_.estado().posicao = modelo_.posicaoDaLinha(linha);
  const Biblioteca::Ref f = modelo_.bib().faixas()[static_cast<std::size_t>(indice)];
  if (coluna == ModeloDaLista::CARREGAR) {
    const int b = x < 0 ? 0 : DelegadoDaLista::botaoEm(tabela_->visualRect(modelo_.index(linha, coluna)), x);
    if (b == 3) {
      modelo_.estado().selecionada = 0;
      modelo_.bib().remover(f);  // repaints on "mudou"
      return;
    }
    // A missing file, or no load callback, falls through to showing the record's detail instead of
    // loading.
    if ((b == 1 || b == 2) && modelo_.ligacao().carregar && !f->sumida) {
      modelo_.ligacao().carregar(b, f);
      return;
    }
  }
  const QString d = ModeloDaLista::detalheDoEstado(*f);
  detalhe_->setText(d);
  detalhe_->setVisible(!d.isEmpty());
  tabela_->viewport()->update();
}

// Shift loads deck 2, otherwise deck 1.
void Navegador::duploClique(int linha, bool shift) {
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice < 0 || !modelo_.ligacao().carregar) return;
  const auto& f = modelo_.bib().faixas()[static_cast<std::size_t>(indice)];
  if (f->sumida) return;  // nothing to play until the file is found again
  modelo_.ligacao().carregar(shift ? 2 : 1, f);
}

// Compares the records by address, not by content.
bool Navegador::emAlgumDeck(const Faixa& f) const {
  const auto& l = modelo_.ligacao();
  if (!l.faixaNoDeck) return false;
  for (int n : {1, 2})
    if (l.faixaNoDeck(n).get() == &f) return true;
  return false;
}

// Rejects an index outside the collection, which covers no selection (-1). Each case returns
// whether the collection accepted the change.
bool Navegador::corrigir(int indice, Correcao c) {
  Biblioteca& bib = modelo_.bib();
  if (indice < 0 || indice >= static_cast<int>(bib.faixas().size())) return false;
  const Biblioteca::Ref f = bib.faixas()[static_cast<std::size_t>(indice)];
  switch (c) {
    case Correcao::dobro: return bib.dobrarBpm(f);
    case Correcao::metade: return bib.metadeDoBpm(f);
    case Correcao::gradeMenos: return bib.moverGrade(f, -10);
    case Correcao::gradeMais: return bib.moverGrade(f, 10);
    case Correcao::reanalisar: return bib.reanalisar(f);
    case Correcao::relerTags: return bib.relerEtiquetas(f);
    case Correcao::definirBpm: {
      // Setting a tempo by hand needs one already there; a cancelled dialog returns false.
      if (f->bpm <= 0 || !pedirBpm) return false;
      const auto v = pedirBpm(f->bpm);
      return v && bib.definirBpm(f, *v);
    }
    case Correcao::tom: {
      if (!pedirTom) return false;
      const auto t = pedirTom(f->tom ? f->tom->camelot : std::string());
      return t && bib.definirTom(f, *t);
    }
    case Correcao::primeiraBatida: {
      const auto& l = modelo_.ligacao();
      // The first beat goes at the current position of the deck holding the record, deck 1 checked
      // first; false when it is on neither.
      if (!l.faixaNoDeck || !l.posicaoMs) return false;
      for (int n : {1, 2})
        if (l.faixaNoDeck(n) == f) return bib.primeiraBatidaEm(f, l.posicaoMs(n));
      return false;
    }
  }
  return false;
}

// A right-click on a row also selects it, so the menu acts on the row the DJ sees marked. The
// shortcuts shown match the keys eventFilter handles while the list has the focus.
std::unique_ptr<QMenu> Navegador::montarMenu(int linha) {
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName("menuDaFaixa");
  Biblioteca& bib = modelo_.bib();
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice >= 0) {
    modelo_.estado().selecionada = indice;
    modelo_.estado().posicao = modelo_.posicaoDaLinha(linha);
    tabela_->viewport()->update();
    const Faixa& f = *bib.faixas()[static_cast<std::size_t>(indice)];
    // "Analysed" here means the record has a tempo.
    const bool analisada = f.bpm > 0;
    const auto item = [&](const char* texto, const char* tecla, Correcao c, bool ativo) {
      QAction* a = menu->addAction(QString::fromUtf8(texto), this, [this, indice, c] { corrigir(indice, c); });
      a->setShortcut(QKeySequence(QString::fromUtf8(tecla)));
      a->setEnabled(ativo);
    };
    // Doubling and halving stay inside the 40–300 range of the BPM dialog: at 160 the ×2 entry is
    // disabled, at 70 the ÷2 one is.
    item("BPM × 2", "=", Correcao::dobro, analisada && f.bpm * 2 <= 300);
    item("BPM ÷ 2", "-", Correcao::metade, analisada && f.bpm / 2 >= 40);
    item("Definir BPM...", "B", Correcao::definirBpm, analisada);
    menu->addSeparator();
    item("Primeira batida aqui", "P", Correcao::primeiraBatida, analisada && emAlgumDeck(f));
    item("Mover grade −10 ms", "[", Correcao::gradeMenos, analisada);
    item("Mover grade +10 ms", "]", Correcao::gradeMais, analisada);
    menu->addSeparator();
    item("Tom...", "O", Correcao::tom, true);
    item("Reanalisar", "R", Correcao::reanalisar, !bib.analisando(f) && !f.sumida);
    item("Reler tags", "", Correcao::relerTags, !f.sumida);
    menu->addSeparator();
    // Every playlist by its path; the history's lists fill themselves.
    QMenu* sub = menu->addMenu(QString::fromUtf8("Adicionar à playlist"));
    sub->setObjectName("adicionarAPlaylist");
    std::unordered_map<std::int64_t, QString> caminhos;
    std::int64_t historico = -1;
    // A parent already met gives the path "Pasta / Lista"; one not met yet gives the name alone.
    // Folders are skipped, and so are lists under the top-level history folder.
    for (const NoDePlaylist& n : bib.arvoreDePlaylists()) {
      if (n.pai == 0 && n.pasta && n.nome == PASTA_DO_HISTORICO) historico = n.id;
      const auto pai = caminhos.find(n.pai);
      caminhos[n.id] = (pai != caminhos.end() ? pai->second + " / " : QString()) + q(n.nome);
      if (n.pasta || bib.playlists().dentroDe(n.id, historico)) continue;
      QAction* a = sub->addAction(caminhos[n.id], this, [this, id = n.id, indice] { adicionarAPlaylist(id, indice); });
      // The list last added to shows I, the key that repeats that addition.
      if (n.id == ultimaPlaylist_) a->setShortcut(QKeySequence(Qt::Key_I));
    }
    // With no list to offer the submenu is greyed rather than hidden.
    sub->setEnabled(!sub->actions().isEmpty());
    // Only rows that are playlist entries can be taken out.
    if (modelo_.posicaoDaLinha(linha) >= 0) {
      menu->addAction(QString::fromUtf8("Tirar da playlist"), this, [this] { tirarDaPlaylist(); })
          ->setShortcut(QKeySequence(Qt::Key_Delete));
    }
  }
  // The collection's own entries, on a row or on the empty list alike.
  menu->addSeparator();
  bool haSumidas = false;
  // Localizar is enabled only while at least one record's file is missing.
  for (const auto& f : bib.faixas()) haSumidas |= f->sumida;
  QAction* localizar = menu->addAction(QString::fromUtf8("Localizar..."), this, [this] {
    if (!pedirPasta) return;
    if (const auto p = pedirPasta()) modelo_.bib().localizar(*p);
  });
  localizar->setEnabled(haSumidas);
  menu->addAction(QString::fromUtf8("Procurar músicas novas e sumidas"), this, [this] { modelo_.bib().procurar(); });
  adicionarImportar(*menu, this, modelo_.bib());
  adicionarExportar(*menu, this, modelo_.bib());
  QAction* copia = menu->addAction(QString::fromUtf8("Guardar cópia das músicas"));
  copia->setCheckable(true);
  copia->setChecked(bib.copiaMusicas());
  copia->setToolTip(QString::fromUtf8("Guarda uma cópia de cada música nova na pasta de dados do K7 DJ"));
  connect(copia, &QAction::toggled, this, [this](bool sim) {
    modelo_.bib().copiarMusicas(sim);
    if (aoMudarCopia) aoMudarCopia(sim);
  });
  return menu;
}

// exec blocks until the menu closes; the unique_ptr then deletes it.
void Navegador::abrirMenu(int linha, const QPoint& ondeNaTela) {
  montarMenu(linha)->exec(ondeNaTela);
}

// "column;direction;widths", e.g. "3;1;36,260,180,...": sort column (-1 for none), 1 for
// descending, then one width per column.
QString Navegador::estadoSalvo() const {
  const auto& e = modelo_.estado();
  QStringList partes;
  partes << QString::number(e.ordenarPor) << QString::number(e.decrescente ? 1 : 0);
  QStringList larguras;
  for (int c = 0; c < ModeloDaLista::COLUNAS; ++c) larguras << QString::number(tabela_->columnWidth(c));
  partes << larguras.join(',');
  return partes.join(';');
}

// Anything but three parts or an unsortable column is ignored whole. Widths apply only if there is
// one per column, and each only between 20 and 2000 px.
void Navegador::restaurarEstado(const QString& texto) {
  const QStringList partes = texto.split(';');
  if (partes.size() != 3) return;
  bool ok1 = false, ok2 = false;
  const int coluna = partes[0].toInt(&ok1);
  const int dec = partes[1].toInt(&ok2);
  if (!ok1 || !ok2 || (coluna != -1 && !ModeloDaLista::ordenavel(coluna))) return;
  const QStringList larguras = partes[2].split(',');
  if (larguras.size() == ModeloDaLista::COLUNAS) {
    for (int c = 0; c < ModeloDaLista::COLUNAS; ++c) {
      // The title stretches to what the others leave.
      if (c == ModeloDaLista::TITULO) continue;
      const int w = larguras[c].toInt(&ok1);
      if (ok1 && w >= 20 && w <= 2000) tabela_->setColumnWidth(c, w);
    }
  }
  // Column -1 restores "no sort".
  modelo_.estado().ordenarPor = coluna;
  modelo_.estado().decrescente = dec != 0;
  pintarLista();
}

bool Navegador::eventFilter(QObject* o, QEvent* e) {
  if (o == tabela_ && e->type() == QEvent::KeyPress) {
    // The corrections' keys while the list has the focus, on the selected record.
    static const std::pair<int, Correcao> TECLAS[] = {
        {Qt::Key_Equal, Correcao::dobro},         {Qt::Key_Plus, Correcao::dobro},
        {Qt::Key_Minus, Correcao::metade},        {Qt::Key_B, Correcao::definirBpm},
        {Qt::Key_P, Correcao::primeiraBatida},    {Qt::Key_BracketLeft, Correcao::gradeMenos},
        {Qt::Key_BracketRight, Correcao::gradeMais}, {Qt::Key_O, Correcao::tom},
        {Qt::Key_R, Correcao::reanalisar}};
    const int tecla = static_cast<QKeyEvent*>(e)->key();
    // In a playlist Delete is consumed even when nothing was removed, so the view never acts on
    // it; outside one it passes on.
    if (tecla == Qt::Key_Delete) return tirarDaPlaylist() || modelo_.playlist() != 0;
    if (tecla == Qt::Key_I) {
      if (ultimaPlaylist_ != 0) adicionarAPlaylist(ultimaPlaylist_, modelo_.estado().selecionada);
      return true;
    }
    for (const auto& [k, c] : TECLAS)
      if (k == tecla) {
        // Acts on the selected record, which may be -1; corrigir then refuses.
        corrigir(modelo_.estado().selecionada, c);
        return true;
      }
    return false;
  }
  if (o != tabela_->viewport()) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      const int linha = tabela_->rowAt(m->position().toPoint().y());
      // Repaints only when the delegate reports that the hovered row changed; an empty list counts
      // as no row.
      if (delegado_.linhaSobOPonteiro(modelo_.vazia() ? -1 : linha)) tabela_->viewport()->update();
      // A row dragged away: onto a playlist of the tree, or to another place in this playlist.
      if ((m->buttons() & Qt::LeftButton) && linhaDoArrasto_ >= 0 &&
          (m->position().toPoint() - inicioDoArrasto_).manhattanLength() >= QApplication::startDragDistance()) {
        const int l = linhaDoArrasto_;
        // Cleared before the drag starts, so one press starts at most one drag.
        linhaDoArrasto_ = -1;
        if (QMimeData* dados = modelo_.mimeData({modelo_.index(l, 0)})) {
          auto* arrasto = new QDrag(tabela_);
          arrasto->setMimeData(dados);
          arrasto->exec(Qt::CopyAction);
        }
        return true;
      }
      break;
    }
    case QEvent::Leave:
      if (delegado_.linhaSobOPonteiro(-1)) tabela_->viewport()->update();
      break;
    case QEvent::MouseButtonRelease:
      linhaDoArrasto_ = -1;
      break;
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) break;
      const QPoint p = m->position().toPoint();
      const int linha = tabela_->rowAt(p.y());
      const int coluna = tabela_->columnAt(p.x());
      clicar(linha, coluna, p.x());
      inicioDoArrasto_ = p;
      // A drag is armed only on a real row and never from the buttons' column.
      linhaDoArrasto_ = coluna == ModeloDaLista::CARREGAR || modelo_.indiceDaLinha(linha) < 0 ? -1 : linha;
      // Consumed, so the view does not act on the press itself.
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) break;
      const QPoint p = m->position().toPoint();
      if (tabela_->columnAt(p.x()) == ModeloDaLista::CARREGAR) return true;  // the small buttons act on the press
      duploClique(tabela_->rowAt(p.y()), m->modifiers() & Qt::ShiftModifier);
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(o, e);
}

// ---- progress -------------------------------------------------------------------------------

BarraDeAnalise::BarraDeAnalise(Biblioteca& bib, QWidget* pai) : QProgressBar(pai), bib_(bib) {
  // A 3 px strip that follows the collection's analysis progress and hides when nothing is queued.
  setObjectName("barraDeAnalise");
  setTextVisible(false);
  setFixedHeight(3);
  setStyleSheet("QProgressBar { background: #07080a; border: none; }"
                "QProgressBar::chunk { background: #ff781e; }");
  mudou_ = bib_.aoMudar([this] { atualizar(); });
  atualizar();
}

void BarraDeAnalise::atualizar() {
  const auto p = bib_.progresso();
  setVisible(p.total > 0);
  // The range never drops to 0..0, which QProgressBar would show as a busy bar.
  setRange(0, std::max(1, p.total));
  setValue(p.feitas);
}

// ---- drops ----------------------------------------------------------------------------------

namespace {

// Only local files are kept; any other URL in the drop is left out.
std::vector<fs::path> locais(const QMimeData* m) {
  std::vector<fs::path> r;
  if (!m || !m->hasUrls()) return r;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) r.push_back(caminhoDeUtf8(u.toLocalFile().toStdString()));
  return r;
}

}  // namespace

// A child overlay over the whole window, transparent to the mouse; it watches the window's drag
// events through an event filter.
ReceptorDeArquivos::ReceptorDeArquivos(QWidget& janela, Biblioteca& bib)
    : QWidget(&janela), janela_(janela), bib_(bib) {
  setObjectName("sobreposicaoDeSoltar");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  janela_.setAcceptDrops(true);
  janela_.installEventFilter(this);
}

bool ReceptorDeArquivos::eventFilter(QObject* o, QEvent* e) {
  if (o != &janela_) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::DragEnter: {
      auto* d = static_cast<QDragEnterEvent*>(e);
      // A drag with no local files, such as list rows, is not taken, so it goes on to the widgets
      // under the pointer.
      if (locais(d->mimeData()).empty()) return false;
      d->acceptProposedAction();
      // The overlay covers the whole window and goes on top while the files hover.
      setGeometry(janela_.rect());
      raise();
      show();
      return true;
    }
    case QEvent::DragMove:
      static_cast<QDragMoveEvent*>(e)->acceptProposedAction();
      return true;
    case QEvent::DragLeave:
      hide();
      return true;
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      hide();
      const auto caminhos = locais(d->mimeData());
      // A drop without local files is refused; the overlay is hidden first either way.
      if (caminhos.empty()) return false;
      d->acceptProposedAction();
      bib_.importar(caminhos);
      return true;
    }
    case QEvent::Resize:
      // Follows the window's size while shown, so a resize mid-drag still covers everything.
      if (isVisible()) setGeometry(janela_.rect());
      break;
    default:
      break;
  }
  return QWidget::eventFilter(o, e);
}

void ReceptorDeArquivos::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor tinta = tema::LARANJA;
  tinta.setAlphaF(0.12);
  p.fillRect(rect(), tinta);
  QPen borda(tema::LARANJA, 3, Qt::DashLine);
  p.setPen(borda);
  p.setBrush(Qt::NoBrush);
  // Inset by half the 3 px pen so the dashed border is drawn fully inside the overlay.
  p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  QFont f = font();
  f.setPixelSize(22);
  f.setBold(true);
  p.setFont(f);
  p.setPen(tema::LARANJA);
  p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("Solte as músicas aqui"));
}

// ---- the file chooser -----------------------------------------------------------------------

void escolherEImportar(QWidget* pai, Biblioteca& bib, Armazem* armazem) {
  // The dialogs open in the folder kept in the store, if there is one.
  QString inicio;
  if (armazem)
    if (auto p = armazem->ler(CHAVE_PASTA)) inicio = q(*p);
  QMenu escolha(pai);
  escolha.setObjectName("menuDeImportar");
  QAction* arquivos = escolha.addAction(QString::fromUtf8("Arquivos..."));
  QAction* pasta = escolha.addAction(QString::fromUtf8("Pasta inteira..."));
  escolha.addSeparator();
  adicionarImportar(escolha, pai, bib);
  // Shown at the pointer; closing the menu returns null, so neither branch runs and an empty list
  // reaches importar.
  QAction* qual = escolha.exec(QCursor::pos());
  std::vector<fs::path> caminhos;
  if (qual == arquivos) {
    const QStringList nomes = QFileDialog::getOpenFileNames(
        pai, QString::fromUtf8("Escolha as músicas"), inicio,
        QString::fromUtf8("Áudio (*.mp3 *.wav *.aif *.aiff *.m4a *.aac *.flac *.ogg)"));
    for (const QString& n : nomes) caminhos.push_back(caminhoDeUtf8(n.toStdString()));
    // The folder of the first file chosen is kept for next time.
    if (!caminhos.empty() && armazem) armazem->gravar(CHAVE_PASTA, caminhoParaUtf8(caminhos.front().parent_path()));
  } else if (qual == pasta) {
    const QString p = QFileDialog::getExistingDirectory(pai, QString::fromUtf8("Escolha a pasta de músicas"), inicio);
    if (!p.isEmpty()) caminhos.push_back(caminhoDeUtf8(p.toStdString()));
    // The chosen folder itself is kept for next time.
    if (!caminhos.empty() && armazem) armazem->gravar(CHAVE_PASTA, caminhoParaUtf8(caminhos.front()));
  }
  bib.importar(std::move(caminhos));
}

}  // namespace k7
