#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

// The windows' pictures as the tests expect to see them: a part of a window built from the
// art files alone, to hold a screenshot against.

// A picture of the windows (its 1x file name, "bk.png") at its place in the window.
struct TArtLayer {
    QString name;
    QPoint at;
};

// The part `area` (in the window's 1x coordinates) of the layers drawn in order, at `scale`
// device pixels to a pixel: at a scale of 2 from the 2x files ("bk@2x.png"), pixel for pixel.
QImage ArtScene(const QList<TArtLayer>& layers, QRect area, int scale);

// The 1x picture of a window part enlarged to twice its size, as a window shows its 1x
// pictures on a screen of twice the density when it has no others.
QImage Enlarged(const QImage& picture);

// A screenshot of a window at `scale` device pixels to a pixel shows the layers' pictures
// at that scale in `area`; at twice the scale, from the 2x files, and far from the 1x
// pictures enlarged.
void ExpectWindowShowsArt(const QImage& shot, const QList<TArtLayer>& layers, QRect area,
                          int scale);

// The mean difference of two images of one size over their premultiplied colour and alpha
// channels, from 0 (the same) to 255.
double MeanDifference(const QImage& a, const QImage& b);
