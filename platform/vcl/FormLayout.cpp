/*
 * Gives form code short ways to set up fonts and labels through the controls' own setters, so an
 * autosized label remeasures itself along the way.
 */
#include "FormLayout.h"

void SetFont(TFont* font, const QString& name, int height, TColor color, TFontStyles style) {
    font->SetName(name);
    font->SetHeight(height);
    font->SetColor(color);
    font->SetStyle(style);
}

TLabel* NewLabel(QWidget* parent, QRect bounds, const QString& caption, const QString& font,
                 int height, TColor color, TAlignment alignment) {
    auto* label = new TLabel(parent);
    label->SetTransparent(true);
    label->SetAlignment(alignment);
    // Set before the caption, which may resize the label from these bounds.
    label->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    label->SetCaption(caption);
    SetFont(label->Font(), font, height, color);
    return label;
}
