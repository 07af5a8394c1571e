#pragma once

class QWidget;

// Positions and sizes are given in twips (1440 to the inch) and converted with the screen's
// logical DPI: 15 twips to a pixel at 96 DPI, so that the layout grows on a high-DPI screen.
namespace noctaris::ui {

int toPixels(double twips);
double toTwips(double pixels);

// Sets the control's name and its place and size, all in twips.
void place(QWidget* control, const char* name, int left, int top, int width, int height);

}  // namespace noctaris::ui
