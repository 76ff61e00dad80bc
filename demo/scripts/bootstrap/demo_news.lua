-- The demo's news line. The demo's hot update replaces this script with the one in demo/update/, so
-- which of the two lines shows tells whether the client runs the installed or the updated scripts.
local DemoNews = {}

function DemoNews.Show()
  Framework.CLogger.ForceLog("demo news: the installed scripts of version " .. Framework.VersionMgr.Instance.localVersion)
end

return DemoNews
