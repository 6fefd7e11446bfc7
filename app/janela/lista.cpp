#include "app/janela/lista.h"

#include <QApplication>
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

#include "analysis/harmonia.h"
#include "app/janela/tema.h"
#include "base/plural.h"
#include "base/armazem.h"
#include "base/arquivos.h"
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
constexpr const char* DICA_VAZIA = "Arraste músicas para cá ou clique em + Músicas";
constexpr const char* CHAVE_PASTA = "k7.pastaDeImportar";

QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QColor hsl(double hue, double s, double l) {
  // Hues past 360 wrap, as CSS does (12A's 360 is red again).
  return QColor::fromHslF(std::fmod(hue, 360.0) / 360.0, s, l);
}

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
  const int w = std::max(minimo, p.fontMetrics().horizontalAdvance(texto) + 10);
  const int h = std::min(r.height() - 6, p.fontMetrics().height() + 4);
  const QRect c(x, r.center().y() - h / 2, w, h);
  p.setRenderHint(QPainter::Antialiasing, true);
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
  f.setBold(false);
  p.setFont(f);
  return c;
}

}  // namespace

// ---- pure pieces ----------------------------------------------------------------------------

Biblioteca::Ref faixaDeReferencia(const LigacaoDaLista& l) {
  for (int d : {1, 2})
    if (l.tocando && l.tocando(d) && l.faixaNoDeck)
      if (auto f = l.faixaNoDeck(d)) return f;
  const int ultimo = l.ultimoCarregado ? l.ultimoCarregado() : 0;
  if (ultimo && l.faixaNoDeck) return l.faixaNoDeck(ultimo);
  return nullptr;
}

std::string textoDaColecao(const Biblioteca& bib) {
  int k = 0;
  for (const auto& f : bib.faixas()) k += f->estado == EstadoFaixa::pronta;
  std::string t = contagem(bib.faixas().size(), "música", "músicas") + " · " +
                  contagem(static_cast<std::size_t>(k), "analisada", "analisadas");
  const auto p = bib.progresso();
  if (p.total > 0)
    t += " · analisando " + std::to_string(std::min(p.total, p.feitas + 1)) + " de " + std::to_string(p.total);
  return t;
}

QColor corDoTom(const std::string& camelot) {
  return hsl(numeroCamelot(camelot) * 30.0, 0.70, 0.62);
}

QColor corDaEnergia(int energia) {
  return hsl(120.0 - (energia - 1) * 13.0, 0.75, 0.55);
}

QString mmss(double segundos) {
  const auto s = static_cast<long long>(segundos);
  return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

std::vector<fs::path> arquivosDeAudio(const std::vector<fs::path>& caminhos) {
  std::vector<fs::path> r;
  for (const auto& c : caminhos) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) {
      std::vector<fs::path> dentro;
      // Links inside are not followed: a link back up would walk for ever.
      for (auto it = fs::recursive_directory_iterator(c, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2) && extensaoDeAudio(caminhoParaUtf8(it->path().filename())))
          dentro.push_back(it->path());
      }
      std::sort(dentro.begin(), dentro.end());
      r.insert(r.end(), dentro.begin(), dentro.end());
    } else if (fs::is_regular_file(c, ec) && extensaoDeAudio(caminhoParaUtf8(c.filename()))) {
      r.push_back(c);
    }
  }
  return r;
}

void importar(Biblioteca& bib, const std::vector<fs::path>& caminhos) {
  std::vector<ArquivoDeAudio> lote;
  for (const auto& c : arquivosDeAudio(caminhos)) {
    try {
      lote.push_back(arquivoDoDisco(c));
    } catch (const std::exception&) {
      // Gone or unreadable since it was listed: skipped like a file of another type.
    }
  }
  if (!lote.empty()) bib.adicionar(std::move(lote));
}

// ---- the model ------------------------------------------------------------------------------

ModeloDaLista::ModeloDaLista(Biblioteca& bib, LigacaoDaLista ligacao, QObject* pai)
    : QAbstractTableModel(pai), bib_(bib), ligacao_(std::move(ligacao)) {
  atualizar();
}

const QString& ModeloDaLista::chaveDeBusca(const Faixa& f) {
  Chave& c = chaves_[&f];
  if (c.minusculas.isNull() || c.titulo != f.titulo || c.artista != f.artista || c.album != f.album) {
    c.titulo = f.titulo;
    c.artista = f.artista;
    c.album = f.album;
    c.minusculas = (q(f.titulo) + " " + q(f.artista) + " " + q(f.album)).toLower();
  }
  return c.minusculas;
}

void ModeloDaLista::atualizar() {
  beginResetModel();
  ref_ = faixaDeReferencia(ligacao_);
  for (int d : {1, 2}) noDeck_[d - 1] = ligacao_.faixaNoDeck ? ligacao_.faixaNoDeck(d) : nullptr;
  const auto& fs = bib_.faixas();
  if (chaves_.size() > fs.size() * 2 + 64) chaves_.clear();  // records removed meanwhile
  linhas_.clear();
  linhas_.reserve(fs.size());
  for (std::size_t i = 0; i < fs.size(); ++i)
    if (estado_.filtro.isEmpty() || chaveDeBusca(*fs[i]).contains(estado_.filtro)) linhas_.push_back(static_cast<int>(i));
  if (estado_.porMix && ref_) {
    std::erase_if(linhas_, [&](int i) { return fs[static_cast<std::size_t>(i)] == ref_; });
    std::vector<std::pair<int, int>> notas;
    notas.reserve(linhas_.size());
    for (int i : linhas_) notas.push_back({notaDeMix(ref_.get(), fs[static_cast<std::size_t>(i)].get()), i});
    std::stable_sort(notas.begin(), notas.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < notas.size(); ++k) linhas_[k] = notas[k].second;
  }
  endResetModel();
}

int ModeloDaLista::rowCount(const QModelIndex& pai) const {
  if (pai.isValid()) return 0;
  return linhas_.empty() ? 1 : static_cast<int>(linhas_.size());
}

int ModeloDaLista::columnCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : COLUNAS;
}

int ModeloDaLista::indiceDaLinha(int linha) const {
  if (linha < 0 || linha >= static_cast<int>(linhas_.size())) return -1;
  return linhas_[static_cast<std::size_t>(linha)];
}

QString ModeloDaLista::textoDoMix() const {
  if (!estado_.porMix) return "Combina com o que toca";
  return "Combina com: " + (ref_ ? q(ref_->titulo) : QString("..."));
}

QVariant ModeloDaLista::headerData(int secao, Qt::Orientation o, int papel) const {
  static const char* NOMES[COLUNAS] = {"#",       "Título", "Artista", "BPM",  "Tom",     "Energia",
                                       "Mix",     "Tempo",  "Análise", "Cues", "Carregar"};
  if (o != Qt::Horizontal || secao < 0 || secao >= COLUNAS) return {};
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
    if (papel == Qt::DisplayRole && i.column() == 0) return QString::fromUtf8(DICA_VAZIA);
    if (papel == INDICE) return -1;
    return {};
  }
  const int indice = indiceDaLinha(i.row());
  if (indice < 0) return {};
  const Faixa& f = *bib_.faixas()[static_cast<std::size_t>(indice)];
  switch (papel) {
    case INDICE:
      return indice;
    case REGISTRO:
      return QVariant::fromValue(static_cast<const void*>(&f));
    case BADGES:
      return (noDeck_[0].get() == &f ? 1 : 0) | (noDeck_[1].get() == &f ? 2 : 0);
    case COMPATIVEL:
      return ref_ && ref_->tom && f.tom && compativel(ref_->tom->camelot, f.tom->camelot);
    case NOTA:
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
          return f.id;
        case TITULO:
          return q(f.titulo);
        case ARTISTA:
          return q(f.artista);
        case BPM:
          return f.bpm == 0 ? QString("...") : QString::number(f.bpm, 'f', 2);
        case TOM:
          return f.tom ? q(f.tom->camelot) : QString();
        case ENERGIA:
          return f.energia && *f.energia != 0 ? QString::number(*f.energia) : QString();
        case MIX: {
          const QVariant n = data(i, NOTA);
          return n.isValid() ? QString::number(n.toInt()) : QString();
        }
        case TEMPO:
          return f.duracao != 0 ? mmss(f.duracao) : QString();
        case ANALISE:
          if (f.estado == EstadoFaixa::pronta) return QString("analisada");
          if (f.estado == EstadoFaixa::analisando) return QString("analisando...");
          return q(textoDoEstado(f));
        case CUES:
          return static_cast<int>(f.hotCues.size());
        default:
          return {};
      }
    case Qt::ToolTipRole:
      if (i.column() == CARREGAR) return QString::fromUtf8("Tirar da coleção (o arquivo no Mac fica)");
      return {};
    default:
      return {};
  }
}

// ---- the delegate ---------------------------------------------------------------------------

DelegadoDaLista::DelegadoDaLista(ModeloDaLista& modelo, QObject* pai) : QStyledItemDelegate(pai), modelo_(modelo) {}

QSize DelegadoDaLista::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  QSize s = QStyledItemDelegate::sizeHint(o, i);
  s.setHeight(std::max(s.height(), 26));
  return s;
}

int DelegadoDaLista::botaoEm(const QRect& celula, int x) {
  // Three buttons of 22 px, 4 px apart, from the cell's left edge + 6.
  for (int b = 0; b < 3; ++b) {
    const int x0 = celula.left() + 6 + b * 26;
    if (x >= x0 && x < x0 + 22) return b + 1;
  }
  return 0;
}

void DelegadoDaLista::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  p->save();
  const QRect r = o.rect;
  p->setClipRect(r);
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
  const bool selecionada = indice == modelo_.estado().selecionada;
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
    case ModeloDaLista::TITULO: {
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
      const QPixmap* capa = nullptr;
      if (registro && !registro->capa.empty()) {
        auto it = capas_.find(registro->capa);
        if (it == capas_.end()) {
          QPixmap px;
          if (const auto jpeg = modelo_.bib().capa(*registro, true))
            px.loadFromData(jpeg->data(), static_cast<uint>(jpeg->size()), "JPG");
          if (!px.isNull()) px = px.scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
          it = capas_.emplace(registro->capa, std::move(px)).first;
        }
        if (!it->second.isNull()) capa = &it->second;
      }
      if (capa) {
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
                  p->fontMetrics().elidedText(texto, Qt::ElideRight, resto.width()));
      break;
    }
    case ModeloDaLista::TOM: {
      if (texto.isEmpty()) break;
      const auto* registro = static_cast<const Faixa*>(i.data(ModeloDaLista::REGISTRO).value<const void*>());
      const QRect c = chip(*p, r, t.left() + 2, texto, corDoTom(texto.toStdString()), 34,
                           i.data(ModeloDaLista::COMPATIVEL).toBool());
      if (registro && registro->tom) {
        QFont pequena = f;
        pequena.setPixelSize(11);
        p->setFont(pequena);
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
      p->setPen(texto == "analisada" ? tema::VERDE : tema::APAGADO);
      p->drawText(t, Qt::AlignLeft | Qt::AlignVCenter, p->fontMetrics().elidedText(texto, Qt::ElideRight, t.width()));
      break;
    case ModeloDaLista::CARREGAR: {
      p->setRenderHint(QPainter::Antialiasing, true);
      const char* rotulos[] = {"1", "2", "×"};
      for (int b = 0; b < 3; ++b) {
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
  mix_ = new QPushButton(this);
  mix_->setObjectName("bMix");
  busca_ = new QLineEdit(this);
  busca_->setObjectName("busca");
  busca_->setPlaceholderText(QString::fromUtf8("Buscar título, artista ou álbum"));
  busca_->setFixedWidth(260);
  busca_->setClearButtonEnabled(true);
  topo->addWidget(mix_);
  topo->addStretch(1);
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
  tabela_->setSelectionMode(QAbstractItemView::NoSelection);
  tabela_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabela_->setFocusPolicy(Qt::StrongFocus);
  tabela_->setMouseTracking(true);
  tabela_->verticalHeader()->hide();
  tabela_->verticalHeader()->setDefaultSectionSize(28);
  tabela_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tabela_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* h = tabela_->horizontalHeader();
  h->setHighlightSections(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int larguras[ModeloDaLista::COLUNAS] = {36, 260, 180, 70, 110, 70, 50, 60, 110, 50, 90};
  for (int c = 0; c < ModeloDaLista::COLUNAS; ++c) tabela_->setColumnWidth(c, larguras[c]);
  h->setSectionResizeMode(ModeloDaLista::TITULO, QHeaderView::Stretch);
  tabela_->setStyleSheet("QTableView { background: #121418; border: none; color: #d7dce3; }"
                         "QHeaderView::section { background: #121418; color: #7b8390; border: none;"
                         " border-bottom: 1px solid #23262c; padding: 4px 6px; }");
  tabela_->viewport()->installEventFilter(this);
  tabela_->installEventFilter(this);
  tabela_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tabela_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    abrirMenu(tabela_->rowAt(p.y()), tabela_->viewport()->mapToGlobal(p));
  });
  pedirBpm = [this](double atual) -> std::optional<double> {
    bool ok = false;
    const double v = QInputDialog::getDouble(this, QString::fromUtf8("Definir BPM"), QString::fromUtf8("BPM (40 a 300)"),
                                             atual > 0 ? atual : 120, 40, 300, 2, &ok);
    return ok ? std::optional(v) : std::nullopt;
  };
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

  connect(busca_, &QLineEdit::textChanged, this, [this](const QString& t) {
    modelo_.estado().filtro = t.toLower();
    pintarLista();
  });
  connect(mix_, &QPushButton::clicked, this, [this] {
    modelo_.estado().porMix = !modelo_.estado().porMix;
    pintarLista();
  });
  mudou_ = bib.aoMudar([this] { pintarLista(); });
  pintarLista();
}

Navegador::~Navegador() {
  // The view goes before the model and the delegate it points at (children go last otherwise).
  delete tabela_;
}

void Navegador::pintarLista() {
  modelo_.atualizar();
  if (modelo_.vazia())
    tabela_->setSpan(0, 0, 1, ModeloDaLista::COLUNAS);
  else
    tabela_->clearSpans();
  mix_->setText(modelo_.textoDoMix());
  mix_->setStyleSheet(modelo_.estado().porMix ? "QPushButton { background: #ff781e; color: #120800; border-color: #ff781e; }"
                                              : QString());
  if (aoMudar) aoMudar();
}

void Navegador::clicar(int linha, int coluna, int x) {
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice < 0) return;
  modelo_.estado().selecionada = indice;
  const Biblioteca::Ref f = modelo_.bib().faixas()[static_cast<std::size_t>(indice)];
  if (coluna == ModeloDaLista::CARREGAR) {
    const int b = x < 0 ? 0 : DelegadoDaLista::botaoEm(tabela_->visualRect(modelo_.index(linha, coluna)), x);
    if (b == 3) {
      modelo_.estado().selecionada = 0;
      modelo_.bib().remover(f);  // repaints on "mudou"
      return;
    }
    if ((b == 1 || b == 2) && modelo_.ligacao().carregar) {
      modelo_.ligacao().carregar(b, f);
      return;
    }
  }
  tabela_->viewport()->update();
}

void Navegador::duploClique(int linha, bool shift) {
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice < 0 || !modelo_.ligacao().carregar) return;
  modelo_.ligacao().carregar(shift ? 2 : 1, modelo_.bib().faixas()[static_cast<std::size_t>(indice)]);
}

bool Navegador::emAlgumDeck(const Faixa& f) const {
  const auto& l = modelo_.ligacao();
  if (!l.faixaNoDeck) return false;
  for (int n : {1, 2})
    if (l.faixaNoDeck(n).get() == &f) return true;
  return false;
}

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
      if (!l.faixaNoDeck || !l.posicaoMs) return false;
      for (int n : {1, 2})
        if (l.faixaNoDeck(n) == f) return bib.primeiraBatidaEm(f, l.posicaoMs(n));
      return false;
    }
  }
  return false;
}

void Navegador::abrirMenu(int linha, const QPoint& ondeNaTela) {
  const int indice = modelo_.indiceDaLinha(linha);
  if (indice < 0) return;
  modelo_.estado().selecionada = indice;
  tabela_->viewport()->update();
  const Faixa& f = *modelo_.bib().faixas()[static_cast<std::size_t>(indice)];
  const bool analisada = f.bpm > 0;
  QMenu menu(this);
  menu.setObjectName("menuDaFaixa");
  const auto item = [&](const char* texto, const char* tecla, Correcao c, bool ativo) {
    QAction* a = menu.addAction(QString::fromUtf8(texto), this, [this, indice, c] { corrigir(indice, c); });
    a->setShortcut(QKeySequence(QString::fromUtf8(tecla)));
    a->setEnabled(ativo);
  };
  item("BPM × 2", "=", Correcao::dobro, analisada && f.bpm * 2 <= 300);
  item("BPM ÷ 2", "-", Correcao::metade, analisada && f.bpm / 2 >= 40);
  item("Definir BPM...", "B", Correcao::definirBpm, analisada);
  menu.addSeparator();
  item("Primeira batida aqui", "P", Correcao::primeiraBatida, analisada && emAlgumDeck(f));
  item("Mover grade −10 ms", "[", Correcao::gradeMenos, analisada);
  item("Mover grade +10 ms", "]", Correcao::gradeMais, analisada);
  menu.addSeparator();
  item("Tom...", "O", Correcao::tom, true);
  item("Reanalisar", "R", Correcao::reanalisar, !modelo_.bib().analisando(f));
  item("Reler tags", "", Correcao::relerTags, true);
  menu.exec(ondeNaTela);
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
    for (const auto& [k, c] : TECLAS)
      if (k == tecla) {
        corrigir(modelo_.estado().selecionada, c);
        return true;
      }
    return false;
  }
  if (o != tabela_->viewport()) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::MouseMove: {
      const int linha = tabela_->rowAt(static_cast<QMouseEvent*>(e)->position().toPoint().y());
      if (delegado_.linhaSobOPonteiro(modelo_.vazia() ? -1 : linha)) tabela_->viewport()->update();
      break;
    }
    case QEvent::Leave:
      if (delegado_.linhaSobOPonteiro(-1)) tabela_->viewport()->update();
      break;
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) break;
      const QPoint p = m->position().toPoint();
      clicar(tabela_->rowAt(p.y()), tabela_->columnAt(p.x()), p.x());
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
  setRange(0, std::max(1, p.total));
  setValue(p.feitas);
}

// ---- drops ----------------------------------------------------------------------------------

namespace {

std::vector<fs::path> locais(const QMimeData* m) {
  std::vector<fs::path> r;
  if (!m || !m->hasUrls()) return r;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) r.push_back(caminhoDeUtf8(u.toLocalFile().toStdString()));
  return r;
}

}  // namespace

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
      if (locais(d->mimeData()).empty()) return false;
      d->acceptProposedAction();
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
      if (caminhos.empty()) return false;
      d->acceptProposedAction();
      importar(bib_, caminhos);
      return true;
    }
    case QEvent::Resize:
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
  QString inicio;
  if (armazem)
    if (auto p = armazem->ler(CHAVE_PASTA)) inicio = q(*p);
  const QStringList nomes = QFileDialog::getOpenFileNames(
      pai, QString::fromUtf8("Escolha as músicas"), inicio,
      QString::fromUtf8("Áudio (*.mp3 *.wav *.aif *.aiff *.m4a *.aac *.flac *.ogg)"));
  if (nomes.isEmpty()) return;
  std::vector<fs::path> caminhos;
  for (const QString& n : nomes) caminhos.push_back(caminhoDeUtf8(n.toStdString()));
  if (armazem) armazem->gravar(CHAVE_PASTA, caminhoParaUtf8(caminhos.front().parent_path()));
  importar(bib, caminhos);
}

}  // namespace k7
