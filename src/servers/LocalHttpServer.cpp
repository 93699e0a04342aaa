/*
 * Serves one HTTP/1.1 route on the loopback interface from a single Asio thread, handing each
 * screened, fully read request to a handler and writing whatever it answers. Run owns the
 * io_context, the acceptor and the thread. Each accepted socket becomes a LocalHttpConnection that
 * loops through reading the head, screening it, reading the body, dispatching and writing, then
 * either reads the next request or half-closes and drains. HttpResponder::State carries the answer
 * back: it is written directly when given inside the handler, and otherwise posted to the I/O
 * thread through the shared PostGate, which shutdown clears before closing everything. start must
 * succeed before anything is served, and stop joins the thread.
 */
#include "LocalHttpServer.h"

#include "servers/HttpScreening.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Cap on request head bytes; a larger head gets 431 and the connection is closed.
constexpr std::uint32_t headerLimit = 16 * 1024;
// Bytes asked for in the idle wait before a request; that read only has to see the start of a
// request, and the parser then reads the rest.
constexpr std::size_t firstReadSize = 4096;
// Upper bound on draining unread request bytes after an answer that closes the connection.
constexpr auto lingerTimeout = std::chrono::seconds(2);
// Pause before accepting again after a failure that acceptCanRetry lets pass.
constexpr auto acceptRetryDelay = std::chrono::milliseconds(100);
// How long shutdown waits for the I/O thread to finish on its own before stopping the context.
constexpr auto stopGrace = std::chrono::seconds(3);

// Views the parser's own bytes without copying, so the result is valid only while the parsed
// message in m_parser lives.
std::string_view view(beast::string_view text)
{
    return { text.data(), text.size() };
}

// Errors meaning the peer is gone, our deadline fired or the socket was closed here; the
// connection is dropped without an answer.
bool clientWentAway(const beast::error_code& ec)
{
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset
        || ec == net::error::broken_pipe || ec == beast::error::timeout || ec == net::error::operation_aborted;
}

// Accept failures that pass once descriptors or buffers free up, or that concern only the
// one connection being accepted.
bool acceptCanRetry(const beast::error_code& ec)
{
    return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory
        || ec == net::error::connection_aborted || ec == net::error::connection_reset || ec.value() == ENFILE
        || ec.value() == EPROTO || ec.value() == EPERM;
}

} // namespace

class LocalHttpConnection;

// Lets responders on other threads reach the I/O thread, until the server stops.
struct PostGate {
    // Guards context, so that deliver never posts to a context that shutdown has already given up.
    std::mutex mutex;
    // Null once shutdown has started; answers delivered after that point are dropped.
    net::io_context* context = nullptr;
};

// Shared by every copy of one HttpResponder; answered lets the first call win across copies and
// threads.
struct HttpResponder::State {
    State(std::shared_ptr<PostGate> gate, std::weak_ptr<LocalHttpConnection> connection)
        : gate(std::move(gate))
        , connection(std::move(connection))
    {
    }
    ~State()
    {
        // The last copy was dropped uncalled, so answer 500 to keep the client from waiting; the
        // exchange keeps this from racing an answer given elsewhere.
        if (!answered.exchange(true))
            deliver(HttpResponse { 500, {}, {} });
    }
    void deliver(HttpResponse response);

    std::shared_ptr<PostGate> gate;
    std::weak_ptr<LocalHttpConnection> connection;
    std::atomic<bool> answered { false };
    // Set on the I/O thread while the handler runs: an answer given there and then (the hook
    // server's case) is written when the handler returns, without a round through the queue.
    std::thread::id handlerThread;
    // Points at a local of dispatch while the handler runs and is cleared as soon as it returns,
    // so it never dangles.
    std::optional<HttpResponse>* immediate = nullptr;
};

void HttpResponder::operator()(HttpResponse response) const
{
    // The exchange lets only the first call, across all copies and threads, deliver; later calls
    // do nothing.
    if (m_state && !m_state->answered.exchange(true))
        m_state->deliver(std::move(response));
}

// One listening session, created by start and destroyed by stop. It holds references to the
// server's options and handler, which outlive it.
class LocalHttpServer::Run {
public:
    Run(const Options& options, const Handler& handler)
        : options(options)
        , handler(handler)
    {
    }
    // Destruction joins the thread, so a Run that failed to listen, and so has no thread, is
    // destroyed at once.
    ~Run() { shutdown(); }

    std::expected<void, HookServerError> listen();
    void startThread();
    void shutdown();

    // I/O thread only from here on.
    void forget(LocalHttpConnection* connection) { connections.erase(connection); }
    void closeEverything();

    const Options& options;
    const Handler& handler;
    // Set by listen from the bound socket, so a requested port 0 becomes the port actually chosen.
    int boundPort = 0;
    // Concurrency hint 1: only the single I/O thread runs this context.
    net::io_context context { 1 };
    tcp::acceptor acceptor { context };
    net::steady_timer retryTimer { context };
    std::shared_ptr<PostGate> gate = std::make_shared<PostGate>();
    // Set once, on the I/O thread, when serving ends; accept completions and the retry timer check
    // it so that nothing new starts.
    bool stopping = false;

private:
    void accept();
    void onAccept(const beast::error_code& ec, tcp::socket socket);
    void endServing(const QString& error);

    // Keyed by raw pointer so forget can erase it; the weak values mean the map never keeps a
    // connection alive.
    std::unordered_map<LocalHttpConnection*, std::weak_ptr<LocalHttpConnection>> connections;
    std::thread thread;
    // Fulfilled when the thread's loop ends, which lets shutdown bound its wait.
    std::promise<void> finished;
};

// One client connection, alive while an operation of its own is pending on the I/O thread
// or while the handler owes it an answer. Every member function runs on the I/O thread.
class LocalHttpConnection : public std::enable_shared_from_this<LocalHttpConnection> {
public:
    LocalHttpConnection(LocalHttpServer::Run& run, tcp::socket socket)
        : m_run(run)
        , m_stream(std::move(socket))
    {
    }

    void start() { readNext(); }
    void respond(HttpResponse response);
    void close();

private:
    void readNext();
    void readHead();
    void onHead(const beast::error_code& ec);
    void readBody();
    void onBody(const beast::error_code& ec);
    void dispatch();
    void refuse(unsigned status, bool keepAlive);
    void write(HttpResponse response, bool keepAlive, bool allowPost = false);
    void lingerThenClose();
    void drain();

    LocalHttpServer::Run& m_run;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    // Rebuilt for each request, since a Beast parser handles one message.
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::string_body> m_response;
    // Owning self-reference held from dispatch until the answer is written or the connection
    // closes, because no I/O of its own is pending in between.
    std::shared_ptr<LocalHttpConnection> m_selfWhileHandling;
    // Copied from the request so that the answer uses the same HTTP version.
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_closed = false;
    // Scratch space for discarding unread bytes while lingering.
    std::array<char, 16 * 1024> m_drain {};
};

void HttpResponder::State::deliver(HttpResponse response)
{
    // On the handler's own thread with immediate still set, the handler has not returned yet:
    // store the answer and let dispatch write it.
    if (std::this_thread::get_id() == handlerThread && immediate) {
        *immediate = std::move(response);
        return;
    }
    std::lock_guard lock(gate->mutex);
    // The server is stopping; the answer is dropped because the connection is being closed anyway.
    if (!gate->context)
        return;
    // The weak hold means an answer that arrives after the connection closed and was freed is
    // silently dropped.
    net::post(*gate->context, [connection = connection, response = std::move(response)]() mutable {
        if (auto alive = connection.lock())
            alive->respond(std::move(response));
    });
}

// ---- Connection ----

void LocalHttpConnection::readNext()
{
    m_parser.emplace();
    m_parser->header_limit(headerLimit);
    m_parser->body_limit(m_run.options.bodyLimit);
    // Bytes left over from the previous read are the start of a pipelined request, so they are
    // parsed at once and the idle wait is skipped.
    if (m_buffer.size() > 0) {
        readHead();
        return;
    }
    // Idle keep-alive wait: only the first byte of the next request must arrive within
    // idleTimeout.
    m_stream.expires_after(m_run.options.idleTimeout);
    m_stream.async_read_some(
        m_buffer.prepare(firstReadSize), [self = shared_from_this()](const beast::error_code& ec, std::size_t bytes) {
            // close may have run in the meantime, from closeEverything, so every completion checks
            // m_closed first.
            if (self->m_closed)
                return;
            if (ec) {
                // An idle timeout, or the client closing between requests, ends here without an
                // answer.
                self->close();
                return;
            }
            self->m_buffer.commit(bytes);
            self->readHead();
        });
}

void LocalHttpConnection::readHead()
{
    // From the first byte of a request, head and body share one deadline.
    m_stream.expires_after(m_run.options.requestTimeout);
    http::async_read_header(m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->onHead(ec); });
}

void LocalHttpConnection::onHead(const beast::error_code& ec)
{
    if (m_closed)
        return;
    if (ec == http::error::header_limit) {
        refuse(431, false);
        return;
    }
    // A declared length above the body limit can already make the head read fail.
    if (ec == http::error::body_limit) {
        refuse(m_run.options.bodyTooLargeStatus, false);
        return;
    }
    // A head cut short or a vanished client leaves nobody to answer.
    if (ec == http::error::partial_message || clientWentAway(ec)) {
        close();
        return;
    }
    if (ec) {
        refuse(400, false);
        return;
    }

    const auto& request = m_parser->get();
    // Any version other than 1.0 is answered as 1.1.
    m_version = request.version() == 10 ? 10 : 11;
    RequestHead head;
    head.method = view(request.method_string());
    head.target = view(request.target());
    // Counted rather than only looked up, so that screening can see repeated Host headers.
    head.hostCount = int(request.count(http::field::host));
    if (auto host = request.find(http::field::host); host != request.end())
        head.host = view(host->value());
    head.hasOrigin = request.find(http::field::origin) != request.end();
    if (auto type = request.find(http::field::content_type); type != request.end())
        head.contentType = view(type->value());
    const RouteRules rules { m_run.options.path, m_run.boundPort, m_run.options.methodNotAllowedOnPath };
    // A nonzero status from screening refuses the request. The connection stays open only when the
    // parser already holds the whole message and the client asked for keep-alive; otherwise unread
    // body bytes would be parsed as the next request.
    if (const unsigned refusal = screenRequest(head, rules)) {
        refuse(refusal, m_parser->is_done() && request.keep_alive());
        return;
    }
    // There is no body, or the body is already fully buffered, so the request is answered now.
    if (m_parser->is_done()) {
        dispatch();
        return;
    }
    const auto expect = request.find(http::field::expect);
    // A client that waits for the interim answer sends no body until it arrives; it is sent only
    // after the head passed screening, so a refused body is never invited.
    if (expect != request.end() && beast::iequals(expect->value(), "100-continue")) {
        static constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(m_stream, net::buffer(continueLine.data(), continueLine.size()),
            [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                if (self->m_closed)
                    return;
                if (ec) {
                    self->close();
                    return;
                }
                self->readBody();
            });
        return;
    }
    readBody();
}

void LocalHttpConnection::readBody()
{
    http::async_read(m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->onBody(ec); });
}

void LocalHttpConnection::onBody(const beast::error_code& ec)
{
    if (m_closed)
        return;
    if (ec == http::error::body_limit) {
        refuse(m_run.options.bodyTooLargeStatus, false);
        return;
    }
    // A timeout here means the request deadline set in readHead expired.
    if (ec == beast::error::timeout || ec == net::error::operation_aborted || ec == net::error::connection_reset) {
        close();
        return;
    }
    if (ec) {
        // A body cut short (the client half-closed) or malformed chunking: unreadable.
        refuse(400, false);
        return;
    }
    dispatch();
}

void LocalHttpConnection::dispatch()
{
    auto& request = m_parser->get();
    HttpRequest forwarded;
    // find returns the first matching header, so a repeated X-Agent-Id keeps only its first value.
    if (auto agent = request.find("X-Agent-Id"); agent != request.end())
        forwarded.agentId = QString::fromUtf8(agent->value().data(), qsizetype(agent->value().size()));
    forwarded.body = std::move(request.body());
    // Read before the handler runs, because the answer's keep-alive follows the request.
    m_keepAlive = request.keep_alive();
    m_selfWhileHandling = shared_from_this();
    // The response is not subject to the request deadline while the handler works.
    m_stream.expires_never();
    // The state holds only a weak reference, so a responder kept elsewhere never keeps a closed
    // connection alive.
    auto state = std::make_shared<HttpResponder::State>(m_run.gate, weak_from_this());
    std::optional<HttpResponse> immediate;
    state->handlerThread = std::this_thread::get_id();
    state->immediate = &immediate;
    {
        // The responder may outlive the handler: keep only a weak hold on the state here, so
        // that a responder dropped inside the handler still answers (500) at once.
        std::weak_ptr<HttpResponder::State> watched = state;
        // A handler that answers synchronously fills immediate, and the write starts below. One
        // that stores the responder and answers later from another thread goes through PostGate
        // and then respond.
        m_run.handler(std::move(forwarded), HttpResponder(std::move(state)));
        // If the state still lives because a copy was kept, later answers from this thread must go
        // through the queue, since immediate is about to go out of scope.
        if (auto still = watched.lock())
            still->immediate = nullptr;
    }
    if (immediate)
        respond(std::move(*immediate));
}

void LocalHttpConnection::respond(HttpResponse response)
{
    // A second answer, or one that comes after close, is ignored; a null m_selfWhileHandling marks
    // that no answer is owed.
    if (m_closed || !m_selfWhileHandling)
        return;
    // Clearing the self-reference marks the answer as given, while the local keeps the connection
    // alive until write has taken its own reference.
    const auto self = std::move(m_selfWhileHandling);
    write(std::move(response), m_keepAlive);
}

void LocalHttpConnection::refuse(unsigned status, bool keepAlive)
{
    // Only a 405 names the allowed method.
    write(HttpResponse { status, {}, {} }, keepAlive, status == 405);
}

void LocalHttpConnection::write(HttpResponse response, bool keepAlive, bool allowPost)
{
    // Reset so that no header from the previous response on this connection carries over.
    m_response = {};
    m_response.version(m_version);
    m_response.result(response.status);
    if (!response.contentType.empty())
        m_response.set(http::field::content_type, response.contentType);
    if (allowPost)
        m_response.set(http::field::allow, "POST");
    m_response.body() = std::move(response.body);
    m_response.keep_alive(keepAlive);
    // Sets Content-Length from the body.
    m_response.prepare_payload();
    // The client must take the whole answer within requestTimeout.
    m_stream.expires_after(m_run.options.requestTimeout);
    http::async_write(
        m_stream, m_response, [self = shared_from_this(), keepAlive](const beast::error_code& ec, std::size_t) {
            if (self->m_closed)
                return;
            if (ec) {
                self->close();
                return;
            }
            if (keepAlive)
                self->readNext();
            else
                self->lingerThenClose();
        });
}

void LocalHttpConnection::lingerThenClose()
{
    // Closing with unread request bytes would send a reset that can destroy the answer
    // before the client reads it; half-close and drain instead, for a bounded time.
    beast::error_code ec;
    // Half-close: the client sees end of stream after the answer while we keep reading.
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
        close();
        return;
    }
    m_stream.expires_after(lingerTimeout);
    drain();
}

void LocalHttpConnection::drain()
{
    m_stream.async_read_some(
        net::buffer(m_drain), [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
            if (self->m_closed)
                return;
            // End of stream from the client, the two-second deadline or any failure ends the
            // linger.
            if (ec) {
                self->close();
                return;
            }
            self->drain();
        });
}

void LocalHttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Drops the self-reference held for a pending answer; the local keeps this object alive
    // through forget, after which only pending completions or responders hold references.
    const auto self = std::move(m_selfWhileHandling);
    m_stream.close();
    m_run.forget(this);
}

// ---- Run ----

std::expected<void, HookServerError> LocalHttpServer::Run::listen()
{
    const int port = options.port;
    if (auto checked = checkPortAvailable(port); !checked)
        return checked;
    beast::error_code ec;
    // Bound to loopback only, so the port is not reachable from other machines.
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    auto failed = [&] { return std::unexpected(HookServerError::portUnavailable(port, ec.value())); };
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return failed();
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (ec)
        return failed();
    acceptor.bind(endpoint, ec);
    if (ec)
        return failed();
    // Backlog of 256 pending connections.
    acceptor.listen(256, ec);
    if (ec)
        return failed();
    // Asks the socket rather than reusing port, so port 0 reports the port the system picked.
    boundPort = acceptor.local_endpoint(ec).port();
    return {};
}

void LocalHttpServer::Run::startThread()
{
    // The context is published before the first responder can exist. The accept queued before run
    // gives the context work, so run does not return at once.
    gate->context = &context;
    accept();
    thread = std::thread([this] {
        // run returns normally once no work remains, after closeEverything. An exception escaping
        // a handler ends serving and re-enters run, so that pending completions still finish and
        // their connections close.
        for (;;) {
            try {
                context.run();
                break;
            } catch (const std::exception& error) {
                endServing(QString::fromLocal8Bit(error.what()));
            } catch (...) {
                endServing(QStringLiteral("unknown error"));
            }
        }
        finished.set_value();
    });
}

void LocalHttpServer::Run::shutdown()
{
    // The server was never started, or has already shut down.
    if (!thread.joinable())
        return;
    {
        // Cleared under the lock first, so responders on other threads stop posting to a context
        // that is about to stop.
        std::lock_guard lock(gate->mutex);
        gate->context = nullptr;
    }
    auto done = finished.get_future();
    // closeEverything must run on the I/O thread, which owns every socket.
    net::post(context, [this] {
        stopping = true;
        closeEverything();
    });
    // Closing every socket completes every pending operation at once; the grace period only
    // guards against a handler that would not let go.
    if (done.wait_for(stopGrace) == std::future_status::timeout)
        context.stop();
    thread.join();
}

void LocalHttpServer::Run::closeEverything()
{
    beast::error_code ignored;
    acceptor.close(ignored);
    retryTimer.cancel();
    // Moved out first because each close calls forget, which erases from connections; erasing from
    // the map being iterated would invalidate the loop.
    auto all = std::move(connections);
    connections.clear();
    for (auto& [connection, weak] : all) {
        if (auto alive = weak.lock())
            alive->close();
    }
}

void LocalHttpServer::Run::accept()
{
    acceptor.async_accept(
        context, [this](const beast::error_code& ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void LocalHttpServer::Run::onAccept(const beast::error_code& ec, tcp::socket socket)
{
    // Accept completions that arrive after closeEverything land here and start nothing.
    if (stopping)
        return;
    if (!ec) {
        beast::error_code ignored;
        // Small answers go out without Nagle delay; a failure to set it is harmless.
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<LocalHttpConnection>(*this, std::move(socket));
        connections.emplace(connection.get(), connection);
        connection->start();
        // Re-arms for the next client, keeping one accept pending at a time.
        accept();
        return;
    }
    // The acceptor was closed.
    if (ec == net::error::operation_aborted)
        return;
    if (acceptCanRetry(ec)) {
        // Waits 100 ms and accepts again, for example once a descriptor frees up.
        retryTimer.expires_after(acceptRetryDelay);
        retryTimer.async_wait([this](const beast::error_code& waited) {
            if (!waited && !stopping)
                accept();
        });
        return;
    }
    // Any other accept error ends serving, with the error logged.
    endServing(QString::fromStdString(ec.message()));
}

void LocalHttpServer::Run::endServing(const QString& error)
{
    // Only the first cause is logged and acted on.
    if (stopping)
        return;
    stopping = true;
    qCCritical(options.logCategory).noquote() << options.unexpectedStopMessage + error;
    closeEverything();
}

// ---- LocalHttpServer ----

LocalHttpServer::LocalHttpServer(Options options, Handler handler)
    : m_options(std::move(options))
    , m_handler(std::move(handler))
{
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

std::expected<void, HookServerError> LocalHttpServer::start()
{
    if (m_run)
        return {};
    // If listen fails, run is destroyed here without a thread and m_run stays empty, so start may
    // be called again.
    auto run = std::make_unique<Run>(m_options, m_handler);
    if (auto listening = run->listen(); !listening)
        return listening;
    run->startThread();
    // Stored only after the thread has started, so isStarted implies serving.
    m_run = std::move(run);
    return {};
}

void LocalHttpServer::stop()
{
    if (!m_run)
        return;
    // shutdown joins the thread before the reset, so the thread never touches a freed Run.
    m_run->shutdown();
    m_run.reset();
}

int LocalHttpServer::port() const
{
    return m_run ? m_run->boundPort : m_options.port;
}
