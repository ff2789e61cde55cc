#pragma once

#include <QString>

// Qt makes a runtime folder in the temporary folder when the session names none
// (XDG_RUNTIME_DIR unset, as under sudo or in a service). A run of ours leaves nothing
// behind, so it gets a private folder of its own that goes with the run.
class TRuntimeFolder {
  public:
    TRuntimeFolder();
    ~TRuntimeFolder();
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

    // Takes the folder out of the environment once Qt has read it, so that programs
    // started later do not inherit a folder that goes away with this run.
    void HideFromChildren();

  private:
    QString folder_;
};
