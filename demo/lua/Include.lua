-- Loaded after Main: the game's modules.
require "GameControl"
LogUtil.WriteGame("[script] Include.lua loaded")
