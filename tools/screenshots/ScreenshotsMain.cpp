// quenlow-screenshots: photographs the two windows as a newcomer sees them on the embedded default,
// for the documentation and for the login window's connection help.
//
//     quenlow-screenshots OUTPUT-FOLDER WORK-FOLDER
//
// WORK-FOLDER holds quenlow.db (a database file with a few tables) and Samples/ (the sample files).
// The login window is filled in for a local connection to that file and photographed (form1.png and
// local-connection-example.jpg); "Next >" then opens the main window, "Load Sample/Example Files"
// fills its list, and it is photographed too (form2.png). Run it under a display (scripts/
// screenshots.sh uses Xvfb), with a private HOME and the project's ODBC configuration.

#include "core/ProgramFolder.h"
#include "core/SecretStore.h"
#include "core/UserPort.h"
#include "db/odbc/OdbcDatabase.h"
#include "gui/FileListView.h"
#include "gui/FilePreviewPanel.h"
#include "gui/Form1.h"
#include "gui/Form2.h"
#include "samples/Samples.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTextStream>
#include <QThread>

using namespace quenlow;

namespace {

// Nobody answers at the screen: questions get No, messages are noted on stderr.
class SilentUser : public UserPort {
public:
    MessageAnswer message(const QString& text, const QString&, MessageIcon, MessageButtons buttons) override {
        QTextStream(stderr) << "quenlow-screenshots: message: " << text << "\n";
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QStringList&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openWithDesktop(const QString&) override { return false; }
};

class NoSecrets : public SecretStore {
public:
    ReadResult read(const QString&) override { return {Status::NotFound, {}}; }
    bool write(const QString&, const QString&) override { return true; }
};

void Settle(int milliseconds = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// What the display shows of the window: the real pixels from the screen where the platform can
// read them back, else the window's own rendering.
QImage Photograph(QWidget& window) {
    window.raise();
    window.activateWindow();
    Settle();
    QPixmap shot;
    if (QScreen* screen = window.screen())
        shot = screen->grabWindow(window.winId());
    if (shot.isNull() || shot.size() != window.size() * window.devicePixelRatio())
        shot = window.grab();
    return shot.toImage();
}

bool Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (image.save(path, format, quality)) {
        QTextStream(stderr) << "quenlow-screenshots: wrote " << path << "\n";
        return true;
    }
    QTextStream(stderr) << "quenlow-screenshots: cannot write " << path << "\n";
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: quenlow-screenshots OUTPUT-FOLDER WORK-FOLDER\n";
        return 2;
    }
    const QDir output(arguments[1]);
    const QDir work(arguments[2]);
    const QString databaseFile = work.filePath("quenlow.db");

    QStringList samples;
    for (const QFileInfo& file : QDir(work.filePath("Samples")).entryInfoList(QDir::Files, QDir::Name))
        samples.append(file.absoluteFilePath());
    WriteSampleList(samples);

    OdbcDatabase database;
    SilentUser user;
    NoSecrets secrets;
    Form1 login(database, user, secrets);
    login.show();
    login.load();

    // Typed as the connection help describes a local connection.
    login.findChild<QLineEdit*>("Text1")->setText("localhost");
    login.findChild<QLineEdit*>("Text4")->setText(databaseFile);
    login.findChild<QCheckBox*>("Check6")->setChecked(true);
    login.findChild<QLineEdit*>("Text1")->setFocus();
    const QImage form1 = Photograph(login);
    bool ok = Save(form1, output.filePath("form1.png"), "PNG");
    ok = Save(form1, output.filePath("local-connection-example.jpg"), "JPG", 90) && ok;

    login.PushButton3_Click();
    Form2* main = login.mainWindow();
    if (!main || !main->isVisible()) {
        QTextStream(stderr) << "quenlow-screenshots: \"Next >\" did not open the main window\n";
        return 1;
    }
    main->PushButton9_Click();
    FileListView& list = main->fileList();
    if (list.count() > 0)
        list.select(1);
    // The preview reads the selected file in the background: the picture waits for its rows.
    QElapsedTimer waited;
    waited.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while ((main->preview().reading() || !main->preview().shown()) && list.count() > 0 &&
           waited.elapsed() < 5000);
    // Widened as a user drags the column's divider, so the whole paths show.
    const int designed = list.header()->sectionSize(0);
    list.resizeColumnToContents(0);
    list.header()->resizeSection(0, std::max(designed, list.header()->sectionSize(0) + 12));
    ok = Save(Photograph(*main), output.filePath("form2.png"), "PNG") && ok;
    return ok ? 0 : 1;
}
