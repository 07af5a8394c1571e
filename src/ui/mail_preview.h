#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

class QAbstractItemView;
class QPlainTextEdit;
class QSplitter;

namespace noctaris::ui {

// The preview pane below a list of mails: the header and first lines of the mail in the list's
// current row as text, read-only, nothing of it rendered, loaded or followed. It follows the
// current row, so it never shows another mail than the one the keyboard and a restore act on:
// a row without a mail (the empty last row, a list emptied or sorted anew) empties it at once.
// Space on the list opens and closes it; a closed pane reads nothing.
class MailPreviewPane : public QWidget {
  Q_OBJECT

 public:
  // The mail file of a list's row; none for a row without one.
  using MailFileOf = std::function<std::optional<std::filesystem::path>(int row)>;

  // Follows the view's current row; the view's model is set already.
  MailPreviewPane(QAbstractItemView* view, MailFileOf mailFileOf, QWidget* parent);

  bool isOpen() const { return !isHidden(); }
  void setOpen(bool open);
  // Reads the current row's mail again.
  void refresh();

 signals:
  void openChanged(bool open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
  MailFileOf mailFileOf_;
  QPlainTextEdit* text_;
};

// A list above its preview pane, split by a handle that the user moves: the pane's height is
// kept in twips while it is closed, and given back when it opens; a splitter made larger or
// smaller gives the change to the list.
class PreviewSplit : public QObject {
  Q_OBJECT

 public:
  // A new splitter, named and placed, holding the list (its first part) and the pane below it.
  static PreviewSplit* below(QAbstractItemView* list, MailPreviewPane* pane, const char* name);
  QSplitter* splitter() const { return splitter_; }
  MailPreviewPane* pane() const { return pane_; }

  // The pane's height in twips: as the user left it while open, else as last open.
  int paneTwips() const;
  void setPaneTwips(int twips);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PreviewSplit(QSplitter* splitter, MailPreviewPane* pane);
  void applyPaneHeight();

  QSplitter* splitter_;
  MailPreviewPane* pane_;
  int paneTwips_;
  // The pane opened: its height is given again once the window grew for it.
  bool opening_ = false;
};

}  // namespace noctaris::ui
