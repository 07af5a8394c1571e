#include "ui/harvest_window.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QTimer>
#include <cmath>

#include "app/app_state.h"
#include "app/settings.h"
#include "common/messages.h"
#include "harvest/own_addresses.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/object_names.h"

namespace noctaris::ui {

namespace {

// The harvest holds the thread until it is done. The bar takes a new value (and draws itself at
// once when that changes its look) at most this often, so that drawing does not slow a large
// harvest down.
constexpr qint64 kDrawEveryMs = 50;

int whole(float value) {
  return static_cast<int>(std::lround(value));
}

}  // namespace

HarvestWindow::HarvestWindow(Store& db, std::string mailboxFolder, Prompter& prompter)
    : SecondaryWindow(names::harvestWindow, msg::kProgressTitle, 6765, 870),
      db_(db),
      mailboxFolder_(std::move(mailboxFolder)),
      prompter_(prompter) {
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

  recipientsBox_ = new QCheckBox(qText(msg::kHarvestRecipientsBox), this);
  place(recipientsBox_, names::harvestRecipientsBox, {120, 510, 6495, 255});
  showingFailures(prompter_,
                  [&] { recipientsBox_->setChecked(settings::kHarvestRecipients.read(db_)); });
  // The choice is kept for the next harvest.
  connect(recipientsBox_, &QCheckBox::toggled, this, [this](bool checked) {
    showingFailures(prompter_, [&] { settings::kHarvestRecipients.save(db_, checked); });
  });

  harvestTimer_ = new QTimer(this);
  harvestTimer_->setObjectName(QLatin1String(names::harvestTimer));
  harvestTimer_->setInterval(1000);
  connect(harvestTimer_, &QTimer::timeout, this, &HarvestWindow::onHarvestTimer);
  harvestTimer_->start();
}

void HarvestWindow::onHarvestTimer() {
  if (harvest_.hasRun()) return;
  float last = -1;
  HarvestProgress progress;
  progress.setRange = [&](float min, float max) {
    progressBar_->setRange(whole(min), whole(max));
    sinceDrawn_.start();
  };
  progress.setValue = [&](float value) {
    last = value;
    if (sinceDrawn_.elapsed() < kDrawEveryMs) return;
    progressBar_->setValue(whole(value));
    sinceDrawn_.restart();
  };
  recipientsBox_->setEnabled(false);
  const bool recipients = recipientsBox_->isChecked();
  HarvestResult result;
  showingFailures(prompter_, [&] {
    if (recipients) harvest_.alsoRecipientsOf(readOwnAddresses(db_));
    result = harvest_.run(db_, mailboxFolder_, prompter_, progress);
    if (recipients && result.outcome == HarvestOutcome::kDone) {
      prompter_.inform(result.sentMails > 0 || !readOwnAddresses(db_).empty()
                           ? msg::recipientsSummary(result.sentMails, result.newFromSentMail)
                           : std::string(msg::kNoOwnAddresses));
    }
  });
  if (last >= 0) progressBar_->setValue(whole(last));
  close();
  // The end said what it did: the files passed over were reported by the harvest itself.
  if (result.outcome == HarvestOutcome::kDone && result.passedOver() == 0) {
    prompter_.inform(msg::harvestSummary(result.filesRead, 0));
  }
}

}  // namespace noctaris::ui
