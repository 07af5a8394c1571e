#include "ui/form4.h"

#include <QProgressBar>
#include <QTimer>
#include <cmath>

#include "common/messages.h"
#include "ui/application.h"
#include "ui/controls.h"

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

Form4::Form4(Store& db, std::string label2, Prompter& prompter)
    : SecondaryWindow("Form4", msg::kProgressTitle, 6765, 510),
      db_(db),
      label2_(std::move(label2)),
      prompter_(prompter) {
  // Fixed single border: no resizing, no minimize or maximize button; the close box stays.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  progressBar1_ = new QProgressBar(this);
  place(progressBar1_, "ProgressBar1", {120, 120, 6495, 255});
  progressBar1_->setRange(0, 100);
  progressBar1_->setValue(0);
  progressBar1_->setTextVisible(false);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, &Form4::timer1Timer);
  timer1_->start();
}

void Form4::timer1Timer() {
  if (harvest_.extflag()) return;
  float last = -1;
  HarvestProgress progress;
  progress.setRange = [&](float min, float max) {
    progressBar1_->setRange(whole(min), whole(max));
    sinceDrawn_.start();
  };
  progress.setValue = [&](float value) {
    last = value;
    if (sinceDrawn_.elapsed() < kDrawEveryMs) return;
    progressBar1_->setValue(whole(value));
    sinceDrawn_.restart();
  };
  showingFailures(prompter_, [&] { harvest_.addrext(db_, label2_, prompter_, progress); });
  if (last >= 0) progressBar1_->setValue(whole(last));
  close();
}

}  // namespace noctaris::ui
