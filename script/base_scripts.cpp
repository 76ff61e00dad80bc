// The layer's own Lua source, run by every new state before anything else: the accessors behind exported
// classes and the value types the boundary converts glm values to.
namespace script::detail {

namespace {

// Instances' __index/__newindex. Methods come straight from the flat method table (a lookup the JIT
// compiles to a hash probe); getters and setters only when no method has the name.
const char* const kClassAccessors = R"lua(
local registry = debug.getregistry()
local rawget, error, tostring = rawget, error, tostring
registry["selvane.class.accessors"] = function(methods, getters, setters, className)
  local function index(self, key)
    local m = methods[key]
    if m ~= nil then return m end
    local g = getters[key]
    if g ~= nil then return g(self) end
    return nil
  end
  local function newindex(self, key, value)
    local s = setters[key]
    if s ~= nil then return s(self, value) end
    if getters[key] ~= nil then
      error("property '" .. tostring(key) .. "' of " .. className .. " is read-only", 2)
    end
    error("cannot set '" .. tostring(key) .. "': " .. className .. " has no such field or property", 2)
  end
  return index, newindex
end
)lua";

// Value types: plain tables {x=, y=, ...} with shared metatables; the C++ side reads the fields and
// builds tables with these metatables (registry "selvane.<Name>").
const char* const kValueTypes = R"lua(
local registry = debug.getregistry()
local sqrt, setmetatable, rawequal, type, format = math.sqrt, setmetatable, rawequal, type, string.format

local function class(name)
  local mt = {}
  mt.__index = mt
  mt.__name = name
  registry["selvane." .. name] = mt
  _G[name] = mt
  return mt
end

local Vector2 = class("Vector2")
function Vector2.New(x, y) return setmetatable({x = x or 0, y = y or 0}, Vector2) end
function Vector2.__add(a, b) return Vector2.New(a.x + b.x, a.y + b.y) end
function Vector2.__sub(a, b) return Vector2.New(a.x - b.x, a.y - b.y) end
function Vector2.__mul(a, b)
  if type(a) == "number" then return Vector2.New(a * b.x, a * b.y) end
  return Vector2.New(a.x * b, a.y * b)
end
function Vector2.__div(a, d) return Vector2.New(a.x / d, a.y / d) end
function Vector2.__unm(a) return Vector2.New(-a.x, -a.y) end
function Vector2.__eq(a, b) return a.x == b.x and a.y == b.y end
function Vector2.__tostring(a) return format("(%.2f, %.2f)", a.x, a.y) end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y) end
function Vector2.Distance(a, b) return Vector2.Magnitude(a - b) end
function Vector2.Lerp(a, b, t) return Vector2.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Normalize(a)
  local m = Vector2.Magnitude(a)
  if m > 1e-5 then return a / m end
  return Vector2.New(0, 0)
end
function Vector2:Clone() return Vector2.New(self.x, self.y) end

local Vector3 = class("Vector3")
function Vector3.New(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector3) end
function Vector3.__add(a, b) return Vector3.New(a.x + b.x, a.y + b.y, a.z + b.z) end
function Vector3.__sub(a, b) return Vector3.New(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector3.__mul(a, b)
  if type(a) == "number" then return Vector3.New(a * b.x, a * b.y, a * b.z) end
  return Vector3.New(a.x * b, a.y * b, a.z * b)
end
function Vector3.__div(a, d) return Vector3.New(a.x / d, a.y / d, a.z / d) end
function Vector3.__unm(a) return Vector3.New(-a.x, -a.y, -a.z) end
function Vector3.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
function Vector3.__tostring(a) return format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
  return Vector3.New(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z) end
function Vector3.Distance(a, b) return Vector3.Magnitude(a - b) end
function Vector3.Lerp(a, b, t)
  return Vector3.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Normalize(a)
  local m = Vector3.Magnitude(a)
  if m > 1e-5 then return a / m end
  return Vector3.New(0, 0, 0)
end
function Vector3:Clone() return Vector3.New(self.x, self.y, self.z) end

local Vector4 = class("Vector4")
function Vector4.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, Vector4) end
function Vector4.__add(a, b) return Vector4.New(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
function Vector4.__sub(a, b) return Vector4.New(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
function Vector4.__mul(a, b)
  if type(a) == "number" then a, b = b, a end
  return Vector4.New(a.x * b, a.y * b, a.z * b, a.w * b)
end
function Vector4.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
function Vector4.__tostring(a) return format("(%.2f, %.2f, %.2f, %.2f)", a.x, a.y, a.z, a.w) end
function Vector4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end

local Quaternion = class("Quaternion")
function Quaternion.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Quaternion) end
function Quaternion.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
function Quaternion.__tostring(a) return format("(%.3f, %.3f, %.3f, %.3f)", a.x, a.y, a.z, a.w) end
function Quaternion.__mul(a, b)
  if getmetatable(b) == Vector3 then
    -- rotate the vector: v' = v + 2w(q x v) + 2 q x (q x v)
    local qx, qy, qz, qw = a.x, a.y, a.z, a.w
    local tx = 2 * (qy * b.z - qz * b.y)
    local ty = 2 * (qz * b.x - qx * b.z)
    local tz = 2 * (qx * b.y - qy * b.x)
    return Vector3.New(b.x + qw * tx + (qy * tz - qz * ty),
                       b.y + qw * ty + (qz * tx - qx * tz),
                       b.z + qw * tz + (qx * ty - qy * tx))
  end
  return Quaternion.New(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                        a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                        a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
Quaternion.identity = Quaternion.New(0, 0, 0, 1)

local Color = class("Color")
function Color.New(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Color) end
function Color.__eq(x, y) return x.r == y.r and x.g == y.g and x.b == y.b and x.a == y.a end
function Color.__tostring(c) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a) end
function Color.__mul(c, k)
  if type(c) == "number" then c, k = k, c end
  if type(k) == "number" then return Color.New(c.r * k, c.g * k, c.b * k, c.a * k) end
  return Color.New(c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a)
end
function Color.Lerp(x, y, t)
  return Color.New(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end

local Rect = class("Rect")
function Rect.New(x, y, width, height)
  return setmetatable({x = x or 0, y = y or 0, width = width or 0, height = height or 0}, Rect)
end
function Rect.__eq(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
function Rect.__tostring(r) return format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height) end
function Rect.Contains(r, p) return p.x >= r.x and p.x < r.x + r.width and p.y >= r.y and p.y < r.y + r.height end
)lua";

}  // namespace

// Pairs of chunk name and source, ended by a null pair because the declaration carries no length.
// The extern is needed: a const array at namespace scope is otherwise visible in this file only.
// Both chunks call debug.getregistry, so the debug library must be open before they run. The
// metatables matter to the operators: a Quaternion times b rotates b only when b has Vector3's
// metatable, while a plain table with x, y, z falls to the quaternion product and fails on its
// missing w. For example, Quaternion (0, 0, 1, 0) turns Vector3 (1, 0, 0) into (-1, 0, 0).
extern const char* const kBaseScripts[][2] = {
    {"selvane.class", kClassAccessors},
    {"selvane.valuetypes", kValueTypes},
    {nullptr, nullptr},
};

}  // namespace script::detail
