#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

#include "common/messages.h"
#include "ui/application.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

// A size at which the name, size, kind and date of a file fit side by side.
constexpr int kDialogWidth = 10800;  // twips
constexpr int kDialogHeight = 6600;  // twips
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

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

// The sizes and dates of the listed files in the Japanese form: the file model writes them in the
// form of the process's own locale, which may be any.
class JapaneseSizesAndDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const bool sizeOrDate = index.column() == kSizeColumn || index.column() == kDateColumn;
    if (role != Qt::DisplayRole || !sizeOrDate || !files) {
      return QIdentityProxyModel::data(index, role);
    }
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    const QModelIndex file = mapToSource(index);
    if (index.column() == kDateColumn) {
      return japanese.toString(files->lastModified(file), QLocale::ShortFormat);
    }
    if (files->isDir(file)) return QString();
    return japanese.formattedDataSize(files->size(file));
  }
};

// Widens the size, kind and date columns to their texts; the name takes the rest.
void fitColumns(QTreeView* view) {
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column) view->resizeColumnToContents(column);
}

// The CSV file dialog of the export (save) and the import (open).
QString runCsvDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
  FileKinds kinds;
  QFileDialog dialog(parent);
  // The window system's own dialog where the desktop offers one; these only shape Qt's.
  dialog.setIconProvider(&kinds);
  auto* dates = new JapaneseSizesAndDates(&dialog);
  dialog.setProxyModel(dates);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                     : QFileDialog::ExistingFile);
  // The filter as the export names it: its description, then "|" and the pattern.
  dialog.setNameFilter(qText(msg::kCsvFilter).section(QLatin1Char('|'), 0, 0));
  if (mode == QFileDialog::AcceptSave) dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.selectFile(QString());
  dialog.resize(toPixels(kDialogWidth), toPixels(kDialogHeight));
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    fitColumns(view);
    if (auto* files = qobject_cast<QFileSystemModel*>(dates->sourceModel())) {
      // The rows of a folder come in once it has been read.
      QObject::connect(
          files, &QFileSystemModel::directoryLoaded, view, [view] { fitColumns(view); },
          Qt::QueuedConnection);
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

QString chooseCsvFile(QWidget* parent) {
  return runCsvDialog(parent, QFileDialog::AcceptSave);
}

QString chooseCsvFileToOpen(QWidget* parent) {
  return runCsvDialog(parent, QFileDialog::AcceptOpen);
}

}  // namespace noctaris::ui
