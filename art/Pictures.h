#pragma once

#include "Sketch.h"

#include <QString>
#include <functional>
#include <vector>

// One picture of the windows: its file name, its exact size and how it is drawn. The
// drawing is given the size in any case; at twice the size it makes the 2x file.
struct Picture {
    QString fileName;
    int width;
    int height;
    std::function<void(Sketch&)> draw;
};

// The setup window and its exit dialog.
std::vector<Picture> SetupPictures();

// The uninstaller's own pictures; it reuses the setup's close, OK and progress pictures.
std::vector<Picture> UninstallerPictures();

// The product's icon, which the setup program installs for the desktop's menus and links;
// at its 256 by 256 pixels it needs no 2x file.
Picture ProductIcon();
