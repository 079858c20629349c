-- Loaded after Main: the game's modules.
require "GameControl"
require "Network"
LogUtil.WriteGame("[script] Include.lua loaded")
