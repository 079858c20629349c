-- The demo game's entry script. The host runs this file, then calls Main.
function Main()
  LogUtil.WriteGame("[script] Main")
end
