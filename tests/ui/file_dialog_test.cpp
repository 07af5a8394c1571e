#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <string>

#include "support/test_files.h"
#include "ui/application.h"
#include "ui/file_dialog.h"

namespace noctaris {
namespace {

class FileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ui::setUpApplication(*qApp); }

  // Under an English process locale, the export's save dialog lists a file with its size, kind and
  // date in Japanese, every column wide enough for its texts, and gives the chosen name with
  // ".csv" added.
  void listsFilesInJapaneseWithColumnsThatFit() {
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    test::writeBytes(dir / "addresses.csv", std::string(158, 'a'));
    QFile file(folder + "/addresses.csv");
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2024, 12, 13), QTime(5, 39, 12)),
                             QFileDevice::FileModificationTime));
    file.close();

    QStringList shown;
    bool fits = true;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->setDirectory(folder);
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(view);
      QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
      const QModelIndex row = view->model()->index(0, 0, view->rootIndex());
      const QFontMetrics metrics(view->font());
      // The columns follow the loaded folder once its rows are in: each text and the cell's
      // margin on either side, and the header no wider than the view.
      const auto columnsFit = [&] {
        for (int column = 1; column < 4; ++column) {
          const QString text = row.siblingAtColumn(column).data().toString();
          if (view->header()->sectionSize(column) < metrics.horizontalAdvance(text) + 6) {
            return false;
          }
        }
        return view->header()->length() <= view->viewport()->width();
      };
      fits = QTest::qWaitFor(columnsFit, 10000);
      for (int column = 0; column < 4; ++column) {
        shown << row.siblingAtColumn(column).data().toString();
      }
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("list");
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString chosen = ui::chooseCsvFile(nullptr);

    QCOMPARE(shown.value(0), QStringLiteral("addresses.csv"));
    QCOMPARE(shown.value(1), QLocale(QLocale::Japanese, QLocale::Japan).formattedDataSize(158));
    QVERIFY2(!shown.value(1).contains(QStringLiteral("bytes")), qPrintable(shown.value(1)));
    QCOMPARE(shown.value(2), QStringLiteral("csv ファイル"));
    QCOMPARE(shown.value(3), QStringLiteral("2024/12/13 5:39"));
    QVERIFY2(fits, qPrintable(shown.join(" | ")));
    QCOMPARE(chosen, folder + "/list.csv");
  }

  // The import's dialog opens a file that is there, by the name it has.
  void openDialogGivesAnExistingFile() {
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    test::writeBytes(dir / "list.csv", "name,taro@example.jp\r\n");
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      mode = dialog->acceptMode();
      dialog->setDirectory(folder);
      dialog->selectFile(folder + "/list.csv");
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QCOMPARE(ui::chooseCsvFileToOpen(nullptr), folder + "/list.csv");
    QCOMPARE(mode, QFileDialog::AcceptOpen);
  }
};

}  // namespace
}  // namespace noctaris

int main(int argc, char** argv) {
  // The dates must not follow the process's locale.
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("LANG", "en_US.UTF-8");
  QApplication app(argc, argv);
  noctaris::FileDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "file_dialog_test.moc"
