-- The demo game's side of the network: it connects to the server given on the client's
-- command line (--server HOST:PORT), logs in, pings, chats and logs out. Messages follow
-- the demo protocol of docs/network.md.
Network = {}

local LOGIN, PING, CHAT, BATTLE, PUSH = 1, 2, 3, 4, 5
local pingsWanted = 2
local pings = 0

local function log(text)
  LogUtil.WriteGame("[script] " .. text)
end

local function send(id, fill)
  local buffer = ByteBuffer.New()
  buffer:WriteShort(id)
  if fill then fill(buffer) end
  NetworkManager.instance:SendMessage(buffer)
end

function Network.Connect()
  if Const.SocketPort == 0 or Const.SocketAddress == "" then
    log("no game server given, playing offline")
    return
  end
  log("connecting to " .. Const.SocketAddress .. ":" .. Const.SocketPort)
  NetworkManager.instance:SendConnect()
end

local function ping()
  pings = pings + 1
  send(PING, function(b) b:WriteInt(pings) end)
end

local handlers = {
  [-101] = function(buffer)
    log("connected, logging in")
    send(LOGIN, function(b) b:WriteString("demo") end)
  end,
  [LOGIN] = function(buffer)
    local result = buffer:ReadInt()
    local sendKey, recvKey = buffer:ReadUInt(), buffer:ReadUInt()
    log("login result " .. result .. ": " .. buffer:ReadString())
    -- From here on both directions are coded with the keys the server handed out.
    Const.SendKey, Const.RecvKey, Const.NetStatus = sendKey, recvKey, 2
    ping()
  end,
  [PING] = function(buffer)
    log("pong " .. buffer:ReadInt())
    if pings < pingsWanted then
      ping()
    else
      send(CHAT, function(b) b:WriteString("hello from the demo") end)
    end
  end,
  [CHAT] = function(buffer)
    log("chat " .. buffer:ReadString())
    -- Stay a little for the server's pushes, then leave.
    StartCoroutine(function()
      coroutine.wait(1.5)
      log("logging out")
      NetworkManager.instance:Logout()
    end)
  end,
  [BATTLE] = function(buffer)
    local id = buffer:ReadInt()
    log("battle " .. id .. " announced: " .. buffer:ReadString())
  end,
  [PUSH] = function(buffer)
    local n = buffer:ReadUInt()
    log("push " .. n .. ": " .. buffer:ReadString())
  end,
}

local function failure(code, buffer)
  local err = buffer:ReadShort()
  log("network event " .. code .. ", error " .. err .. " " .. buffer:ReadString())
end

function Network.OnSocket(code, buffer)
  local handler = handlers[code]
  if handler then
    handler(buffer)
  elseif code <= -102 and code >= -104 then
    failure(code, buffer)
  else
    log("message " .. code .. " ignored")
  end
end
