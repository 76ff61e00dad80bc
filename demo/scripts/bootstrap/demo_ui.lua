-- The demo's small interface: a canvas with a Chinese and Latin title, a radial image, a button that the
-- script presses through the input source as a finger would, and a scroll view of rows that the script
-- drags. Everything is built from scripts; the client's --screenshot option keeps the last frame.
local CLogger = Framework.CLogger
local DemoUI = {}

-- A scene object with a rectangle, under `parent` (a scene object) when given.
local function Rect(name, parent)
  local o = Engine.SceneObject.Create(name, parent and parent.transform or nil)
  o:AddComponent("Engine.RectTransform")
  return o
end

-- Anchors both at `anchor` (a point of the parent, 0..1), the pivot in the middle.
local function Place(o, anchor, position, size)
  local rt = o.transform
  rt.anchorMin = anchor
  rt.anchorMax = anchor
  rt.pivot = Vector2.New(0.5, 0.5)
  rt.anchoredPosition = position
  rt.sizeDelta = size
end

local function Stretch(o)
  local rt = o.transform
  rt.anchorMin = Vector2.New(0, 0)
  rt.anchorMax = Vector2.New(1, 1)
  rt.sizeDelta = Vector2.New(0, 0)
  rt.anchoredPosition = Vector2.New(0, 0)
end

local function Label(parent, text, size, color)
  local label = parent:AddComponent("Engine.Text")
  label.text = text
  label.fontSize = size
  label.color = color or Color.New(1, 1, 1, 1)
  label.alignment = Engine.TextAlignment.MiddleCenter
  return label
end

-- The screen point at the middle of a rectangle (an overlay canvas: world corners are screen pixels).
local function ScreenCentre(o)
  local c = Engine.RectGeometry.GetWorldCorners(o.transform)
  return Vector2.New((c[1].x + c[3].x) / 2, (c[1].y + c[3].y) / 2)
end

-- Builds the interface; `done` is called once the script's clicks and drags have been delivered.
function DemoUI.Show(done)
  local events = Engine.SceneObject.Create("EventSystem")
  events:AddComponent("Engine.EventSystem")

  local root = Rect("DemoCanvas")
  root:AddComponent("Engine.Canvas")
  local scaler = root:AddComponent("Engine.CanvasScaler")
  scaler.scaleMode = Engine.CanvasScaleMode.ScaleWithScreenSize
  scaler.referenceResolution = Vector2.New(1280, 720)
  scaler.matchWidthOrHeight = 0.5
  root:AddComponent("Engine.GraphicRaycaster")

  -- A band behind the title; the rest of the screen shows the town scene behind the interface.
  local band = Rect("TitleBand", root)
  band.transform.anchorMin = Vector2.New(0, 1)
  band.transform.anchorMax = Vector2.New(1, 1)
  band.transform.pivot = Vector2.New(0.5, 1)
  band.transform.sizeDelta = Vector2.New(0, 140)
  band.transform.anchoredPosition = Vector2.New(0, 0)
  band:AddComponent("Engine.Image").color = Color.New(0.10, 0.13, 0.22, 0.75)

  local title = Rect("Title", root)
  Place(title, Vector2.New(0.5, 1), Vector2.New(0, -70), Vector2.New(1100, 80))
  Label(title, "Selvane 演示界面 · <color=#FFD24A>你好，世界</color> Hello, world!", 44)

  -- A radial fill: three quarters of a disc-like square, filled clockwise from the top.
  local dial = Rect("Dial", root)
  Place(dial, Vector2.New(0.5, 0.5), Vector2.New(-400, 20), Vector2.New(220, 220))
  local dialImage = dial:AddComponent("Engine.Image")
  dialImage.type = Engine.ImageType.Filled
  dialImage.fillMethod = Engine.FillMethod.Radial360
  dialImage.fillOrigin = Engine.Origin360.Top
  dialImage.fillAmount = 0.75
  dialImage.color = Color.New(0.95, 0.55, 0.20, 1)
  local dialLabel = Rect("DialLabel", root)
  Place(dialLabel, Vector2.New(0.5, 0.5), Vector2.New(-400, -130), Vector2.New(300, 50))
  Label(dialLabel, "进度 Progress 75%", 28)

  -- The button: an image that tints when pressed, with a text child.
  local buttonObject = Rect("DemoButton", root)
  Place(buttonObject, Vector2.New(0.5, 0.5), Vector2.New(0, 20), Vector2.New(280, 90))
  buttonObject:AddComponent("Engine.Image").color = Color.New(0.22, 0.62, 0.36, 1)
  local button = Engine.Button.Get(buttonObject)
  local buttonText = Rect("Label", buttonObject)
  Stretch(buttonText)
  local caption = Label(buttonText, "点击我 Click me", 32)
  local clicks = 0
  button.onClick:AddListener(function()
    clicks = clicks + 1
    caption.text = "已点击 Clicked ×" .. clicks
    CLogger.ForceLog("demo button clicked (" .. clicks .. ")")
  end)

  -- The scroll view: a clipped viewport over a column of rows laid out by a vertical stack.
  local view = Rect("DemoScroll", root)
  Place(view, Vector2.New(0.5, 0.5), Vector2.New(400, -20), Vector2.New(340, 360))
  view:AddComponent("Engine.Image").color = Color.New(0.05, 0.07, 0.12, 1)
  local scroll = Engine.ScrollView.Get(view)
  local viewport = Rect("Viewport", view)
  Stretch(viewport)
  viewport:AddComponent("Engine.RectClip")
  local content = Rect("Content", viewport)
  local crt = content.transform
  crt.anchorMin = Vector2.New(0, 1)
  crt.anchorMax = Vector2.New(1, 1)
  crt.pivot = Vector2.New(0, 1)
  crt.sizeDelta = Vector2.New(0, 0)
  local stack = content:AddComponent("Engine.VerticalStack")
  stack.spacing = 8
  stack:SetPadding(12, 12, 12, 12)
  stack.controlChildWidth = true
  stack.controlChildHeight = true
  stack.childForceExpandWidth = true
  stack.childForceExpandHeight = false
  content:AddComponent("Engine.SizeFitter").verticalFit = Engine.FitMode.PreferredSize
  for i = 1, 12 do
    local row = Rect("Row" .. i, content)
    row:AddComponent("Engine.LayoutElement").preferredHeight = 48
    row:AddComponent("Engine.Image").color = (i % 2 == 0) and Color.New(0.18, 0.24, 0.38, 1)
                                                          or Color.New(0.25, 0.32, 0.50, 1)
    local rowText = Rect("Text", row)
    Stretch(rowText)
    Label(rowText, string.format("第 %d 行 · Row %d", i, i), 26)
  end
  scroll.viewport = viewport.transform
  scroll.content = crt
  scroll.horizontal = false
  scroll.movementType = Engine.ScrollMovementType.Clamped
  scroll.onValueChanged:AddListener(function(position)
    DemoUI.scrolled = position.y
  end)

  -- The script's own finger: a tap on the button, then a drag up the scroll view.
  Task.Start(function()
    Task.WaitFrames(2)
    Engine.InputSource.Tap(0, ScreenCentre(buttonObject))
    Task.WaitFrames(3)
    local from = ScreenCentre(view)
    Engine.InputSource.Press(1, from)
    for step = 1, 8 do
      Task.WaitFrames(1)
      Engine.InputSource.Move(1, Vector2.New(from.x, from.y + step * 30))
    end
    Task.WaitFrames(1)
    Engine.InputSource.Release(1)
    Task.WaitFrames(3)
    CLogger.ForceLog(string.format("demo scroll view dragged to %.2f (1 is the top)",
                                   scroll.verticalNormalizedPosition))
    if done then done(clicks) end
  end)
end

return DemoUI
