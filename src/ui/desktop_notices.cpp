#include "ui/desktop_notices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// Runs `then` with the reply once it comes; the watcher goes with it.
template <typename Reply, typename Then>
void whenAnswered(QObject* owner, const QDBusMessage& message, Then then) {
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                   [watcher, then = std::move(then)] {
                     watcher->deleteLater();
                     then(Reply(*watcher));
                   });
}

}  // namespace

SystemNotices::SystemNotices(QSystemTrayIcon* tray, QObject* parent)
    : DesktopNotices(parent), tray_(tray) {
  QDBusConnection::sessionBus().connect(kService, kPath, kService, QStringLiteral("ActionInvoked"),
                                        this, SLOT(onActionInvoked(uint, QString)));
  if (tray_) connect(tray_, &QSystemTrayIcon::messageClicked, this, &DesktopNotices::noticeClicked);
}

SystemNotices::~SystemNotices() = default;

void SystemNotices::showNotice(const QString& title, const QString& text) {
  if (!QDBusConnection::sessionBus().isConnected()) {
    showThroughTray(title, text);
    return;
  }
  // Whether the server reads the text as markup decides how it is written.
  whenAnswered<QDBusPendingReply<QStringList>>(this, call(QStringLiteral("GetCapabilities")),
                                               [=, this](const auto& capabilities) {
                                                 if (capabilities.isError()) {
                                                   showThroughTray(title, text);
                                                 } else {
                                                   notify(title, text, capabilities.value());
                                                 }
                                               });
}

void SystemNotices::notify(const QString& title, const QString& text,
                           const QStringList& capabilities) {
  // A sender's name could hold "<" or "&": text, never markup. A server that reads markup without
  // saying so gets the same characters in their full-width forms, which read alike.
  QString body = text;
  if (capabilities.contains(QStringLiteral("body-markup"))) {
    body = text.toHtmlEscaped();
  } else {
    body.replace(QLatin1Char('<'), QChar(0xFF1C))
        .replace(QLatin1Char('>'), QChar(0xFF1E))
        .replace(QLatin1Char('&'), QChar(0xFF06));
  }
  // The server finds the program's icon and entry (for its name and its notice settings) by name.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
  QDBusMessage message = call(QStringLiteral("Notify"));
  message << qText(msg::kAppName) << uint(0) << kThemeIcon << title << body
          << QStringList{kDefaultAction, qText(msg::kShowWindow)} << hints << int(-1);
  whenAnswered<QDBusPendingReply<uint>>(this, message, [=, this](const auto& id) {
    if (id.isError()) {
      showThroughTray(title, text);
    } else {
      shown_.insert(id.value());
    }
  });
}

void SystemNotices::onActionInvoked(uint id, const QString& action) {
  if (action == kDefaultAction && shown_.contains(id)) emit noticeClicked();
}

void SystemNotices::showThroughTray(const QString& title, const QString& text) {
  if (tray_) tray_->showMessage(title, text, tray_->icon());
}

}  // namespace noctaris::ui
