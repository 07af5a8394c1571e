/*
 * Builds the main window from twip positions and wires its buttons, junk-list grid and half-second
 * timer to the check functions, which work on the shared CheckSession. load reads the saved setup,
 * places the window and the grid's columns, and starts the timer. unload stops the timer and
 * writes the position and first column width back, only after a load. Each secondary window goes
 * through open, which disables this window while that one is shown and enables it again on
 * unloaded. After each check, showCheckState copies the session's list and texts into the model
 * and labels.
 */
#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <utility>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form2.h"
#include "ui/form3.h"
#include "ui/form4.h"
#include "ui/form5.h"
#include "ui/junk_list_model.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

// Columns 1 and 2 always get these widths; only column 0's width is saved and restored.
constexpr int kColumn1Width = 7000;  // twips
constexpr int kColumn2Width = 6000;  // twips: the entry line
constexpr int kRowHeight = 240;      // twips

}  // namespace

Form1::Form1(Module1& m, CheckSession& session, Prompter& prompter, std::filesystem::path storePath,
             SaveFileChooser chooseCsvFile)
    : m_(m),
      session_(session),
      prompter_(prompter),
      storePath_(std::move(storePath)),
      chooseCsvFile_(std::move(chooseCsvFile)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(qText(msg::kMainTitle));
  setFont(pGothic(9));
  resize(toPixels(6735), toPixels(4335));

  newLabel(this, "Label1(1)", msg::kJunkListCaption, {120, 60, 2055, 255});
  label5_ = newLabel(this, "Label5", "", {5040, 60, 1455, 255}, Qt::AlignRight);

  model_ = new JunkListModel(session_.junkList, this);
  msFlexGrid1_ = new QTableView(this);
  place(msFlexGrid1_, "MSFlexGrid1", {0, 360, 6615, 2415});
  msFlexGrid1_->setFont(pGothic(9));
  msFlexGrid1_->setModel(model_);
  // With no selection, a double click acts on the cell under the pointer.
  msFlexGrid1_->setSelectionMode(QAbstractItemView::NoSelection);
  msFlexGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  msFlexGrid1_->setWordWrap(false);
  // One stop in the tab order: the arrow keys move from cell to cell, Tab leaves the list.
  msFlexGrid1_->setTabKeyNavigation(false);
  msFlexGrid1_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows of one height let the view place any row without measuring the others.
  QHeaderView* rows = msFlexGrid1_->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // A row is the designed height or the font's height plus 4 pixels, whichever is larger, so a
  // large font is not clipped.
  rows->setDefaultSectionSize(
      std::max(toPixels(kRowHeight), msFlexGrid1_->fontMetrics().height() + 4));
  QHeaderView* columns = msFlexGrid1_->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setMinimumSectionSize(1);

  label4_ = newLabel(this, "Label4", "", {120, 600, 855, 255});
  label4_->setFont(font());
  // Never shown, though showCheckState still sets its text from the session.
  label4_->hide();

  QPushButton* command7 =
      newButton(this, "Command7", msg::kHarvestButton, {120, 2880, 2775, 300}, 9.75);
  QPushButton* command6 =
      newButton(this, "Command6", msg::kClearButton, {3720, 2880, 1455, 300}, 9.75);
  QPushButton* command1 =
      newButton(this, "Command1", msg::kCheckButton, {5280, 2880, 1335, 615}, 11.25, true);
  QPushButton* command3 =
      newButton(this, "Command3", msg::kAddWindowButton, {120, 3240, 1335, 300}, 9.75);
  QPushButton* command4 =
      newButton(this, "Command4", msg::kDeleteWindowButton, {1560, 3240, 1335, 300}, 9.75);
  check1_ = new QCheckBox(qText(msg::kTimerStop), this);
  place(check1_, "Check1", {3720, 3240, 1455, 255});
  check1_->setFont(pGothic(9.75, true));
  QPushButton* command8 = newButton(this, "Command8", msg::kExportButton, {120, 3600, 2775, 300});
  QPushButton* command5 =
      newButton(this, "Command5", msg::kSettingsButton, {3720, 3600, 2895, 300}, 9.75);
  newLabel(this, "Label3", msg::kMailboxCaption, {120, 3960, 1455, 255}, Qt::AlignRight);
  label2_ = newLabel(this, "Label2", "", {1560, 3960, 5055, 255});
  label2_->setAutoFillBackground(true);
  QPalette grey = label2_->palette();
  grey.setColor(QPalette::Window, QColor(224, 224, 224));
  label2_->setPalette(grey);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  // Runs from load to unload; each tick calls timer1Timer.
  timer1_->setInterval(500);

  // Focus starts on the check button; each pair links one control to the next, ending at the grid.
  QWidget* tabOrder[] = {command1, command3, command4, command5,    command6,
                         command7, check1_,  command8, msFlexGrid1_};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  command1->setFocus();

  connect(command1, &QPushButton::clicked, this, &Form1::command1Click);
  connect(command3, &QPushButton::clicked, this, &Form1::command3Click);
  connect(command4, &QPushButton::clicked, this, &Form1::command4Click);
  connect(command5, &QPushButton::clicked, this, &Form1::command5Click);
  connect(command6, &QPushButton::clicked, this, &Form1::command6Click);
  connect(command7, &QPushButton::clicked, this, &Form1::command7Click);
  connect(command8, &QPushButton::clicked, this, &Form1::command8Click);
  connect(msFlexGrid1_, &QTableView::doubleClicked, this, &Form1::msFlexGrid1DblClick);
  connect(timer1_, &QTimer::timeout, this, &Form1::timer1Timer);
  showDesignedState();
}

Form1::~Form1() {
  // The secondary window is not a child of this one (see open), so it is deleted here.
  delete secondary_.data();
}

void Form1::load() {
  const WindowSetup setup = startup(m_, storePath_, dayClockNow());
  // Set only after startup returns, so a load that throws is never followed by a save in unload.
  loaded_ = true;
  move(toPixels(setup.left), toPixels(setup.top));
  label2_->setText(qText(setup.label2));
  // Every load, reload included, starts with an empty list and the stop box unchecked.
  showDesignedState();
  QHeaderView* columns = msFlexGrid1_->horizontalHeader();
  columns->resizeSection(0, toPixels(setup.column0Width));
  columns->resizeSection(1, toPixels(kColumn1Width));
  columns->resizeSection(2, toPixels(kColumn2Width));
  timer1_->start();
}

void Form1::unload() {
  // closeEvent and reload both call unload; this flag keeps it to one save per load.
  if (!loaded_) return;
  loaded_ = false;
  timer1_->stop();
  showingFailures(prompter_, [&] {
    // Position and column width go back in twips, the unit that startup hands out.
    shutdown(*m_.db, toTwips(pos().x()), toTwips(pos().y()),
             toTwips(msFlexGrid1_->horizontalHeader()->sectionSize(0)));
  });
}

void Form1::closeEvent(QCloseEvent* event) {
  // Closed only while it takes input: a secondary window closes first.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  unload();
  event->accept();
}

QWidget* Form1::frontWindow() {
  // The secondary window counts as the front one only while shown; null when neither window is
  // visible.
  if (secondary_ && secondary_->isVisible()) return secondary_;
  return isVisible() ? this : nullptr;
}

void Form1::bringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // The secondary window is raised after this one, so it ends on top and keeps the focus.
  if (secondary_ && secondary_->isVisible()) {
    secondary_->raise();
    secondary_->activateWindow();
  }
}

void Form1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A click on this window while it takes no input hands the focus to the secondary window, as
  // a user who clicks it is looking for that window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isEnabled() && secondary_ &&
      secondary_->isVisible() && !QApplication::activeModalWidget()) {
    // The check on activeModalWidget keeps an open dialog from losing the focus to the secondary
    // window.
    secondary_->raise();
    secondary_->activateWindow();
  }
}

void Form1::reload() {
  unload();
  // Without a successful load the window has no settings, so the failure is shown and the event
  // loop exits with code 1.
  try {
    load();
  } catch (const std::exception& e) {
    prompter_.inform(failureText(e));
    QCoreApplication::exit(1);
  }
}

void Form1::showDesignedState() {
  session_.junkList.clear();
  session_.label4.clear();
  // Taken after the clear, so the count text is that of an empty list.
  session_.label5 = session_.junkList.countText();
  check1_->setChecked(false);
  showCheckState();
}

void Form1::showCheckState() {
  // The check functions change the session behind the model's back; sync makes the grid match the
  // list again.
  model_->sync();
  label4_->setText(qText(session_.label4));
  label5_->setText(qText(session_.label5));
}

void Form1::open(SecondaryWindow* window, bool disableFirst) {
  secondary_ = window;
  // Disabling the window takes the focus from its controls; it goes back where it was.
  focusBeforeSecondary_ = focusWidget();
  // On unloaded this window takes input again and the focus returns to the control that had it, if
  // there was one.
  connect(window, &SecondaryWindow::unloaded, this, [this] {
    setEnabled(true);
    if (focusBeforeSecondary_) focusBeforeSecondary_->setFocus();
  });
  // disableFirst decides whether this window is disabled before or after the secondary one is
  // shown: Form4 passes true, the others false.
  if (disableFirst) setEnabled(false);
  // Kept above the main window by the window manager; not its child, since a disabled window
  // disables its children.
  if (windowHandle()) {
    // winId creates the native window, so windowHandle is not null when the transient parent is
    // set.
    window->winId();
    window->windowHandle()->setTransientParent(windowHandle());
  }
  window->show();
  if (!disableFirst) setEnabled(false);
}

void Form1::command1Click() {
  mailchk(m_, session_, prompter_);
  showCheckState();
}

void Form1::command3Click() {
  auto* form5 = new Form5(*m_.db, prompter_);
  form5->placeFrom(*this, 1000, 1000);
  open(form5, false);
}

void Form1::command4Click() {
  auto* form3 = new Form3(*m_.db, prompter_);
  form3->placeFrom(*this, 1000, 1000);
  open(form3, false);
}

void Form1::command5Click() {
  auto* form2 = new Form2(*m_.db, prompter_);
  form2->placeFrom(*this, 1000, 0);
  // Once the settings are saved, this window unloads and loads again with them.
  connect(form2, &Form2::saved, this, &Form1::reload);
  open(form2, false);
}

void Form1::command6Click() {
  // No check starts while the question is open: it would list mails that Yes then clears unseen.
  session_.running = true;
  const bool yes = prompter_.askYesNo(msg::kClearQuestion);
  // Cleared on either answer, so checks resume after No as well.
  session_.running = false;
  if (!yes) return;
  session_.junkList.clear();
  session_.label5 = session_.junkList.countText();
  showCheckState();
}

void Form1::command7Click() {
  auto* form4 = new Form4(*m_.db, utf8(label2_->text()), prompter_);
  form4->placeFrom(*this, 0, 2000);
  open(form4, true);
}

void Form1::command8Click() {
  // The chooser runs outside showingFailures, so only csvout's failures reach the prompter.
  const QString chosen = chooseCsvFile_(this);
  showingFailures(prompter_, [&] { csvout(*m_.db, prompter_, utf8(chosen)); });
}

void Form1::msFlexGrid1DblClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  const auto row = static_cast<std::size_t>(index.row());
  // A row is redrawn as marked only when mailback reports success.
  if (mailback(m_, session_, row, prompter_)) model_->rowMarked(row);
}

void Form1::timer1Timer() {
  // Each tick hands autochk the stop box's state and the seconds from secondsSinceStartMidnight;
  // the timer itself keeps running until unload.
  autochk(m_, session_, check1_->isChecked(),
          secondsSinceStartMidnight(m_, std::chrono::steady_clock::now()), prompter_);
  showCheckState();
}

}  // namespace noctaris::ui
