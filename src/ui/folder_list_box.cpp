/*
 * Keeps a QListWidget filled with the folder chain and the open folder's subfolders, rebuilding
 * every item from path_ whenever a folder opens. setPath checks and normalises the folder, then
 * fill lists each ancestor from the root down and the subfolders one step deeper. Three item roles
 * carry each row's path, its indent depth for the delegate, and the open mark. Enter and double
 * clicks go through open, which feeds the path role back into setPath.
 */
#include "ui/folder_list_box.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace noctaris::ui {

namespace {

// Item data roles: the folder's absolute path with '/' separators, its indent depth, and whether
// it is the open folder.
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kOpenRole = Qt::UserRole + 2;

// Draws each folder one step further in than its parent.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves, so icon and text shift right together; at depth 3 a row starts 24
    // pixels in.
    indented.rect.setLeft(option.rect.left() + kStep * index.data(kDepthRole).toInt());
    QStyledItemDelegate::paint(painter, indented, index);
  }

 private:
  static constexpr int kStep = 8;
};

}  // namespace

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new IndentDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
}

bool FolderListBox::setPath(const QString& folder) {
  const QFileInfo info(folder);
  // Relative paths are refused so the list never depends on the working directory; on refusal
  // path_ and the items stay as they were.
  if (folder.isEmpty() || !info.isAbsolute() || !info.isDir()) return false;
  path_ = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
  fill();
  return true;
}

void FolderListBox::fill() {
  clear();
  QStringList chain;  // the open folder and its parents up to the root
  // Walks up with cdUp, prepending each path, so chain[0] is the root and the last entry is the
  // open folder: for /home/b the chain is /, /home, /home/b.
  for (QDir dir(QDir::fromNativeSeparators(path_));;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  // The desktop's icon theme draws an open folder plainly unlike a closed one; the style's
  // own pair differs little.
  const QIcon openIcon = QIcon::fromTheme(QStringLiteral("folder-open"),
                                          style()->standardIcon(QStyle::SP_DirOpenIcon));
  const QIcon closedIcon =
      QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirClosedIcon));
  auto add = [&](const QString& folder, const QString& name, const QIcon& icon, int depth) {
    auto* item = new QListWidgetItem(icon, name, this);
    item->setData(kPathRole, folder);
    item->setData(kDepthRole, depth);
    item->setToolTip(QDir::toNativeSeparators(folder));
    return item;
  };
  QListWidgetItem* openItem = nullptr;
  for (int depth = 0; depth < chain.size(); ++depth) {
    const QString& folder = chain[depth];
    // A root has no last name to show, so it shows its whole path.
    const QString name = depth == 0 ? QDir::toNativeSeparators(folder) : QDir(folder).dirName();
    // Each pass overwrites openItem, so after the loop it holds the last chain entry: the open
    // folder.
    openItem = add(folder, name, openIcon, depth);
  }
  // Hidden folders are listed too, sorted by name regardless of case; a folder that cannot be read
  // gives an empty list.
  const QFileInfoList subfolders =
      QDir(QDir::fromNativeSeparators(path_))
          .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& sub : subfolders) {
    // Subfolders sit at depth chain.size(), one step below the open folder at chain.size() - 1.
    add(sub.absoluteFilePath(), sub.fileName(), closedIcon, static_cast<int>(chain.size()));
  }
  markOpen(openItem);
  setCurrentItem(openItem);
  scrollToItem(openItem);
}

void FolderListBox::markOpen(QListWidgetItem* item) {
  if (!item) return;
  // Marked whether or not it is the highlighted item: the open folder is the one that is saved.
  QColor tint = palette().color(QPalette::Active, QPalette::Highlight);
  // An alpha of 70 out of 255 keeps the tint light, so it stays distinct from the full highlight.
  tint.setAlpha(70);
  item->setBackground(tint);
  QFont bold = font();
  bold.setBold(true);
  item->setFont(bold);
  // openItem finds the open folder by this role, not by its position.
  item->setData(kOpenRole, true);
}

QListWidgetItem* FolderListBox::openItem() const {
  for (int row = 0; row < count(); ++row) {
    if (item(row)->data(kOpenRole).toBool()) return item(row);
  }
  return nullptr;
}

void FolderListBox::open(const QListWidgetItem* item) {
  // A null item, such as a double click on blank space, does nothing.
  if (item) setPath(item->data(kPathRole).toString());
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    open(currentItem());
    // Not passing the key on leaves it accepted, so it does not travel up to the parent window.
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  open(itemAt(event->position().toPoint()));
}

}  // namespace noctaris::ui
