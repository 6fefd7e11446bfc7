/*
 * Builds the controller side panel top to bottom: the MIDI connect button with its notice and
 * retry button, the port list, the map chooser with import and save, the sound output choices, a
 * MIDI monitor, a LEARN row per entry of ACOES, and the computer keyboard map. The controller's
 * events call back into it: port changes, map changes and learned bindings repaint everything
 * through pintarControladora, while each incoming message repaints only the monitor. The
 * SaidaDeSom callbacks are optional and each is checked before use.
 */
#include "app/janela/painel_controladora.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <fstream>

#include "base/arquivos.h"
#include "base/duravel.h"
#include "dj/controladora/textos_do_painel.h"
#include "dj/controladora/teclado.h"

namespace k7 {
namespace {

// The size is passed explicitly, so the conversion takes exactly the string's bytes rather than
// stopping at a terminator.
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QLabel* titulo(const char* t, QWidget* pai) {
  auto* l = new QLabel(QString::fromUtf8(t), pai);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Grey, small and wrapping: used for the hint lines under the map buttons and the keyboard list.
QLabel* apagado(const QString& t, QWidget* pai) {
  auto* l = new QLabel(t, pai);
  l->setStyleSheet("color: #7b8390; font-size: 11px;");
  l->setWordWrap(true);
  return l;
}

}  // namespace

PainelControladora::PainelControladora(Controladora& c, SaidaDeSom saida, QWidget* pai)
    : QWidget(pai), c_(c), saida_(std::move(saida)) {
  setObjectName("painelControladora");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);

  auto* conectar = new QPushButton(QString::fromUtf8("Conectar MIDI"), this);
  conectar->setObjectName("conectarMidi");
  connect(conectar, &QPushButton::clicked, this, [this] { this->conectar(); });
  v->addWidget(conectar);
  avisoRotulo_ = new QLabel(this);
  avisoRotulo_->setObjectName("aviso");
  avisoRotulo_->setWordWrap(true);
  avisoRotulo_->setTextFormat(Qt::PlainText);
  v->addWidget(avisoRotulo_);
  // Shown only while the system's MIDI could not be opened.
  tentarDeNovo_ = new QPushButton(QString::fromUtf8("Tentar de novo"), this);
  tentarDeNovo_->setObjectName("tentarMidiDeNovo");
  tentarDeNovo_->hide();
  connect(tentarDeNovo_, &QPushButton::clicked, this, [this] { this->conectar(); });
  v->addWidget(tentarDeNovo_);

  v->addWidget(titulo("Portas", this));
  portas_ = new QLabel(this);
  portas_->setTextFormat(Qt::RichText);
  v->addWidget(portas_);

  v->addWidget(titulo("Mapa em uso", this));
  mapas_ = new QComboBox(this);
  mapas_->setObjectName("mapaEmUso");
  connect(mapas_, &QComboBox::activated, this, [this](int i) {
    const auto todos = c_.todos();
    if (i >= 0 && i < static_cast<int>(todos.size())) c_.usar(*todos[static_cast<std::size_t>(i)], c_.porta());
  });
  v->addWidget(mapas_);
  auto* botoes = new QHBoxLayout;
  auto* importar = new QPushButton(QString::fromUtf8("Importar mapeamento"), this);
  connect(importar, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QString::fromUtf8("Importar mapeamento"), QString(),
                                                   QString::fromUtf8("Mapas (*.xml *.json *.tsi *.csv)"));
    // An empty name means the dialog was cancelled.
    if (!f.isEmpty()) importarDe(f.toStdString());
  });
  auto* salvar = new QPushButton(QString::fromUtf8("Salvar mapa (.json)"), this);
  connect(salvar, &QPushButton::clicked, this, [this] {
    // Without a map in use there is nothing to name or save; salvarEm checks this again for direct
    // calls.
    if (!c_.mapa()) return;
    const QString f = QFileDialog::getSaveFileName(this, QString::fromUtf8("Salvar mapa"), q(nomeDoArquivoDoMapa(*c_.mapa())),
                                                   QString::fromUtf8("Mapa do K7 DJ (*.json)"));
    if (!f.isEmpty()) salvarEm(f.toStdString());
  });
  botoes->addWidget(importar);
  botoes->addWidget(salvar);
  v->addLayout(botoes);
  v->addWidget(apagado(QString::fromUtf8("Aceita mapa do Mixxx (.midi.xml) e do K7 DJ (.json). Os de fábrica reconhecem a "
                                         "controladora pelo nome e entram sozinhos."),
                       this));

  v->addWidget(titulo("Saída de som", this));
  canais_ = new QComboBox(this);
  canais_->setObjectName("saidaDeSom");
  canais_->addItem(QString::fromUtf8("2 canais: só master"), 2);
  canais_->addItem(QString::fromUtf8("4 canais: master 1-2, fone 3-4 (placa da controladora)"), 4);
  // Each item carries its channel count (2 or 4) as data. The repaint afterwards reselects the
  // entry from saida_.modo(), so the combo shows whatever mode the session ended up in.
  connect(canais_, &QComboBox::activated, this, [this](int i) {
    if (saida_.rotear) saida_.rotear(canais_->itemData(i).toInt());
    pintarControladora();
  });
  v->addWidget(canais_);
  dispositivos_ = new QComboBox(this);
  dispositivos_->setObjectName("dispositivo");
  connect(dispositivos_, &QComboBox::activated, this, [this](int i) {
    if (saida_.usarDispositivo) saida_.usarDispositivo(dispositivos_->itemText(i).toStdString());
    pintarControladora();
  });
  v->addWidget(dispositivos_);

  v->addWidget(titulo("Monitor MIDI", this));
  monitor_ = new QLabel(this);
  monitor_->setObjectName("monitorMidi");
  monitor_->setTextFormat(Qt::RichText);
  monitor_->setStyleSheet("font-family: monospace; font-size: 11px;");
  v->addWidget(monitor_);

  v->addWidget(titulo("Aprender (LEARN)", this));
  auto* tabela = new QGridLayout;
  tabela->setHorizontalSpacing(8);
  // Grid row i, vinculos_[i] and ACOES[i] share one index; textoDoVinculo and the refresh loop in
  // pintarControladora rely on that.
  for (std::size_t i = 0; i < ACOES.size(); ++i) {
    const int linha = static_cast<int>(i);
    auto* nome = new QLabel(q(ACOES[i].nome), this);
    nome->setTextFormat(Qt::PlainText);
    auto* vinculo = new QLabel(this);
    vinculo->setTextFormat(Qt::PlainText);
    vinculo->setStyleSheet("color: #7b8390; font-size: 11px;");
    auto* botao = new QPushButton(QString::fromUtf8("aprender"), this);
    botao->setFixedWidth(84);
    connect(botao, &QPushButton::clicked, this, [this, linha] { aprender(linha); });
    tabela->addWidget(nome, linha, 0);
    tabela->addWidget(vinculo, linha, 1);
    tabela->addWidget(botao, linha, 2);
    vinculos_.push_back(vinculo);
  }
  v->addLayout(tabela);

  v->addWidget(titulo("Teclado", this));
  auto* teclas = new QGridLayout;
  // l counts rows, because the range-for gives no index.
  int l = 0;
  for (const auto& t : MAPA_DO_TECLADO()) {
    auto* k = new QLabel(q(rotuloDaTecla(t)), this);
    k->setStyleSheet("font-family: monospace;");
    teclas->addWidget(k, l, 0);
    auto* d = new QLabel(q(t.descricao), this);
    d->setStyleSheet("color: #7b8390;");
    teclas->addWidget(d, l++, 1);
  }
  v->addLayout(teclas);
  v->addWidget(apagado(QString::fromUtf8("As teclas valem quando nenhum campo de texto tem o foco."), this));
  v->addStretch(1);

  inscricoes_.push_back(c_.portasMudaram.on([this] { pintarControladora(); }));
  inscricoes_.push_back(c_.mapaMudou.on([this] { pintarControladora(); }));
  inscricoes_.push_back(c_.aprendeu.on([this](const Aprendizado& a) {
    avisar(QString::fromUtf8("Aprendido: ") + q(a.acao));
    pintarControladora();
  }));
  inscricoes_.push_back(c_.recebeu.on([this] { pintarMonitor(); }));
  // The first paint, so ports, maps and bindings show before any controller event arrives.
  pintarControladora();
}

void PainelControladora::avisar(QString t) {
  // aviso_ keeps the current notice alongside the label that shows it.
  aviso_ = std::move(t);
  avisoRotulo_->setText(aviso_);
}

void PainelControladora::conectar() {
  try {
    // An empty port list still means MIDI opened, so the notice asks for the controller to be
    // plugged in. An ErroMidi gets the tailored message; any other exception shows its own text.
    const auto& portas = c_.conectar();
    avisar(portas.empty() ? QString::fromUtf8("MIDI ligado. Plugue a controladora.") : QString::fromUtf8("Conectado."));
  } catch (const ErroMidi& e) {
    avisar(q(avisoDeMidiFechado(e.what())));
  } catch (const std::exception& e) {
    avisar(QString::fromUtf8(e.what()));
  }
  // Runs after success and failure alike, so the retry button appears only while the controller
  // reports a MIDI error.
  tentarDeNovo_->setVisible(c_.erroDoMidi().has_value());
  pintarControladora();
}

void PainelControladora::importarDe(const std::string& caminho) {
  try {
    const auto bytes = lerArquivoInteiro(caminhoDeUtf8(caminho));
    // The importer gets only the file's name plus the bytes viewed as text; the view points into
    // `bytes`, which lives until the end of the try block. The imported map is then registered and
    // put in use on the current port.
    const MapaImportado r = importarMapa(caminhoParaUtf8(caminhoDeUtf8(caminho).filename()),
                                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    c_.usar(c_.importar(r.mapa), c_.porta());
    avisar(q(avisoDeImportado(r)));
  } catch (const std::exception& e) {
    avisar(QString::fromUtf8(e.what()));
  }
  pintarControladora();
}

void PainelControladora::salvarEm(const std::string& caminho) {
  if (!c_.mapa()) return;
  const std::string texto = textoDoMapa(*c_.mapa());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size());
  // gravarAtomico returns an error code that tests true on failure; its system message goes into
  // the notice.
  if (auto ec = gravarAtomico(caminhoDeUtf8(caminho), bytes))
    avisar(QString::fromUtf8("Não consegui salvar o mapa: ") + q(mensagemDoSistema(ec)));
  else
    avisar(QString::fromUtf8("Mapa salvo."));
}

void PainelControladora::aprender(int linha) {
  if (linha < 0 || linha >= static_cast<int>(ACOES.size())) return;
  const auto& a = ACOES[static_cast<std::size_t>(linha)];
  // Actions of type "botao" learn with that hint; every other type learns with none.
  c_.aprender(a.id, a.tipo == "botao" ? std::optional<std::string>("botao") : std::nullopt);
  avisar(QString::fromUtf8("Mexa no controle para: ") + q(a.id));
}

QString PainelControladora::textoDoVinculo(int linha) const {
  // linha must be a valid row: the refresh loop passes 0 to vinculos_.size() - 1, which equals
  // ACOES.size().
  return q(vinculoDaAcao(c_.mapa(), ACOES[static_cast<std::size_t>(linha)].id));
}

QString PainelControladora::textoDoMonitor() const {
  QStringList linhas;
  // At most 8 entries, read from log index 0 upward: a log of 20 gives 8 lines, a log of 3 gives
  // 3. The text is HTML-escaped because the label shows rich text.
  for (std::size_t i = 0; i < std::min<std::size_t>(8, c_.tamanhoDoLog()); ++i) {
    const MensagemMidi& m = c_.registroDoLog(i);
    QString l = q(bytesEmHex(m)).toHtmlEscaped();
    if (m.acao.empty())
      l += QString::fromUtf8(" <span style=\"color:#7b8390\">sem ação</span>");
    else
      l += QString::fromUtf8(" → ") + q(m.acao).toHtmlEscaped();
    linhas << l;
  }
  return linhas.join("<br>");
}

void PainelControladora::pintarMonitor() {
  monitor_->setText(textoDoMonitor());
}

void PainelControladora::pintarControladora() {
  // pintando_ makes a nested call made during this repaint (through one of its callbacks, for
  // instance) return at once instead of starting over.
  if (pintando_) return;
  pintando_ = true;
  QString portas;
  // One port per line, with its maker in small grey only when the maker is known; with no ports
  // the label shows the grey placeholder.
  for (const auto& p : c_.portas())
    portas += q(p.nome).toHtmlEscaped() + (p.fabricante.empty() ? QString() : " <small style=\"color:#7b8390\">" +
                                                                               q(p.fabricante).toHtmlEscaped() + "</small>") +
              "<br>";
  portas_->setText(portas.isEmpty() ? QString::fromUtf8("<span style=\"color:#7b8390\">nenhuma porta MIDI</span>") : portas);
  mapas_->clear();
  const auto todos = c_.todos();
  // The map in use is matched by name and controls, not by pointer. After clear(), the first added
  // entry becomes current, so it stays selected when nothing matches.
  for (std::size_t i = 0; i < todos.size(); ++i) {
    mapas_->addItem(q(opcaoDoMapa(*todos[i])));
    if (c_.mapa() && todos[i]->nome == c_.mapa()->nome && todos[i]->controles == c_.mapa()->controles)
      mapas_->setCurrentIndex(static_cast<int>(i));
  }
  // Mode 4 selects index 1; any other mode, or no callback at all, selects index 0.
  canais_->setCurrentIndex(saida_.modo && saida_.modo() == 4 ? 1 : 0);
  // The four-channel choice only where the device really has four channels.
  if (auto* m = qobject_cast<QStandardItemModel*>(canais_->model()))
    m->item(1)->setEnabled(saida_.quatroCanaisPossivel && saida_.quatroCanaisPossivel());
  dispositivos_->clear();
  if (saida_.dispositivos) {
    for (const auto& d : saida_.dispositivos()) dispositivos_->addItem(q(d));
    // setCurrentText selects only a name present in the list; otherwise the selection stays on the
    // first device added.
    if (saida_.dispositivoAtual) dispositivos_->setCurrentText(q(saida_.dispositivoAtual()));
  }
  // With no callback or no devices the combo is hidden rather than shown empty.
  dispositivos_->setVisible(dispositivos_->count() > 0);
  for (std::size_t i = 0; i < vinculos_.size(); ++i) vinculos_[i]->setText(textoDoVinculo(static_cast<int>(i)));
  pintarMonitor();
  pintando_ = false;
  // aoMudar runs after the guard is cleared, so the owner's reaction can start a fresh repaint.
  if (aoMudar) aoMudar();
}

}  // namespace k7
