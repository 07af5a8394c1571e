/*
 * Shows the trash listing in a table, with a preview pane under it, and returns a mail on a double
 * click. readTrashRows collects forEachTrashRow's rows and reverses them. The constructor hands
 * those rows to TrashListModel, which serves each cell's text, tooltip and style. onDoubleClick
 * builds a restore request, asks the user, and starts the restore through BackgroundWork. When the
 * restore completes, it marks the mail restored in the session and in the model, then emits
 * mailRestored. resizeEvent keeps the splitter filling the window below the caption row.
 */
#include "ui/trash_window.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "app/settings.h"
#include "check/trash_list.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "ui/application.h"
#include "ui/background_work.h"
#include "ui/controls.h"
#include "ui/junk_list_model.h"
#include "ui/mail_preview.h"
#include "ui/object_names.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

// kListTop is where the list and its splitter begin, under the caption row. The three column
// widths add up to 8050, less than kWidth, and the last column stretches to take the rest.
constexpr int kWidth = 8400;     // twips
constexpr int kHeight = 4335;    // twips
constexpr int kListTop = 360;    // twips
constexpr int kRowHeight = 240;  // twips
constexpr int kColumns = 3;
constexpr int kColumnWidths[kColumns] = {1050, 3300, 3700};  // twips

}  // namespace

// The rows as the trash window shows them: name, title, decoded sender; they look as in the junk
// list (rowStyle, rowToolTip).
class TrashListModel : public QAbstractTableModel {
 public:
  // The model keeps its own vector of rows, moved in. The window reads them back only through
  // mail().
  TrashListModel(std::vector<JunkMail> rows, QObject* parent)
      : QAbstractTableModel(parent), rows_(std::move(rows)) {}

  // A flat table: no index has child rows or columns.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : kColumns;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // rows_.at throws for a row outside the vector. The view asks only for rows below rowCount.
    const JunkMail& mail = rows_.at(static_cast<std::size_t>(index.row()));
    switch (role) {
      case Qt::DisplayRole:
        return cellText(mail, index.column());
      case Qt::ToolTipRole:
        return rowToolTip(mail, cellText(mail, index.column()));
      default:
        // Any other role, such as colours and fonts, is answered by rowStyle from the row's mail
        // alone. After markRestored changes a row, its dataChanged signal is what makes the view
        // ask again.
        return rowStyle(mail, role);
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // section is 0 to 2 here, because the view asks only for columns below columnCount.
    static constexpr std::string_view kHeaders[kColumns] = {msg::kHeaderMailName, msg::kHeaderTitle,
                                                            msg::kHeaderFrom};
    return qText(kHeaders[section]);
  }

  const JunkMail& mail(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

  // Marks every row of that mail's entry line: a mail moved twice is listed twice, and returned
  // once.
  void markRestored(const JunkMail& restored) {
    const Cp932Text entryLine = restored.entryLine;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].entryLine != entryLine) continue;
      rows_[i].restored = true;
      const int row = static_cast<int>(i);
      // Emits one signal per matching row, spanning all its columns. For example, a mail listed at
      // rows 2 and 7 gives two signals.
      emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
  }

 private:
  static QString cellText(const JunkMail& mail, int column) {
    switch (column) {
      case 0:
        return qText(mailNameOf(mail.entryLine).utf8());
      case 1:
        return qText(mail.title.utf8());
      default:
        return qText(shownFromText(mail, true));
    }
  }

  std::vector<JunkMail> rows_;
};

std::vector<JunkMail> readTrashRows(const AppState& appState) {
  std::vector<JunkMail> rows;
  forEachTrashRow(appState, [&](JunkMail&& row) { rows.push_back(std::move(row)); });
  // forEachTrashRow delivers the index in appended order, so reversing it puts the newest line
  // first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

TrashWindow::TrashWindow(AppState& appState, CheckSession& session, Prompter& prompter,
                         BackgroundWork& work, std::vector<JunkMail> rows)
    : SecondaryWindow(names::trashWindow, msg::kTrashTitle, kWidth, kHeight),
      appState_(appState),
      session_(session),
      prompter_(prompter),
      work_(work) {
  QLabel* caption = newLabel(this, names::trashCaption, msg::kTrashCaption, {120, 60, 5655, 255});
  caption->setFont(font());
  // The count is taken from rows before rows is moved into the model below. After the move, the
  // vector's size cannot be relied on.
  const std::string count = std::to_string(rows.size()) + std::string(msg::kCountSuffix);
  QLabel* countLabel =
      newLabel(this, names::trashCountLabel, count, {6840, 60, 1440, 255}, Qt::AlignRight);
  countLabel->setFont(font());

  model_ = new TrashListModel(std::move(rows), this);
  view_ = new QTableView(this);
  place(view_, names::trashList, {0, kListTop, kWidth, kHeight - kListTop});
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setTabKeyNavigation(false);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* rowHeader = view_->verticalHeader();
  rowHeader->hide();
  rowHeader->setMinimumSectionSize(1);
  rowHeader->setSectionResizeMode(QHeaderView::Fixed);
  // Uses whichever is taller, the designed row height or the font's height plus 4 pixels, so a
  // large font is not clipped.
  rowHeader->setDefaultSectionSize(
      std::max(toPixels(kRowHeight), view_->fontMetrics().height() + 4));
  QHeaderView* columns = view_->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < kColumns; ++column) {
    columns->resizeSection(column, toPixels(kColumnWidths[column]));
  }
  columns->setStretchLastSection(true);
  labelBuddies({{caption, view_}});
  view_->setFocus();
  connect(view_, &QTableView::doubleClicked, this, &TrashWindow::onDoubleClick);
  frameCurrentRow(view_);
  // Keyboard activation goes to the same handler as a double click.
  activateByKeyboard(view_, [this](const QModelIndex& index) { onDoubleClick(index); });
  auto* pane = new MailPreviewPane(
      view_,
      [this](int row) -> std::optional<std::filesystem::path> {
        // The pane asks by row number, which is -1 when there is no current row. Any row outside
        // the model gives no file, and so no preview.
        if (row < 0 || row >= model_->rowCount()) return std::nullopt;
        return mailFileOf(appState_.inboxFolder, model_->mail(row).entryLine);
      },
      this);
  previewSplit_ = PreviewSplit::below(view_, pane, names::trashListArea);
  auto* previewButton = new QToolButton(this);
  place(previewButton, names::previewButton, {5835, 45, 945, 285});
  previewButton->setText(qText(msg::kPreviewButton));
  previewButton->setCheckable(true);
  connect(previewButton, &QToolButton::toggled, pane, &MailPreviewPane::setOpen);
  connect(pane, &MailPreviewPane::openChanged, previewButton, &QToolButton::setChecked);
  setTabOrder(view_, pane);
  setTabOrder(pane, previewButton);
  // As high and as open as the main window's pane was when last stored.
  showingFailures(prompter_, [&] {
    // Only a stored height above zero is applied. Zero leaves the split as PreviewSplit::below
    // made it.
    if (const std::int32_t height = settings::kPreviewHeight.read(*appState_.db); height > 0) {
      previewSplit_->setPaneTwips(height);
    }
    pane->setOpen(settings::kPreviewOpen.read(*appState_.db));
  });
}

void TrashWindow::resizeEvent(QResizeEvent* event) {
  SecondaryWindow::resizeEvent(event);
  // previewSplit_ starts null and is set only near the end of the constructor. A resize before
  // then has nothing to lay out.
  if (!previewSplit_) return;
  const int top = toPixels(kListTop);
  // std::max keeps the height at zero or more when the window is shorter than the caption row.
  previewSplit_->splitter()->setGeometry(0, top, width(), std::max(0, height() - top));
}

void TrashWindow::onDoubleClick(const QModelIndex& index) {
  // Nothing happens while background work is busy, so a second restore cannot start before the
  // first ends.
  if (!index.isValid() || work_.busy()) return;
  // A copy of the mail, because the completion callback captures it and runs later.
  const JunkMail mail = model_->mail(index.row());
  std::optional<RestoreRequest> request = trashRestoreRequest(appState_, session_, mail, prompter_);
  if (!request) return;
  // No check starts while the question is open.
  session_.running = true;
  const bool yes = prompter_.askYesNo(request->question);
  session_.running = false;
  if (!yes) return;
  // The window deletes itself when closed, and the restore may end after that. The QPointer
  // becomes null then, so the session is still marked but the model is left alone. session is a
  // reference, so the caller's CheckSession must outlive the restore.
  QPointer<TrashWindow> window = this;
  CheckSession& session = session_;
  startRestore(work_, appState_, std::move(*request), session_.beforeReplace,
               [window, &session, mail] {
                 markRestored(session, mail.entryLine);
                 if (!window) return;
                 window->model_->markRestored(mail);
                 emit window->mailRestored();
               });
}

}  // namespace noctaris::ui
