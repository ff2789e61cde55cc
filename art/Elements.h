#pragma once

#include "Sketch.h"

#include <QPointF>
#include <QString>

// Drawing pieces that several pictures share.

enum class ButtonState { Normal, Hover, Down, Disabled };

// A window's rounded outline: everything outside the corners stays transparent.
QPainterPath WindowOutline(const Sketch& sketch, qreal radius);

// What the window's outline keeps of its picture: a rounded rectangle with corners of
// `radius` (half the outline's corner ellipse), one pixel wider and taller than the window,
// as the outline is made; fill and clip the background with it.
QPainterPath OutlineShape(const Sketch& sketch, qreal radius);

// Clears every corner pixel whose centre lies outside the shape: the outline shows exactly
// the pixels whose centres lie inside it. On a screen of twice the density the outline
// keeps or drops each 1x pixel as a block of 2 by 2, so a 2x picture's pixels go by block.
void ClearOutside(Sketch& sketch, const QPainterPath& shape, qreal radius);

// A thin outline along the window's edge, so a light window stands out on a light desktop.
void DrawWindowEdge(Sketch& sketch, const QPainterPath& outline);

// The big pill-shaped button with its caption and a soft shadow; the body sits at the
// same place whatever the picture's height, so the 79- and 80-pixel pictures line up.
void DrawPillButton(Sketch& sketch, ButtonState state, const QString& caption);

// A plain rounded blue button filling the picture; the control draws its caption.
void DrawPlainButton(Sketch& sketch, ButtonState state);

// The white "×" of the close buttons; hover and pressed get a darker backdrop.
void DrawCloseButton(Sketch& sketch, ButtonState state);

// A filled blue disc with a white tick, and one with a white question mark.
void DrawTickBadge(Sketch& sketch, QPointF centre, qreal radius);
void DrawQuestionBadge(Sketch& sketch, QPointF centre, qreal radius);

// A pale halo behind a badge.
void DrawHalo(Sketch& sketch, QPointF centre, qreal radius);
