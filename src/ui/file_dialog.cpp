#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

namespace {

// The kinds of the listed files in Japanese, which Qt's own translation leaves in English.
class FileKinds : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return qText(msg::kFolderKind);
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? qText(msg::kFileKind) : suffix + " " + qText(msg::kFileKind);
  }
};

}  // namespace

QString chooseCsvFile(QWidget* parent) {
  FileKinds kinds;
  QFileDialog dialog(parent);
  dialog.setIconProvider(&kinds);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The filter as the export names it: its description, then "|" and the pattern.
  dialog.setNameFilter(qText(msg::kCsvFilter).section(QLatin1Char('|'), 0, 0));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace noctaris::ui
