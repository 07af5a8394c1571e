#include "ui/junk_list_model.h"

#include <QBrush>
#include <QColor>

#include "common/messages.h"
#include "mailbox/mime_words.h"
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
      return qText(decodeMimeWords(mail.fromText.utf8()));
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
  if (!index.isValid() || row >= shown_) return {};
  const JunkMail& mail = list_.row(row);
  switch (role) {
    case Qt::DisplayRole:
      return cellText(mail, index.column());
    case Qt::ToolTipRole:
      if (!mail.forged) return cellText(mail, index.column());
      return cellText(mail, index.column()) + "\n" + qText(forgedSenderNote(*mail.forged));
    default:
      return mail.restored ? restoredRowStyle(true, role)
                           : forgedRowStyle(mail.forged.has_value(), role);
  }
}

QVariant forgedRowStyle(bool forged, int role) {
  if (!forged) return {};
  if (role == Qt::BackgroundRole) return QBrush(QColor(255, 214, 214));
  if (role == Qt::ForegroundRole) return QBrush(QColor(160, 0, 0));
  return {};
}

QVariant restoredRowStyle(bool restored, int role) {
  if (!restored) return {};
  if (role == Qt::BackgroundRole) return QBrush(QColor(0, 0, 255));
  if (role == Qt::ForegroundRole) return QBrush(Qt::white);
  return {};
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
