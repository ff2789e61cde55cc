#pragma once

#include "ArchiveStreams.h"
#include "ComObject.h"
#include "ExtractJobs.h"
#include "SevenZipLibrary.h"

#include <QString>
#include <QStringList>

namespace sevenzip {

class ExtractTarget;

// Reads a 7z archive through 7-Zip's decoding library. The operations, in the order the
// install worker uses them: Create, SetProgressCallback, Open, ExtractAll, ItemCount,
// ItemPath, IsFolder, Release (also done by the destructor). A failed operation returns
// false and leaves its cause in LastError().
class ArchiveReader {
  public:
    ArchiveReader() = default;
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Loads the library at `libraryPath` (a full path) and asks it for a 7z reader.
    bool Create(const QString& libraryPath);
    void SetProgressCallback(ExtractProgressCallback callback, void* data);
    bool Open(const QString& archivePath);
    // Extracts every item below the existing folder `targetFolder`, keeping the stored
    // relative paths. Items whose paths are absolute or climb out with "..", and
    // symbolic links, are not extracted and make the result false; nothing is ever
    // written outside the folder. A damaged item leaves no file behind. The solid blocks
    // are decoded on as many threads at once as there are blocks and cores (at least
    // two), each with an archive object of its own; the progress callback is called on
    // those threads, one call at a time.
    bool ExtractAll(const QString& targetFolder);
    std::uint32_t ItemCount() const { return itemCount_; }
    // The item's path as stored (empty for an index out of range).
    QString ItemPath(std::uint32_t index) const;
    bool IsFolder(std::uint32_t index) const;
    // Releases the archive, then the library.
    void Release();

    QString LastError() const { return lastError_; }
    // Every problem of the last ExtractAll, in order; LastError() is the first.
    QStringList ExtractErrors() const { return extractErrors_; }

  private:
    void CloseArchive();
    HRESULT OpenObject(IInArchive* archive, InFileStream* stream, bool* passwordAsked) const;
    ComPtr<IInArchive> OpenAnotherObject();
    QStringList RunJobs(const std::vector<ExtractJob>& jobs, const ExtractTarget& target,
                        ProgressSum& progress);
    QStringList RunJob(IInArchive* archive, const ExtractJob& job, const ExtractTarget& target,
                       ProgressSum& progress) const;
    QString DescribeUnopenableArchive(const QString& path) const;
    bool Fail(const QString& message);

    SevenZipLibrary library_;
    ComPtr<IInArchive> archive_;
    ComPtr<InFileStream> stream_;
    bool open_ = false;
    std::uint32_t itemCount_ = 0;
    ExtractProgressCallback progress_ = nullptr;
    void* progressData_ = nullptr;
    QString lastError_;
    QStringList extractErrors_;
};

} // namespace sevenzip
