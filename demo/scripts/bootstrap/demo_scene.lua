-- The demo's small town: a scene of two zones whose scenery is streamed in through the resource cache
-- while a player walks down the road, with the orbit camera rig following the player and the fog
-- blending from the first zone's to the second's. The zone description and the object templates are
-- bundles of the demo package (scene/town/).
local CLogger = Framework.CLogger
local DemoScene = {}

local SCENE_PATH = "scene/town/"
local WALK_SPEED = 6      -- units per second along +z
local WALK_END = 15       -- where the player stops: near the border of the two zones
local ZONE_DEPTH = 20     -- zone n covers z from (n - 1) * 20 to n * 20

-- Loads one bundle resource of the town and calls back with its main asset (none on failure).
local function LoadAsset(name, onAsset)
  ResourceCache.Instance:GetResource(SCENE_PATH .. name, function(res)
    if not res.IsSuccess then
      CLogger.LogError("demo scene: cannot load " .. res.ResPath .. ": " .. tostring(res.ErrorText))
      onAsset(nil)
      return
    end
    onAsset(res:GetAsset())
  end, nil, ResourceType.ASSET_BUNDLE, true)
end

-- Counts the elements a zone container holds (the manager puts each one under it as it arrives).
local function Count(container) return container.transform.childCount end

function DemoScene.Show(done)
  local camObject = Engine.SceneObject.Create("MainCamera")
  camObject.tag = "MainCamera"
  local camera = camObject:AddComponent("Engine.Camera")
  camera.backgroundColor = Color.New(0.58, 0.74, 0.90, 1)
  camera.farClipPlane = 200
  local rig = Framework.CameraMmoFollow.Get(camObject)
  local to = rig.toArg
  to.yawAngle = 15
  to.pitchAngle = 56
  to.dist = 24
  to.fov = 50
  to.focusOffset = 1
  rig.SmoothLag = 0.4
  rig.PosSmoothLag = 0.3

  -- Fog blends from the first zone's (the sky's own colour, far) to the second's (a warmer haze,
  -- nearer) as the player crosses from one to the other.
  local Fog = Framework.SceneFogSetter
  Fog.SetTransitionLeftFog("#94BDE6", 30, 90, "#FFFFFF")
  Fog.SetTransitionRightFog("#E6CFA8", 18, 60, "#FFFFFF")
  Fog.SetWeight(0)

  -- The manager is a singleton component that survives scene loads.
  local manager = Framework.DynZoneMgr.Get(Engine.SceneObject.Create("DemoZones"))
  manager:SetSceneInfo(SCENE_PATH, 0, false)

  LoadAsset("zones", function(description)
    if not description then done(false) return end
    manager:SetSceneDynInfo(description)
    LoadAsset("player", function(template)
      if not template then done(false) return end
      local player = Engine.SceneObject.Instantiate(template, nil, "Player")
      player.transform.position = Vector3.New(0, 0, 1)
      rig:SetAutoFocusTransfrom(player.transform)
      rig:ApplyDirectly()

      local zones = {}
      local function Enter(zone)
        if zones[zone] then return end
        zones[zone] = Engine.SceneObject.Create("Zone" .. zone)
        manager:LoadZoneDynElems(zone, zones[zone], 0, (zone - 0.5) * ZONE_DEPTH)
        CLogger.ForceLog("demo scene: streaming zone " .. zone)
      end

      Task.Start(function()
        Enter(1)
        local z = 1
        while z < WALK_END do
          Task.WaitFrames(1)
          z = math.min(WALK_END, z + WALK_SPEED * Engine.Time.deltaTime)
          player.transform.position = Vector3.New(0, 0, z)
          Fog.SetWeight((z - 5) / 15)
          -- The next zone is requested well before the player reaches it.
          local ahead = math.floor((z + 12) / ZONE_DEPTH) + 1
          if ahead <= 2 then Enter(ahead) end
        end
        -- Let the last requests arrive and the camera settle.
        Task.WaitSeconds(1)
        CLogger.ForceLog(string.format("demo scene: zone 1 holds %d elements, zone 2 holds %d", Count(zones[1]),
                                       Count(zones[2])))
        done(true)
      end)
    end)
  end)
end

return DemoScene
