#pragma once

#include <QAbstractTableModel>
#include <cstddef>

#include "check/junk_list.h"

namespace noctaris::ui {

// The look of a row of returned mail: pure blue with white text; none for other rows and roles.
QVariant restoredRowStyle(bool restored, int role);
// The look of a row of mail moved on its provider's verdict that the sender is forged, until it
// is returned: dark red text on pale red; none for other rows and roles.
QVariant forgedRowStyle(bool forged, int role);

// The junk list as the junk list shows it: the header texts "タイトル", "差出人アドレス" and an
// empty third one, one row per listed mail (title, From text with its encoded words decoded, entry
// line) and one empty row below them. The texts are read from the core's list when a row is drawn,
// so a list of any length appears at once. A restored row is pure blue with white text; a row of a
// forged sender is dark red on pale red, and its tooltips name the server that judged it and how.
class JunkListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit JunkListModel(const JunkList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Shows the rows the list holds now: rows added at its end, or a list emptied (and filled).
  void sync();
  // Redraws a listed row whose restored mark changed.
  void rowMarked(std::size_t index);
  // Redraws every listed row, after marks changed outside the list's own double click.
  void rowsMarked();

 private:
  const JunkList& list_;
  std::size_t shown_ = 0;   // listed rows the view knows of
  std::size_t clears_ = 0;  // the list's clears() when the view last learned its rows
};

}  // namespace noctaris::ui
