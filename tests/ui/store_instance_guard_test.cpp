#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "support/test_files.h"
#include "ui/store_instance_guard.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;

class StoreInstanceGuardTest : public QObject {
  Q_OBJECT

 private slots:
  // A second start on a store asks the first to come to the front and does not run; a start on
  // another store runs beside them. The lock is a file of its own beside the store.
  void secondStartBringsTheFirstToFront() {
    test::TempDir dir;
    const fs::path store = dir / "data.mdb";
    ui::StoreInstanceGuard first(store);
    QVERIFY(first.claim());
    QSignalSpy front(&first, &ui::StoreInstanceGuard::frontRequested);

    ui::StoreInstanceGuard second(dir / "." / "data.mdb");
    QVERIFY(!second.claim());
    QVERIFY(front.wait(5000));
    QCOMPARE(front.count(), 1);

    ui::StoreInstanceGuard other(dir / "other.mdb");
    QVERIFY(other.claim());
    QVERIFY(!fs::exists(store));
    QCOMPARE(QFileInfo(ui::StoreInstanceGuard::lockPathFor(store)).dir().path(),
             QString::fromStdString(fs::weakly_canonical(dir.path()).string()));
  }

  // The store is free again once the first program ends, or when it was killed and left its lock.
  void lockOfAnEndedProgramIsTakenOver() {
    test::TempDir dir;
    const fs::path store = dir / "data.mdb";
    {
      ui::StoreInstanceGuard first(store);
      QVERIFY(first.claim());
    }
    {
      ui::StoreInstanceGuard again(store);
      QVERIFY(again.claim());
    }
    // A program killed while it held the store: its lock stays behind.
    const pid_t child = fork();
    if (child == 0) {
      QLockFile lock(ui::StoreInstanceGuard::lockPathFor(store));
      _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(ui::StoreInstanceGuard::lockPathFor(store)));
    ui::StoreInstanceGuard next(store);
    QVERIFY(next.claim());
  }
};

}  // namespace
}  // namespace noctaris

QTEST_GUILESS_MAIN(noctaris::StoreInstanceGuardTest)
#include "store_instance_guard_test.moc"
