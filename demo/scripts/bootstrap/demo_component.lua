-- A script component that logs its lifecycle calls.
local class = require("util/class").class
local CLogger = Framework.CLogger

local DemoComponent = class("DemoComponent")

function DemoComponent:ctor(container)
  self.container = container
  self.frames = 0
end

function DemoComponent:Awake() CLogger.ForceLog("DemoComponent Awake") end
function DemoComponent:OnEnable() CLogger.ForceLog("DemoComponent OnEnable") end
function DemoComponent:Update()
  self.frames = self.frames + 1
  if self.frames == 1 then CLogger.ForceLog("DemoComponent first Update") end
end
function DemoComponent:OnDisable() CLogger.ForceLog("DemoComponent OnDisable") end
function DemoComponent:OnDestroy() CLogger.ForceLog("DemoComponent OnDestroy after " .. self.frames .. " frames") end

return DemoComponent
