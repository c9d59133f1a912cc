// quenlow-import: the import of the Quenlow window from the command line, for scripts and servers
// without a desktop. See ImportCommandHelp() (--help) for what it does.

#include "cli/ImportCommand.h"
#include "core/ProgramFolder.h"
#include "core/SecretStore.h"
#include "db/DatabaseThread.h"
#include "db/odbc/EmbeddedDefault.h"
#include "db/odbc/OdbcDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void Write(std::FILE* stream, QByteArrayView bytes) {
    std::fwrite(bytes.data(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The stop signals reach the event loop through a pipe: the handler only writes the signal's
// number into it, which is safe at any moment. A second SIGINT while the run stops ends the process
// at once, as a user pressing Ctrl-C twice expects.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnStopSignal(int signal) {
    if (signal == SIGINT && g_interrupted)
        ::_exit(128 + SIGINT);
    if (signal == SIGINT)
        g_interrupted = 1;
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Tells `stop` each stop signal from the event loop while the returned value lives; afterwards
// the signals have their default effect again.
std::shared_ptr<void> WatchStopSignals(std::function<void(int)> stop) {
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
    }
    auto notifier = std::make_shared<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [stop = std::move(stop)] {
        unsigned char number = 0;
        while (::read(g_signalPipe[0], &number, 1) == 1)
            stop(number);
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
    struct Restore {
        explicit Restore(std::shared_ptr<QSocketNotifier> n) : notifier(std::move(n)) {}
        ~Restore() {
            for (const int signal : kStopSignals)
                std::signal(signal, SIG_DFL);
        }
        std::shared_ptr<QSocketNotifier> notifier;
    };
    return std::make_shared<Restore>(std::move(notifier));
}

int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The same user's data folder as the window's, so the run reports stand side by side.
    QCoreApplication::setOrganizationName(QStringLiteral("Zandrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quenlow"));
    // Out of the box, as the window: without a "SQL Server" driver the embedded default serves.
    quenlow::UseEmbeddedDefaultWhenNoServerDriver(quenlow::ProgramFolder());
    quenlow::OdbcDatabase odbc;
    // Every database call on a thread beside this one, as in the window: while a statement waits
    // for the server the wait is shown and a stop signal is heard, and the statement cancelled.
    quenlow::DatabaseThread database(odbc);
    const std::unique_ptr<quenlow::SecretStore> secrets = quenlow::MakeDesktopSecretStore();

    quenlow::ImportCommandContext context{database};
    context.watchStopSignals = WatchStopSignals;
    context.secrets = secrets.get();
    context.readStandardInput = [] {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return QByteArray();
        return in.readAll();
    };
    context.standardInputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    context.writeOut = [](QByteArrayView bytes) { Write(stdout, bytes); };
    context.writeErr = [](QByteArrayView bytes) { Write(stderr, bytes); };
    context.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    if (context.errorIsTerminal)
        context.terminalColumns = TerminalColumns(STDERR_FILENO);
    return quenlow::RunImportCommand(app.arguments().mid(1), context);
}
