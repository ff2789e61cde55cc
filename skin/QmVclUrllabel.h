#pragma once

// A text label that behaves like a hyperlink: a hand cursor, its own text colour while the
// pointer is over it, and a click that opens its URL with the shell before OnClick.

#include "Controls.h"
#include "Graphics.h"

#include <functional>

// The shell-open operation the label hands its URL to, with ShellExecuteW's arguments.
using TShellOpen =
    std::function<int(const QString& Verb, const QString& File, const QString& Parameters,
                      const QString& Directory, int ShowCommand)>;

class TQmVclUrllabel : public TLabel {
    Q_OBJECT
  public:
    explicit TQmVclUrllabel(QWidget* AOwner = nullptr);

    QString URL() const { return FURL; }
    void SetURL(const QString& Value);
    TColor FontHoverColor() const { return FFontHoverColor; }
    void SetFontHoverColor(TColor Value) { FFontHoverColor = Value; }
    TColor FontLinkColor() const { return FFontLinkColor; }
    void SetFontLinkColor(TColor Value);

    // ShellExecuteW unless replaced (tests see here what a click hands to the shell).
    TShellOpen ShellOpen;

  protected:
    void MouseEnter() override;
    void MouseLeave() override;
    void Click() override;

  private:
    QString FURL;
    TColor FFontHoverColor = clRed;
    TColor FFontLinkColor = clBlue;
};
