#include "ui/junk_list_model.h"

#include <QBrush>
#include <QColor>

#include "common/messages.h"
#include "ui/application.h"

namespace noctaris::ui {

namespace {

constexpr int kColumns = 3;

// A cell's text: the title, the From text with its encoded words decoded, or the entry line.
QString cellText(const JunkMail& mail, int column) {
  switch (column) {
    case 0:
      return qText(mail.title.utf8());
    case 1:
      return qText(shownFromText(mail, true));
    default:
      return qText(mail.entryLine.utf8());
  }
}

}  // namespace

JunkListModel::JunkListModel(const JunkList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), shown_(list.count()), clears_(list.clears()) {}

int JunkListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_) + 1;
}

int JunkListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant JunkListModel::data(const QModelIndex& index, int role) const {
  const auto row = static_cast<std::size_t>(index.row());
  // The view may draw before it learns that the list changed (a message box of the check that
  // emptied it is open): rows it knows of but the list no longer holds are drawn empty.
  if (!index.isValid() || row >= shown_ || row >= list_.count() || list_.clears() != clears_) {
    return {};
  }
  const JunkMail& mail = list_.row(row);
  switch (role) {
    case Qt::DisplayRole:
      return cellText(mail, index.column());
    case Qt::ToolTipRole:
      return rowToolTip(mail, cellText(mail, index.column()));
    default:
      return rowStyle(mail, role);
  }
}

QVariant rowStyle(const JunkMail& mail, int role) {
  if (mail.restored) {
    if (role == Qt::BackgroundRole) return QBrush(QColor(0, 0, 255));
    if (role == Qt::ForegroundRole) return QBrush(Qt::white);
  } else if (mail.forged) {
    if (role == Qt::BackgroundRole) return QBrush(QColor(255, 214, 214));
    if (role == Qt::ForegroundRole) return QBrush(QColor(160, 0, 0));
  }
  return {};
}

QString rowToolTip(const JunkMail& mail, const QString& text) {
  if (!mail.forged) return text;
  return text + "\n" + qText(forgedSenderNote(*mail.forged));
}

QVariant JunkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return qText(msg::kHeaderTitle);
    case 1:
      return qText(msg::kHeaderFrom);
    default:
      return QString();
  }
}

void JunkListModel::sync() {
  const std::size_t count = list_.count();
  // A list emptied and filled again (a trial's list replaced) may be as long as before.
  if (count < shown_ || list_.clears() != clears_) {
    beginResetModel();
    shown_ = count;
    clears_ = list_.clears();
    endResetModel();
  } else if (count > shown_) {
    beginInsertRows({}, static_cast<int>(shown_), static_cast<int>(count) - 1);
    shown_ = count;
    endInsertRows();
  }
}

void JunkListModel::rowMarked(std::size_t index) {
  const int row = static_cast<int>(index);
  emit dataChanged(this->index(row, 0), this->index(row, kColumns - 1));
}

void JunkListModel::rowsMarked() {
  if (shown_ > 0) emit dataChanged(index(0, 0), index(static_cast<int>(shown_) - 1, kColumns - 1));
}

}  // namespace noctaris::ui
