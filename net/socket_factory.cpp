/*
 * Keeps one table of maker functions and answers each request for a connection, a receiver, a
 * sender or a message by calling the matching entry. Init has to run first, since the requests go
 * through Checked, which throws without a table. The table is filled completely before
 * curSocketCfg points to it, and running Init again replaces it for later requests.
 */
#include "net/socket_factory.h"

#include <stdexcept>

#include "net/kcp_client.h"
#include "net/msg_receiver.h"
#include "net/msg_sender.h"
#include "net/tcp_socket_client.h"

namespace Framework {

void SocketFactory::Init() {
    auto cfg = std::make_shared<SocketCO>();
    cfg->socketClientClass = [](int socketType, SocketMsgHandler handler) -> std::shared_ptr<ISocketClient> {
        return std::make_shared<SocketClient>(socketType, std::move(handler));
    };
    cfg->kcpClientClass = [](int socketType, SocketMsgHandler handler) -> std::shared_ptr<ISocketClient> {
        return std::make_shared<KcpClient>(socketType, std::move(handler));
    };
    cfg->msgReceiveClass = [](SocketClient& client) -> std::shared_ptr<IMsgReceiver> {
        return ByteMsgReceiver::Create(client);
    };
    // Create starts the write thread after a shared_ptr owns the sender, because ReportLost may
    // call weak_from_this from that thread.
    cfg->msgSenderClass = [](SocketClient& client) -> std::shared_ptr<IMsgSender> {
        return ByteMsgSender::Create(client);
    };
    cfg->CreateIMsgPacket = [] { return ByteMsgPacket::GetInstance(); };
    curSocketCfg = std::move(cfg);
}

const SocketCO& SocketFactory::Checked() {
    if (!curSocketCfg) throw std::logic_error("SocketFactory: no socket configuration; call SocketMgr.Init first");
    return *curSocketCfg;
}

std::shared_ptr<ISocketClient> SocketFactory::GetSocketClient(int socketType, SocketMsgHandler handler) {
    const auto& kind = Checked().GetSocketClass(socketType);
    // An empty maker gives null here instead of std::bad_function_call from the call below.
    if (!kind) return nullptr;
    return kind(socketType, std::move(handler));
}

std::shared_ptr<IMsgReceiver> SocketFactory::GetMsgReceiver(int /*socketType*/, SocketClient& client) {
    return Checked().msgReceiveClass(client);
}

std::shared_ptr<IMsgSender> SocketFactory::GetMsgSender(int /*socketType*/, SocketClient& client) {
    return Checked().msgSenderClass(client);
}

std::shared_ptr<IMsgPacket> SocketFactory::GetMsgPackage(int /*socketType*/) { return Checked().CreateIMsgPacket(); }

}  // namespace Framework
