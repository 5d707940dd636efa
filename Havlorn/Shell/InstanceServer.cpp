/*
 * Passes the links given to a later start on to the copy already running, over a Unix socket. In
 * the later start, lines turns the arguments into commands and send writes them, then waits for
 * the other end to close. In the running copy, listen claims the path, accept admits connections
 * of the same user, and read cuts the bytes into lines and emits a signal for each known one.
 * Between reads, received_ keeps each connection's unfinished line and its byte total.
 */
#include "Havlorn/Shell/InstanceServer.h"

#include "HavlornLogic/foundation/Folders.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace havlorn {

namespace {

// A connected AF_UNIX stream socket to `path`, or -1 with errno set.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Equality is refused too, because the terminating NUL needs a byte of sun_path.
    if (text.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may overwrite errno, and both callers choose their next step by it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd) {
    // The kernel records these credentials when the connection is set up; they are not data the
    // peer sends.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
    return peer.uid;
}

// An empty optional equals no uid, so a failed lookup counts as another user.
bool peerIsOwnUser(QLocalSocket& socket) { return peerUid(int(socket.socketDescriptor())) == ::getuid(); }

} // namespace

std::filesystem::path InstanceServer::socketPath(const std::filesystem::path& folder) {
    return folder / "instance";
}

InstanceServer::InstanceServer(std::filesystem::path socket, QObject* parent)
    : QObject(parent), path_(std::move(socket)) {}

// Closing here destroys the server and its child sockets while received_ still exists, which their
// destroyed handlers need.
InstanceServer::~InstanceServer() { close(); }

bool InstanceServer::listen() {
    try {
        folders::ensureClosedDirectory(path_.parent_path());
    } catch (const std::exception& e) {
        error_ = QString::fromStdString(e.what());
        return false;
    }

    // Qt binds a socket with access options elsewhere and renames it over the
    // path, so the path is tested first: a socket nobody answers on was left by
    // a run that ended without closing it, one that answers is not ours to take.
    const QString name = QString::fromStdString(path_.string());
    // symlink_status does not follow links, so a dangling link at the path counts as existing and
    // is put to the connection test.
    if (std::error_code ec; std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) {
        const int fd = connectTo(path_);
        if (fd >= 0) {
            ::close(fd);
            error_ = name + ": another program listens there";
            return false;
        }
        // A refused connection is the one result that lets the path be removed. Any other error,
        // such as missing permission, leaves it in place and ends the attempt.
        if (errno != ECONNREFUSED) {
            error_ = name + ": " + QString::fromUtf8(std::strerror(errno));
            return false;
        }
        QLocalServer::removeServer(name);
    }
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen, which applies the access rights when it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name);
    if (!server_->isListening()) {
        error_ = name + ": " + server_->errorString();
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceServer::accept);
    return true;
}

void InstanceServer::close() {
    if (!server_) return;
    server_->close();
    server_.reset();
}

void InstanceServer::accept() {
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the uid test, so that a refused socket is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsOwnUser(*socket)) {
            socket->abort();
            continue;
        }
        received_[socket] = {};
        // The map is keyed by the bare pointer. Without this a later socket at the same address
        // could meet an old entry.
        connect(socket, &QObject::destroyed, this, [this, socket] { received_.erase(socket); });
        // As a child of the socket the timer goes away with it. Each readyRead starts it again, so
        // it limits silence and not the length of the whole connection.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(idleLimit);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start(idleLimit);
            read(socket);
        });
        // Bytes that came before readyRead was connected may not be signalled again, so they are
        // read here.
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void InstanceServer::read(QLocalSocket* socket) {
    const auto found = received_.find(socket);
    // Once the limit has removed the entry, further calls for that socket end here.
    if (found == received_.end()) return;
    Received* received = &found->second;
    // The total counts every byte taken, finished lines included, so one connection can never have
    // more than maxBytes read.
    const qint64 room = maxBytes - received->total;
    QByteArray data = socket->read(room);
    received->total += data.size();
    received->pending += data;
    qsizetype end;
    // A read may end in the middle of a line: "url a\nreo" emits "a" and keeps "reo" until "pen\n"
    // arrives. Complete lines of any other form are dropped without a signal.
    while ((end = received->pending.indexOf('\n')) >= 0) {
        const QByteArray line = received->pending.left(end);
        received->pending.remove(0, end + 1);
        if (line.startsWith("url ")) {
            Q_EMIT urlReceived(QString::fromUtf8(line.mid(4)));
        } else if (line == "reopen") {
            Q_EMIT reopenReceived();
        }
    }
    // Past the limit nothing more is read, and an unfinished line is dropped.
    if (received->total >= maxBytes && socket->bytesAvailable() > 0) {
        // Erased first, so a read set off while aborting finds no entry. Input of exactly maxBytes
        // leaves nothing waiting and does not come here.
        received_.erase(found);
        socket->abort();
    }
}

namespace InstanceClient {

// No arguments, or only unknown options, give "reopen". "--login-item" alone gives no lines, so a
// start at login does not ask the running copy to reopen.
std::vector<std::string> lines(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    bool login = false;
    for (const auto& argument : arguments) {
        if (argument == "--login-item") {
            login = true;
            continue;
        }
        if (argument.empty() || argument.front() == '-') continue;
        // The protocol ends a command at a newline, so the rest of such an argument would be taken
        // as a command of its own.
        if (argument.find_first_of("\r\n") != std::string::npos) continue;
        out.push_back("url " + argument);
    }
    if (out.empty() && !login) out.push_back("reopen");
    return out;
}

Result send(const std::filesystem::path& socket, const std::vector<std::string>& lines,
            std::chrono::milliseconds patience) {
    if (lines.empty()) return {Outcome::delivered, {}};
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // Tested before connecting, because the server stops at maxBytes and would lose the end after
    // acting on the first lines.
    if (text.size() > std::size_t(InstanceServer::maxBytes)) {
        // Told in the links' own bytes, without the lines' framing.
        std::size_t given = 0;
        for (const auto& line : lines)
            given += line.size() - (line.rfind("url ", 0) == 0 ? 4 : 0);
        // The line "url abc" takes 8 bytes with its newline, of which 3 are the link's, so the
        // room told is maxBytes less 5.
        const std::size_t room = std::size_t(InstanceServer::maxBytes) - (text.size() - given);
        const bool one = lines.size() == 1;
        return {Outcome::tooLong, std::string(one ? "the link is " : "the links are ") +
                                      std::to_string(given) + " bytes" + (one ? "" : " together") +
                                      ", more than the " + std::to_string(room) +
                                      " it takes from another start; nothing was handed to it"};
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int fd;
    for (;;) {
        fd = connectTo(socket);
        if (fd >= 0) break;
        const int error = errno;
        // A missing path or a refused connection can mean a server that is still starting, so
        // these two are tried again until the deadline. Other errors end the loop at once, and one
        // attempt is made even without patience.
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline)
            return {error == ENOENT || error == ECONNREFUSED ? Outcome::noServer : Outcome::failed,
                    socket.string() + ": " + std::strerror(error)};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Whoever listens must be this user's Havlorn: another user's listener
    // would be handed the URLs (and could answer as the running copy).
    if (const auto peer = peerUid(fd); peer != ::getuid()) {
        ::close(fd);
        const std::string who = peer ? "runs as another user (uid " + std::to_string(*peer) + ")"
                                     : std::string("cannot be checked");
        return {Outcome::failed,
                socket.string() + ": the program listening there " + who + "; nothing was handed to it"};
    }
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default
        // end the process. A call may take only part of the text, so the loop goes on from sent.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string error = std::strerror(errno);
            ::close(fd);
            return {Outcome::failed, socket.string() + ": " + error};
        }
        sent += std::size_t(n);
    }
    // Done writing; the server closes once it has read everything, so the
    // lines are taken before this start leaves.
    ::shutdown(fd, SHUT_WR);
    // What is left of the patience, but at least 2 s: with 5 s given and 4.5 s spent connecting,
    // the wait is 2 s and not 0.5 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(),
                 std::chrono::steady_clock::duration(std::chrono::milliseconds(2'000))));
    pollfd waitFor{fd, POLLIN, 0};
    char byte;
    // The server's close wakes poll as well, so neither the byte nor its count matters. The wait
    // is bounded, and the result is the same when it runs out.
    if (::poll(&waitFor, 1, int(left.count())) > 0) (void)::recv(fd, &byte, 1, 0);
    ::close(fd);
    return {Outcome::delivered, {}};
}

} // namespace InstanceClient

} // namespace havlorn
