#pragma once
// The socket configuration: which connection, receiver, sender and message kinds the manager makes.
// Socket types below 10 get the TCP connection with the byte-message receiver and sender; types from 10
// up get the KCP connection over UDP.

#include <functional>
#include <memory>

#include "net/socket_client.h"

namespace Framework {

class SocketClient;

struct SocketCO {
    using ClientKind = std::function<std::shared_ptr<ISocketClient>(int socketType, SocketMsgHandler handler)>;
    using ReceiverKind = std::function<std::shared_ptr<IMsgReceiver>(SocketClient& client)>;
    using SenderKind = std::function<std::shared_ptr<IMsgSender>(SocketClient& client)>;
    using PacketKind = std::function<std::shared_ptr<IMsgPacket>()>;

    ClientKind socketClientClass;  // TCP
    ClientKind kcpClientClass;     // KCP
    ReceiverKind msgReceiveClass;
    SenderKind msgSenderClass;
    PacketKind CreateIMsgPacket;

    // The connection kind of a socket type; the choice depends on the type alone.
    const ClientKind& GetSocketClass(int socketType) const {
        return socketType < 10 ? socketClientClass : kcpClientClass;
    }
};

// Main thread only. The receive threads take their message kind when they are created.
class SocketFactory {
public:
    SocketFactory() = delete;

    static void Init();
    static bool IsInit() { return curSocketCfg != nullptr; }
    static const std::shared_ptr<const SocketCO>& Config() { return curSocketCfg; }

    // A new connection, or null when the type's kind does not exist. Throws std::logic_error before Init.
    static std::shared_ptr<ISocketClient> GetSocketClient(int socketType, SocketMsgHandler handler);
    static std::shared_ptr<IMsgReceiver> GetMsgReceiver(int socketType, SocketClient& client);
    static std::shared_ptr<IMsgSender> GetMsgSender(int socketType, SocketClient& client);
    static std::shared_ptr<IMsgPacket> GetMsgPackage(int socketType);

    // Forgets the configuration (test fixtures).
    static void ResetForTests() { curSocketCfg.reset(); }

private:
    static const SocketCO& Checked();
    static inline std::shared_ptr<const SocketCO> curSocketCfg;
};

}  // namespace Framework
