#pragma once

#include <QAbstractTableModel>
#include <cstddef>

#include "check/junk_list.h"

namespace noctaris::ui {

// The look of a mail's row: a returned mail is pure blue with white text; one whose provider
// judged the sender forged (JunkMail::forged) dark red on pale red until it is returned; none for
// other rows and roles.
QVariant rowStyle(const JunkMail& mail, int role);
// A cell's tooltip: its text, and below it the provider's verdict on a forged sender.
QString rowToolTip(const JunkMail& mail, const QString& text);

// The junk list as the junk list shows it: the header texts "タイトル", "差出人アドレス" and an
// empty third one, one row per listed mail (title, From text with its encoded words decoded, entry
// line) and one empty row below them. The texts are read from the core's list when a row is drawn,
// so a list of any length appears at once. Rows look as rowStyle and rowToolTip make them.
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
