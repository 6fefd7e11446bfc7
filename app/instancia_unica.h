#pragma once
// One window per collection: the first start on a data folder holds its lock and listens on a
// local socket named after the folder; a later start hands its files and folders to it and
// leaves. The lock is a file in the data folder whose owner's process id is checked, so one left
// by a killed program is taken over at once, and the socket of a dead window is replaced.
// UI thread.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

namespace k7 {

class InstanciaUnica : public QObject {
  Q_OBJECT
 public:
  enum class Resultado {
    primeira,   // this process holds the collection and listens
    entregue,   // a running window took the arguments
    semResposta  // the lock is held but nobody answered: the arguments were not delivered
  };

  explicit InstanciaUnica(const std::filesystem::path& pastaDeDados, QObject* pai = nullptr);
  ~InstanciaUnica() override;

  // The socket's name for a data folder: the same folder, however it is written, gives the
  // same name; different folders different ones.
  static QString nomeDoCanal(const std::filesystem::path& pastaDeDados);

  // Takes the collection, or hands `argumentos` (absolute paths) to the window that has it.
  Resultado assumir(const QStringList& argumentos);

  // What a later start handed over; the window imports them and comes to the front.
  std::function<void(const QStringList&)> aoReceber;

 private:
  void atender();

  std::filesystem::path pasta_;
  QString nome_;
  std::unique_ptr<QLockFile> trava_;
  QLocalServer servidor_;
};

}  // namespace k7
