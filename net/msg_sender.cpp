#include "net/msg_sender.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/clogger.h"
#include "core/game_device.h"
#include "core/main_thread_runner.h"
#include "net/socket_io.h"
#include "net/socket_log_filter.h"
#include "net/socket_mgr.h"
#include "net/tcp_socket_client.h"
#include "net/thread_errors.h"

namespace Framework {

namespace {

// A message that cannot go out; it is dropped and the rest of its batch still goes.
class Dropped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long an idle send thread watches for the next message before it sleeps.
constexpr std::chrono::microseconds SPIN{20};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

size_t ByteMsgSender::Cost(const IMsgPacket& message) {
    // Only what stays the same from SendMsg until the write: the same message is counted in and out.
    size_t body = 0;
    if (auto* bytes = dynamic_cast<const ByteMsgPacket*>(&message)) body = bytes->SendDataSize();
    return body + ByteMsgPacket::SEND_HEADER_SIZE + MESSAGE_COST;
}

std::shared_ptr<ByteMsgSender> ByteMsgSender::Create(SocketClient& client) {
    std::shared_ptr<ByteMsgSender> sender(new ByteMsgSender(client));
    sender->thread = std::jthread([s = sender.get(), sock = sender->socket] { s->Run(sock); });
    return sender;
}

ByteMsgSender::ByteMsgSender(SocketClient& client)
    : version_(client.Version()),
      socketClient(client.weak_from_this()),
      socket(client.GetSocket()),
      socketType(client.GetClientType()),
      status(client.StatusCell()) {
    if (SocketMgr* mgr = SocketMgr::Instance()) logFilter = mgr->LogFilter();
}

ByteMsgSender::~ByteMsgSender() {
    running = false;
    { std::lock_guard<std::mutex> guard(sendLock); }
    sendWake.notify_all();
    if (socket) socket->Close();
    if (thread.joinable()) thread.join();
}

void ByteMsgSender::SendMsg(std::shared_ptr<IMsgPacket> packet) {
    if (!packet || !running.load()) return;  // a lost connection: its report is on the way
    const size_t cost = Cost(*packet);
    const size_t waiting = queuedBytes.load();
    if (waiting > 0 && waiting + cost > QUEUE_LIMIT) {
        // The server has stopped reading: the connection is as good as lost.
        CLogger::LogWarn(Tag() + " send queue full (" + std::to_string(waiting) +
                         " bytes not written): the server reads nothing, the connection is lost");
        running = false;
        {
            std::lock_guard<std::mutex> guard(sendLock);
            sendQueue.clear();
            queued.store(0);
        }
        sendWake.notify_all();
        ReportLost();
        return;
    }
    queuedBytes.fetch_add(cost);
    {
        std::lock_guard<std::mutex> guard(sendLock);
        sendQueue.push_back(std::move(packet));
        queued.fetch_add(1);
    }
    sendWake.notify_one();
}

void ByteMsgSender::Disconnect() {
    running = false;
    { std::lock_guard<std::mutex> guard(sendLock); }
    sendWake.notify_all();
}

void ByteMsgSender::Run(std::shared_ptr<ISocket> sock) {
    // Nothing may leave this thread (it would end the program): whatever fails here ends the connection
    // through the one loss report at the end.
    try {
        Send(sock.get());
    } catch (...) {
        running = false;
        Quietly([&] {
            if (GameDevice::isRunning && CLogger::enableLog)
                CLogger::Log(Tag() + " send exception:" + CurrentErrorText(), "#ff0000");
        });
    }
    Quietly([&] { LostConnect(); });
}

void ByteMsgSender::Send(ISocket* sock) {
    std::deque<std::shared_ptr<IMsgPacket>> batch;
    while (running) {
        if (queued.load() == 0) {
            // A message often follows the last one closely: watch the count for a few microseconds
            // before sleeping. No yielding: on a busy machine a yield gives the processor away for a
            // whole time slice, during which the next message waits unseen.
            const auto spinEnd = std::chrono::steady_clock::now() + SPIN;
            for (int i = 1; queued.load(std::memory_order_relaxed) == 0 && running.load(std::memory_order_relaxed); ++i) {
                CpuRelax();
                if (i % 64 == 0 && std::chrono::steady_clock::now() >= spinEnd) break;
            }
            if (queued.load() != 0) continue;
            // Idle: sleep until SendMsg or Disconnect wakes the thread.
            std::unique_lock<std::mutex> lock(sendLock);
            sendWake.wait(lock, [this] { return queued.load() != 0 || !running.load(); });
            continue;
        }
        batch.clear();
        {
            std::lock_guard<std::mutex> guard(sendLock);
            batch.swap(sendQueue);
            queued.store(0);
        }
        while (running && !batch.empty()) {
            IMsgPacket& m = *batch.front();
            const size_t cost = Cost(m);
            try {
                m.Serialize();
                const std::vector<uint8_t>& buf = m.Buffer();
                if (buf.empty()) {
                    CLogger::Log("send_buf == null || send_buf.Length == 0");
                    batch.pop_front();
                    queuedBytes.fetch_sub(cost);
                    continue;
                }
                if (CLogger::enableLog && (!logFilter || logFilter->NeedLog(m.ExtId(), m.Cmd()))) {
                    CLogger::Log("==> Sender Auto Serialize Message,extId=" + std::to_string(m.ExtId()) +
                                 ",cmd=" + std::to_string(m.Cmd()) + ",size=" + std::to_string(m.PacketSize()));
                }
                if (m.PacketSize() > ByteMsgPacket::MAX_SEND_SIZE) {
                    throw Dropped("==> Sender Message Out of Limit Size,extId=" + std::to_string(m.ExtId()) +
                                  ",cmd=" + std::to_string(m.Cmd()) + ",size=" + std::to_string(m.PacketSize()));
                }
                if (!sock || !sock->Connected() || status->load() != SocketStatus::Connected) {
                    throw Dropped(Tag() + " cannot send due to connection lost");
                }
                // A short write is not an error: the rest goes out in further writes.
                size_t sent = 0;
                while (sent < buf.size()) {
                    size_t n = sock->Send(buf.data() + sent, buf.size() - sent);
                    if (n == 0) throw SocketError(0, "send wrote nothing");
                    sent += n;
                }
                batch.pop_front();
                queuedBytes.fetch_sub(cost);
            } catch (const Dropped& e) {
                Quietly([&] {
                    if (GameDevice::isRunning && CLogger::enableLog) {
                        CLogger::Log(Tag() + " send exception:" + e.what(), "#ff0000");
                    }
                });
                batch.pop_front();
                queuedBytes.fetch_sub(cost);
            } catch (...) {
                // The stream is broken (possibly mid-message): the connection ends.
                running = false;
                Quietly([&] {
                    if (GameDevice::isRunning && CLogger::enableLog) {
                        CLogger::Log(Tag() + " send exception:" + CurrentErrorText(), "#ff0000");
                    }
                });
            }
        }
    }
}

void ByteMsgSender::LostConnect() {
    running = false;
    Quietly([&] { CLogger::Log(Tag() + " sender LostConnect ", "#ff0000"); });
    if (GameDevice::isRunning) {
        ReportLost();
    } else {
        // Quitting: nobody will read a report; drop what is still queued here.
        std::lock_guard<std::mutex> guard(sendLock);
        sendQueue.clear();
        queued.store(0);
        queuedBytes.store(0);
    }
}

void ByteMsgSender::ReportLost() {
    if (lossReported.exchange(true)) return;
    std::weak_ptr<ByteMsgSender> weak = weak_from_this();
    int type = socketType;
    MainThreadRunner::RunOnMainThread([weak, type] {
        if (MainThreadRunner* runner = MainThreadRunner::Instance()) {
            runner->WaitOneFrame([weak, type] { DoLostConnect(weak, type); });
        }
    });
}

void ByteMsgSender::DoLostConnect(const std::weak_ptr<ByteMsgSender>& weak, int socketType) {
    CLogger::Log(std::to_string(socketType) + " sender DoLostConnect ", "#ff0000");
    auto self = weak.lock();
    if (!self) return;
    if (auto client = self->socketClient.lock()) client->OnLostConnect(self.get());
    self->Destroy();
}

void ByteMsgSender::Destroy() {
    socketClient.reset();
    std::lock_guard<std::mutex> guard(sendLock);
    sendQueue.clear();
    queued.store(0);
    queuedBytes.store(0);
}

}  // namespace Framework
