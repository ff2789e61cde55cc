#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The switches of both programs' command lines, as deployment tools pass them: "/NAME" or
// "/NAME=value", the name in any letter case (ASCII letters only), each a whole argument at
// any position. Each switch is named once, in the table below: the programs read it from
// there, the help lists it from there, and the uninstaller's launcher hands its working copy
// what its row says. An argument that is no switch of the program is passed over.

enum class TProgram { Setup, Uninstaller };

enum class TSwitchValue {
    None,     // "/NAME" only
    Required, // "/NAME=value" only
    Optional, // either
};

// The programs that read a switch.
enum class TSwitchReaders { Setup, Uninstaller, Both };

struct TSwitch {
    const char* name = nullptr;  // with its slash, in upper case
    const char* alias = nullptr; // another name of the same switch
    TSwitchValue value = TSwitchValue::None;
    TSwitchReaders readers = TSwitchReaders::Both;
    const char* shownValue = nullptr; // its value as the help shows it
    const char* help = nullptr;       // its line in the help; none: left out of the help
    bool forwarded = false;           // the uninstaller's launcher hands it on to its copy
};

inline constexpr TSwitch kSetupSilentSwitch{.name = "/VERYSILENT",
                                            .readers = TSwitchReaders::Setup,
                                            .help =
                                                "静默安装: 不显示任何窗口，失败原因写到标准错误"};
inline constexpr TSwitch kUninstallerSilentSwitch{
    .name = "/VERYSILENT",
    .readers = TSwitchReaders::Uninstaller,
    .help = "静默卸载: 不显示任何窗口，等卸载结束后才退出",
    .forwarded = true};
inline constexpr TSwitch kFolderSwitch{.name = "/DIR",
                                       .value = TSwitchValue::Required,
                                       .readers = TSwitchReaders::Setup,
                                       .shownValue = "\"文件夹\"",
                                       .help = "安装目录 (窗口安装时显示在自定义安装页上)"};
inline constexpr TSwitch kNoIconsSwitch{
    .name = "/NOICONS", .readers = TSwitchReaders::Setup, .help = "不在桌面上创建快捷方式"};
inline constexpr TSwitch kNoTasksSwitch{
    .name = "/NOTASKS", .readers = TSwitchReaders::Setup, .help = "不在程序菜单中创建程序组"};
inline constexpr TSwitch kSetupLogSwitch{
    .name = "/LOG",
    .value = TSwitchValue::Optional,
    .readers = TSwitchReaders::Setup,
    .shownValue = "\"文件\"",
    .help = "把安装过程记录到日志文件: 不带文件时为临时文件夹中的新文件，带文件时追加到该文件"};
// Handed on as "/LOG=" and the launcher's log, which the copy adds to.
inline constexpr TSwitch kUninstallerLogSwitch{
    .name = "/LOG",
    .value = TSwitchValue::Optional,
    .readers = TSwitchReaders::Uninstaller,
    .shownValue = "\"文件\"",
    .help = "把卸载过程记录到日志文件: 不带文件时为临时文件夹中的新文件，带文件时追加到该文件",
    .forwarded = true};
inline constexpr TSwitch kHelpSwitch{.name = "/?", .alias = "/HELP", .help = "显示本说明"};
// The working copy's own: its launcher's folder, with its trailing "/". A form no other
// argument can be taken for; its launcher gives it, never a user, so the help leaves it out.
inline constexpr TSwitch kWorkingCopySwitch{.name = "/WORKINGCOPY",
                                            .value = TSwitchValue::Required,
                                            .readers = TSwitchReaders::Uninstaller,
                                            .shownValue = "\"文件夹/\""};

// Every switch, in the order the help lists them.
inline constexpr TSwitch kSwitches[] = {
    kSetupSilentSwitch, kUninstallerSilentSwitch, kFolderSwitch, kNoIconsSwitch,    kNoTasksSwitch,
    kSetupLogSwitch,    kUninstallerLogSwitch,    kHelpSwitch,   kWorkingCopySwitch};

// True when the program reads the switch.
bool IsSwitchOf(const TSwitch& which, TProgram program);

// True when one of the arguments is the switch in a form its row allows.
bool HasSwitch(const QStringList& arguments, const TSwitch& which);

// The value of the last "/NAME=value" argument of the switch, with one pair of surrounding
// double quotes taken off (a quoted value that reaches the program unsplit); none when no
// argument has that form, or the switch takes no value.
std::optional<QString> SwitchValue(const QStringList& arguments, const TSwitch& which);

// The argument that gives the switch, with the value when there is one.
QString SwitchArgument(const TSwitch& which, const std::optional<QString>& value = {});

// The program's help: how it is called, a line for each switch the table shows for it, then
// `statuses` (its exit statuses, a line each).
QString HelpText(TProgram program, const QString& programName, const QString& statuses);

// The switches every run may carry: "/LOG" or "/LOG=file" for a log of the run, "/?" and
// "/HELP" for the list of switches, "/VERYSILENT".
struct TRunSwitches {
    bool Help = false;
    bool Silent = false;
    bool Log = false;
    QString LogFile; // empty: a fresh file in the temporary folder
};
TRunSwitches ReadRunSwitches(TProgram program, const QStringList& arguments);
