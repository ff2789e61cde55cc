/*
 * Creates the twelve pictures once, with the list as owner of each, so that every setter has an
 * object to copy into.
 */
#include "QmVclCheckBoxPicList.h"

// The initialisers keep the order of the field declarations, which is the order they run in.
TQmVclCheckBoxPicList::TQmVclCheckBoxPicList(QObject* AOwner)
    : TImageList(AOwner), FPicCheckedNormal(new TPicture(this)),
      FPicCheckedMouseOn(new TPicture(this)), FPicCheckedDisabled(new TPicture(this)),
      FPicCheckedMouseDown(new TPicture(this)), FPicGrayedNormal(new TPicture(this)),
      FPicGrayedMouseOn(new TPicture(this)), FPicGrayedDisabled(new TPicture(this)),
      FPicGrayedMouseDown(new TPicture(this)), FPicUnCheckedNormal(new TPicture(this)),
      FPicUnCheckedMouseOn(new TPicture(this)), FPicUnCheckedDisabled(new TPicture(this)),
      FPicUnCheckedMouseDown(new TPicture(this)) {}
