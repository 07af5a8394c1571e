#pragma once

#include <QListWidget>
#include <QString>

namespace noctaris::ui {

// A classic folder list: the chain of folders from the volume's root down to the open folder,
// each one step further in, then the open folder's subfolders. The open folder is marked (the
// open-folder icon, a tint and bold type) wherever the highlight is. A click only highlights a
// folder; a double click or Enter opens it. A folder that cannot be read shows no subfolders.
class FolderListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FolderListBox(QWidget* parent = nullptr);

  // The open folder, in the platform's form, without a separator at its end (a root keeps its).
  QString path() const { return path_; }
  // Opens a folder; false, leaving the list as it was, when it is not an existing folder.
  bool setPath(const QString& folder);
  // The item of the open folder.
  QListWidgetItem* openItem() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void open(const QListWidgetItem* item);
  void fill();
  void markOpen(QListWidgetItem* item);

  QString path_;
};

}  // namespace noctaris::ui
