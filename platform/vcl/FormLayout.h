#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <QRect>
#include <QString>

// Helpers for placing controls as a form is designed.

void SetFont(TFont* font, const QString& name, int height, TColor color, TFontStyles style = {});

// A transparent label with its caption and font. The alignment is set before the caption,
// so that a label sized to its text keeps a right-aligned label's right edge.
TLabel* NewLabel(QWidget* parent, QRect bounds, const QString& caption, const QString& font,
                 int height, TColor color, TAlignment alignment = taLeftJustify);
