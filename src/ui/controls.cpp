#include "ui/controls.h"

#include <QLabel>

#include "ui/application.h"
#include "ui/command_button.h"
#include "ui/twips.h"

namespace noctaris::ui {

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
  return label;
}

CommandButton* newButton(QWidget* parent, const char* name, std::string_view caption, QRect twips,
                         double points, bool bold) {
  auto* button = new CommandButton(qText(caption), parent);
  place(button, name, twips);
  if (points > 0) button->setFont(pGothic(points, bold));
  return button;
}

}  // namespace noctaris::ui
