/*
 * Shows, read-only, the preview report of the mail in a list view's current row, and places that
 * pane below the list in a vertical splitter. MailPreviewPane reads its mail again whenever the
 * current row changes or the model is reset, relaid out or loses rows, but only while it is open,
 * and Space on the list opens or closes it. PreviewSplit keeps the pane's height in twips, takes
 * it from the user's drags while the pane is open, and applies it when the pane opens and on the
 * splitter's resizes that follow. The pane must be built after the view has its model, since its
 * constructor connects to the view's selection model and model.
 */
#include "ui/mail_preview.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/preview.h"
#include "ui/application.h"
#include "ui/object_names.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

constexpr int kDefaultPaneHeight = 2400;  // twips
constexpr int kSmallestPart = 600;        // twips: neither the list nor the pane goes below

}  // namespace

MailPreviewPane::MailPreviewPane(QAbstractItemView* view, MailFileOf mailFileOf, QWidget* parent)
    : QWidget(parent), view_(view), mailFileOf_(std::move(mailFileOf)) {
  setObjectName(QLatin1String(names::previewPane));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QLatin1String(names::previewText));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setFont(pGothic(10.5));
  text_->setAccessibleName(qText(msg::kPreviewTitle));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  // The pane never goes below kSmallestPart, even when the splitter is dragged.
  setMinimumHeight(toPixels(kSmallestPart));
  // Closed means hidden: isOpen() is !isHidden(), so the pane starts closed.
  hide();

  // The filter on the view catches Space (see eventFilter).
  view_->installEventFilter(this);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &MailPreviewPane::refresh);
  // A list emptied, sorted or filtered anew has another mail (or none) in its current row.
  QAbstractItemModel* model = view_->model();
  connect(model, &QAbstractItemModel::modelReset, this, &MailPreviewPane::refresh);
  connect(model, &QAbstractItemModel::layoutChanged, this, &MailPreviewPane::refresh);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &MailPreviewPane::refresh);
}

void MailPreviewPane::setOpen(bool open) {
  // An unchanged state emits nothing, which ends the loop between the preview button's toggled and
  // this signal's setChecked.
  if (open == isOpen()) return;
  setVisible(open);
  // Only after setVisible: refresh returns at once while the pane is hidden.
  if (open) refresh();
  emit openChanged(open);
}

void MailPreviewPane::refresh() {
  if (!isOpen()) return;
  const QModelIndex current = view_->currentIndex();
  const std::optional<std::filesystem::path> file =
      current.isValid() ? mailFileOf_(current.row()) : std::nullopt;
  if (!file) {
    text_->setPlainText(qText(msg::kPreviewNoMail));
    return;
  }
  try {
    text_->setPlainText(qText(previewReport(previewOfFile(*file))));
  } catch (const Error& e) {
    text_->setPlainText(qText(e.what()));
  }
}

bool MailPreviewPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      // A held Space is swallowed without toggling again, and returning true keeps Space from
      // reaching the view.
      if (!key->isAutoRepeat()) setOpen(!isOpen());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

PreviewSplit* PreviewSplit::below(QAbstractItemView* list, MailPreviewPane* pane,
                                  const char* name) {
  // The splitter takes the list's parent, geometry and font; addWidget then moves the list into
  // it.
  auto* splitter = new QSplitter(Qt::Vertical, list->parentWidget());
  splitter->setObjectName(QLatin1String(name));
  splitter->setGeometry(list->geometry());
  splitter->setFont(list->font());
  splitter->addWidget(list);
  splitter->addWidget(pane);
  // The list takes any extra height, so the pane keeps its own when the window is resized.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  return new PreviewSplit(splitter, pane);
}

PreviewSplit::PreviewSplit(QSplitter* splitter, MailPreviewPane* pane)
    : QObject(splitter), splitter_(splitter), pane_(pane), paneTwips_(kDefaultPaneHeight) {
  splitter_->setChildrenCollapsible(false);
  splitter_->installEventFilter(this);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] {
    // A drag by the user ends the opening phase; the height is taken only while open, so a closed
    // pane keeps its last open height.
    opening_ = false;
    if (pane_->isOpen()) paneTwips_ = static_cast<int>(std::lround(toTwips(pane_->height())));
  });
  connect(pane_, &MailPreviewPane::openChanged, this, [this](bool open) {
    // Opening sets the flag so the resizes that follow, as the window grows for the pane, give it
    // its height again.
    opening_ = open;
    if (open) applyPaneHeight();
  });
}

bool PreviewSplit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == splitter_ && event->type() == QEvent::Resize && opening_ && pane_->isOpen()) {
    applyPaneHeight();
  }
  return QObject::eventFilter(watched, event);
}

int PreviewSplit::paneTwips() const {
  return paneTwips_;
}

void PreviewSplit::setPaneTwips(int twips) {
  // Heights below kSmallestPart are raised: 300 twips are stored as 600.
  paneTwips_ = std::max(twips, kSmallestPart);
  if (pane_->isOpen()) applyPaneHeight();
}

void PreviewSplit::applyPaneHeight() {
  const int total = splitter_->height() - splitter_->handleWidth();
  // The pane is capped so the list keeps kSmallestPart: with 300 px to share and a smallest part
  // of 40 px, a wish of 400 px gives the pane 260 px and the list 40 px.
  const int pane = std::min(toPixels(paneTwips_), total - toPixels(kSmallestPart));
  splitter_->setSizes({total - pane, std::max(pane, toPixels(kSmallestPart))});
}

}  // namespace noctaris::ui
