-- The demo's start script. Its top-level code is the whole demo: it shows the framework working and
-- quits after a few seconds. It is not a game.
local CLogger = Framework.CLogger
local DemoComponent = require("bootstrap/demo_component")

CLogger.ForceLog("==== Selvane demo ====", "#00ffff")

-- A script component on a scene object of its own.
local holder = Engine.SceneObject.Create("DemoHolder")
Framework.LuaComponentContainer.Add(holder, DemoComponent)

-- Preferences survive the run; the settings text gives the language.
local storage = Framework.LocalStorage.Instance
local runs = storage:GetInt("demo.runs", 0) + 1
storage:SetInt("demo.runs", runs)
CLogger.ForceLog("demo run " .. runs .. ", language " .. Kirn.CSGameUtils.GetCurLanguage() ..
                 ", config url type " .. Kirn.CSGameUtils.GetGameConfigUrlType())

-- One protocol-buffer round trip over a descriptor set built right here.
local pb = require("pb")
local function varint(n)
  local out = {}
  repeat
    local b = n % 128
    n = (n - b) / 128
    out[#out + 1] = string.char(n > 0 and b + 128 or b)
  until n == 0
  return table.concat(out)
end
local function bytes(num, s) return string.char(num * 8 + 2) .. varint(#s) .. s end
local function int(num, v) return string.char(num * 8) .. varint(v) end
local function fieldDesc(name, number, ptype) return bytes(1, name) .. int(3, number) .. int(4, 1) .. int(5, ptype) end
local message = bytes(1, "Hello") .. bytes(2, fieldDesc("text", 1, 9)) .. bytes(2, fieldDesc("count", 2, 5))
local file = bytes(1, "demo.proto") .. bytes(2, "demo") .. bytes(4, message)
assert(pb.load(bytes(1, file)), "the demo descriptor set did not load")
local back = pb.decode("demo.Hello", pb.encode("demo.Hello", {text = "hello", count = runs}))
CLogger.ForceLog("pb round trip: text=" .. back.text .. " count=" .. back.count)

-- One Java call; the answer comes back as a message to the start-up object.
local native = Framework.NativeMgr.Instance
local listener = {}
native:SetCallback(function(self, message) CLogger.ForceLog("Java says " .. message) end, listener)
native:CallStatic("com.morvect.demo.DemoEcho", "ping", "demo")

-- The local game server, when scripts/demo.sh started one: a few echoes over TCP (socket type 1),
-- then over KCP on UDP (socket type 10), each connection closed by the demo.
local netDone = true
local server = os.getenv("SELVANE_DEMO_SERVER")
if server then
  local ip, port = server:match("^(.+):(%d+)$")
  local sockets = Framework.SocketMgr.Instance
  local net = {replies = {}}
  local function open(socketType)
    net.replies[socketType] = 0
    sockets:SetConnectCallback(socketType, function(self, type, ok)
      CLogger.ForceLog("connected on socket type " .. type .. ": " .. tostring(ok))
      if not ok then netDone = true return end
      for i = 1, 3 do sockets:SendProtoMsg(100, 1, "hello " .. i, type) end
    end, net)
    sockets:SetDisConnectCallback(socketType, function(self, type)
      CLogger.ForceLog("disconnected on socket type " .. type)
    end, net)
    sockets:BeginConnect(ip, tonumber(port), socketType)
  end
  sockets:Init(30, function(self, result, extId, cmd, body, downTag, type)
    CLogger.ForceLog(string.format("server reply on socket type %d: result=%d extId=%d cmd=%d downTag=%d body=%s",
                                   type, result, extId, cmd, downTag, body))
    self.replies[type] = self.replies[type] + 1
    if self.replies[type] == 3 then
      sockets:DisConnect(type)
      if type == 1 then open(10) else netDone = true end
    end
  end, net)
  netDone = false
  open(1)
end

Task.Start(function()
  Task.WaitSeconds(3)
  local waited = 0
  while not netDone and waited < 5 do
    Task.WaitSeconds(0.1)
    waited = waited + 0.1
  end
  CLogger.ForceLog("demo done, quitting")
  Engine.Object.Destroy(holder)
  Task.WaitFrames(2)
  Engine.Application.Quit()
end)

function OnLevelWasLoaded(level) CLogger.ForceLog("level loaded " .. level) end
function OnApplicationQuit() CLogger.ForceLog("OnApplicationQuit") end
