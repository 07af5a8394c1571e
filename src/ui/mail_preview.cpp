#include "ui/mail_preview.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/preview.h"
#include "ui/application.h"
#include "ui/object_names.h"
#include "ui/twips.h"

namespace noctaris::ui {

MailPreviewWindow::MailPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QLatin1String(names::previewWindow));
  setWindowTitle(qText(msg::kPreviewTitle));
  setAttribute(Qt::WA_DeleteOnClose);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QLatin1String(names::previewText));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setFont(pGothic(10.5));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(toPixels(8400), toPixels(5400));
}

void MailPreviewWindow::showMail(const std::filesystem::path& mailFile) {
  try {
    text_->setPlainText(qText(previewReport(previewOfFile(mailFile))));
  } catch (const Error& e) {
    text_->setPlainText(qText(e.what()));
  }
}

void MailPreviewWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

PreviewOnSpace::PreviewOnSpace(QAbstractItemView* view, MailFileOf mailFileOf)
    : QObject(view), view_(view), mailFileOf_(std::move(mailFileOf)) {
  view_->installEventFilter(this);
}

bool PreviewOnSpace::preview(int row) {
  const std::optional<std::filesystem::path> file = mailFileOf_(row);
  if (!file) return false;
  if (!window_) window_ = new MailPreviewWindow(view_->window());
  window_->showMail(*file);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return true;
}

bool PreviewOnSpace::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    const QModelIndex current = view_->currentIndex();
    if (current.isValid() && preview(current.row())) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace noctaris::ui
