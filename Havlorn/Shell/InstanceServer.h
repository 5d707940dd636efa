// The running application's door for later starts of itself. The first
// Havlorn of a user (the one holding the InstanceLock) listens on
// <runtime folder>/instance, a socket only its user may open in a folder of
// its own closed to others; a later start connects, makes sure the listener
// runs as its own user (SO_PEERCRED), writes one line per request and leaves:
// "url <URL>" for each URL it was given (the desktop hands it havlorn://
// links), else "reopen", and nothing at all for a start at login.
// The server takes lines only from a peer of its own uid (SO_PEERCRED), reads
// at most maxBytes of a connection and ignores any line it does not know.
// Thread-safety: InstanceServer is a QObject of the GUI thread; the client
// functions are plain POSIX and may run before any QCoreApplication exists.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace havlorn {

class InstanceServer : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 maxBytes = 4096;
    // A connection that sends nothing for this long is closed.
    static constexpr std::chrono::milliseconds idleLimit{10'000};

    // <folder>/instance, the folder being the InstanceLock's.
    static std::filesystem::path socketPath(const std::filesystem::path& folder);

    explicit InstanceServer(std::filesystem::path socket, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening; a socket left by an earlier run that refuses
    // connections is removed first. False with error() when it cannot, or
    // when the folder is not the user's own closed folder.
    bool listen();
    const QString& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // Stops listening and removes the socket.
    void close();

  Q_SIGNALS:
    void urlReceived(const QString& url);
    void reopenReceived();

  private:
    void accept();
    void read(QLocalSocket* socket);

    // What each connection has sent so far.
    struct Received {
        QByteArray pending;
        qint64 total = 0;
    };

    std::filesystem::path path_;
    std::unique_ptr<QLocalServer> server_;
    std::map<QLocalSocket*, Received> received_;
    QString error_;
};

namespace InstanceClient {

// The lines a later start sends for its arguments (argv without argv[0]):
// "url <URL>" per URL, else "reopen"; none for a start at login. Options
// and anything that cannot go on one line are left out.
std::vector<std::string> lines(const std::vector<std::string>& arguments);

enum class Outcome { delivered, noServer, failed, tooLong };
struct Result {
    Outcome outcome = Outcome::failed;
    std::string error; // a sentence for the user
};

// Connects (again until `patience` ends while nobody listens yet, since the
// first instance may still be starting), writes the lines and closes. A
// listener of another user gets nothing: failed. Lines longer together than
// the InstanceServer::maxBytes the running copy reads are not sent at all:
// tooLong, since it would drop them unseen.
Result send(const std::filesystem::path& socket, const std::vector<std::string>& lines,
            std::chrono::milliseconds patience = std::chrono::milliseconds(10'000));

} // namespace InstanceClient

} // namespace havlorn
