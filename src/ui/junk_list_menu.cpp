/*
 * Builds the junk list's context menu and opens it from events caught on the list and its
 * viewport. Entries call either the main window's hooks or this object's own slots, and hook
 * entries appear only for hooks that are set. The trash list reads its rows before opening a
 * TrashWindow through hooks.open. The import runs on the shared BackgroundWork with a delayed
 * progress dialog whose cancel asks the work to stop. The object and the menu are children of the
 * list, so they go with it.
 */
#include "ui/junk_list_menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>
#include <QTimer>
#include <vector>

#include "addresses/csv_import.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/background_work.h"
#include "ui/junk_list_model.h"
#include "ui/mail_preview.h"
#include "ui/object_names.h"
#include "ui/trash_window.h"

namespace noctaris::ui {

namespace {

// Imports that end within this many milliseconds never show the progress dialog.
constexpr int kProgressShownAfterMs = 400;

}  // namespace

JunkListMenu::JunkListMenu(QTableView* junkView, AppState& appState, CheckSession& session,
                           Prompter& prompter, BackgroundWork& work, MainWindowHooks hooks)
    : QObject(junkView),
      junkView_(junkView),
      appState_(appState),
      session_(session),
      prompter_(prompter),
      work_(work),
      hooks_(std::move(hooks)),
      menu_(new QMenu(junkView)) {
  menu_->setObjectName(QLatin1String(names::junkListMenu));
  menu_->setFont(pGothic(9));
  auto addAction = [this](const char* name, std::string_view caption, void (JunkListMenu::*run)()) {
    QAction* action = menu_->addAction(qText(caption));
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, run);
  };
  // The entry is added only when there is a pane; the two connections keep its check mark and the
  // pane's open state in step, whichever side changes.
  if (MailPreviewPane* pane = hooks_.preview) {
    QAction* preview = menu_->addAction(qText(msg::kPreviewAction));
    preview->setObjectName(QLatin1String(names::previewAction));
    preview->setCheckable(true);
    connect(preview, &QAction::toggled, pane, &MailPreviewPane::setOpen);
    connect(pane, &MailPreviewPane::openChanged, preview, &QAction::setChecked);
    menu_->addSeparator();
  }
  auto addHook = [this](const char* name, std::string_view caption, QKeySequence keys,
                        const std::function<void()>& run) {
    // An unset hook adds no entry, and the separator below appears only when at least one of the
    // two was added.
    if (!run) return;
    QAction* action = menu_->addAction(qText(caption));
    action->setObjectName(QLatin1String(name));
    // The key is the list's or the window's own; the menu only names it.
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, run);
  };
  addHook(names::restoreSelectedAction, msg::kRestoreSelectedAction, QKeySequence::Delete,
          hooks_.restoreSelected);
  addHook(names::undoAction, msg::kUndoAction, QKeySequence::Undo, hooks_.undo);
  if (hooks_.restoreSelected || hooks_.undo) menu_->addSeparator();
  addAction(names::trashListAction, msg::kTrashListAction, &JunkListMenu::openTrashList);
  addAction(names::importAction, msg::kImportAction, &JunkListMenu::importAddressList);
  menu_->addSeparator();
  addAction(names::trialCheckAction, msg::kTrialCheckAction, &JunkListMenu::runTrialCheck);
  // A right click reaches the list's viewport, a key the list itself.
  junkView_->installEventFilter(this);
  junkView_->viewport()->installEventFilter(this);
}

bool JunkListMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu) {
    const auto* request = static_cast<QContextMenuEvent*>(event);
    // A mouse request opens at the pointer and a keyboard one below the current cell; returning
    // true keeps the list from handling the event itself.
    popUp(request->reason() == QContextMenuEvent::Mouse ? request->globalPos() : keyboardPlace());
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift+F10 counts only with Shift alone; any other modifier lets the key through.
    if (key->key() == Qt::Key_Menu ||
        (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
      popUp(keyboardPlace());
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void JunkListMenu::popUp(QPoint globalPos) {
  if (!menu_->isVisible()) menu_->popup(globalPos);
}

QPoint JunkListMenu::keyboardPlace() const {
  const QRect cell = junkView_->visualRect(junkView_->currentIndex());
  const QPoint place = cell.isValid() ? cell.bottomLeft() : QPoint(0, 0);
  // The cell rect is in viewport coordinates, hence the mapping from the viewport.
  return junkView_->viewport()->mapToGlobal(place);
}

void JunkListMenu::openTrashList() {
  // Nothing opens while background work runs, and rows that fail to read open no window.
  if (work_.busy()) return;
  std::vector<JunkMail> rows;
  bool read = false;
  showingFailures(prompter_, [&] {
    rows = readTrashRows(appState_);
    read = true;
  });
  if (!read) return;
  auto* trashWindow = new TrashWindow(appState_, session_, prompter_, work_, std::move(rows));
  trashWindow->placeFrom(*junkView_->window(), 1000, 1000);
  // A mail of the junk list that went back from there is marked in the list too.
  connect(trashWindow, &TrashWindow::mailRestored, this, [this] {
    // qobject_cast gives null for any other model, and then nothing is repainted.
    if (auto* listed = qobject_cast<JunkListModel*>(junkView_->model())) listed->rowsMarked();
  });
  hooks_.open(trashWindow);
}

void JunkListMenu::importAddressList() {
  if (work_.busy()) return;
  const QString chosen = chooseImportFile_(junkView_->window());
  // Busy is checked again because work may have begun while the chooser was open.
  if (chosen.isEmpty() || work_.busy()) return;
  // Shown once the import lasts longer than a moment; its button stops the import.
  auto* progress = new QProgressDialog(qText(msg::kImporting), qText(msg::kCancelButton), 0, 0,
                                       junkView_->window());
  progress->setObjectName(QLatin1String(names::importProgress));
  progress->setWindowTitle(qText(msg::kProgressTitle));
  progress->setWindowModality(Qt::WindowModal);
  // The single shot is tied to the dialog, so if the done callback deletes the dialog first, the
  // show never runs; the 0 to 0 range above makes it a busy indicator.
  QTimer::singleShot(kProgressShownAfterMs, progress, &QWidget::show);
  // Cancel only asks the running work to stop; the dialog goes when done runs.
  connect(progress, &QProgressDialog::canceled, &work_, &BackgroundWork::requestStop);
  const std::filesystem::path file = utf8(chosen);
  work_.start(
      msg::kImportRunning,
      [file](BackgroundWork::Context& context) {
        importAddresses(*context.db, context.prompter, file, std::nullopt, context.stopAsked);
      },
      [progress](KeptMessages&) { delete progress; });
}

void JunkListMenu::runTrialCheck() {
  hooks_.trialCheck();
}

}  // namespace noctaris::ui
