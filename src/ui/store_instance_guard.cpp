#include "ui/store_instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace noctaris::ui {

namespace {

constexpr int kAnswerWaitMs = 2000;
const QByteArray kFrontRequest = QByteArrayLiteral("front\n");

QString absoluteStorePath(const std::filesystem::path& storePath) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(storePath, error);
  return QString::fromStdString(
      (error ? std::filesystem::absolute(storePath) : canonical).string());
}

QString hashOf(const QString& path) {
  return QString::fromLatin1(
      QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

}  // namespace

StoreInstanceGuard::StoreInstanceGuard(const std::filesystem::path& storePath, QObject* parent)
    : QObject(parent) {
  const QString store = absoluteStorePath(storePath);
  // Per user: the socket is found in the user's runtime folder (or the temporary one).
  serverName_ = QStringLiteral("noctaris-") + hashOf(store);
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    serverName_ = QDir(runtime).filePath(serverName_);
  }
  lock_ = std::make_unique<QLockFile>(lockPathFor(storePath));
  // Stale only when its program is gone, however long it has run.
  lock_->setStaleLockTime(0);
}

StoreInstanceGuard::~StoreInstanceGuard() = default;

QString StoreInstanceGuard::lockPathFor(const std::filesystem::path& storePath) {
  return absoluteStorePath(storePath) + QStringLiteral(".noctaris-lock");
}

bool StoreInstanceGuard::claim() {
  if (lock_->tryLock(0)) {
    listen();
    return true;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    // A folder where no lock can be made (read-only): the store is guarded no further.
    return true;
  }
  askFirstToFront();
  return false;
}

void StoreInstanceGuard::listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a program that was killed is ours to replace: we hold the lock.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto answer = [this, socket] {
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kFrontRequest) emit frontRequested();
        socket->disconnectFromServer();
      };
      connect(socket, &QLocalSocket::readyRead, this, answer);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      answer();
    }
  });
}

bool StoreInstanceGuard::askFirstToFront() const {
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(kAnswerWaitMs)) return false;
  socket.write(kFrontRequest);
  return socket.waitForBytesWritten(kAnswerWaitMs);
}

}  // namespace noctaris::ui
