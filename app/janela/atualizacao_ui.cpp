#include "app/janela/atualizacao_ui.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <mutex>
#include <thread>

namespace k7 {
namespace {

// Delivers a function to the UI thread for as long as the target widget exists. The
// threads may outlive the window (a slow server at exit), so they never touch it directly.
class Entrega {
 public:
  explicit Entrega(QWidget* alvo) : alvo_(alvo) {}
  void entregar(std::function<void(QWidget*)> fn) {
    std::lock_guard lock(m_);
    if (!alvo_) return;
    QMetaObject::invokeMethod(
        alvo_.data(),
        [alvo = alvo_, fn = std::move(fn)] {
          if (alvo) fn(alvo.data());
        },
        Qt::QueuedConnection);
  }

 private:
  std::mutex m_;
  QPointer<QWidget> alvo_;
};

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

BarraAtualizacao::BarraAtualizacao(const QString& versao, QWidget* janela) : QFrame(janela) {
  setObjectName("barraAtualizacao");
  setStyleSheet(
      QStringLiteral("#barraAtualizacao { background: #101216; border: 1px solid #ff781e; border-radius: 10px; }"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(14, 8, 10, 8);
  h->setSpacing(10);
  texto_ = new QLabel(QStringLiteral("K7 DJ %1 disponível.").arg(versao));
  // The version comes from the server: shown as plain text, never as markup.
  texto_->setTextFormat(Qt::PlainText);
  h->addWidget(texto_);
  agora_ = new QPushButton(QStringLiteral("Atualizar agora"));
  agora_->setProperty("forte", true);
  depois_ = new QPushButton(QStringLiteral("Depois"));
  h->addWidget(agora_);
  h->addWidget(depois_);
  janela->installEventFilter(this);
  posicionar();
  raise();
}

void BarraAtualizacao::posicionar() {
  adjustSize();
  auto* p = parentWidget();
  move((p->width() - width()) / 2, p->height() - height() - 16);
}

bool BarraAtualizacao::eventFilter(QObject* o, QEvent* e) {
  if (o == parentWidget() && e->type() == QEvent::Resize) posicionar();
  return false;
}

FuncoesAtualizacao funcoesReais(const Ajustes& ajustes, std::function<void()> relancar) {
  FuncoesAtualizacao f;
  f.verificar = [ajustes] {
    ClienteHttp http;
    return Atualizador(ajustes, http).verificar();
  };
  f.instalar = [ajustes](const Atualizacao& a) {
    ClienteHttp http;
    Atualizador(ajustes, http).baixarEInstalar(a, Atualizador::executavelAtual());
  };
  f.relancar = std::move(relancar);
  return f;
}

void procurarAtualizacao(QWidget* janela, FuncoesAtualizacao f) {
  auto entrega = std::make_shared<Entrega>(janela);
  auto funcoes = std::make_shared<FuncoesAtualizacao>(std::move(f));
  std::thread([entrega, funcoes] {
    std::optional<Atualizacao> nova;
    try {
      nova = funcoes->verificar();
    } catch (const std::exception&) {
      return;  // no internet, server down: silent, the next start tries again
    }
    if (!nova) return;
    entrega->entregar([entrega, funcoes, nova = *nova](QWidget* janela) {
      auto* barra = new BarraAtualizacao(qs(nova.versao), janela);
      barra->show();
      QObject::connect(barra->bDepois(), &QPushButton::clicked, barra, &QObject::deleteLater);
      QObject::connect(barra->bAgora(), &QPushButton::clicked, barra, [barra, entrega, funcoes, nova] {
        barra->texto()->setText(QStringLiteral("Baixando a atualização..."));
        barra->bAgora()->hide();
        barra->bDepois()->hide();
        barra->posicionar();
        std::thread([entrega, funcoes, nova] {
          try {
            funcoes->instalar(nova);
          } catch (const std::exception&) {
            return;  // the bar stays as it is; the next start offers the update again
          }
          entrega->entregar([funcoes](QWidget*) { funcoes->relancar(); });
        }).detach();
      });
    });
  }).detach();
}

}  // namespace k7
