-- The functions the native side calls on the game. Each one writes what it was called
-- with to the game log, so a run shows how far the game got.
GameControl = {}

local frames = 0
local logicCalls = 0

local function countFrames(self, deltaTime)
  frames = frames + 1
end

function GameControl.Start()
  LogUtil.WriteGame("[script] GameControl.Start")
  UpdateBeat:Add(countFrames, GameControl)
  Network.Connect()
  DemoStage.Open()
  StartCoroutine(function()
    coroutine.wait(1.0)
    LogUtil.WriteGame("[script] one second after start, " .. frames .. " frames")
  end)
end

function GameControl.GameLogic()
  logicCalls = logicCalls + 1
  LogUtil.WriteGame("[script] GameControl.GameLogic " .. logicCalls)
end

function GameControl.OnApplicationPause(paused)
  LogUtil.WriteGame("[script] GameControl.OnApplicationPause " .. tostring(paused))
end

function GameControl.GameWave()
  LogUtil.WriteGame("[script] GameControl.GameWave")
end

function GameControl.OnAskQuit()
  LogUtil.WriteGame("[script] GameControl.OnAskQuit: quitting")
  Engine.Application.Quit()
end

function GameControl.LatMessage(text)
  LogUtil.WriteGame("[script] GameControl.LatMessage " .. tostring(text))
end

function GameControl.OnDestroy()
  LogUtil.WriteGame("[script] GameControl.OnDestroy after " .. frames .. " frames")
end
