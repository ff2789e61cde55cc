#pragma once

class QImage;
class QWidget;

// Inside the window's outline, the background picture covers the form colour. A pixel on
// the curve is about half covered; a crescent of the form colour is not covered at all.
void ExpectPictureFillsTheOutline(const QWidget& window, const QImage& picture);
