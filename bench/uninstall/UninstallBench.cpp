// Times the uninstaller's removal of an install folder of `files` files in `folders`
// folders through its real window (Qt's offscreen platform, confirmed with its OK
// button), against `rm -rf` of an identical tree, and checks that the window was told
// of every file:
//   bench_uninstall <work folder> [runs] [files] [folders]
// Prints both medians and their ratio.

#include "MainFrm.h"

#include "FileSystem.h"
#include "QmVclImageButton.h"
#include "Registry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kAppId = QStringLiteral("{5C0E7A12-94B3-4D6F-A1E8-3B29F07C6D45}_is1");

struct Shape {
    int files;
    int folders;
};

QByteArray Manifest(int files) {
    const QString text = QStringLiteral("[Setup]\r\nDisplayName = Veilkeep\r\nDefaultGroupName="
                                        "Veilkeep\r\nAppID = %1\r\nFileCount = %2")
                             .arg(kAppId)
                             .arg(files);
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, bytes.constData(), bytes.size());
        ::close(fd);
    }
}

// Folders two levels deep, the files spread evenly over them, 1 to 4 KiB each; the
// same tree every time. Setup.dat is one of the files.
void MakeTree(const QString& root, const Shape& shape) {
    const int top = std::max(1, shape.folders / 50);
    std::vector<QString> folders;
    for (int i = 0; i < shape.folders; ++i) {
        const QString folder = root + (i < top ? QStringLiteral("d%1/").arg(i)
                                               : QStringLiteral("d%1/s%2/").arg(i % top).arg(i));
        QDir().mkpath(folder);
        folders.push_back(folder);
    }
    WriteBytes(root + "Setup.dat", Manifest(shape.files));
    const QByteArray content(4096, 'v');
    for (int i = 1; i < shape.files; ++i)
        WriteBytes(folders[i % folders.size()] + QStringLiteral("f%1.dat").arg(i),
                   content.left(1024 * (1 + i % 4)));
}

void WriteRecord(const QString& folder) {
    RegistryStore store;
    store.ReplaceKey("HKEY_LOCAL_MACHINE\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\"
                     "Uninstall\\" +
                         kAppId,
                     {RegistryValue::String("InstallLocation", folder)});
}

// Counts the window's file reports and ends the loop once the finish report is handled.
class ReportCounter : public QObject {
  public:
    explicit ReportCounter(QEventLoop& loop) : loop_(loop) {}
    int files = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == TMessageEvent::EventType()) {
            const TMessage& message = static_cast<TMessageEvent*>(event)->Message();
            if (message.Msg == WM_UNINSTALL_PROGRESS && message.WParam == 0)
                ++files;
            else if (message.Msg == WM_UNINSTALL_PROGRESS)
                QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        }
        return false;
    }

  private:
    QEventLoop& loop_;
};

// One uninstall through the window: seconds from the click on OK to the finish page.
double TimeUninstall(const QString& folder, const Shape& shape, bool* allReported) {
    WriteRecord(folder);
    Application->CreateForm(frmMain);
    QEventLoop loop;
    ReportCounter counter(loop);
    frmMain->installEventFilter(&counter);
    frmMain->Show();
    ::sync();
    QElapsedTimer timer;
    timer.start();
    // The click comes from the running loop, as a user's would.
    QTimer::singleShot(0, frmMain, [] { frmMain->btnOK->OnClick(frmMain->btnOK); });
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *allReported = frmMain->RemoveSelf() && counter.files == shape.files && !QDir(folder).exists();
    // Not closed: a close on the finish page would remove this program.
    delete frmMain;
    frmMain = nullptr;
    return seconds;
}

double TimeRemove(const QString& folder) {
    ::sync();
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), folder});
    return timer.nsecsElapsed() / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_uninstall <work folder> [runs] [files] [folders]\n", stderr);
        return 2;
    }
    // A folder of this run's own inside the one given, which may hold other things.
    const QString work =
        QDir(QString::fromLocal8Bit(argv[1])).absolutePath() +
        QStringLiteral("/uninstall-bench-%1").arg(QCoreApplication::applicationPid());
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const Shape shape{argc > 3 ? std::atoi(argv[3]) : 20000, argc > 4 ? std::atoi(argv[4]) : 2000};
    QDir().mkpath(work + "/root/opt");
    qputenv("QM_SYSROOT", QFile::encodeName(work + "/root"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString argumentFolder = work + "/argument/";
    QDir().mkpath(argumentFolder);
    WriteBytes(argumentFolder + "Setup.dat", Manifest(shape.files));
    QByteArray argument = QFile::encodeName("/WORKINGCOPY=" + argumentFolder);
    char* arguments[] = {argv[0], argument.data(), nullptr};
    int count = 2;
    QApplication application(count, arguments);
    TApplication vclApplication;
    Application->Initialize();

    const QString installFolder = work + "/root/opt/Veilkeep/";
    const QString copyFolder = work + "/copy/";
    std::vector<double> uninstall;
    std::vector<double> remove;
    bool allReported = true;
    for (int i = 0; i < runs; ++i) {
        MakeTree(installFolder, shape);
        bool reported = false;
        uninstall.push_back(TimeUninstall(installFolder, shape, &reported));
        allReported = allReported && reported;
        MakeTree(copyFolder, shape);
        remove.push_back(TimeRemove(copyFolder));
    }
    QDir(work).removeRecursively();
    const double u = Median(uninstall);
    const double r = Median(remove);
    std::printf("tree: %d files in %d folders, %d runs\n", shape.files, shape.folders, runs);
    std::printf("uninstaller, median: %.3f s\n", u);
    std::printf("rm -rf, median: %.3f s\n", r);
    std::printf("ratio: %.2f\n", u / r);
    std::printf("every file reported to the window: %s\n", allReported ? "yes" : "NO");
    return allReported ? 0 : 1;
}
