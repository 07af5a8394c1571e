#include <signal.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/application.h"
#include "ui/desktop_notices.h"

namespace noctaris {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, so that no desktop's notices are touched: dbus-daemon started
// before the application connects, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    FILE* out =
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char address[512] = {};
    char pid[32] = {};
    if (out && std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out)) {
      address[std::strcspn(address, "\n")] = 0;
      setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
      pid_ = std::atoi(pid);
    }
    if (out) pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = 0;
};

// The notification server's side, on a connection of its own: it notes each notice.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities;
  QVariantList notified;  // the arguments of each Notify call
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");

  bool start() {
    return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService(kService);
  }
  void stop() {
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
  }
  void invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    signal << id << action;
    bus.send(signal);
  }

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    notified << QVariant(QVariantList{app, replaces, icon, summary, body, actions,
                                      hints.value(QStringLiteral("desktop-entry")), timeout});
    return 40 + static_cast<uint>(notified.size());
  }
};

// Notes the actions invoked on the session bus, as the program's notices receive them.
class ActionListener : public QObject {
  Q_OBJECT

 public:
  ActionListener() {
    QDBusConnection::sessionBus().connect(kService, kPath, kService,
                                          QStringLiteral("ActionInvoked"), this,
                                          SLOT(onActionInvoked(uint, QString)));
  }
  QStringList actions;

 public slots:
  void onActionInvoked(uint, const QString& action) { actions << action; }
};

class DesktopNoticesTest : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNoticesTest(bool busRunning) : busRunning_(busRunning) {}

 private slots:
  void init() {
    if (!busRunning_) QSKIP("dbus-daemon is not there");
    server.notified.clear();
    QVERIFY(server.start());
  }
  void cleanup() { server.stop(); }

  // The notice goes to the server with the program's name, its theme icon and desktop entry, and
  // the action that a click invokes; a server that reads the text as markup gets a sender's "<" and
  // "&" escaped, another their full-width forms, in case it reads markup without saying so.
  void noticeReachesTheServer_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain text") << QStringList{"body", "actions"}
                                << QStringLiteral("差出人: ＜b＞激安＜/b＞ ＆ 山田");
    QTest::newRow("markup") << QStringList{"body", "body-markup", "actions"}
                            << QStringLiteral("差出人: &lt;b&gt;激安&lt;/b&gt; &amp; 山田");
  }
  void noticeReachesTheServer() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    server.capabilities = capabilities;
    QSystemTrayIcon tray(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    ui::SystemNotices notices(&tray);
    notices.showNotice(QStringLiteral("2件のメールをごみ箱に移動しました"),
                       QStringLiteral("差出人: <b>激安</b> & 山田"));
    QTRY_COMPARE(server.notified.size(), 1);
    QCOMPARE(server.notified[0].toList(),
             QVariantList({"ノクタリス", 0u, "noctaris", "2件のメールをごみ箱に移動しました", body,
                           QStringList{"default", "ウィンドウを表示"},
                           "io.github.noctaris.Noctaris", -1}));
  }

  // Without a tray the notice reaches the server all the same, with the program's icon.
  void noticeWithoutATray() {
    server.capabilities = QStringList{"body", "actions"};
    ui::SystemNotices notices(nullptr);
    notices.showNotice(QStringLiteral("1件のメールをごみ箱に移動しました"),
                       QStringLiteral("差出人: a@example.jp"));
    QTRY_COMPARE(server.notified.size(), 1);
    QCOMPARE(server.notified[0].toList()[2], QVariant("noctaris"));
  }

  // Only a click on one of its own notices is reported: not another action, not another
  // program's notice.
  void clickOnTheNotice() {
    QSystemTrayIcon tray(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    ui::SystemNotices notices(&tray);
    QSignalSpy clicked(&notices, &ui::DesktopNotices::noticeClicked);
    notices.showNotice(QStringLiteral("1件のメールをごみ箱に移動しました"),
                       QStringLiteral("差出人: a@example.jp"));
    QTRY_COMPARE(server.notified.size(), 1);
    // The id has come back once the reply's watcher is gone.
    QTRY_VERIFY(notices.findChildren<QDBusPendingCallWatcher*>().isEmpty());
    ActionListener listener;
    server.invoke(99, QStringLiteral("default"));
    server.invoke(41, QStringLiteral("other"));
    server.invoke(41, QStringLiteral("default"));
    // The signals come in the order they were sent: once the last one has reached the listener,
    // the notices have seen every one before it.
    server.invoke(41, QStringLiteral("last"));
    QTRY_VERIFY(listener.actions.contains(QStringLiteral("last")));
    QCOMPARE(clicked.size(), 1);
  }

 private:
  bool busRunning_;
  NotificationServer server;
};

}  // namespace
}  // namespace noctaris

int main(int argc, char** argv) {
  noctaris::PrivateBus bus;
  QApplication app(argc, argv);
  noctaris::ui::setUpApplication(app);
  noctaris::DesktopNoticesTest test(bus.running());
  return QTest::qExec(&test, argc, argv);
}

#include "desktop_notices_test.moc"
