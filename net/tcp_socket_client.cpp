/*
 * Runs one TCP connection through its life: an asynchronous connect, traffic while connected, and
 * the close. BeginConnect starts an attempt whose completion comes back to the main thread in
 * AsyncConnectCallBack; that makes the sender and receiver and reports the result, while the
 * monitor ends an attempt that takes too long. The end of an attempt, by completion or time-out,
 * raises version_, so late completions and reports can be told apart. Destroy is the common way
 * down, and Status runs the disconnect callbacks when the connection leaves Connected.
 */
#include "net/tcp_socket_client.h"

#include <stdexcept>
#include <utility>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "net/socket_factory.h"

namespace Framework {

const char* SocketStatusName(SocketStatus status) {
    switch (status) {
        case SocketStatus::DisConnect: return "DisConnect";
        case SocketStatus::Connecting: return "Connecting";
        case SocketStatus::Connected: return "Connected";
    }
    return "Unknown";
}

namespace {

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

std::string ErrorText(const std::exception& e) {
    if (auto* se = dynamic_cast<const script::ScriptError*>(&e)) return se->ToString();
    return e.what();
}

}  // namespace

SocketClient::SocketClient(int socketType, SocketMsgHandler handler)
    : status(std::make_shared<std::atomic<SocketStatus>>(SocketStatus::DisConnect)),
      socketType(socketType),
      msgHandler(std::move(handler)) {}

SocketClient::~SocketClient() {
    // No callbacks from here: the owner is going away. Closing the sockets wakes every thread, and the
    // receiver, sender and connect waiter are joined as they are released.
    if (asyHandler && asyHandler->socket) asyHandler->socket->Close();
    if (socket) socket->Close();
    msgReceiver.reset();
    msgSender.reset();
    if (connectWaiter.joinable()) connectWaiter.join();
}

void SocketClient::SetConnectCallback(script::LuaFunction function, script::LuaTable target) {
    connectLuaHandler = script::LuaCallback(std::move(function), std::move(target));
}

void SocketClient::SetDisConnectCallback(script::LuaFunction function, script::LuaTable target) {
    disconnectLuaHandler = script::LuaCallback(std::move(function), std::move(target));
}

// Setting the current status again does nothing. Only leaving Connected runs the disconnect
// callbacks; a failed attempt goes from Connecting to DisConnect without them and is reported
// through the connect callback. The value is stored first, so a callback already reads the new
// status.
void SocketClient::Status(SocketStatus value) {
    SocketStatus previous = status->load();
    if (value == previous) return;
    status->store(value);
    CLogger::Log(Tag() + " status:" + SocketStatusName(value));
    if (previous == SocketStatus::Connected) InvokDisConnectCallBack();
}

void SocketClient::InvokDisConnectCallBack() {
    if (disconnectCallback) disconnectCallback(socketType);
    if (disconnectLuaHandler) disconnectLuaHandler.Call(socketType);
}

void SocketClient::InvokConnectCallBack(bool ok) {
    CLogger::Log(Tag() + " ConnectSucc " + TrueFalse(ok), "#FF00FF");
    if (connectCallBack) connectCallBack(socketType, ok);
    if (connectLuaHandler) connectLuaHandler.Call(socketType, ok);
}

bool SocketClient::BeginConnect(const std::string& ip, int port) {
    auto refuse = [this](const char* why) {
        if (CLogger::enableLog && CLogger::enableWarnLog) CLogger::LogWarn(Tag() + why);
        return false;
    };
    if (Status() == SocketStatus::Connecting) return refuse(" Socket is connecting.");
    if (Status() == SocketStatus::Connected) return refuse(" Socket is already connected.");
    // A DisConnect during a connect sets the status back at once, but asyHandler stays until that
    // attempt's completion has run, and new attempts are refused until then.
    if (asyHandler) return refuse(" Socket is waiting system callback.");

    std::optional<IPEndPoint> endPoint = IPEndPoint::Parse(ip, port);
    if (!endPoint) {
        CLogger::Log(Tag() + " IP or port Error " + ip + ":" + std::to_string(port));
        return false;
    }

    // Clears leftovers, such as the socket a timed-out attempt closed but kept. The status is
    // already DisConnect here, so no disconnect callback runs.
    Destroy();
    CLogger::Log(endPoint->ipv6 ? "==============link network is ipv6============"
                                : "==============link network is ipv4============");
    std::shared_ptr<ISocket> created;
    try {
        created = CurrentSocketProvider().CreateTcp(endPoint->ipv6);
    } catch (const std::exception& e) {
        CLogger::LogError(Tag() + " cannot create a socket: " + e.what());
        return false;
    }
    socket = created;
    Status(SocketStatus::Connecting);
    CLogger::Log(Tag() + " Connect,ip=" + ip + ",port=" + std::to_string(port) + ",verson=" + std::to_string(version_));

    // The completion and the monitor run on the main thread through the runner; make sure it exists.
    MainThreadRunner::Instance();
    // The previous waiter has queued its completion already (asyHandler was cleared by it).
    if (connectWaiter.joinable()) connectWaiter.join();

    // The attempt has its own hold on the socket and its starting version, so the completion can
    // still judge and close it after Destroy has let go of the member.
    auto context = std::make_shared<ConnectingContext>();
    context->socket = created;
    context->version = version_;
    asyHandler = context;

    // Weak, so that a waiting thread or a queued completion does not keep a dropped client alive;
    // with a strong hold, the last release could fall on the waiter thread, which would then have
    // to join itself.
    std::weak_ptr<SocketClient> weak = weak_from_this();
    auto complete = [weak, context] {
        if (auto self = weak.lock()) self->AsyncConnectCallBack(context);
    };
    if (created->StartConnect(*endPoint)) {
        context->completed = true;
        MainThreadRunner::RunOnMainThread(complete);
    } else {
        connectWaiter = std::jthread([context, complete] {
            // Nothing may leave this thread; a completion that cannot be queued leaves the attempt to
            // the connect monitor.
            try {
                context->socket->WaitConnect();
                // Set before the completion is queued, so a monitor that fires in between leaves
                // the attempt to that completion.
                context->completed = true;
                MainThreadRunner::RunOnMainThread(complete);
            } catch (...) {
            }
        });
    }
    if (!context->completed) StartConnectionMonitor(context, version_);
    return true;
}

void SocketClient::StartConnectionMonitor(std::shared_ptr<ConnectingContext> context, int version) {
    MainThreadRunner* runner = MainThreadRunner::Instance();
    if (!runner) return;
    std::weak_ptr<SocketClient> weak = weak_from_this();
    runner->WaitAndExecute(monitorWait, [weak, context, version] {
        auto self = weak.lock();
        if (!self) return;
        if (context->completed || self->Status() == SocketStatus::Connected || self->version_ != version) return;
        try {
            CLogger::Log(self->Tag() + " targetSocket beginconnect time out, close it,version=" + std::to_string(version));
            context->socket->Close();
            // Makes the attempt stale: one started at version 4 leaves version_ at 5, so its late
            // completion takes the mismatch path and does not report the failure a second time.
            self->version_ += 1;
            if (auto r = std::exchange(self->msgReceiver, nullptr)) r->Disconnect();
            if (auto s = std::exchange(self->msgSender, nullptr)) s->Disconnect();
            self->Status(SocketStatus::DisConnect);
            // asyHandler is still set here, so a BeginConnect made from this callback is refused
            // until the late completion has run.
            self->InvokConnectCallBack(false);
        } catch (const std::exception& e) {
            CLogger::Log(self->Tag() + " socket close error " + ErrorText(e));
        }
    });
}

void SocketClient::AsyncConnectCallBack(const std::shared_ptr<ConnectingContext>& context) {
    const int v = context->version;
    // Cleared first so that a callback run from here can start the next attempt.
    asyHandler.reset();
    CLogger::Log(Tag() + " AsyncConnectCallBack call by system,connectingVersion=" + std::to_string(v));
    bool contextConnected = context->socket && context->socket->Connected();
    CLogger::Log(Tag() + " AsyncConnectCallBack End:Status=" + SocketStatusName(Status()) +
                 ",socket.Connected=" + TrueFalse(contextConnected));

    // After a time-out the monitor has already reported the failure. Only the context's own socket
    // is finished and closed; the status and the callbacks are left alone.
    if (v != version_) {
        CLogger::Log(Tag() + " Version has changed before this AsyncConnectCallBack,connecting=" + std::to_string(v) +
                     ",now=" + std::to_string(version_));
        CLogger::Log(Tag() + " Do EndConnect");
        try {
            context->socket->EndConnect();
        } catch (const std::exception& e) {
            CLogger::Log(Tag() + " EndConnect error!\n" + ErrorText(e));
        }
        CLogger::Log(Tag() + " Do EndConnect Done");
        try {
            context->socket->Close();
        } catch (const std::exception& e) {
            CLogger::Log(Tag() + " Exception happened when context.socket.Close\n" + ErrorText(e));
        }
        return;
    }

    // Has its own try because both the close and the callback can run script code that throws, and
    // this is called from the catch blocks below.
    auto fail = [this] {
        try {
            Destroy();
            InvokConnectCallBack(false);
        } catch (const std::exception& e2) {
            CLogger::Log(Tag() + " Exception happened after Connecting error!\n" + ErrorText(e2));
        }
    };
    try {
        // Raised before the sender and receiver are made, since OnLostConnect accepts a report
        // only from a side whose version equals version_. An attempt started at 0 thus runs its
        // connection as version 1.
        version_ += 1;
        CLogger::Log(Tag() + " Same version,socket.Connected=" + TrueFalse(socket && socket->Connected()));
        CLogger::Log(Tag() + " Do EndConnect");
        // DisConnect during the connect resets the socket but not the version, so that case
        // arrives here and ends as a failed connect.
        if (!socket) throw std::logic_error("the connection was closed while connecting");
        try {
            socket->EndConnect();
        } catch (const std::exception& e) {
            CLogger::Log(Tag() + " EndConnect error!\n" + ErrorText(e));
        }
        CLogger::Log(Tag() + " Do EndConnect Done");
        if (socket->Connected()) {
            msgSender = SocketFactory::GetMsgSender(socketType, *this);
            msgReceiver = SocketFactory::GetMsgReceiver(socketType, *this);
            // Both sides exist before the status changes, and the status changes before the
            // callback, because SendMsg needs both and the callback may send at once. If a
            // callback throws, the catch below closes the new connection, and the callbacks can
            // then hear of a disconnect and a failed connect.
            Status(SocketStatus::Connected);
            InvokConnectCallBack(true);
        } else {
            Destroy();
            InvokConnectCallBack(false);
        }
    } catch (const SocketError& e) {
        CLogger::Log(Tag() + " Connecting error!\nerror code=" + std::to_string(e.code()) + "@" + e.what());
        fail();
    } catch (const std::exception& e) {
        CLogger::Log(Tag() + " Connecting error!\n" + ErrorText(e));
        fail();
    }
}

void SocketClient::OnLostConnect(IMsgProcesser* whickReportLost) {
    // Only the current receiver or sender may close the connection: a late report from the threads of
    // an earlier connection (one the scripts replaced in their disconnect callback) changes nothing.
    if (!whickReportLost || whickReportLost->Version() != version_) return;
    // Needed besides the version, because Destroy leaves version_ as it is. Once both sides are
    // taken out, a second report, say from the sender after the receiver, matches neither pointer
    // and is ignored.
    if (whickReportLost != msgReceiver.get() && whickReportLost != msgSender.get()) return;
    Destroy();
}

void SocketClient::SendMsg(std::shared_ptr<IMsgPacket> packet) {
    if (Status() == SocketStatus::Connected && msgSender) {
        msgSender->SendMsg(std::move(packet));
        return;
    }
    CLogger::LogWarn(Tag() + " DisConnect!!!  Dispose IMsgPacket====> ExtId=" + std::to_string(packet->ExtId()) +
                     ", CmdId=" + std::to_string(packet->Cmd()));
}

void SocketClient::Update() {
    // Held for the call: a handler may close the connection, or the scripts may drop it, meanwhile.
    auto keep = shared_from_this();
    // Local copies keep each side alive if its own update closes the connection. The receiver is
    // read after the sender has run, so a close in between skips it.
    if (auto s = msgSender) s->Update();
    if (auto r = msgReceiver) r->Update();
}

void SocketClient::Destroy() {
    // Each side is taken out before it is stopped, so a nested close (a handler or callback that closes
    // again during the final dispatch) finds nothing left and the disconnect callbacks run once.
    std::shared_ptr<IMsgReceiver> receiver = std::exchange(msgReceiver, nullptr);
    std::shared_ptr<IMsgSender> sender;
    if (receiver) receiver->Disconnect();  // dispatches what was received so far
    // Taken out only after the receiver's last dispatch: the status is still Connected then, so a
    // reply sent by a handler still reaches the sender.
    sender = std::exchange(msgSender, nullptr);
    if (sender) sender->Disconnect();
    if (socket) {
        try {
            socket->Close();
            socket.reset();
        } catch (const std::exception& e) {
            CLogger::Log(Tag() + " socket close error:" + ErrorText(e));
        }
    }
    // The threads end now that the socket is shut down; they are joined as the sides are released.
    receiver.reset();
    sender.reset();
    // Comes last because its callbacks may start a new connection, and the old sides have been
    // released by now.
    Status(SocketStatus::DisConnect);
}

void SocketClient::NoDelay(int, int, int, int) {
    // The socket exists from BeginConnect on, even while still connecting, until the close.
    if (!socket) throw std::logic_error(Tag() + " NoDelay: the connection has no socket");
    socket->SetNoDelay(true);
}

void SocketClient::SetTimeout(int timeout) {
    if (!socket) throw std::logic_error(Tag() + " SetTimeout: the connection has no socket");
    socket->SetReceiveTimeout(timeout);
}

}  // namespace Framework
