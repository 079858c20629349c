-- Loaded after Main: the game's modules.
require "GameControl"
require "Network"
require "DemoStage"
LogUtil.WriteGame("[script] Include.lua loaded")
