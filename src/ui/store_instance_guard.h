#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QLocalServer;

namespace noctaris::ui {

// One desktop program per store. The first start on a store takes a lock file beside it (a file
// of our own: the store and its journal files are opened by SQLite alone) and listens for later
// starts; a later start on the same store asks the first to come to the front and ends. The lock
// of a program that was killed is taken over. The command-line program takes no part.
class StoreInstanceGuard : public QObject {
  Q_OBJECT

 public:
  explicit StoreInstanceGuard(const std::filesystem::path& storePath, QObject* parent = nullptr);
  ~StoreInstanceGuard() override;

  // True when this is now the program of the store. False when another program holds it; that
  // one has then been asked to come to the front.
  bool claim();

  // The lock file beside the store.
  static QString lockPathFor(const std::filesystem::path& storePath);

 signals:
  // A later start on the store asks this program to show itself.
  void frontRequested();

 private:
  void listen();
  bool askFirstToFront() const;

  QString serverName_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace noctaris::ui
