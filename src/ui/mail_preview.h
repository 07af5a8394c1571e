#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

class QAbstractItemView;
class QPlainTextEdit;

namespace noctaris::ui {

// "メールのプレビュー": a mail's header and first lines as text, read-only. Nothing of the mail is
// rendered, loaded or followed; Escape or Space closes it.
class MailPreviewWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MailPreviewWindow(QWidget* parent);
  // Shows the preview of a mail file, or why there is none.
  void showMail(const std::filesystem::path& mailFile);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPlainTextEdit* text_;
};

// Opens the preview of the current row's mail when Space is pressed in a list. mailFileOf gives
// the mail file of a row; none for a row without one (a header row).
class PreviewOnSpace : public QObject {
  Q_OBJECT

 public:
  using MailFileOf = std::function<std::optional<std::filesystem::path>(int row)>;
  PreviewOnSpace(QAbstractItemView* view, MailFileOf mailFileOf);

  // Shows the preview of a row's mail; false when the row has none.
  bool preview(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
  MailFileOf mailFileOf_;
  QPointer<MailPreviewWindow> window_;
};

}  // namespace noctaris::ui
