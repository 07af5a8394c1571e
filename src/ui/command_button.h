#pragma once

#include <QPushButton>

namespace noctaris::ui {

// A command button whose caption breaks onto a further line when it is wider than the button,
// as "迷惑メールチェック" does on its tall button. Enter, like Space, presses it while it has the
// focus; it is never a default button, so Enter elsewhere in its window presses nothing.
class CommandButton : public QPushButton {
  Q_OBJECT

 public:
  CommandButton(const QString& caption, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace noctaris::ui
