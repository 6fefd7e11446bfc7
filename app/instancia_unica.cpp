#include "app/instancia_unica.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include "base/arquivos.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

constexpr int ESPERA_MS = 5000;
constexpr char RECEBIDO = '1';

}  // namespace

InstanciaUnica::InstanciaUnica(const fs::path& pastaDeDados, QObject* pai)
    : QObject(pai), pasta_(pastaDeDados), nome_(nomeDoCanal(pastaDeDados)) {
  connect(&servidor_, &QLocalServer::newConnection, this, &InstanciaUnica::atender);
}

InstanciaUnica::~InstanciaUnica() {
  servidor_.close();
}

QString InstanciaUnica::nomeDoCanal(const fs::path& pastaDeDados) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(pastaDeDados, ec);
  if (ec) p = fs::absolute(pastaDeDados, ec);
  const std::string s = caminhoParaUtf8(p);
  const QByteArray h = QCryptographicHash::hash(QByteArray(s.data(), static_cast<qsizetype>(s.size())),
                                                QCryptographicHash::Sha256)
                           .toHex()
                           .left(24);
  return QStringLiteral("k7dj-") + QString::fromLatin1(h);
}

InstanciaUnica::Resultado InstanciaUnica::assumir(const QStringList& argumentos) {
  std::error_code ec;
  fs::create_directories(pasta_, ec);
  trava_ = std::make_unique<QLockFile>(QString::fromStdU16String((pasta_ / "k7dj.lock").u16string()));
  // Never stale by age: a window open for days keeps its collection. A lock whose process is
  // gone is stale whatever its age, which is what lets a start follow a killed one.
  trava_->setStaleLockTime(0);
  QElapsedTimer relogio;
  relogio.start();
  for (;;) {
    if (trava_->tryLock(0)) {
      // A socket file left by a killed window would make listen fail.
      QLocalServer::removeServer(nome_);
      servidor_.setSocketOptions(QLocalServer::UserAccessOption);
      servidor_.listen(nome_);
      return Resultado::primeira;
    }
    if (trava_->error() != QLockFile::LockFailedError) {
      // No lock can be made there (a read-only or missing data folder): the store cannot be
      // opened either, and this window works in memory, alone.
      servidor_.listen(nome_);
      return Resultado::primeira;
    }
    QLocalSocket s;
    s.connectToServer(nome_);
    if (s.waitForConnected(500)) {
      QByteArray dados;
      QDataStream out(&dados, QIODevice::WriteOnly);
      out << argumentos;
      s.write(dados);
      s.waitForBytesWritten(ESPERA_MS);
      if (s.waitForReadyRead(ESPERA_MS) && s.read(1) == QByteArray(1, RECEBIDO)) return Resultado::entregue;
    }
    // The holder may be starting and not listening yet, or ending; ask again for a while.
    if (relogio.elapsed() > ESPERA_MS) return Resultado::semResposta;
    QThread::msleep(100);
  }
}

void InstanciaUnica::atender() {
  while (QLocalSocket* s = servidor_.nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      QDataStream in(s);
      in.startTransaction();
      QStringList argumentos;
      in >> argumentos;
      if (!in.commitTransaction()) return;  // more to come
      s->write(QByteArray(1, RECEBIDO));
      s->flush();
      if (aoReceber) aoReceber(argumentos);
    });
  }
}

}  // namespace k7
