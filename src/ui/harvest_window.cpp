#include "ui/harvest_window.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <memory>

#include "app/app_state.h"
#include "app/settings.h"
#include "common/messages.h"
#include "harvest/harvest.h"
#include "harvest/own_addresses.h"
#include "ui/application.h"
#include "ui/background_work.h"
#include "ui/controls.h"
#include "ui/object_names.h"

namespace noctaris::ui {

namespace {

// The bar takes a new value at most this often, so that a large harvest does not flood the
// window's thread with values.
constexpr qint64 kDrawEveryMs = 50;

int whole(float value) {
  return static_cast<int>(std::lround(value));
}

// The harvest as it runs on the work's thread, and what it gave.
struct HarvestRun {
  Harvest harvest;
  bool recipients = false;
  HarvestResult result;
  std::string recipientsSummary;
};

}  // namespace

HarvestWindow::HarvestWindow(Store& db, std::string mailboxFolder, Prompter& prompter,
                             BackgroundWork& work)
    : SecondaryWindow(names::harvestWindow, msg::kProgressTitle, 6765, 870),
      db_(db),
      mailboxFolder_(std::move(mailboxFolder)),
      prompter_(prompter),
      work_(work) {
  // Fixed single border: no resizing, no minimize or maximize button; the close box stays.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  progressBar_ = new QProgressBar(this);
  place(progressBar_, names::progressBar, {120, 120, 6495, 255});
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(qText(msg::kProgressTitle));

  cancelButton_ =
      newButton(this, names::harvestCancelButton, msg::kCancelButton, {5280, 465, 1335, 330});
  connect(cancelButton_, &QPushButton::clicked, this, &HarvestWindow::stop);

  harvestTimer_ = new QTimer(this);
  harvestTimer_->setObjectName(QLatin1String(names::harvestTimer));
  harvestTimer_->setInterval(1000);
  connect(harvestTimer_, &QTimer::timeout, this, &HarvestWindow::onHarvestTimer);
  harvestTimer_->start();
}

void HarvestWindow::closeEvent(QCloseEvent* event) {
  // Closing stops the harvest; the window goes once it has ended.
  if (running_) {
    stop();
    event->ignore();
    return;
  }
  SecondaryWindow::closeEvent(event);
}

void HarvestWindow::stop() {
  if (!started_) {
    close();
    return;
  }
  cancelButton_->setEnabled(false);
  work_.requestStop();
}

void HarvestWindow::onHarvestTimer() {
  // A check of the timer that runs waits for a later tick.
  if (started_ || work_.busy()) return;
  auto run = std::make_shared<HarvestRun>();
  bool read = false;
  showingFailures(prompter_, [&] {
    run->recipients = settings::kHarvestRecipients.read(db_);
    read = true;
  });
  if (!read) return;
  const std::string folder = mailboxFolder_;
  QPointer<QProgressBar> bar = progressBar_;
  auto harvest = [run, folder, bar](BackgroundWork::Context& context) {
    Store& db = *context.db;
    QElapsedTimer sinceShown;
    float last = -1;
    auto show = [bar](float value) {
      QMetaObject::invokeMethod(bar, [bar, value] { bar->setValue(whole(value)); });
    };
    HarvestProgress progress;
    progress.setRange = [&](float min, float max) {
      QMetaObject::invokeMethod(bar, [bar, min, max] { bar->setRange(whole(min), whole(max)); });
      sinceShown.start();
    };
    progress.setValue = [&](float value) {
      last = value;
      if (sinceShown.elapsed() < kDrawEveryMs) return;
      show(value);
      sinceShown.restart();
    };
    progress.stopAsked = context.stopAsked;
    if (run->recipients) run->harvest.alsoRecipients();
    run->result = run->harvest.run(db, folder, context.prompter, progress);
    if (last >= 0) show(last);
    if (run->recipients && run->result.outcome == HarvestOutcome::kDone) {
      run->recipientsSummary =
          run->result.sentMails > 0 || !readOwnAddresses(db).empty()
              ? msg::recipientsSummary(run->result.sentMails, run->result.newFromSentMail) +
                    msg::recipientFieldsCut(run->result.cutFields)
              : std::string(msg::kNoOwnAddresses);
    }
  };
  auto done = [this, run](KeptMessages& messages) {
    running_ = false;
    Prompter& prompter = prompter_;
    close();
    messages.showThrough(prompter);
    const HarvestResult& result = run->result;
    if (!run->recipientsSummary.empty()) prompter.inform(run->recipientsSummary);
    // The end says what it did: the files passed over were reported by the harvest itself.
    if (result.outcome == HarvestOutcome::kDone && result.passedOver() == 0) {
      prompter.inform(msg::harvestSummary(result.filesRead, 0));
    } else if (result.outcome == HarvestOutcome::kStopped) {
      prompter.inform(std::string(msg::kStopped) + "\n" + msg::harvestStopped(result.filesRead));
    }
  };
  if (!work_.start(msg::kHarvestRunning, harvest, done)) return;
  started_ = true;
  running_ = true;
  harvestTimer_->stop();
}

}  // namespace noctaris::ui
