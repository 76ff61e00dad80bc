#include "net/msg_receiver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/clogger.h"
#include "net/socket_io.h"
#include "net/socket_log_filter.h"
#include "net/socket_mgr.h"
#include "net/tcp_socket_client.h"

namespace Framework {

namespace {

// The peer closed the stream, or sent something no byte message can be.
class StreamEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorText(const std::exception& e) {
    if (auto* se = dynamic_cast<const script::ScriptError*>(&e)) return se->ToString();
    return e.what();
}

std::string CurrentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return ErrorText(e);
    } catch (...) {
        return "unknown error";
    }
}

std::string HeaderBytes(const uint8_t* header, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string(header[i]);
    }
    return text;
}

}  // namespace

std::shared_ptr<ByteMsgReceiver> ByteMsgReceiver::Create(SocketClient& client) {
    std::shared_ptr<ByteMsgReceiver> receiver(new ByteMsgReceiver(client));
    receiver->thread = std::jthread([r = receiver.get(), sock = receiver->socket] { r->Run(sock); });
    return receiver;
}

ByteMsgReceiver::ByteMsgReceiver(SocketClient& client)
    : version_(client.Version()),
      socketClient(client.weak_from_this()),
      socket(client.GetSocket()),
      socketType(client.GetClientType()) {
    createPacket = SocketFactory::Config() ? SocketFactory::Config()->CreateIMsgPacket
                                           : SocketCO::PacketKind([] { return ByteMsgPacket::GetInstance(); });
    if (SocketMgr* mgr = SocketMgr::Instance()) logFilter = mgr->LogFilter();
}

ByteMsgReceiver::~ByteMsgReceiver() {
    running = false;
    WakeReader();
    if (socket) socket->Close();
    if (thread.joinable()) thread.join();
}

void ByteMsgReceiver::Enqueue(std::shared_ptr<IMsgPacket> message) {
    const size_t cost = message ? Cost(*message) : 0;
    std::unique_lock<std::mutex> lock(receiveLock);
    receiveQueue.push_back(std::move(message));
    arrived.fetch_add(1, std::memory_order_release);
    queuedBytes += cost;
    if (cost == 0 || queuedBytes < QUEUE_LIMIT) return;
    const size_t full = queuedBytes;
    lock.unlock();
    CLogger::Log(Tag() + " receive queue full (" + std::to_string(full) +
                 " bytes): reading paused until the messages are dispatched");
    lock.lock();
    // Half drained, not one message: a connection that keeps the queue full then wakes this thread
    // once per many messages instead of once per message.
    room.wait(lock, [this] { return !running.load() || queuedBytes <= QUEUE_LIMIT / 2; });
}

void ByteMsgReceiver::WakeReader() {
    { std::lock_guard<std::mutex> guard(receiveLock); }
    room.notify_all();
}

namespace {

// Reads the stream in large pieces: one read often brings several messages, so a busy connection costs
// far fewer system calls than one read per header and one per body.
class StreamReader {
public:
    explicit StreamReader(ISocket& socket) : socket_(socket), buffer_(kCapacity) {}

    size_t Available() const { return end_ - start_; }
    const uint8_t* Data() const { return buffer_.data() + start_; }
    void Consume(size_t n) { start_ += n; }

    // One read into the buffer; the count read (0: the peer closed).
    size_t ReadMore() {
        if (start_ == end_) {
            start_ = end_ = 0;
        } else if (end_ == buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        size_t got = socket_.Receive(buffer_.data() + end_, buffer_.size() - end_);
        end_ += got;
        return got;
    }

    // Fills `out` whole: first from the buffer, then with direct reads for what a buffer cannot hold.
    // Throws StreamEnded (with the offsets) when the peer closes on the way.
    void ReadBody(std::vector<uint8_t>& out) {
        size_t offset = std::min(Available(), out.size());
        std::memcpy(out.data(), Data(), offset);
        Consume(offset);
        while (offset < out.size()) {
            const size_t remaining = out.size() - offset;
            size_t got;
            if (remaining < kCapacity / 2) {
                got = ReadMore();  // may bring the next messages along
                size_t take = std::min(Available(), remaining);
                std::memcpy(out.data() + offset, Data(), take);
                Consume(take);
                offset += take;
            } else {
                got = socket_.Receive(out.data() + offset, remaining);
                offset += got;
            }
            if (got == 0) {
                throw StreamEnded("read_offset:" + std::to_string(offset) + ",needReadBuffLen:" +
                                  std::to_string(remaining) + ",readCount:0");
            }
        }
    }

private:
    static constexpr size_t kCapacity = 64 * 1024;
    ISocket& socket_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace

void ByteMsgReceiver::Run(std::shared_ptr<ISocket> sock) {
    // Nothing may leave this thread (it would end the program): whatever fails while receiving ends
    // the connection through the one loss report at the end.
    if (sock) {
        try {
            Receive(*sock);
        } catch (...) {
            try {
                if (running) CLogger::Log(Tag() + " " + CurrentErrorText(), "#FF00FF");
            } catch (...) {
            }
        }
    }
    try {
        LostConnect();
    } catch (...) {
        // Out of memory for the loss mark: nothing more can be done from here.
    }
}

void ByteMsgReceiver::Receive(ISocket& sock) {
    constexpr size_t kHead = ByteMsgPacket::RECEIVE_HEADER_SIZE;
    StreamReader reader(sock);
    while (running) {
        std::shared_ptr<IMsgPacket> message;
        try {
            // The header may come in any number of pieces; only a closed stream or an error ends it.
            for (int attempt = 0; reader.Available() < kHead; ++attempt) {
                size_t got = reader.ReadMore();
                if (attempt > 0) {
                    size_t n = std::min(reader.Available(), kHead);
                    CLogger::Log(": RECEIVE_HEADER_SIZE = " + std::to_string(n) + ";retry " + std::to_string(attempt) +
                                 ";\n content:(" + HeaderBytes(reader.Data(), n) + ")\n");
                }
                if (got == 0) throw StreamEnded("the server closed the connection");
            }
            message = createPacket();
            message->parseHead(std::span<const uint8_t>(reader.Data(), kHead));
            reader.Consume(kHead);
        } catch (const SocketError& e) {
            if (running) {
                CLogger::Log(Tag() + " error code =" + std::to_string(e.code()) + "@SocketException " + e.what(),
                             "#FF00FF");
            }
            break;
        } catch (const std::exception& e) {
            if (running) CLogger::Log(Tag() + " " + ErrorText(e), "#FF00FF");
            break;
        }

        const int64_t packetSize = message->PacketSize();
        const int64_t bodyLength = packetSize + 4 - static_cast<int64_t>(kHead);
        auto ids = [&] {
            return "extId:" + std::to_string(message->ExtId()) + ",cmd:" + std::to_string(message->Cmd());
        };
        if (packetSize < 8) {
            // Fewer bytes than the header itself: the stream cannot be followed any further.
            CLogger::LogWarn(ids() + ",packet size " + std::to_string(packetSize) + " < 8 ");
            break;
        }
        if (bodyLength > ByteMsgPacket::MAX_RECV_SIZE) {
            CLogger::LogWarn(ids() + ",packet size > " + std::to_string(ByteMsgPacket::MAX_RECV_SIZE) + " ");
            break;
        }
        std::vector<uint8_t> body;
        if (bodyLength > 0) {
            body.resize(static_cast<size_t>(bodyLength));
            try {
                reader.ReadBody(body);
            } catch (const SocketError& e) {
                if (running) {
                    CLogger::Log(ids() + ",errorCode" + std::to_string(e.code()) + ",errorContent:" + Tag() +
                                     " SocketException " + e.what(),
                                 "#FF00FF");
                }
                break;
            } catch (const std::exception& e) {
                if (running) CLogger::Log(ids() + ",errorContent:" + Tag() + "  " + ErrorText(e), "#FF00FF");
                break;
            }
        }
        message->Buffer(std::move(body));
        if (CLogger::enableLog && (!logFilter || logFilter->NeedLog(message->ExtId(), message->Cmd()))) {
            // Traffic lines carry the header only, never the body.
            CLogger::Log("<== Receiver Message,extId=" + std::to_string(message->ExtId()) +
                             ",cmd=" + std::to_string(message->Cmd()) +
                             ",status=" + std::to_string(message->ResultCode()) +
                             ",size=" + std::to_string(packetSize) +
                             ",downTag=" + std::to_string(message->DownTag()),
                         message->ResultCode() < 2 ? "#00FF00" : "#FFA500");
        }
        Enqueue(std::move(message));
    }
}

void ByteMsgReceiver::LostConnect() {
    running = false;
    // The loss mark is queued before the line is written, so whoever reads the line finds the mark
    // behind the last message; the mark also matters more than its log line.
    Enqueue(nullptr);
    try {
        CLogger::Log("reciever LostConnect,version=" + std::to_string(version_), "#ff0000");
    } catch (...) {
    }
}

void ByteMsgReceiver::Update() {
    if (ParsingQueue.empty() && arrived.load(std::memory_order_acquire) == 0) return;  // nothing new: no lock
    auto keep = shared_from_this();  // a handler may close the connection that owns this receiver
    if (arrived.load(std::memory_order_acquire) != 0) {
        std::lock_guard<std::mutex> guard(receiveLock);
        while (!receiveQueue.empty()) {
            ParsingQueue.push_back(std::move(receiveQueue.front()));
            receiveQueue.pop_front();
        }
        arrived.store(0, std::memory_order_relaxed);
    }
    // What is dispatched here makes room for the receive thread, whichever way this call ends.
    size_t released = 0;
    struct Release {
        ByteMsgReceiver& self;
        size_t& bytes;
        ~Release() {
            if (bytes == 0) return;
            bool wake;
            {
                std::lock_guard<std::mutex> guard(self.receiveLock);
                self.queuedBytes -= std::min(bytes, self.queuedBytes);
                wake = self.queuedBytes <= QUEUE_LIMIT / 2;
            }
            if (wake) self.room.notify_all();
        }
    } release{*this, released};
    int count = 0;
    while (!ParsingQueue.empty()) {
        std::shared_ptr<IMsgPacket> message = std::move(ParsingQueue.front());
        ParsingQueue.pop_front();
        if (!message) {
            DoLostConnect();
            return;
        }
        released += Cost(*message);
        if (auto client = socketClient.lock(); client && client->MsgHandler()) {
            try {
                client->MsgHandler()(message, socketType);
            } catch (const std::exception& e) {
                CLogger::LogError("ProcessReceiveQueue error:" + ErrorText(e));
            }
        }
        if (running) {
            ++count;
            SocketMgr* mgr = SocketMgr::Instance();
            int limit = mgr ? mgr->Throughput : 1;
            if (count >= limit) return;  // also when the limit is 0 or less: one per frame
        }
    }
}

void ByteMsgReceiver::DoLostConnect() {
    CLogger::Log(Tag() + " receiver DoLostConnect,version=" + std::to_string(version_), "#ff0000");
    if (auto client = socketClient.lock()) client->OnLostConnect(this);
    Destroy();
}

void ByteMsgReceiver::Destroy() {
    socketClient.reset();
    ParsingQueue.clear();
}

void ByteMsgReceiver::Disconnect() {
    running = false;
    thread.request_stop();
    WakeReader();
    // The connection closes the socket right after, which wakes the blocked read; what has arrived so
    // far is handed on now, without the per-frame limit.
    Update();
}

}  // namespace Framework
