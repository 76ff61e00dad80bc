-- A minimal class helper: classes are tables with "__cname", an optional "super" and "New".
local M = {}

function M.class(name, super)
  local cls = {__cname = name, super = super}
  cls.__index = cls
  if super then setmetatable(cls, {__index = super}) end
  function cls.New(...)
    local instance = setmetatable({}, cls)
    if instance.ctor then instance:ctor(...) end
    return instance
  end
  return cls
end

return M
