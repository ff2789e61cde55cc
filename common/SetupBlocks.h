#pragma once

#include "EmbeddedBlocks.h"

// The data blocks a setup program carries, each named once: the packing tool joins them to
// the built program, the setup program makes sure at start-up that every one is there, and
// writes each out and checks it against its checksum where its row says.

// When the setup program writes a block and checks its bytes.
enum class TBlockCheck {
    // Into the work folder before the wizard shows; checked as it is written.
    AtStart,
    // Into the work folder by the install worker before anything is installed; checked as
    // it is written.
    BeforeInstall,
    // Into the system tools folder by the install worker before anything is installed;
    // checked as it is written.
    SystemTool,
    // Checked by the install worker before anything is installed, and written into the
    // install folder at its end.
    ReadBeforeInstall,
    // Checked by the install worker before anything is installed, and written into the
    // work folder when the product's links are made.
    WithLinks,
};

struct TSetupBlock {
    const char* name;       // found without regard to case; every block is of type "FILE"
    const char* file;       // the name of the file it is written to
    TBlockCheck check;      // when it is written and checked
    const char* packOption; // the packing tool's option that names its source
    const char* about;      // what it holds, for the packing tool's help
};

inline constexpr TSetupBlock kManifestBlock{"IniFile", "Config.ini", TBlockCheck::AtStart,
                                            "manifest", "the setup manifest"};
inline constexpr TSetupBlock kFinishPictureBlock{"imgInstallOK", "imgInstallOK.png",
                                                 TBlockCheck::AtStart, "installok",
                                                 "the finish page picture (PNG)"};
inline constexpr TSetupBlock kWelcomePictureBlock{"imgWelcome", "imgWelcome.png",
                                                  TBlockCheck::AtStart, "welcome",
                                                  "the welcome page picture (PNG)"};
// The page pictures for screens of twice the density; each is read beside its 1x picture.
inline constexpr TSetupBlock kFinishPicture2xBlock{
    "imgInstallOK2x", "imgInstallOK@2x.png", TBlockCheck::AtStart, "installok-2x",
    "the finish page picture at twice the pixels each way (PNG)"};
inline constexpr TSetupBlock kWelcomePicture2xBlock{
    "imgWelcome2x", "imgWelcome@2x.png", TBlockCheck::AtStart, "welcome-2x",
    "the welcome page picture at twice the pixels each way (PNG)"};
inline constexpr TSetupBlock kArchiveBlock{"7zFiles", "Tmp.rar", TBlockCheck::BeforeInstall,
                                           "archive", "a ready 7z archive to carry as the payload"};
inline constexpr TSetupBlock kArchiveLibraryBlock{"7z_dll", "7z.dll", TBlockCheck::BeforeInstall,
                                                  "library", "7-Zip's decoding library"};
inline constexpr TSetupBlock kUninstallerBlock{"Uninstaller", "Uninstaller.exe",
                                               TBlockCheck::ReadBeforeInstall, "uninstaller",
                                               "the uninstaller program"};
inline constexpr TSetupBlock kRegistrationToolBlock{
    "regsvr32", "regsvr32.exe", TBlockCheck::SystemTool, "regsvr32",
    "the registration tool, for the system tools folder"};
inline constexpr TSetupBlock kBatchInterpreterBlock{
    "qmbatch", "qmbatch", TBlockCheck::SystemTool, "qmbatch",
    "the batch interpreter, for the system tools folder"};
inline constexpr TSetupBlock kProductIconBlock{"ProductIcon", "ProductIcon.png",
                                               TBlockCheck::WithLinks, "icon",
                                               "the product's icon (PNG, 256 by 256)"};

// Every block, in the order the packing tool joins them.
inline constexpr TSetupBlock kSetupBlocks[] = {
    kManifestBlock,         kFinishPictureBlock,    kWelcomePictureBlock, kFinishPicture2xBlock,
    kWelcomePicture2xBlock, kArchiveBlock,          kArchiveLibraryBlock, kUninstallerBlock,
    kRegistrationToolBlock, kBatchInterpreterBlock, kProductIconBlock};

// The type every block carries.
inline constexpr const char* kSetupBlockType = "FILE";

// Writes the running program's block to `path`, checked on the way (SaveResourceToFile).
inline TResult<> SaveSetupBlock(const TSetupBlock& block, const QString& path) {
    return SaveResourceToFile(QLatin1String(block.name), QLatin1String(kSetupBlockType), path);
}

// Checks the running program's block against its checksum (VerifyResource).
inline TResult<> VerifySetupBlock(const TSetupBlock& block) {
    return VerifyResource(QLatin1String(block.name), QLatin1String(kSetupBlockType));
}

// The manifest's copy in the install folder, which the uninstaller reads.
inline constexpr const char* kInstalledManifestName = "Setup.dat";
