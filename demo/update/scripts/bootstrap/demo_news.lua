-- The demo's news line as the demo's hot update delivers it (the installed package has the other one).
local DemoNews = {}

function DemoNews.Show()
  Framework.CLogger.ForceLog("demo news: hot-updated scripts of version " .. Framework.VersionMgr.Instance.localVersion ..
                             " are running")
end

return DemoNews
