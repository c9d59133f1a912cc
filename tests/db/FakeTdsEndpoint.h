#pragma once

// A stand-in for a SQL Server, for tests only: no SQL Server runs on these machines. It listens on
// a loopback TCP port, answers FreeTDS's PRELOGIN message with a minimal reply and records the
// LOGIN7 message that follows, so a test can read exactly what the real FreeTDS driver would have
// sent a server: the server name, user, password and database in the login. Then it either hangs
// up, or accepts the login and records every SQL batch, answering each with "done" (and the
// database's code page when asked for it), so a test can read the statements as a server
// receives them. Optionally it also plays the server's browser service on UDP port 1434, which
// tells a client the TCP port of a named instance. The message layouts are those of the published
// TDS protocol documentation.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

class QTcpSocket;
#include <atomic>
#include <future>
#include <thread>

namespace quenlow::test {

struct Login7 {
    quint32 tdsVersion = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString libraryName;
    QString language;
    QString database;
};

class FakeTdsEndpoint {
public:
    // Listens on `tcpPort` (0: any free port). With `instance` set, also answers the browser
    // service's question for that instance on UDP 1434 with the TCP port. `ok` tells whether both
    // could be bound.
    explicit FakeTdsEndpoint(quint16 tcpPort = 0, const QString& instance = {});
    // A server that accepts every login and answers the code-page question with `codePage`.
    static constexpr int kRefuseLogins = -1;
    void acceptLogins(int codePage) { m_codePage = codePage; }
    ~FakeTdsEndpoint();
    FakeTdsEndpoint(const FakeTdsEndpoint&) = delete;
    FakeTdsEndpoint& operator=(const FakeTdsEndpoint&) = delete;

    bool ok() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // The logins received so far, in order.
    QList<Login7> logins() const;
    // The instance names the browser service was asked for, in order.
    QStringList instanceRequests() const;
    // The SQL batches received after accepted logins, in order.
    QStringList batches() const;
    // From now on a batch whose text holds `marker` is refused as a server refuses a row that
    // breaks a constraint: error 547, class 16, with `message`; the batch stores nothing.
    void refuseBatchesHolding(const QString& marker, const QString& message);

    // How the server fails at the n-th INSERT it receives (1-based), counted over all its
    // connections: it hangs up in the middle of its reply, or it never answers and ignores the
    // client's cancel, as a server behind a frozen link whose TCP connection stays open.
    enum class Failure { None, HangUpMidReply, Freeze };
    void failAtInsert(int n, Failure how) {
        m_failAt = n;
        m_failure = how;
    }

private:
    void serveTcp(quint16 wantedPort, std::promise<quint16>& listening);
    void serveUdp(std::promise<bool>& bound);
    void answer(QTcpSocket& client);

    quint16 m_port = 0;
    QString m_instance;
    std::atomic<bool> m_stop{false};
    std::thread m_tcpThread;
    std::thread m_udpThread;
    mutable QMutex m_mutex;
    std::atomic<int> m_codePage{kRefuseLogins};
    std::atomic<int> m_failAt{0};
    std::atomic<Failure> m_failure{Failure::None};
    int m_inserts = 0;
    QList<Login7> m_logins;
    QStringList m_instanceRequests;
    QStringList m_batches;
    QString m_refusedMarker;  // guarded by m_mutex
    QString m_refusalMessage; // guarded by m_mutex
};

} // namespace quenlow::test
