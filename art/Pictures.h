#pragma once

#include "Sketch.h"

#include <QString>
#include <functional>
#include <vector>

// One picture file of the windows: its name, its exact size and how it is drawn.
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

// The product's icon, which the setup program installs for the desktop's menus and links.
Picture ProductIcon();
