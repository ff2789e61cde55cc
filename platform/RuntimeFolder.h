#pragma once

#include <QString>

// Qt makes a runtime folder in the temporary folder when the session names none
// (XDG_RUNTIME_DIR unset, as under sudo or in a service). A run of ours leaves nothing
// behind, so it gets a private folder of its own, which Qt needs only while it starts.
class TRuntimeFolder {
  public:
    TRuntimeFolder();
    ~TRuntimeFolder();
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

    // Once Qt has started, removes the folder and takes it out of the environment: a run
    // then keeps one private folder (a setup program's work folder) and nothing more, even
    // when it is killed, and programs started later inherit no folder that is gone.
    void Release();

  private:
    QString folder_;
};
