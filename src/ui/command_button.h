#pragma once

#include <QPushButton>

namespace noctaris::ui {

// A command button whose caption breaks onto a further line when it is wider than the button,
// as "迷惑メールチェック" does on its tall button. It is never a default button.
class CommandButton : public QPushButton {
  Q_OBJECT

 public:
  CommandButton(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace noctaris::ui
