#pragma once

// The container of the skinned windows' pages: a panel that can look transparent by having
// its parent paint the panel's area into an off-screen image first, with its children drawn
// over that, and that can show a picture of its own (at its size, stretched or tiled) and a
// one-line caption.

#include "Controls.h"
#include "Graphics.h"

#include <QRect>

class QPainter;

// How the panel's picture covers it.
enum TDrawStyle {
    sNormal = 0,  // at its own size at the top-left corner
    sStretch = 1, // stretched to the client rectangle
    sTile = 2     // repeated from the top-left corner
};

// Where a control keeps itself within its parent; the panel reads it to size itself to its
// picture.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TCustomTransPanel : public TCustomPanel {
    Q_OBJECT
  public:
    explicit TCustomTransPanel(QWidget* AOwner = nullptr);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value) { FAlign = Value; }

  protected:
    // Fills the client area for a panel hosted in a foreign window; there is none here.
    virtual void FillBackground() {}
    // Called with the rectangle the caption was last drawn in, before the caption changes.
    virtual void CaptionAreaChanged(const QRect&) {}
    virtual void PictureChanged();
    virtual void SetTransparent(bool Value);

    TPicture* Picture() const { return FPicture; }
    void SetPicture(const TPicture* Value);
    bool Transparent() const { return FTransparent; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    TDrawStyle DrawStyle() const { return FDrawStyle; }
    void SetDrawStyle(TDrawStyle Value);

    void Paint(QPainter& Canvas) override;
    void Resize() override;
    void CaptionChanged() override;

  private:
    void ApplyAutoSize();
    void CopyParentBackground(QPainter& Canvas) const;
    void DrawPicture(QPainter& Canvas) const;
    void DrawCaption(QPainter& Canvas);

    TPicture* FPicture;
    bool FTransparent = false;
    bool FAutoSize = false;
    TDrawStyle FDrawStyle = sNormal;
    QRect FLastCaptionRect;
    TAlign FAlign = alNone;
};

class TImagePanel : public TCustomTransPanel {
    Q_OBJECT
  public:
    explicit TImagePanel(QWidget* AOwner = nullptr) : TCustomTransPanel(AOwner) {}

    using TCustomTransPanel::AutoSize;
    using TCustomTransPanel::DrawStyle;
    using TCustomTransPanel::Picture;
    using TCustomTransPanel::SetAutoSize;
    using TCustomTransPanel::SetDrawStyle;
    using TCustomTransPanel::SetPicture;
    using TCustomTransPanel::SetTransparent;
    using TCustomTransPanel::Transparent;
};
