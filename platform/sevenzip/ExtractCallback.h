#pragma once

#include "ArchiveItems.h"
#include "ComObject.h"
#include "ExtractJobs.h"
#include "ExtractTarget.h"

#include <QStringList>

namespace sevenzip {

// One extracted file: the library's Writes go straight to its descriptor.
class OutFileStream final : public ISequentialOutStream {
  public:
    explicit OutFileStream(TFileDescriptor file) : file_(std::move(file)) {}

    HRESULT QueryInterface(const GUID* iid, void** out) noexcept override;
    std::uint32_t AddRef() noexcept override { return refs_.Increment(); }
    std::uint32_t Release() noexcept override;
    HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) noexcept override;

    // Closes the file; returns the first errno met while writing or closing, or 0.
    int Close();

  private:
    ~OutFileStream() = default;

    RefCount refs_;
    TFileDescriptor file_;
    int error_ = 0;
};

// Answers the library while it extracts items below an ExtractTarget, adding the bytes
// done to a ProgressSum that other threads may share. Items whose stored paths would leave
// the target, and symbolic links, are refused and reported.
class ExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
  public:
    ExtractCallback(const ArchiveItems& items, const ExtractTarget& target, ProgressSum& progress);

    HRESULT QueryInterface(const GUID* iid, void** out) noexcept override;
    std::uint32_t AddRef() noexcept override { return refs_.Increment(); }
    std::uint32_t Release() noexcept override;
    HRESULT SetTotal(std::uint64_t total) noexcept override;
    HRESULT SetCompleted(const std::uint64_t* completed) noexcept override;
    HRESULT GetStream(std::uint32_t index, ISequentialOutStream** out,
                      std::int32_t askMode) noexcept override;
    HRESULT PrepareOperation(std::int32_t askMode) noexcept override;
    HRESULT SetOperationResult(std::int32_t result) noexcept override;
    HRESULT CryptoGetTextPassword(BSTR* password) noexcept override;

    // Settles the extraction after the library's Extract returned `result`: an item
    // still being written is removed and the cause of a failure is recorded.
    void Finish(HRESULT result);

    // The problems met, in order; empty after a complete extraction.
    const QStringList& Errors() const { return errors_; }

  private:
    struct ItemInProgress {
        QString path;
        TFileDescriptor folder;
        QByteArray name;
        ComPtr<OutFileStream> stream;
    };

    ~ExtractCallback() = default;

    HRESULT Report(std::uint64_t completed);
    void ExtractItem(std::uint32_t index, ISequentialOutStream** out);
    void MakeFolder(const QString& path);
    void StartFile(const QString& path, mode_t mode, ISequentialOutStream** out);
    void DiscardItemInProgress();
    void Fail(const QString& message) { errors_.append(message); }

    RefCount refs_;
    const ArchiveItems& items_;
    const ExtractTarget& target_;
    ProgressSum& progress_;
    std::uint64_t completed_ = 0;
    bool stoppedByProgress_ = false;
    bool passwordAsked_ = false;
    QString currentPath_;
    std::optional<ItemInProgress> writing_;
    QStringList errors_;
};

} // namespace sevenzip
