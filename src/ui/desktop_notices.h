#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSystemTrayIcon;

namespace noctaris::ui {

// Notices that the desktop shows outside the window for a while; a click on one is reported.
class DesktopNotices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual void showNotice(const QString& title, const QString& text) = 0;

 signals:
  void noticeClicked();
};

// The desktop's notification server (org.freedesktop.Notifications on the session bus), asked
// directly so that a click on the notice comes back whatever kind of tray the desktop has, or
// where it has none. Where no server answers, the tray icon shows the notice itself, if there is
// one.
class SystemNotices : public DesktopNotices {
  Q_OBJECT

 public:
  // tray: none where the desktop has no tray.
  explicit SystemNotices(QSystemTrayIcon* tray, QObject* parent = nullptr);
  ~SystemNotices() override;

  void showNotice(const QString& title, const QString& text) override;

 private slots:
  void onActionInvoked(uint id, const QString& action);

 private:
  void notify(const QString& title, const QString& text, const QStringList& capabilities);
  void showThroughTray(const QString& title, const QString& text);

  QSystemTrayIcon* tray_;
  QSet<uint> shown_;  // the ids of our notices, to tell their clicks from other programs'
};

}  // namespace noctaris::ui
