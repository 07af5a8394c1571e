/*
 * Helpers that build and arrange the windows' controls from twips: naming and placing a control,
 * captions that shrink their font to fit, command buttons, pairing captions with controls, keeping
 * a window on a screen, and EdgeLayout, which stretches or moves pinned controls as the window
 * grows past its designed size. Two private helpers serve list views. One frames the current row
 * while the view has the focus, and the other turns Enter into activation of the current item.
 */
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/application.h"
#include "ui/command_button.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

// An event filter parented to the view. An unmodified Enter or Return activates the current item
// and is consumed, and every other key passes on.
class KeyboardActivation : public QObject {
 public:
  KeyboardActivation(QAbstractItemView* view, std::function<void(const QModelIndex&)> activate)
      : QObject(view), view_(view), activate_(std::move(activate)) {
    view->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Space is the preview's key.
    const bool activates = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!activates || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat() && view_->currentIndex().isValid()) {
      activate_(view_->currentIndex());
    }
    // The key is consumed even on auto-repeat or with no current item, so the view never acts on
    // this Enter itself.
    return true;
  }

 private:
  QAbstractItemView* view_;
  std::function<void(const QModelIndex&)> activate_;
};

// A delegate that draws a two-pixel frame around the whole current row, in the row's text colour,
// while the view has the focus.
class CurrentRowFrame : public QStyledItemDelegate {
 public:
  explicit CurrentRowFrame(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {
    view->installEventFilter(this);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;  // the style's faint frame gives way to this one
    QStyledItemDelegate::paint(painter, plain, index);
    // Each cell of the current row draws its share of the frame: the top and bottom edges always,
    // the left edge in column 0, and the right edge in the last column.
    if (!view_->hasFocus() || view_->currentIndex().row() != index.row()) return;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor colour = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                          : option.palette.color(QPalette::Text);
    const QRect cell = option.rect;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRect(cell.left(), cell.top(), cell.width(), 2);
    painter->drawRect(cell.left(), cell.bottom() - 1, cell.width(), 2);
    if (index.column() == 0) painter->drawRect(cell.left(), cell.top(), 2, cell.height());
    if (index.column() == index.model()->columnCount() - 1) {
      painter->drawRect(cell.right() - 1, cell.top(), 2, cell.height());
    }
    painter->restore();
  }

 protected:
  // Watches the view only (the lists edit nothing): its focus shows or hides the frame.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      view_->viewport()->update();
    }
    return false;
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

void place(QWidget* control, const char* name, QRect twips) {
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(toPixels(twips.x()), toPixels(twips.y()), toPixels(twips.width()),
                       toPixels(twips.height()));
}

QLabel* newLabel(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                 Qt::Alignment alignment) {
  auto* label = new QLabel(qText(caption), parent);
  place(label, name, twips);
  label->setFont(pGothic(11.25));
  label->setAlignment(alignment | Qt::AlignVCenter);
  // A font wider than the one the layout was made for draws the caption smaller, never cut.
  QFont font = label->font();
  // The size steps down by a quarter point until the text fits the contents width or the size
  // reaches 6 points. For example, 11.25 points that needs two steps ends at 10.75.
  while (font.pointSizeF() > 6 &&
         QFontMetrics(font).horizontalAdvance(label->text()) > label->contentsRect().width()) {
    font.setPointSizeF(font.pointSizeF() - 0.25);
  }
  label->setFont(font);
  return label;
}

CommandButton* newButton(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                         double points, bool bold) {
  auto* button = new CommandButton(qText(caption), parent);
  place(button, name, twips);
  if (points > 0) button->setFont(pGothic(points, bold));
  // The accessible name is the caption without its ASCII spaces and its ideographic spaces
  // (U+3000).
  button->setAccessibleName(button->text().remove(QLatin1Char(' ')).remove(QChar(0x3000)));
  return button;
}

void moveOnScreen(QWidget* window, QPoint place) {
  // The larger of the frame size and the client size, so that a window which has no frame yet is
  // measured by its own size.
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  QScreen* screen = QGuiApplication::screenAt(place);
  // Falls back to the screen under the window's far corner, and then to the primary screen.
  if (!screen) screen = QGuiApplication::screenAt(place + QPoint(size.width(), size.height()));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect free = screen->availableGeometry();
    // Clamped so that the window lies within the available area; where the window is wider than
    // the area, the left edge wins. For example, with an area from 0 to 1919 and a width of 800,
    // an x of 1500 becomes 1120.
    place.setX(
        std::clamp(place.x(), free.left(), std::max(free.left(), free.right() + 1 - size.width())));
    place.setY(
        std::clamp(place.y(), free.top(), std::max(free.top(), free.bottom() + 1 - size.height())));
  }
  window->move(place);
}

void labelBuddies(std::initializer_list<std::pair<QLabel*, QWidget*>> captions) {
  for (const auto& [label, control] : captions) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
    // Over the control that it touches: a tall font's descenders are not hidden by its frame.
    label->raise();
  }
}

EdgeLayout::EdgeLayout(int widthTwips, int heightTwips)
    : designedSize_(toPixels(widthTwips), toPixels(heightTwips)) {}

void EdgeLayout::add(QWidget* control, int pins) {
  entries_.push_back({control, control->geometry(), pins});
}

// Changes where apply starts from for a control that was already added; a control that was never
// added is ignored.
void EdgeLayout::redesign(QWidget* control, QRect designed) {
  for (Entry& entry : entries_) {
    if (entry.control == control) entry.designed = designed;
  }
}

QRect EdgeLayout::designed(const QWidget* control) const {
  for (const Entry& entry : entries_) {
    if (entry.control == control) return entry.designed;
  }
  // A control that was never added reads as its current geometry.
  return control->geometry();
}

// Only growth beyond the designed size counts, so a window smaller than designed leaves every
// control at its designed place.
void EdgeLayout::apply(QSize size) const {
  const int dx = std::max(0, size.width() - designedSize_.width());
  const int dy = std::max(0, size.height() - designedSize_.height());
  for (const Entry& entry : entries_) {
    QRect place = entry.designed;
    // A control pinned left and right stretches by dx, and one pinned right only moves by dx. For
    // example, with a designed width of 400 and a window of 520, dx is 120, so a right-pinned
    // button moves 120 pixels.
    if (entry.pins & kRight) {
      if (entry.pins & kLeft) {
        place.setWidth(place.width() + dx);
      } else {
        place.translate(dx, 0);
      }
    }
    if (entry.pins & kBottom) {
      if (entry.pins & kTop) {
        place.setHeight(place.height() + dy);
      } else {
        place.translate(0, dy);
      }
    }
    entry.control->setGeometry(place);
  }
}

void frameCurrentRow(QAbstractItemView* view) {
  // The delegate is parented to the view, so the view deletes it.
  view->setItemDelegate(new CurrentRowFrame(view));
  // The whole row is drawn anew when the current cell moves, not the two cells alone.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                   [view] { view->viewport()->update(); });
}

void activateByKeyboard(QAbstractItemView* view, std::function<void(const QModelIndex&)> activate) {
  new KeyboardActivation(view, std::move(activate));
}

}  // namespace noctaris::ui
