/*
 * Keeps one picture object per state and look for the whole life of the list. The constructor
 * creates them, the getters hand out the live objects, and the setters copy into them, so the
 * pointers themselves do not change after construction.
 */
#pragma once

// The twelve pictures of a skinned check box, for the checked, grayed and unchecked states,
// each in the looks normal, mouse-on, disabled and mouse-down.

#include "Controls.h"
#include "Graphics.h"

class TQmVclCheckBoxPicList : public TImageList {
    Q_OBJECT
  public:
    explicit TQmVclCheckBoxPicList(QObject* AOwner = nullptr);

    // Every picture is owned by the list; a write copies the given picture and touches
    // nothing else.
    TPicture* PicCheckedNormal() const { return FPicCheckedNormal; }
    // Copies into the existing object instead of swapping the pointer, so a pointer taken earlier
    // from PicCheckedNormal() stays valid and shows the new content. The other setters work the
    // same way.
    void SetPicCheckedNormal(const TPicture* Value) { FPicCheckedNormal->Assign(Value); }
    TPicture* PicCheckedMouseOn() const { return FPicCheckedMouseOn; }
    void SetPicCheckedMouseOn(const TPicture* Value) { FPicCheckedMouseOn->Assign(Value); }
    TPicture* PicCheckedDisabled() const { return FPicCheckedDisabled; }
    void SetPicCheckedDisabled(const TPicture* Value) { FPicCheckedDisabled->Assign(Value); }
    TPicture* PicCheckedMouseDown() const { return FPicCheckedMouseDown; }
    void SetPicCheckedMouseDown(const TPicture* Value) { FPicCheckedMouseDown->Assign(Value); }
    // There is no fallback between looks here: a picture that was never filled is handed out as it
    // is, so a caller has to test it with Empty() before using its graphic.
    TPicture* PicGrayedNormal() const { return FPicGrayedNormal; }
    void SetPicGrayedNormal(const TPicture* Value) { FPicGrayedNormal->Assign(Value); }
    TPicture* PicGrayedMouseOn() const { return FPicGrayedMouseOn; }
    void SetPicGrayedMouseOn(const TPicture* Value) { FPicGrayedMouseOn->Assign(Value); }
    TPicture* PicGrayedDisabled() const { return FPicGrayedDisabled; }
    void SetPicGrayedDisabled(const TPicture* Value) { FPicGrayedDisabled->Assign(Value); }
    TPicture* PicGrayedMouseDown() const { return FPicGrayedMouseDown; }
    void SetPicGrayedMouseDown(const TPicture* Value) { FPicGrayedMouseDown->Assign(Value); }
    // The getter is const but the picture it returns is not, so content can be changed even
    // through a const list.
    TPicture* PicUnCheckedNormal() const { return FPicUnCheckedNormal; }
    void SetPicUnCheckedNormal(const TPicture* Value) { FPicUnCheckedNormal->Assign(Value); }
    TPicture* PicUnCheckedMouseOn() const { return FPicUnCheckedMouseOn; }
    void SetPicUnCheckedMouseOn(const TPicture* Value) { FPicUnCheckedMouseOn->Assign(Value); }
    TPicture* PicUnCheckedDisabled() const { return FPicUnCheckedDisabled; }
    void SetPicUnCheckedDisabled(const TPicture* Value) { FPicUnCheckedDisabled->Assign(Value); }
    TPicture* PicUnCheckedMouseDown() const { return FPicUnCheckedMouseDown; }
    void SetPicUnCheckedMouseDown(const TPicture* Value) { FPicUnCheckedMouseDown->Assign(Value); }

  private:
    // Set in the constructor's initialiser list and not reassigned afterwards, so the getters and
    // setters use these pointers without a null test.
    TPicture* FPicCheckedNormal;
    TPicture* FPicCheckedMouseOn;
    TPicture* FPicCheckedDisabled;
    TPicture* FPicCheckedMouseDown;
    TPicture* FPicGrayedNormal;
    TPicture* FPicGrayedMouseOn;
    TPicture* FPicGrayedDisabled;
    TPicture* FPicGrayedMouseDown;
    TPicture* FPicUnCheckedNormal;
    TPicture* FPicUnCheckedMouseOn;
    TPicture* FPicUnCheckedDisabled;
    TPicture* FPicUnCheckedMouseDown;
};
