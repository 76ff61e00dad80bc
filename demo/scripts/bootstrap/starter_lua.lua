-- The demo's start script. It brings the scripts up to date when a content server is given, then shows
-- the framework working and quits after a few seconds. It is not a game.
local CLogger = Framework.CLogger
local DemoComponent = require("bootstrap/demo_component")
local DemoNews = require("bootstrap/demo_news")
local DemoUI = require("bootstrap/demo_ui")
local DemoScene = require("bootstrap/demo_scene")

CLogger.ForceLog("==== Selvane demo ====", "#00ffff")

-- Everything the demo shows once the scripts are current.
local demoStarted = false
local function RunDemo()
  if demoStarted then return end
  demoStarted = true
  -- A script component on a scene object of its own.
  local holder = Engine.SceneObject.Create("DemoHolder")
  Framework.LuaComponentContainer.Add(holder, DemoComponent)

  -- Preferences survive the run; the settings text gives the language.
  local storage = Framework.LocalStorage.Instance
  local runs = storage:GetInt("demo.runs", 0) + 1
  storage:SetInt("demo.runs", runs)
  CLogger.ForceLog("demo run " .. runs .. ", language " .. Kirn.CSGameUtils.GetCurLanguage() ..
                   ", config url type " .. Kirn.CSGameUtils.GetGameConfigUrlType())
  DemoNews.Show()

  -- The small interface; the script taps its button and drags its scroll view through the input source.
  local uiDone = false
  DemoUI.Show(function(clicks)
    CLogger.ForceLog("demo interface done, button clicked " .. clicks .. " time(s)")
    uiDone = true
  end)

  -- The small town behind the interface: two zones streamed in as the player walks, the camera
  -- rig following.
  local sceneDone = false
  DemoScene.Show(function(ok)
    CLogger.ForceLog("demo scene " .. (ok and "streamed" or "failed"))
    sceneDone = true
  end)

  -- One protocol-buffer round trip over a schema compiled right here from its .proto text.
  local pb = require("pb")
  assert(pb.loadproto([[
    syntax = "proto2";
    package demo;
    message Hello {
      optional string text = 1;
      optional int32 count = 2;
    }
  ]], "demo.proto"))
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
  if not server then
    CLogger.ForceLog("no game server (SELVANE_DEMO_SERVER is unset): the TCP and KCP echoes are skipped")
  end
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
    while (not netDone or not uiDone or not sceneDone) and waited < 8 do
      Task.WaitSeconds(0.1)
      waited = waited + 0.1
    end
    CLogger.ForceLog("demo done, quitting")
    Engine.Object.Destroy(holder)
    Task.WaitFrames(2)
    Engine.Application.Quit()
  end)
end

-- The launch-time hot update against the content server scripts/demo.sh starts (its address, host:port,
-- is in SELVANE_CONTENT_SERVER). Every event is logged; the download is confirmed at once; when the update
-- replaced the start-up scripts the script host is reloaded, and the reloaded start script runs this check
-- again, finds the client current and goes on with the demo. Without a content server the demo starts
-- at once.
local contentServer = os.getenv("SELVANE_CONTENT_SERVER")
if not contentServer then
  CLogger.ForceLog("no content server (SELVANE_CONTENT_SERVER is unset): the hot update is skipped")
  RunDemo()
else
  local Events = Framework.HotUpdateEventType
  local helper = Framework.GameUpdateHelper.Instance
  local versions = Framework.VersionMgr.Instance
  local updater = {finished = false}
  local names = {}
  for name, id in pairs(Events) do
    if type(id) == "number" then names[id] = name end
  end

  -- The update is over: reload when the start-up scripts changed, else show the demo.
  local function Finish(reason)
    if updater.finished then return end
    updater.finished = true
    CLogger.ForceLog("hot update finished: " .. reason)
    local reload = reason == "complete" and versions.IsUpdateBootstrapScripts
    -- Listeners and the reload are handled a frame later, outside the event being delivered.
    Task.Start(function()
      Task.WaitFrames(1)
      helper:ClearListeners()
      -- The facade is done with for this script host: released here, it leaves the event centre while
      -- the client still runs instead of at process exit. A later check makes a new one.
      Framework.GameUpdateHelper.Instance = nil
      helper = nil
      if reload then
        versions.IsUpdateBootstrapScripts = false
        CLogger.ForceLog("hot update replaced the start-up scripts, reloading the script host")
        Framework.StarterExtention.ReloadLuaClient()
      else
        RunDemo()
      end
    end)
  end

  local function On(id, handler)
    helper:AddListener(id, function(self, ...)
      local args = {}
      for i = 1, select("#", ...) do args[i] = tostring((select(i, ...))) end
      CLogger.ForceLog("hot update event " .. id .. " " .. names[id] .. (#args > 0 and ": " .. table.concat(args, " ") or ""))
      if handler then handler(self, ...) end
    end, updater)
  end
  -- A listener that a script host before a reload left behind would refuse the new ones.
  helper:ClearListeners()
  On(Events.RequestRemoteVersionFail, function(self, err) Finish("version manifest failed: " .. err) end)
  On(Events.RequestRemoteVersionSuccess, function(self, version)
    CLogger.ForceLog("hot update: local version " .. versions.localVersion .. ", content server version " .. version)
  end)
  On(Events.RequestRemoteProjectManifestFail, function(self, err) Finish("project manifest failed: " .. err) end)
  On(Events.RequestRemoteProjectManifestSuccess)
  On(Events.NeedPackageUpdate, function(self, appUrl) Finish("a new package is needed from " .. appUrl) end)
  On(Events.StartHotUpdateNotify, function(self, received, total)
    CLogger.ForceLog("hot update: " .. (total - received) .. " bytes to download, confirmed")
    helper:DoNext()
  end)
  On(Events.HotUpdateDownloadProgress)
  On(Events.HotUpdateDownloadFail, function(self, url, errorCode, file, fileLength, err)
    Finish("download failed: " .. err)
  end)
  On(Events.HotUpdateAllDownloadSuccess)
  On(Events.StartUnzipNotify)
  On(Events.DiskSpaceInsufficient, function() Finish("not enough free storage") end)
  On(Events.UnzipProgress)
  On(Events.UnzipFail, function(self, status) Finish("extraction failed with status " .. status) end)
  On(Events.UnzipSuccess)
  On(Events.HotUpdateComplete, function() Finish("complete") end)

  CLogger.ForceLog("hot update: checking " .. contentServer)
  helper:StartUpdate(contentServer, "demo", 1, "demo", 1, "com.morvect.demo")

  -- A content server that never answers must not hold the demo up.
  Task.Start(function()
    Task.WaitSeconds(30)
    Finish("no answer in time")
  end)
end

function OnLevelWasLoaded(level) CLogger.ForceLog("level loaded " .. level) end
function OnApplicationQuit() CLogger.ForceLog("OnApplicationQuit") end
