/*
 * The main window: builds the junk list with its preview pane and its buttons at twip positions,
 * pins them to the window's edges, and routes buttons, keys and a 500 ms timer to the check
 * session. Checks, restores and undos run through BackgroundWork on copies of the app state and
 * session, and their finishing callbacks bring the results back into session_ and the list before
 * the messages kept meanwhile are shown. Every question sets session_.running around it so no
 * check starts while it is open, and idle() turns actions away while a work runs. The constructor
 * shows the designed, empty state; load() then reads the store and starts the timer, and closing
 * writes position, column width and preview state back through unload().
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <utility>

#include "addresses/address_list.h"
#include "app/settings.h"
#include "app/startup.h"
#include "check/automatic_check.h"
#include "check/last_moves.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "ui/add_address_window.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/delete_address_window.h"
#include "ui/harvest_window.h"
#include "ui/junk_list_menu.h"
#include "ui/junk_list_model.h"
#include "ui/mail_preview.h"
#include "ui/object_names.h"
#include "ui/settings_window.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

constexpr int kColumn1Width = 7000;  // twips
constexpr int kColumn2Width = 6000;  // twips: the entry line
constexpr int kRowHeight = 240;      // twips
// Where the list and its preview stand; the list keeps this height at least when the pane opens.
constexpr QRect kJunkListPlace{0, 360, 6615, 2415};  // twips
constexpr int kListBesidePreview = 1500;             // twips
// A work that ends sooner shows nothing of itself (the timer's look at the mailbox mostly does).
constexpr int kBusyShownAfterMs = 250;

// The junk list: read only, one stop in the tab order, rows of one height.
QTableView* newJunkView(QWidget* parent, QAbstractItemModel* model) {
  auto* view = new QTableView(parent);
  place(view, names::junkList, kJunkListPlace);
  view->setFont(pGothic(9));
  view->setModel(model);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  // One stop in the tab order: the arrow keys move from cell to cell, Tab leaves the list.
  view->setTabKeyNavigation(false);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows of one height let the view place any row without measuring the others.
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // A row is kRowHeight high, or the font's height plus 4 px where that is taller.
  rows->setDefaultSectionSize(std::max(toPixels(kRowHeight), view->fontMetrics().height() + 4));
  QHeaderView* columns = view->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setMinimumSectionSize(1);
  return view;
}

}  // namespace

MainWindow::MainWindow(AppState& appState, CheckSession& session, Prompter& prompter,
                       std::filesystem::path storePath, SaveFileChooser chooseCsvFile)
    : appState_(appState),
      session_(session),
      prompter_(prompter, appState),
      storePath_(std::move(storePath)),
      chooseCsvFile_(std::move(chooseCsvFile)) {
  setObjectName(QLatin1String(names::mainWindow));
  setWindowTitle(qText(msg::kMainTitle));
  setFont(pGothic(9));
  // The designed size in twips, converted to pixels.
  resize(toPixels(6735), toPixels(4335));

  // The order matters: layOut and orderTabs use the controls addControls made, and
  // showDesignedState needs the model.
  const Controls controls = addControls();
  layOut(controls);
  checkTimer_ = new QTimer(this);
  checkTimer_->setObjectName(QLatin1String(names::checkTimer));
  // Not started here: start() starts it once the store is read.
  checkTimer_->setInterval(500);
  orderTabs(controls);
  connectControls(controls);
  showDesignedState();
}

MainWindow::Controls MainWindow::addControls() {
  Controls controls;
  controls.junkListCaption =
      newLabel(this, names::junkListCaption, msg::kJunkListCaption, {120, 60, 2055, 255});
  // Right-aligned: showCheckState widens it to the left for a long count.
  countLabel_ = newLabel(this, names::countLabel, "", {5040, 60, 1455, 255}, Qt::AlignRight);

  auto* previewButton = new QToolButton(this);
  place(previewButton, names::previewButton, {2235, 45, 945, 285});
  previewButton->setText(qText(msg::kPreviewButton));
  previewButton->setCheckable(true);
  previewButton_ = previewButton;

  busyLabel_ = newLabel(this, names::busyLabel, "", {3240, 60, 1755, 255});
  busyLabel_->setFont(font());
  busyLabel_->hide();
  // The work reports through prompter_, the wrapper, so its errors get the missing-folder wording
  // too.
  work_ = new BackgroundWork(storePath_, prompter_, this);
  busyShown_ = new QTimer(this);
  busyShown_->setSingleShot(true);
  // Single shot: the busy look appears only if the work still runs after kBusyShownAfterMs.
  busyShown_->setInterval(kBusyShownAfterMs);

  addJunkList();

  lastCountLabel_ = newLabel(this, names::lastCountLabel, "", {120, 600, 855, 255});
  lastCountLabel_->setFont(font());
  lastCountLabel_->hide();

  controls.harvestButton =
      newButton(this, names::harvestButton, msg::kHarvestButton, {120, 2880, 2775, 300}, 9.75);
  controls.clearListButton =
      newButton(this, names::clearListButton, msg::kClearButton, {3720, 2880, 1455, 300}, 9.75);
  controls.checkButton =
      newButton(this, names::checkButton, msg::kCheckButton, {5280, 2880, 1335, 615}, 11.25, true);
  controls.addAddressButton =
      newButton(this, names::addAddressButton, msg::kAddWindowButton, {120, 3240, 1335, 300}, 9.75);
  controls.deleteAddressButton = newButton(this, names::deleteAddressButton,
                                           msg::kDeleteWindowButton, {1560, 3240, 1335, 300}, 9.75);
  pauseBox_ = new QCheckBox(qText(msg::kTimerStop), this);
  place(pauseBox_, names::pauseBox, {3720, 3240, 1455, 255});
  pauseBox_->setFont(pGothic(9.75, true));
  controls.exportButton =
      newButton(this, names::exportButton, msg::kExportButton, {120, 3600, 2775, 300});
  controls.settingsButton =
      newButton(this, names::settingsButton, msg::kSettingsButton, {3720, 3600, 2895, 300}, 9.75);
  controls.mailboxCaption = newLabel(this, names::mailboxCaption, msg::kMailboxCaption,
                                     {120, 3960, 1455, 255}, Qt::AlignRight);
  mailboxLabel_ = newLabel(this, names::mailboxLabel, "", {1560, 3960, 5055, 255});
  // Without filling its background, the grey Window colour of the palette would not be painted.
  mailboxLabel_->setAutoFillBackground(true);
  QPalette grey = mailboxLabel_->palette();
  grey.setColor(QPalette::Window, QColor(224, 224, 224));
  mailboxLabel_->setPalette(grey);
  return controls;
}

void MainWindow::addJunkList() {
  // The model reads the session's list by reference, so sync() and the row calls are what tell the
  // view of changes.
  model_ = new JunkListModel(session_.junkList, this);
  junkView_ = newJunkView(this, model_);
  auto* pane = new MailPreviewPane(
      junkView_,
      [this](int row) -> std::optional<std::filesystem::path> {
        // Negative rows and the model's extra empty row below the list have no mail, so the pane
        // shows its no-mail text.
        if (row < 0 || static_cast<std::size_t>(row) >= session_.junkList.count()) {
          return std::nullopt;
        }
        // The mail's file is found from the inbox folder and the row's entry line.
        return mailFileOf(appState_.inboxFolder,
                          session_.junkList.row(static_cast<std::size_t>(row)).entryLine);
      },
      this);
  previewSplit_ = PreviewSplit::below(junkView_, pane, names::junkListArea);
  // The menu's callbacks open a secondary window without disabling first, run a trial check (not
  // automatic), and restore and undo as the keys do.
  new JunkListMenu(junkView_, appState_, session_, prompter_, *work_,
                   {[this](SecondaryWindow* window) { open(window, false); },
                    [this] {
                      runOnSession(
                          msg::kTrialRunning,
                          [](AppState& appState, CheckSession& session, Prompter& prompter) {
                            return std::optional(previewJunkCheck(appState, session, prompter));
                          },
                          false);
                    },
                    pane, [this] { onRestoreSelected(); }, [this] { onUndo(); }});
}

void MainWindow::layOut(const Controls& controls) {
  using Pin = EdgeLayout::Pin;
  const int bottomLeft = Pin::kLeft | Pin::kBottom;
  const int bottomRight = Pin::kRight | Pin::kBottom;
  layout_.add(controls.junkListCaption, Pin::kLeft | Pin::kTop);
  layout_.add(countLabel_, Pin::kRight | Pin::kTop);
  layout_.add(busyLabel_, Pin::kLeft | Pin::kTop);
  layout_.add(previewButton_, Pin::kLeft | Pin::kTop);
  // Pinned on all four sides, the splitter takes every change of the window's size.
  layout_.add(previewSplit_->splitter(), Pin::kLeft | Pin::kRight | Pin::kTop | Pin::kBottom);
  for (QWidget* control : std::initializer_list<QWidget*>{
           controls.harvestButton, controls.addAddressButton, controls.deleteAddressButton,
           controls.exportButton, controls.mailboxCaption}) {
    layout_.add(control, bottomLeft);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{
           controls.clearListButton, controls.checkButton, pauseBox_, controls.settingsButton}) {
    layout_.add(control, bottomRight);
  }
  // Pinned left and right, the mailbox label widens with the window.
  layout_.add(mailboxLabel_, bottomLeft | Pin::kRight);
  labelBuddies({{controls.junkListCaption, junkView_}, {controls.mailboxCaption, mailboxLabel_}});
}

void MainWindow::orderTabs(const Controls& controls) {
  QWidget* tabOrder[] = {controls.checkButton,
                         controls.addAddressButton,
                         controls.deleteAddressButton,
                         controls.settingsButton,
                         controls.clearListButton,
                         controls.harvestButton,
                         pauseBox_,
                         controls.exportButton,
                         previewButton_,
                         junkView_,
                         previewSplit_->pane()};
  // Each control is chained to the one before it: check, add, delete, settings, and so on to the
  // preview pane.
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  controls.checkButton->setFocus();
}

void MainWindow::connectControls(const Controls& controls) {
  connect(controls.checkButton, &QPushButton::clicked, this, &MainWindow::onCheck);
  connect(controls.addAddressButton, &QPushButton::clicked, this, &MainWindow::onAddAddress);
  connect(controls.deleteAddressButton, &QPushButton::clicked, this, &MainWindow::onDeleteAddress);
  connect(controls.settingsButton, &QPushButton::clicked, this, &MainWindow::onSettings);
  connect(controls.clearListButton, &QPushButton::clicked, this, &MainWindow::onClearList);
  connect(controls.harvestButton, &QPushButton::clicked, this, &MainWindow::onHarvest);
  connect(controls.exportButton, &QPushButton::clicked, this, &MainWindow::onExport);
  connect(junkView_, &QTableView::doubleClicked, this, &MainWindow::onJunkListDoubleClick);
  frameCurrentRow(junkView_);
  activateByKeyboard(junkView_, [this](const QModelIndex&) { onRestoreSelected(); });
  // Delete restores only while the list has the focus; the Undo key below works anywhere in the
  // window.
  auto* restoreKey = new QShortcut(QKeySequence::Delete, junkView_, this,
                                   &MainWindow::onRestoreSelected, Qt::WidgetShortcut);
  restoreKey->setObjectName(QLatin1String(names::restoreShortcut));
  auto* undoKey = new QShortcut(QKeySequence::Undo, this, this, &MainWindow::onUndo);
  undoKey->setObjectName(QLatin1String(names::undoShortcut));
  MailPreviewPane* pane = previewSplit_->pane();
  // previewButton_ holds the QToolButton made in addControls.
  auto* previewButton = static_cast<QToolButton*>(previewButton_);
  // The button and the pane follow each other; Space on the list therefore checks and unchecks the
  // button too.
  connect(previewButton, &QToolButton::toggled, pane, &MailPreviewPane::setOpen);
  connect(pane, &MailPreviewPane::openChanged, previewButton, &QToolButton::setChecked);
  connect(pane, &MailPreviewPane::openChanged, this, &MainWindow::onPreviewOpened);
  connect(checkTimer_, &QTimer::timeout, this, &MainWindow::onCheckTimer);
  connect(pauseBox_, &QCheckBox::toggled, this, &MainWindow::checkPausedChanged);
  // These buttons are disabled while a work shows its busy look.
  workButtons_ = {controls.checkButton,      controls.harvestButton,       controls.clearListButton,
                  controls.addAddressButton, controls.deleteAddressButton, controls.exportButton,
                  controls.settingsButton};
  connect(work_, &BackgroundWork::busyChanged, this, &MainWindow::showBusy);
  connect(work_, &BackgroundWork::finished, this, &MainWindow::onWorkFinished);
  // Runs only when a work outlasts kBusyShownAfterMs; shorter works stop the timer in showBusy and
  // show nothing. The focus is remembered before disabling the buttons takes it.
  connect(busyShown_, &QTimer::timeout, this, [this] {
    focusBeforeBusy_ = focusWidget();
    for (QWidget* button : workButtons_) button->setEnabled(false);
    busyLabel_->setText(qText(work_->status()));
    busyLabel_->show();
    setCursor(Qt::BusyCursor);
  });
}

MainWindow::~MainWindow() {
  // secondary_ is not a child of this window (see open), so it is deleted here; a window already
  // gone leaves a null pointer.
  delete secondary_.data();
}

void MainWindow::load() {
  start();
  showDesignedState();
}

void MainWindow::start() {
  const WindowSetup setup = startup(appState_, storePath_, dayClockNow());
  // Set only once startup succeeded: if startup throws, unload() later writes nothing.
  loaded_ = true;
  moveOnScreen(this, QPoint(toPixels(setup.left), toPixels(setup.top)));
  showMailboxFolder();
  QHeaderView* columns = junkView_->horizontalHeader();
  columns->resizeSection(0, toPixels(setup.column0Width));
  columns->resizeSection(1, toPixels(kColumn1Width));
  columns->resizeSection(2, toPixels(kColumn2Width));
  // A stored height of 0 or less keeps the current one.
  if (const std::int32_t pane = settings::kPreviewHeight.read(*appState_.db); pane > 0) {
    previewSplit_->setPaneTwips(pane);
  }
  // Opened after its height is set, so opening applies the stored height.
  previewSplit_->pane()->setOpen(settings::kPreviewOpen.read(*appState_.db));
  checkTimer_->start();
}

void MainWindow::unload() {
  // A second unload, as after reload's own or when closing, writes nothing.
  if (!loaded_) return;
  loaded_ = false;
  checkTimer_->stop();
  // Failures while writing are shown, not thrown, so closing goes on.
  showingFailures(prompter_, [&] {
    shutdown(*appState_.db, toTwips(pos().x()), toTwips(pos().y()),
             toTwips(junkView_->horizontalHeader()->sectionSize(0)));
    settings::kPreviewOpen.save(*appState_.db, previewSplit_->pane()->isOpen());
    settings::kPreviewHeight.save(*appState_.db, previewSplit_->paneTwips());
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closed only while it takes input: a secondary window closes first.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  // A work that runs ends first: one that can stop is asked to; the window closes once it ended
  // and its messages were read.
  if (!idle()) {
    // The close is taken up again by onWorkFinished once the work ended.
    closeAfterWork_ = true;
    work_->requestStop();
    busyLabel_->setText(qText(msg::kClosingAfterWork));
    busyLabel_->show();
    event->ignore();
    return;
  }
  unload();
  event->accept();
}

QWidget* MainWindow::frontWindow() {
  // A visible secondary window comes first, so questions open above it; a hidden main window gives
  // nullptr.
  if (secondary_ && secondary_->isVisible()) return secondary_;
  return isVisible() ? this : nullptr;
}

void MainWindow::bringToFront() {
  if (isMinimized()) showNormal();
  moveOnScreen(this, pos());
  raise();
  activateWindow();
  if (secondary_ && secondary_->isVisible()) {
    secondary_->raise();
    secondary_->activateWindow();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A click on this window while it takes no input hands the focus to the secondary window, as
  // a user who clicks it is looking for that window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isEnabled() && secondary_ &&
      secondary_->isVisible() && !QApplication::activeModalWidget()) {
    secondary_->raise();
    secondary_->activateWindow();
  }
}

void MainWindow::reload() {
  if (!idle()) {
    // onWorkFinished calls reload again once the work ended.
    reloadAfterWork_ = true;
    return;
  }
  // Kept to see afterwards whether the mailbox folder changed.
  const std::string folder = appState_.mailboxFolder;
  unload();
  try {
    start();
  } catch (const std::exception& e) {
    informFailure(prompter_, e);
    // A store that cannot be read again ends the program with code 1.
    QCoreApplication::exit(1);
    return;
  }
  // Mails listed from the old mailbox can no longer be returned.
  if (appState_.mailboxFolder != folder) forgetListedMails();
}

void MainWindow::followStoredSettings() {
  // Settings are not read while a check or question runs or a work is busy.
  if (session_.running || !idle()) return;
  const std::string folder = appState_.mailboxFolder;
  const std::int32_t interval = appState_.timer.interval;
  try {
    readSettings(appState_);
  } catch (const std::exception&) {
    // The store is busy with another program: the next tick reads again.
    appState_.mailboxFolder = folder;
    appState_.inboxFolder = inboxPathOf(folder);
    appState_.timer.interval = interval;
    return;
  }
  // Nothing changed: the timer keeps its schedule.
  if (appState_.mailboxFolder == folder && appState_.timer.interval == interval) return;
  // A new interval or folder starts the timer's schedule anew.
  appState_.timer.start(dayClockNow(), std::chrono::steady_clock::now());
  if (appState_.mailboxFolder == folder) return;
  showMailboxFolder();
  forgetListedMails();
}

void MainWindow::forgetListedMails() {
  // The listed mails stand in the other mailbox's trash: the list cannot return them any more.
  session_.junkList.clear();
  session_.trial = false;
  session_.countWritten.reset();
  session_.listedCount = 0;
  showCheckState();
}

void MainWindow::showDesignedState() {
  // The same emptying as forgetListedMails, with the pause box unchecked as well.
  session_.junkList.clear();
  session_.trial = false;
  session_.countWritten.reset();
  session_.listedCount = 0;
  pauseBox_->setChecked(false);
  showCheckState();
}

void MainWindow::showCheckState() {
  // First, so the view learns of added rows or an emptied list before the counts are drawn.
  model_->sync();
  lastCountLabel_->setText(session_.countWritten ? QString::number(*session_.countWritten)
                                                 : QString());
  countLabel_->setText(qText(msg::listedCountText(session_.listedCount, session_.trial)));
  // A count longer than the label grows it to the left, over the free space beside the caption.
  const QRect designed(toPixels(5040), toPixels(60), toPixels(1455), toPixels(255));
  const int needed = countLabel_->fontMetrics().horizontalAdvance(countLabel_->text()) + 4;
  // The label is at least its designed width and at most the room up to the busy label's left
  // edge: with a designed width of 97 px and text needing 130 px, its left edge moves 33 px to the
  // left.
  const int width =
      std::clamp(needed, designed.width(), designed.right() - layout_.designed(busyLabel_).left());
  layout_.redesign(countLabel_, designed.adjusted(designed.width() - width, 0, 0, 0));
  layout_.apply(size());
  emit checkStateShown();
}

void MainWindow::showMailboxFolder() {
  const QString folder = qText(appState_.mailboxFolder);
  // A long folder is shortened in its middle, where it is least telling; the tooltip has it all.
  const int room = mailboxLabel_->contentsRect().width() -
                   mailboxLabel_->fontMetrics().horizontalAdvance(QStringLiteral(" ")) - 2;
  const QString shown = mailboxLabel_->fontMetrics().elidedText(folder, Qt::ElideMiddle, room);
  mailboxLabel_->setText(qText(msg::mailboxLabelText(utf8(shown))));
  mailboxLabel_->setToolTip(folder);
  mailboxLabel_->setAccessibleDescription(folder);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize can arrive before addControls has made the labels.
  if (!mailboxLabel_) return;
  layout_.apply(size());
  // The folder is shortened anew for the new width.
  showMailboxFolder();
}

void MainWindow::open(SecondaryWindow* window, bool disableFirst) {
  secondary_ = window;
  // Disabling the window takes the focus from its controls; it goes back where it was.
  focusBeforeSecondary_ = focusWidget();
  // When the secondary window unloads, this window takes input again and the focus goes back where
  // it was.
  connect(window, &SecondaryWindow::unloaded, this, [this] {
    setEnabled(true);
    if (focusBeforeSecondary_) focusBeforeSecondary_->setFocus();
  });
  // disableFirst decides whether this window is disabled before or after the secondary window
  // shows.
  if (disableFirst) setEnabled(false);
  // Kept above the main window by the window manager; not its child, since a disabled window
  // disables its children.
  if (windowHandle()) {
    // winId() creates the native window, so its windowHandle() is not null.
    window->winId();
    window->windowHandle()->setTransientParent(windowHandle());
  }
  window->show();
  if (!disableFirst) setEnabled(false);
}

bool MainWindow::idle() const {
  return !work_->busy();
}

bool MainWindow::runOnSession(std::string_view status, SessionRun run, bool automatic,
                              AfterRun after) {
  // Refused, returning false, while a work runs or a check or question is open.
  if (!idle() || session_.running) return false;
  struct Run {
    AppState appState;
    CheckSession session;
    std::optional<CheckResult> result;
  };
  // The work runs on copies: session_ and appState_ stay as they are until the finishing callback.
  auto shared = std::make_shared<Run>(Run{workState(appState_), session_, std::nullopt});
  return work_->start(
      status,
      [shared, run = std::move(run)](BackgroundWork::Context& context) {
        // The work uses the connection the context gives and drops it afterwards, so the copy
        // keeps none.
        shared->appState.db = std::move(context.db);
        shared->result = run(shared->appState, shared->session, context.prompter);
        shared->appState.db.reset();
      },
      [this, shared, automatic, after = std::move(after)](KeptMessages& messages) {
        // The copy's session replaces session_ as a whole, including its list and counts.
        session_ = std::move(shared->session);
        showCheckState();
        // As while the check ran: no other check starts while its messages are open, and the
        // timer's ticks meanwhile count as done while its own are.
        session_.running = true;
        appState_.timer.messageOpen = automatic;
        messages.showThrough(prompter_);
        session_.running = false;
        appState_.timer.messageOpen = false;
        // after receives nullopt when the run produced no result.
        if (after) after(shared->result);
      });
}

void MainWindow::showBusy(bool busy) {
  if (busy) {
    // The busy look waits for busyShown_; the buttons stay enabled until then.
    busyShown_->start();
    return;
  }
  busyShown_->stop();
  busyLabel_->hide();
  unsetCursor();
  for (QWidget* button : workButtons_) button->setEnabled(true);
  // A button that had the focus lost it when it was disabled: it takes it back.
  if (focusBeforeBusy_ && std::find(workButtons_.begin(), workButtons_.end(),
                                    focusBeforeBusy_.data()) != workButtons_.end()) {
    focusBeforeBusy_->setFocus();
  }
  focusBeforeBusy_ = nullptr;
}

void MainWindow::onWorkFinished() {
  if (closeAfterWork_) {
    closeAfterWork_ = false;
    // closeEvent ignored the close while the work ran; closing now reaches unload().
    close();
    return;
  }
  // The flag is cleared before reload, which sets it again only if another work is busy.
  if (std::exchange(reloadAfterWork_, false)) reload();
}

void MainWindow::onCheck() {
  runOnSession(
      msg::kCheckRunning,
      [](AppState& appState, CheckSession& session, Prompter& prompter) {
        return std::optional(runJunkCheck(appState, session, prompter));
      },
      false);
}

void MainWindow::onAddAddress() {
  if (!idle()) return;
  auto* addWindow = new AddAddressWindow(*appState_.db, prompter_);
  addWindow->placeFrom(*this, 1000, 1000);
  open(addWindow, false);
}

void MainWindow::onDeleteAddress() {
  if (!idle()) return;
  auto* deleteWindow = new DeleteAddressWindow(*appState_.db, prompter_);
  deleteWindow->placeFrom(*this, 1000, 1000);
  open(deleteWindow, false);
}

void MainWindow::onSettings() {
  if (!idle()) return;
  auto* settingsWindow = new SettingsWindow(*appState_.db, prompter_);
  settingsWindow->placeFrom(*this, 1000, 0);
  // Saved settings are read again through reload.
  connect(settingsWindow, &SettingsWindow::saved, this, &MainWindow::reload);
  open(settingsWindow, false);
}

void MainWindow::onClearList() {
  if (!idle()) return;
  // No check starts while the question is open: it would list mails that Yes then clears unseen.
  session_.running = true;
  const bool yes = prompter_.askYesNo(msg::kClearQuestion);
  session_.running = false;
  if (!yes) return;
  // Kept so that Undo can put the cleared rows back.
  cleared_ = ClearedList{session_.junkList.rows(), session_.listedCount, session_.trial};
  session_.junkList.clear();
  session_.trial = false;
  session_.listedCount = 0;
  showCheckState();
}

void MainWindow::onHarvest() {
  if (!idle()) return;
  auto* harvestWindow =
      new HarvestWindow(*appState_.db, appState_.mailboxFolder, prompter_, *work_);
  harvestWindow->placeFrom(*this, 0, 2000);
  open(harvestWindow, true);
}

void MainWindow::onExport() {
  // The dialog gives the name that it asked about replacing, ".csv" added to a name without an
  // extension: that file is written, whatever its extension is.
  if (!idle()) return;
  const QString chosen = chooseCsvFile_(this);
  if (chosen.isEmpty()) return;
  // A failed export is shown, not thrown.
  showingFailures(prompter_, [&] { exportAddressesTo(*appState_.db, prompter_, utf8(chosen)); });
}

void MainWindow::onJunkListDoubleClick(const QModelIndex& index) {
  if (!index.isValid() || !idle()) return;
  const auto row = static_cast<std::size_t>(index.row());
  std::optional<RestoreRequest> request = listedRestoreRequest(session_, row);
  // Without a request there is no question and nothing to restore.
  if (!request) return;
  // No check starts while the question is open.
  session_.running = true;
  const bool yes = prompter_.askYesNo(request->question);
  session_.running = false;
  if (!yes) return;
  // Once the restore succeeded the row is marked and redrawn.
  startRestore(*work_, appState_, std::move(*request), session_.beforeReplace, [this, row] {
    session_.junkList.markRestored(row);
    model_->rowMarked(row);
  });
}

void MainWindow::onRestoreSelected() {
  // A trial list restores nothing.
  if (!idle() || session_.trial) return;
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : junkView_->selectionModel()->selectedRows()) {
    const auto row = static_cast<std::size_t>(index.row());
    // The empty last row and mails already returned are left out.
    if (row < session_.junkList.count() && !session_.junkList.row(row).restored) {
      rows.push_back(row);
    }
  }
  // With one row or none selected the single-row path asks its own question: a selection of only
  // the empty last row falls back to the current row.
  if (rows.size() <= 1) {
    const QModelIndex current = junkView_->currentIndex();
    if (rows.empty() && current.isValid()) rows.push_back(static_cast<std::size_t>(current.row()));
    if (!rows.empty()) onJunkListDoubleClick(model_->index(static_cast<int>(rows.front()), 0));
    return;
  }
  // Sorted, so the mails go in list order; restoreMails' returned indexes count into mails, which
  // line up with rows.
  std::sort(rows.begin(), rows.end());
  // No check starts while the question is open.
  session_.running = true;
  const bool yes = prompter_.askYesNo(msg::restoreManyQuestion(rows.size()));
  session_.running = false;
  if (!yes) return;
  struct Run {
    AppState appState;
    std::vector<JunkMail> mails;
    std::function<void()> beforeReplace;
    std::vector<std::size_t> returned;
  };
  auto run = std::make_shared<Run>(Run{workState(appState_), {}, session_.beforeReplace, {}});
  for (std::size_t row : rows) run->mails.push_back(session_.junkList.row(row));
  // Taken now to see later whether the list was emptied while the work ran.
  const std::size_t clears = session_.junkList.clears();
  work_->start(
      msg::kRestoreRunning,
      [run](BackgroundWork::Context& context) {
        run->appState.db = std::move(context.db);
        run->returned =
            restoreMails(run->appState, run->mails, true, context.prompter, run->beforeReplace);
        run->appState.db.reset();
      },
      [this, run, rows, clears](KeptMessages&) {
        // Rows are only added at the list's end, so the rows still hold their mails unless the
        // list was emptied meanwhile.
        if (session_.junkList.clears() != clears) return;
        for (std::size_t i : run->returned) {
          session_.junkList.markRestored(rows[i]);
          model_->rowMarked(rows[i]);
        }
      });
}

void MainWindow::onUndo() {
  if (!idle() || session_.running) return;
  // Undo first puts back a clear, but only while the list is still empty.
  if (cleared_ && session_.junkList.count() == 0) {
    session_.junkList.add(std::move(cleared_->rows));
    session_.listedCount = cleared_->listedCount;
    session_.trial = cleared_->trial;
    cleared_.reset();
    showCheckState();
    return;
  }
  // Any other undo forgets the clear.
  cleared_.reset();
  session_.running = true;
  std::optional<UndoRequest> request;
  bool yes = false;
  // A failing undoRequest is shown; no request means no question and yes stays false.
  showingFailures(prompter_, [&] {
    request = undoRequest(appState_, prompter_);
    yes = request && prompter_.askYesNo(request->question);
  });
  session_.running = false;
  if (!yes) return;
  struct Run {
    AppState appState;
    UndoRequest request;
    std::function<void()> beforeReplace;
    std::vector<Cp932Text> returned;
  };
  auto run = std::make_shared<Run>(
      Run{workState(appState_), std::move(*request), session_.beforeReplace, {}});
  work_->start(
      msg::kUndoRunning,
      [run](BackgroundWork::Context& context) {
        run->appState.db = std::move(context.db);
        run->returned =
            undoAnswered(run->appState, run->request, context.prompter, run->beforeReplace);
        run->appState.db.reset();
      },
      [this, run](KeptMessages&) {
        // Each returned entry line marks its row, then every listed row is redrawn.
        for (const Cp932Text& entry : run->returned) markRestored(session_, entry);
        model_->rowsMarked();
      });
}

void MainWindow::onCheckTimer() {
  if (!idle()) return;
  followStoredSettings();
  const double now = appState_.timer.secondsSinceStartMidnight(std::chrono::steady_clock::now());
  // When no check is due the counts are still shown anew.
  if (!appState_.timer.tickDue(pauseBox_->isChecked(), now, session_.running)) {
    showCheckState();
    return;
  }
  runOnSession(
      msg::kCheckRunning,
      [](AppState& appState, CheckSession& session, Prompter& prompter) {
        return runDueCheck(appState, session, prompter);
      },
      true,
      [this](const std::optional<CheckResult>& result) {
        // No result means no check ran.
        if (!result) return;
        // Only moves by the automatic check are announced.
        if (result->moved > 0) emit mailMovedAutomatically(result->moved);
        showingFailures(prompter_,
                        [&] { sentMailWatch_.afterCheck(*appState_.db, appState_.mailboxFolder); });
      });
}

void MainWindow::onPreviewOpened(bool open) {
  // A maximized or full-screen window is not resized for the pane.
  if (isMaximized() || isFullScreen()) return;
  if (!open) {
    // The height it grew by is given back.
    if (grownForPreview_ > 0) resize(width(), std::max(height() - grownForPreview_, 1));
    grownForPreview_ = 0;
    return;
  }
  QSplitter* split = previewSplit_->splitter();
  // The height the splitter lacks: with 100 px for the list, 160 px for the pane, a 5 px handle
  // and a 200 px splitter, the window grows by 65 px.
  int missing = toPixels(kListBesidePreview) + toPixels(previewSplit_->paneTwips()) +
                split->handleWidth() - split->height();
  if (const QScreen* screen = this->screen()) {
    // It grows no taller than the screen's free height allows.
    missing = std::min(missing, screen->availableGeometry().height() - frameGeometry().height());
  }
  if (missing <= 0) return;
  grownForPreview_ = missing;
  resize(width(), height() + missing);
  moveOnScreen(this, pos());
}

// As the check button: refused while a work or check runs.
void MainWindow::checkNow() {
  onCheck();
}

bool MainWindow::checkPaused() const {
  return pauseBox_->isChecked();
}

void MainWindow::setCheckPaused(bool paused) {
  pauseBox_->setChecked(paused);
}

}  // namespace noctaris::ui
