#pragma once

// Positions and sizes are given in twips (1440 to the inch) and converted with the screen's
// logical DPI: 15 twips to a pixel at 96 DPI, so that the layout grows on a high-DPI screen.
namespace noctaris::ui {

int toPixels(double twips);
double toTwips(double pixels);

}  // namespace noctaris::ui
